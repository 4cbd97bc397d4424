/*
 * Simulates a sound card and the PC chips around it at the level of port reads and writes. Bytes
 * written to the card's command port gather into a command, and a DMA command moves its whole
 * block at once between the memory pool and the card, through the channel set up by earlier port
 * writes. Completion marks the card's line pending, and the handler in the vector table then runs
 * on the caller's stack, inside the port write, if interrupts are on and the line is unmasked.
 * Otherwise the line stays pending until a later delivery.
 */
#include "tests/support/fake_pc.h"

#include <chrono>
#include <thread>

namespace fake {

namespace {

// Indexed by DMA channel, since the page ports are not in channel order: channel 1 has its page at
// 83h.
constexpr uint8_t PagePorts[4] = {0x87, 0x83, 0x81, 0x82};

}  // namespace

uint8_t Pc::port_in(uint16_t port) {
    if (port == 0x21) return masks_[0];
    if (port == 0xA1) return masks_[1];
    const uint16_t base = card_.base_port;
    if (port == base + 0x0E) {
        card_irq_ = false;
        return output_.empty() ? 0x00 : 0x80;
    }
    if (port == base + 0x0A) {
        if (output_.empty()) return 0x00;
        const uint8_t v = output_.front();
        output_.pop_front();
        return v;
    }
    // Bit 7 clear means ready for a command byte, so a driver's wait before writing ends at the
    // first read.
    if (port == base + 0x0C) return 0x00;
    if (port == base + 0x05) return mixer[mixer_index_];
    if (port == base + 0x08) return card_.fm_chip ? fm_status_ : 0x00;
    // Nothing answers: the bus reads 00h.
    return 0x00;
}

void Pc::port_out(uint16_t port, uint8_t value) {
    writes.emplace_back(port, value);
    const uint16_t base = card_.base_port;
    if (port == 0x20)
        ++eoi_[0];
    else if (port == 0xA0)
        ++eoi_[1];
    else if (port == 0x21 || port == 0xA1) {
        masks_[port == 0x21 ? 0 : 1] = value;
        deliver_pending();
    } else if (port == 0x0A) {
        // The low two bits pick the channel and bit 2 masks it: 5 masks channel 1, and 1 unmasks
        // it.
        channels_[value & 3].masked = (value & 4) != 0;
    } else if (port == 0x0B) {
        channels_[value & 3].mode = value;
    } else if (port == 0x0C) {
        flip_flop_ = false;
    } else if (port < 8) {
        // Each channel owns a port pair, address on the even port and count on the odd one: port 3
        // is the count of channel 1.
        Channel& c = channels_[port / 2];
        uint16_t& reg = (port & 1) ? c.count : c.address;
        // Low byte first, then high: 34h followed by 12h leaves 1234h. All channels share the one
        // flip-flop, so a driver resets it through port 0Ch before a pair.
        reg = flip_flop_ ? static_cast<uint16_t>((reg & 0x00FF) | value << 8)
                         : static_cast<uint16_t>((reg & 0xFF00) | value);
        flip_flop_ = !flip_flop_;
    } else if (port >= 0x81 && port <= 0x87) {
        for (int i = 0; i < 4; ++i)
            if (PagePorts[i] == port) channels_[i].page = value;
    } else if (port == base + 0x06) {
        // A reset is a 1 followed by a 0. It drops unread output and a half-sent command, so AAh
        // is the next byte read.
        if (reset_latch_ == 1 && value == 0) {
            output_.clear();
            command_.clear();
            output_.push_back(0xAA);
        }
        reset_latch_ = value;
    } else if (port == base + 0x0C) {
        dsp_command(value);
    } else if (port == base + 0x04) {
        mixer_index_ = value;
    } else if (port == base + 0x05) {
        mixer[mixer_index_] = value;
    } else if (port == base + 0x08) {
        fm_index_ = value;
    } else if (port == base + 0x09 && card_.fm_chip && fm_index_ == 0x04) {
        if (value & 0x80)
            fm_status_ = 0;
        else if (value & 0x01)
            fm_status_ = 0xC0;  // timer 1 started: it expires at once
    }
}

// Called once per byte. A case that lacks operands returns and keeps what has gathered; one that
// breaks out clears it, so the next byte starts a new command.
void Pc::dsp_command(uint8_t value) {
    command_.push_back(value);
    const uint8_t op = command_.front();
    const auto need = [&](size_t n) { return command_.size() >= n; };
    switch (op) {
        case 0xE1:
            output_.push_back(card_.version_major);
            output_.push_back(card_.version_minor);
            break;
        case 0xE0:
            if (!need(2)) return;
            output_.push_back(static_cast<uint8_t>(~command_[1]));
            break;
        case 0xF2:
            pending_[card_.irq] = true;
            deliver_pending();
            break;
        case 0x40:
            if (!need(2)) return;
            time_constant_ = command_[1];
            break;
        case 0x10:
            if (!need(2)) return;
            break;
        case 0xD1:
        case 0xD3:
            speaker_on = op == 0xD1;
            break;
        case 0x14:
            if (!need(3)) return;
            // The operand is the length less one, low byte first: FFh 01h asks for 512 bytes.
            dma_output(static_cast<uint32_t>(command_[1] | command_[2] << 8) + 1);
            break;
        case 0x20:
            output_.push_back(next_input());
            break;
        case 0x24:
            if (!need(3)) return;
            dma_input(static_cast<uint32_t>(command_[1] | command_[2] << 8) + 1);
            break;
        default:
            break;
    }
    command_.clear();
}

void Pc::dma_input(uint32_t bytes) {
    // The DSP waits for the controller; on a masked channel nothing moves and no
    // interrupt comes.
    Channel& c = channels_[card_.dma_channel];
    // Bits 2 and 3 of the mode give the direction; 04h is a transfer into memory, which is what
    // recording needs.
    if (c.masked || (c.mode & 0x0C) != 0x04) return;
    for (uint32_t i = 0; i < bytes; ++i) {
        // The cast wraps the offset within its 64 KiB page, as the controller does: page 1,
        // address FFFFh is followed by 10000h, not 20000h.
        const uint32_t linear = uint32_t{c.page} << 16 | static_cast<uint16_t>(c.address + i);
        memory_.arena()[linear] = next_input();
    }
    // The divisor is the sample rate: time constant 131 gives 1000000 / 125 = 8000 Hz, so 8000
    // bytes sleep for one second.
    if (real_time)
        std::this_thread::sleep_for(std::chrono::microseconds(uint64_t{bytes} * 1000000 /
                                                              (1000000 / (256 - time_constant_))));
    pending_[card_.irq] = true;
    deliver_pending();
}

void Pc::dma_output(uint32_t bytes) {
    Channel& c = channels_[card_.dma_channel];
    if (c.masked || (c.mode & 0x0C) != 0x08) return;
    for (uint32_t i = 0; i < bytes; ++i) {
        const uint32_t linear = uint32_t{c.page} << 16 | static_cast<uint16_t>(c.address + i);
        played.push_back(memory_.arena()[linear]);
    }
    // Recorded before the interrupt is raised, so a handler already finds this block in the
    // totals.
    played_blocks.emplace_back(time_constant_, bytes);
    played_count += bytes;
    pending_[card_.irq] = true;
    deliver_pending();
}

void Pc::deliver_pending() {
    // A handler that turns interrupts on or raises a line comes back here; the flag stops it from
    // nesting a second pass.
    if (!interrupts_enabled_ || delivering_) return;
    delivering_ = true;
    for (uint8_t line = 0; line < 16; ++line) {
        if (!pending_[line] || masked(line)) continue;
        // Cleared before the routine runs, so a request the handler itself raises is kept.
        pending_[line] = false;
        const uint8_t vector = line < 8 ? line + 8 : line + 0x68;
        if (vectors_[vector].routine) vectors_[vector].routine(vectors_[vector].context);
    }
    delivering_ = false;
}

}  // namespace fake
