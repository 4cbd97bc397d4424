/*
 * Drives the card through its ports as a program would: it hooks the card's interrupt, loads a
 * tone, programs the DMA channel and sends the DSP its commands. DMA circles through a buffer of
 * two halves while interrupt_routine refills the half just finished, with half_ and phase_
 * carrying its place from one interrupt to the next. The destructor silences the card before it
 * gives the vector back.
 */
#include "host/card/stream_check.h"

#include <cmath>
#include <numbers>

#include "host/api/card_dma.h"
#include "host/api/card_ports.h"

namespace host::card {

namespace {

using namespace host::card_ports;

constexpr uint32_t BufferAddress = 0x10000;
// 2048 bytes at 22222 a second last about 92 ms, the time there is to refill a half. The two
// halves span 0x10000 to 0x10FFF, so memory_ must reach that far.
constexpr uint32_t HalfBytes = 2048;
constexpr uint8_t TimeConstant = 211;  // 1 MHz / 45: 22222 bytes a second
constexpr double ToneHz = 440;

}  // namespace

StreamCheck::StreamCheck(Machine& machine, std::span<uint8_t> memory)
    : machine_(machine), memory_(memory), settings_(machine.card().settings()) {
    const IrqLine line = irq_line(static_cast<uint8_t>(settings_.irq));
    saved_vector_ = machine_.get_vector(line.vector);
    // The routine goes in before the line is unmasked; otherwise an interrupt could reach the old
    // vector.
    machine_.set_vector(line.vector, {&interrupt_routine, this});
    machine_.port_out(line.mask_port,
                      static_cast<uint8_t>(machine_.port_in(line.mask_port) & ~line.mask_bit));
}

StreamCheck::~StreamCheck() {
    // A reset ends any stream, so no interrupt of it comes after the routine is gone.
    machine_.port_out(settings_.base_port + DspResetPort, 1);
    machine_.port_out(settings_.base_port + DspResetPort, 0);
    const IrqLine line = irq_line(static_cast<uint8_t>(settings_.irq));
    machine_.port_out(line.mask_port,
                      static_cast<uint8_t>(machine_.port_in(line.mask_port) | line.mask_bit));
    machine_.set_vector(line.vector, saved_vector_);
}

void StreamCheck::dsp_write(uint8_t value) {
    const uint16_t base = settings_.base_port;
    while (machine_.port_in(base + DspWritePort) & DspBusyBit) {
    }
    machine_.port_out(base + DspWritePort, value);
}

// A 440 Hz tone into one half of the buffer: the decoding work a driver does per block.
void StreamCheck::fill_half(int half) {
    const double rate = byte_rate_from_time_constant(TimeConstant);
    for (uint32_t i = 0; i < HalfBytes; ++i) {
        memory_[BufferAddress + static_cast<uint32_t>(half) * HalfBytes + i] =
            static_cast<uint8_t>(128 + 100 * std::sin(phase_));
        // The phase runs on across calls because a half holds about 40.55 cycles: starting each
        // half at zero would break the wave at every joint.
        phase_ += 2 * std::numbers::pi * ToneHz / rate;
    }
}

void StreamCheck::interrupt_routine(void* context) {
    auto& check = *static_cast<StreamCheck*>(context);
    check.machine_.port_in(check.settings_.base_port + DspReadStatusPort);
    // DMA starts in half 0 and each block is one half, so half_ names the half that has just ended
    // while the stream is in the other.
    check.fill_half(check.half_);
    check.half_ ^= 1;
    ++check.blocks_;
    if (irq_line(static_cast<uint8_t>(check.settings_.irq)).second_controller)
        check.machine_.port_out(PicSecondCommandPort, PicEndOfInterrupt);
    check.machine_.port_out(PicCommandPort, PicEndOfInterrupt);
}

std::chrono::steady_clock::time_point StreamCheck::start(Direction direction) {
    const bool play = direction == Direction::Output;
    const uint16_t base = settings_.base_port;
    machine_.port_out(base + DspResetPort, 1);
    machine_.port_out(base + DspResetPort, 0);
    blocks_ = 0;
    half_ = 0;
    fill_half(0);
    fill_half(1);
    // The channel the card's jumpers name: a stream on any other moves nothing.
    program_dma(machine_, static_cast<uint8_t>(settings_.dma_channel), BufferAddress,
                2 * HalfBytes - 1, play ? DmaModeAutoRead : DmaModeAutoWrite);
    dsp_write(DspCommandSpeakerOn);
    dsp_write(DspCommandTimeConstant);
    dsp_write(TimeConstant);
    dsp_write(DspCommandBlockSize);
    // The DSP takes the block length less one, low byte first: 2047 goes out as 0xFF, then 0x07.
    dsp_write((HalfBytes - 1) & 0xFF);
    dsp_write((HalfBytes - 1) >> 8);
    // Read before the command, whose write may wait for the DSP, so the stream does not start
    // earlier than the time returned.
    const auto started = std::chrono::steady_clock::now();
    dsp_write(play ? DspCommandAutoOutput : DspCommandAutoInput);
    return started;
}

void StreamCheck::stop() {
    dsp_write(DspCommandExitAutoInit);
}

}  // namespace host::card
