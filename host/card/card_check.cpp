// pc_card_check: plays and records through the card as the voice drivers do (auto-
// initialising DMA over a buffer of two halves, the next half prepared in the card's
// interrupt) on the devices the settings choose, then reports the devices' underruns
// and overruns and the time from the start command to the first sound.
//
//     pc_card_check [seconds [play|record|both]]
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "host/api/card_dma.h"
#include "host/api/card_ports.h"
#include "host/card/machine.h"

namespace {

using host::card::Machine;
using namespace host::card_ports;

constexpr uint32_t BufferAddress = 0x10000;
constexpr uint32_t HalfBytes = 2048;
constexpr uint8_t TimeConstant = 211;  // 1 MHz / 45: 22222 bytes a second
constexpr int Channel = 1;

struct Check {
    Machine* machine = nullptr;
    std::vector<uint8_t>* memory = nullptr;
    uint16_t base = 0x220;
    int irq = 5;
    std::atomic<uint64_t> blocks{0};
    double phase = 0;
    int half = 0;
};

void dsp_write(Machine& machine, uint16_t base, uint8_t value) {
    while (machine.port_in(base + DspWritePort) & DspBusyBit) {
    }
    machine.port_out(base + DspWritePort, value);
}

// A 440 Hz tone into one half of the buffer: the decoding work a driver does per block.
void fill_half(Check& check, int half) {
    for (uint32_t i = 0; i < HalfBytes; ++i) {
        (*check.memory)[BufferAddress + half * HalfBytes + i] =
            static_cast<uint8_t>(128 + 100 * std::sin(check.phase));
        check.phase += 2 * 3.14159265358979 * 440 / 22222;
    }
}

void interrupt_routine(void* context) {
    auto& check = *static_cast<Check*>(context);
    check.machine->port_in(check.base + DspReadStatusPort);
    fill_half(check, check.half);
    check.half ^= 1;
    ++check.blocks;
    if (irq_line(static_cast<uint8_t>(check.irq)).second_controller)
        check.machine->port_out(PicSecondCommandPort, PicEndOfInterrupt);
    check.machine->port_out(PicCommandPort, PicEndOfInterrupt);
}


void run(Check& check, bool play, int seconds) {
    Machine& machine = *check.machine;
    const uint16_t base = check.base;
    machine.port_out(base + DspResetPort, 1);
    machine.port_out(base + DspResetPort, 0);
    fill_half(check, 0);
    fill_half(check, 1);
    program_dma(machine, Channel, BufferAddress, 2 * HalfBytes - 1,
                play ? DmaModeAutoRead : DmaModeAutoWrite);
    dsp_write(machine, base, DspCommandSpeakerOn);
    dsp_write(machine, base, DspCommandTimeConstant);
    dsp_write(machine, base, TimeConstant);
    dsp_write(machine, base, DspCommandBlockSize);
    dsp_write(machine, base, (HalfBytes - 1) & 0xFF);
    dsp_write(machine, base, (HalfBytes - 1) >> 8);
    const auto started = std::chrono::steady_clock::now();
    dsp_write(machine, base, play ? DspCommandAutoOutput : DspCommandAutoInput);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    dsp_write(machine, base, DspCommandExitAutoInit);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const host::audio::DeviceCounters counters =
        play ? machine.output_counters() : machine.input_counters();
    std::printf("%s: %d s, %llu blocks, %llu underruns, %llu overruns", play ? "play" : "record",
                seconds, static_cast<unsigned long long>(check.blocks.load()),
                static_cast<unsigned long long>(counters.underruns),
                static_cast<unsigned long long>(counters.overruns));
    if (play && counters.first_sound.time_since_epoch().count() != 0) {
        const auto latency =
            std::chrono::duration_cast<std::chrono::microseconds>(counters.first_sound - started);
        std::printf(", start to first sound %.1f ms",
                    static_cast<double>(latency.count()) / 1000.0);
    }
    std::printf("\n");
    check.blocks = 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const std::string mode = argc > 2 ? argv[2] : "both";
    std::vector<uint8_t> memory(0x100000);
    std::string error;
    auto machine = host::card::make_machine(
        memory, nullptr, [](const char* name) { return std::getenv(name); }, error);
    if (!machine) {
        std::fprintf(stderr, "pc_card_check: %s\n", error.c_str());
        return 2;
    }
    Check check;
    check.machine = machine.get();
    check.memory = &memory;
    check.base = machine->card().settings().base_port;
    check.irq = machine->card().settings().irq;
    const IrqLine line = irq_line(static_cast<uint8_t>(check.irq));
    machine->set_vector(line.vector, {&interrupt_routine, &check});
    machine->port_out(line.mask_port,
                      static_cast<uint8_t>(machine->port_in(line.mask_port) & ~line.mask_bit));
    if (mode != "record") run(check, true, seconds);
    if (mode != "play") run(check, false, seconds);
    return 0;
}
