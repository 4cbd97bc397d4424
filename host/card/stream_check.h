// What pc_card_check runs: the card streaming as the voice drivers drive it (auto-
// initialising DMA over a buffer of two halves on the card's own channel, the next half
// prepared in the card's interrupt), so that a stream can be started, watched and stopped.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <span>

#include "host/card/machine.h"

namespace host::card {

class StreamCheck {
public:
    // Installs its interrupt routine on the card's line and unmasks it; `memory` is the
    // machine's physical memory, which the DMA buffer lies in.
    StreamCheck(Machine& machine, std::span<uint8_t> memory);
    ~StreamCheck();
    StreamCheck(const StreamCheck&) = delete;
    StreamCheck& operator=(const StreamCheck&) = delete;

    // Resets the DSP and starts an endless stream of blocks, out of memory or into it;
    // returns when the start command went to the DSP.
    std::chrono::steady_clock::time_point start(Direction direction);
    // Asks the DSP to end the stream after the block it is in.
    void stop();
    // Blocks ended (interrupts taken) since the last start.
    uint64_t blocks() const { return blocks_.load(); }

private:
    static void interrupt_routine(void* context);
    void fill_half(int half);
    void dsp_write(uint8_t value);

    Machine& machine_;
    std::span<uint8_t> memory_;
    const CardSettings settings_;
    InterruptVector saved_vector_{};
    // The routine runs on the card's clock thread; only the count is read elsewhere.
    std::atomic<uint64_t> blocks_{0};
    double phase_ = 0;
    int half_ = 0;
};

}  // namespace host::card
