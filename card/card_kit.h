// Low-level access to the card: the DSP, the FM chip, the interrupt and DMA tests, the DMA
// controller and the BIOS tick, all through the port layer.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <utility>

#include "card/card_settings.h"
#include "host/api/card_dma.h"
#include "host/api/memory_services.h"
#include "host/api/port_services.h"

namespace card {

// Presence bits of detect_card.
inline constexpr uint16_t DetectedDsp = 4;
inline constexpr uint16_t DetectedFm = 2;

inline constexpr int DspPollLimit = 512;
inline constexpr int DspResetAttempts = 32;

class CardKit {
public:
    CardKit(host::PortServices& ports, host::MemoryServices& memory, CardSettings& settings)
        : ports_(ports), memory_(memory), settings_(settings) {}

    CardSettings& settings() { return settings_; }

    int dsp_reset();  // 0: the DSP answered 0AAh; 1: no answer
    std::optional<uint8_t> dsp_read();
    bool dsp_write(uint8_t value);
    uint8_t dsp_read_wait();
    void dsp_write_wait(uint8_t value);
    uint16_t dsp_version();  // major x 256 + minor
    uint16_t detect_card();  // DetectedDsp | DetectedFm
    void fm_write(uint8_t reg, uint8_t value);
    int16_t test_irq();  // the IRQ, or 0
    int16_t test_dma();  // the channel, or -1
    void program_dma(uint32_t linear_address, uint16_t count_minus_one, uint8_t mode) {
        host::card_ports::program_dma(ports_, static_cast<uint8_t>(settings_.dma_channel),
                                      linear_address, count_minus_one, mode);
    }
    std::pair<uint16_t, uint16_t> sample_input_level(uint16_t base_port, uint16_t offset);
    void wait_ticks(uint16_t ticks);
    uint16_t bios_ticks() { return ports_.bios_ticks(); }

private:
    static void irq_test_handler(void* context);
    static void dma_test_handler(void* context);
    void end_of_interrupt(int16_t irq);
    uint16_t port(uint16_t offset) const {
        return static_cast<uint16_t>(settings_.base_port + offset);
    }

    host::PortServices& ports_;
    host::MemoryServices& memory_;
    CardSettings& settings_;
    // Written by the test handlers at interrupt time, read by the tests after their waits.
    std::atomic<int16_t> test_irq_line_{0};
    std::atomic<bool> dma_test_flag_{false};
    uint8_t saved_pic_mask_ = 0;
};

// Which number each start-up step reports when it fails.
struct StartupErrors {
    int settings;
    int no_card;
    int irq;
    int dma;
};
inline constexpr StartupErrors EditorStartupErrors{31, 10, 11, 32};
inline constexpr StartupErrors RecorderStartupErrors{26, 7, 8, 25};

// Receives the number of a failed start-up step.
using StartupReport = void (*)(void* context, int error);

// Settings, card detection, IRQ test and DMA test, each only after the one before it
// succeeded. Returns the card type, or 0 after reporting the first failure.
uint16_t card_startup(CardKit& kit, std::span<const uint8_t> environment_block,
                      const StartupErrors& errors, StartupReport report, void* context);

// The recorder's form: 1 when the card is ready, 0 after a report.
inline int recorder_card_startup(CardKit& kit, std::span<const uint8_t> environment_block,
                                 StartupReport report, void* context) {
    return card_startup(kit, environment_block, RecorderStartupErrors, report, context) != 0;
}

}  // namespace card
