// Talks to the card through PortServices the way the programs' card code does: bounded
// polls of the status ports, resets with a bounded number of attempts, and an interrupt
// handler that acknowledges the DSP and ends the interrupt.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "host/api/card_dma.h"
#include "host/api/port_services.h"

namespace test {

inline constexpr int PollLimit = 512;
inline constexpr int ResetAttempts = 32;

struct DspProbe {
    host::PortServices& ports;
    uint16_t base = 0x220;
    int status_polls = 0;

    std::optional<uint8_t> read() {
        for (int i = 0; i < PollLimit; ++i) {
            ++status_polls;
            if (ports.port_in(base + 0xE) & 0x80) return ports.port_in(base + 0xA);
        }
        return std::nullopt;
    }
    bool write(uint8_t value) {
        for (int i = 0; i < PollLimit; ++i) {
            if (!(ports.port_in(base + 0xC) & 0x80)) {
                ports.port_out(base + 0xC, value);
                return true;
            }
        }
        return false;
    }
    bool reset() {
        ports.port_out(base + 6, 1);
        ports.port_out(base + 6, 0);
        for (int attempt = 0; attempt < ResetAttempts; ++attempt) {
            if (read() == 0xAA) return true;
        }
        return false;
    }
    void write_all(std::initializer_list<uint8_t> bytes) {
        for (const uint8_t value : bytes) write(value);
    }
};

// Counts the card's interrupts; installed on the card's vector with its line opened.
struct CardInterrupt {
    host::PortServices* ports = nullptr;
    uint16_t base = 0x220;
    int irq = 5;
    std::atomic<int> count{0};
    void (*after)(CardInterrupt&) = nullptr;  // e.g. start the next block
    void* user = nullptr;

    static void routine(void* context) {
        auto* self = static_cast<CardInterrupt*>(context);
        self->ports->port_in(self->base + 0xE);
        ++self->count;
        if (self->after) self->after(*self);
        if (self->irq >= 8) self->ports->port_out(0xA0, 0x20);
        self->ports->port_out(0x20, 0x20);
    }
    static uint8_t vector_of(int irq) {
        return static_cast<uint8_t>(irq < 8 ? irq + 8 : irq + 0x68);
    }
    void install() {
        ports->set_vector(vector_of(irq), {&CardInterrupt::routine, this});
        const uint16_t mask_port = irq < 8 ? 0x21 : 0xA1;
        ports->interrupts_off();
        ports->port_out(mask_port,
                        static_cast<uint8_t>(ports->port_in(mask_port) & ~(1u << (irq % 8))));
        ports->interrupts_on();
    }
};

// Programs the DMA controller as the card code does.
using host::card_ports::program_dma;

}  // namespace test
