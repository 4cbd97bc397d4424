// pc_card_check: plays and records through the card as the voice drivers do on the
// devices the settings choose, then reports the devices' underruns and overruns and the
// time from the start command to the first sound.
//
//     pc_card_check [seconds [play|record|both]]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "host/card/machine.h"
#include "host/card/stream_check.h"

namespace {

using host::card::Direction;
using host::card::Machine;
using host::card::StreamCheck;

void run(Machine& machine, StreamCheck& check, bool play, int seconds) {
    const auto started = check.start(play ? Direction::Output : Direction::Input);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    check.stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const host::audio::DeviceCounters counters =
        play ? machine.output_counters() : machine.input_counters();
    std::printf("%s: %d s, %llu blocks, %llu underruns, %llu overruns", play ? "play" : "record",
                seconds, static_cast<unsigned long long>(check.blocks()),
                static_cast<unsigned long long>(counters.underruns),
                static_cast<unsigned long long>(counters.overruns));
    if (play && counters.first_sound.time_since_epoch().count() != 0) {
        const auto latency =
            std::chrono::duration_cast<std::chrono::microseconds>(counters.first_sound - started);
        std::printf(", start to first sound %.1f ms",
                    static_cast<double>(latency.count()) / 1000.0);
    }
    std::printf("\n");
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
    StreamCheck check(*machine, memory);
    if (mode != "record") run(*machine, check, true, seconds);
    if (mode != "play") run(*machine, check, false, seconds);
    return 0;
}
