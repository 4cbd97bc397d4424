// The rates the card plays: its DSP clocks bytes at 1 MHz / (256 - time constant), both
// channels of stereo data counted, so only those rates sound at their true pitch.
#pragma once

#include <cstdint>

namespace qvtool {

// The fastest byte rate the card keeps up with: the constant every writer stores for
// 44100 Hz, which the card runs at 45454 bytes a second.
inline constexpr uint8_t MaxCardTimeConstant = 234;

struct CardRate {
    uint8_t time_constant = 0;  // of the byte rate, both channels counted
    double rate_hz = 0;         // per channel, exactly as the card plays it
    uint32_t stated_hz = 0;     // per channel, as the file's rate fields read back
};

// The time constant whose rate is nearest to `rate_hz` per channel, of 0 to
// MaxCardTimeConstant; `channels` is 1 or 2.
CardRate nearest_card_rate(double rate_hz, unsigned channels);

// The Extended block's constant for stereo data at the card's byte rate `time_constant`:
// its high byte is what the players program the DSP with, so the low byte stays 0 and the
// rate the block states is the one the card plays.
inline constexpr uint16_t extended_constant_for(uint8_t time_constant) {
    return static_cast<uint16_t>(time_constant << 8);
}

}  // namespace qvtool
