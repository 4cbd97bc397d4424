// Where a recording's samples come from: the card's input as the driver captures it. The
// recorder writes them into memory or into a file and knows nothing of the card.
#pragma once

#include <cstdint>
#include <span>

namespace drivers {

class SampleCapture {
public:
    virtual ~SampleCapture() = default;

    // Starts capturing at the DSP's `time_constant` (the byte rate, both channels counted)
    // in DMA blocks of `block` bytes, at most capture_block_limit(). Returns 0 or the driver
    // error code.
    virtual uint16_t start_capture(uint8_t time_constant, uint32_t block) = 0;

    struct Captured {
        uint32_t bytes = 0;  // moved into the caller's span; 0 only at the end
        bool ended = false;  // stopped, failed or never started: nothing more comes
        uint16_t error = 0;  // the driver error that ended it; 0 for a stop
    };
    // Waits for captured bytes and moves up to out.size() of them. After a stop it hands
    // out what the card had taken of the block it was filling, then the end.
    virtual Captured take_captured(std::span<uint8_t> out) = 0;

    // The longest DMA block the card takes.
    virtual uint32_t capture_block_limit() const = 0;
};

}  // namespace drivers
