// A small PC for the card tests: ports, vectors, the two interrupt controllers' mask
// registers, a DMA controller for single transfers into a memory pool, a BIOS tick that
// advances on every read, and a card answering at its own port, line and channel.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <vector>

#include "host/api/memory_services.h"
#include "host/api/port_services.h"
#include "tests/support/fake_memory.h"

namespace fake {

struct CardJumpers {
    uint16_t base_port = 0x220;
    uint8_t irq = 5;
    uint8_t dma_channel = 1;
    bool fm_chip = true;
    uint8_t version_major = 3;
    uint8_t version_minor = 2;
};

// Room for the drivers' images (a sanitizer build makes them large) below the 16 MiB the DMA
// controller's page registers reach, above the PC's low memory.
class Memory : public test::FakeMemory {
public:
    Memory() : FakeMemory((4 << 20) / host::ParagraphSize, 0x1000) {}
};

class Pc : public host::PortServices {
public:
    Pc(Memory& memory, CardJumpers jumpers) : memory_(memory), card_(jumpers) {}

    uint8_t port_in(uint16_t port) override;
    void port_out(uint16_t port, uint8_t value) override;
    host::InterruptVector get_vector(uint8_t number) override { return vectors_[number]; }
    void set_vector(uint8_t number, host::InterruptVector vector) override {
        vectors_[number] = vector;
    }
    void interrupts_off() override { interrupts_enabled_ = false; }
    void interrupts_on() override {
        interrupts_enabled_ = true;
        deliver_pending();
    }
    bool interrupts_enabled() override { return interrupts_enabled_; }
    // Time passes only when someone looks at the clock, so tick-based waits end after a
    // bounded number of polls.
    uint16_t bios_ticks() override { return static_cast<uint16_t>(++tick_reads_ / 16); }

    // Another device raises a line; it is served as soon as it is unmasked.
    void raise_line(uint8_t line) {
        pending_[line] = true;
        deliver_pending();
    }

    uint8_t pic_mask(int controller) const { return masks_[controller]; }
    int end_of_interrupts(int controller) const { return eoi_[controller]; }
    // Every write, in order, for checking exact port sequences.
    std::vector<std::pair<uint16_t, uint8_t>> writes;
    // The samples the card's input returns, in a cycle.
    std::vector<uint8_t> input_samples{0x80};
    // What the card played by DMA: the bytes, and the time constant of each block.
    std::vector<uint8_t> played;
    std::vector<std::pair<uint8_t, uint32_t>> played_blocks;  // time constant, bytes
    std::atomic<uint64_t> played_count{0};
    uint8_t mixer[256] = {};
    // DMA input takes as long as the samples last at the time constant set.
    bool real_time = false;
    bool speaker_on = false;

private:
    void dsp_command(uint8_t value);
    void deliver_pending();
    void dma_input(uint32_t bytes);
    bool masked(uint8_t line) const {
        return line < 8 ? (masks_[0] >> line) & 1 : (masks_[1] >> (line - 8)) & 1;
    }
    uint8_t next_input() { return input_samples[input_index_++ % input_samples.size()]; }
    void dma_output(uint32_t bytes);

    Memory& memory_;
    CardJumpers card_;
    std::array<host::InterruptVector, 256> vectors_{};
    std::array<uint8_t, 2> masks_{0xFF, 0xFF};
    std::array<int, 2> eoi_{0, 0};
    std::array<bool, 16> pending_{};
    bool interrupts_enabled_ = true;
    bool delivering_ = false;
    uint64_t tick_reads_ = 0;
    size_t input_index_ = 0;
    uint8_t time_constant_ = 0;
    uint8_t mixer_index_ = 0;

    // DSP
    std::deque<uint8_t> output_;
    std::vector<uint8_t> command_;
    bool card_irq_ = false;
    uint8_t reset_latch_ = 0;
    // FM
    uint8_t fm_index_ = 0;
    uint8_t fm_status_ = 0;
    // DMA controller: per channel address, count, page, mask; one flip-flop.
    struct Channel {
        uint16_t address = 0, count = 0;
        uint8_t page = 0, mode = 0;
        bool masked = true;
    };
    std::array<Channel, 4> channels_{};
    bool flip_flop_ = false;
};

}  // namespace fake
