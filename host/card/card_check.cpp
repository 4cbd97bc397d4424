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

#include "host/card/machine.h"

namespace {

using host::card::Machine;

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
    while (machine.port_in(base + 0xC) & 0x80) {
    }
    machine.port_out(base + 0xC, value);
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
    check.machine->port_in(check.base + 0xE);
    fill_half(check, check.half);
    check.half ^= 1;
    ++check.blocks;
    if (check.irq >= 8) check.machine->port_out(0xA0, 0x20);
    check.machine->port_out(0x20, 0x20);
}

void program_dma(Machine& machine, uint8_t mode) {
    static constexpr uint8_t page_ports[] = {0x87, 0x83, 0x81, 0x82};
    const uint16_t count = 2 * HalfBytes - 1;
    machine.port_out(0x0A, Channel + 4);
    machine.port_out(0x0C, 0);
    machine.port_out(0x0B, static_cast<uint8_t>(mode | Channel));
    machine.port_out(page_ports[Channel], BufferAddress >> 16);
    machine.port_out(2 * Channel, BufferAddress & 0xFF);
    machine.port_out(2 * Channel, (BufferAddress >> 8) & 0xFF);
    machine.port_out(2 * Channel + 1, count & 0xFF);
    machine.port_out(2 * Channel + 1, count >> 8);
    machine.port_out(0x0A, Channel);
}

void run(Check& check, bool play, int seconds) {
    Machine& machine = *check.machine;
    const uint16_t base = check.base;
    machine.port_out(base + 6, 1);
    machine.port_out(base + 6, 0);
    fill_half(check, 0);
    fill_half(check, 1);
    program_dma(machine, play ? 0x58 : 0x54);
    dsp_write(machine, base, 0xD1);
    dsp_write(machine, base, 0x40);
    dsp_write(machine, base, TimeConstant);
    dsp_write(machine, base, 0x48);
    dsp_write(machine, base, (HalfBytes - 1) & 0xFF);
    dsp_write(machine, base, (HalfBytes - 1) >> 8);
    const auto started = std::chrono::steady_clock::now();
    dsp_write(machine, base, play ? 0x1C : 0x2C);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    dsp_write(machine, base, 0xDA);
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
    const int irq = check.irq == 2 ? 2 : check.irq;
    machine->set_vector(static_cast<uint8_t>(irq < 8 ? irq + 8 : irq + 0x68),
                        {&interrupt_routine, &check});
    const uint16_t mask_port = irq < 8 ? 0x21 : 0xA1;
    machine->port_out(mask_port,
                      static_cast<uint8_t>(machine->port_in(mask_port) & ~(1u << (irq % 8))));
    if (mode != "record") run(check, true, seconds);
    if (mode != "play") run(check, false, seconds);
    return 0;
}
