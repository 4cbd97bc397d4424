// The BIOS services: keyboard buffer readers, the timer tick, video modes, the display class
// and the beep.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "host/api/bios_services.h"
#include "host/input/frontend.h"

namespace host::bios {

// Ticks in a day: the tick counter wraps to 0 at midnight.
inline constexpr uint32_t TicksPerDay = 0x1800B0;

class HostBios final : public BiosServices {
public:
    // screen_error: why there can be no graphics screen (no screen font, no desktop for the
    // window), empty when there can be; told once, when the display class is first asked.
    HostBios(input::Frontend& frontend, std::string screen_error);

    bool key_ready() override;
    uint16_t read_key() override;
    uint8_t read_console_char() override;
    uint32_t timer_ticks() override;
    void set_video_mode(uint8_t mode) override;
    uint8_t video_mode() override { return mode_; }
    int display_class() override;
    void beep(uint16_t frequency_hz, uint16_t duration_ms) override;

private:
    input::Frontend& frontend_;
    std::string screen_error_;
    bool screen_error_told_ = false;
    uint8_t mode_ = TextMode;
    uint8_t pending_scan_ = 0;  // the console reader's second byte of an extended key
    bool scan_pending_ = false;
    uint32_t ticks_at_start_;
    std::chrono::steady_clock::time_point start_;
    uint32_t last_ticks_ = 0;
};

}  // namespace host::bios
