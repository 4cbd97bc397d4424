// The BIOS as the programs use it: the keyboard buffer, the timer tick, video modes and the
// display-class query, and the speaker beep.
#pragma once

#include <cstdint>

namespace host {

// Timer ticks: 1193182 / 65536 = 18.2 a second.
inline constexpr double TicksPerSecond = 1193182.0 / 65536.0;

inline constexpr uint8_t TextMode = 0x03;      // 80 x 25 text: the terminal we started from
inline constexpr uint8_t GraphicsMode = 0x10;  // 640 x 350, 16 colours: opens the screen

class BiosServices {
public:
    virtual ~BiosServices() = default;

    // Keyboard. A key is scan code x 256 + character code, as the keyboard BIOS gives it
    // (character 0 for keys without one, such as F1 = 3B00h).
    virtual bool key_ready() = 0;     // a key is waiting; does not take it
    virtual uint16_t read_key() = 0;  // takes the next key, waiting for one
    // The DOS console reader: the character of the next key, waiting for one; a key without
    // a character gives 0 and then its scan code on the next call.
    virtual uint8_t read_console_char() = 0;

    // Ticks since midnight at 18.2 Hz, from a steady clock.
    virtual uint32_t timer_ticks() = 0;

    virtual void set_video_mode(uint8_t mode) = 0;
    virtual uint8_t video_mode() = 0;
    // 3 when a 640 x 350 screen can be opened (VGA), 2 for EGA, 1 when none can. The host
    // answers 3 or 1.
    virtual int display_class() = 0;

    // A short audible signal; silent without a sound device (for now always).
    virtual void beep(uint16_t frequency_hz, uint16_t duration_ms) = 0;
};

}  // namespace host
