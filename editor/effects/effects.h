// The sample effects: integer arithmetic over unpacked 8-bit samples (128 = silence) in place
// in the voice store. Every result is limited to 0-255. The waveform window's Effect menu
// asks for the values (editor/waveform); these functions take the values and the range.
#pragma once

#include <cstdint>
#include <span>

namespace editor::effects {

// Unsigned 8.8 fixed point: 256 * (p div divisor) + floor((p mod divisor) * 256 / divisor),
// the integer part kept in 8 bits.
uint16_t gain_factor(uint32_t percent, uint32_t divisor);

// Scales `count` bytes from `position` with `factor`: |b - 128| * factor rounded half up
// (>> 8), put back on the side of 128 it came from. With `every_other_byte` it scales
// count / 2 bytes, one in two, starting at the position. Bytes outside `bytes` are not touched.
void scale_bytes(std::span<uint8_t> bytes, uint32_t position, uint32_t count, uint16_t factor,
                 bool every_other_byte);

enum class FadeDirection : uint8_t { Rising, Falling };

// The hundred-step ramp: rising scales from 0 % up to 99 %, falling from 100 % down to 1 %.
void fade(std::span<uint8_t> bytes, uint32_t position, uint32_t count, bool every_other_byte,
          FadeDirection direction);

// A range of sample bytes: [start, start + length).
struct ByteRange {
    uint32_t start = 0;
    uint32_t length = 0;
};

// Scales every byte of the range with gain_factor(percent, 100), in pieces of at most 65520
// bytes.
void amplify_range(std::span<uint8_t> bytes, ByteRange range, uint32_t percent);

// The byte distance of an echo: the block's rate from its time-constant byte, times the
// delay in milliseconds, raised to an even number so that a stereo echo stays in its channel.
uint32_t echo_distance(uint8_t time_constant, uint32_t delay_ms);

// Adds to each byte from range start + distance on the byte `distance` before it, weighted
// with percent / 100, in ascending order so that each echo repeats and fades. False, and
// nothing changed, when the range is not longer than the distance.
bool echo_range(std::span<uint8_t> bytes, ByteRange range, uint32_t distance, uint32_t percent);

void fade_in(std::span<uint8_t> bytes, ByteRange range);
void fade_out(std::span<uint8_t> bytes, ByteRange range);
// The left channel (even bytes from the range start) falls and the right rises.
void pan_left_right(std::span<uint8_t> bytes, ByteRange range);
// The left channel rises and the right falls.
void pan_right_left(std::span<uint8_t> bytes, ByteRange range);

}  // namespace editor::effects
