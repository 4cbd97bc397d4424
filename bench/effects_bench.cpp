// The sample effects over a 16 MiB block, beside memcpy of the same bytes and beside sox doing
// the same effect on the same raw unsigned 8-bit data, all in one run. A table of the ratios
// follows the usual report. Without sox its rows print "sox not found".
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "editor/effects/effects.h"

namespace {

namespace fx = editor::effects;

constexpr uint32_t BlockBytes = 16u << 20;
// Time constant 131: 8000 Hz, the rate handed to sox as well.
constexpr uint8_t TimeConstant = 131;
constexpr uint32_t RateHz = 8000;

// A spoken-like signal: a slow sine with a little noise, so that the clipping paths are taken.
std::vector<uint8_t> make_block() {
    std::vector<uint8_t> bytes(BlockBytes);
    uint32_t noise = 12345;
    for (uint32_t i = 0; i < BlockBytes; ++i) {
        noise = noise * 1103515245u + 12345u;
        const int v = 128 + int((i % 200) < 100 ? (i % 100) : 100 - (i % 100)) - 50 +
                      int((noise >> 16) % 21) - 10;
        bytes[i] = uint8_t(v);
    }
    return bytes;
}

const std::vector<uint8_t>& source() {
    static const std::vector<uint8_t> bytes = make_block();
    return bytes;
}

// Each effect runs on a fresh copy; the copy is not timed.
template <typename Effect>
void run_effect(benchmark::State& state, Effect effect) {
    std::vector<uint8_t> work(BlockBytes);
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(work.data(), source().data(), BlockBytes);
        state.ResumeTiming();
        effect(work);
        benchmark::DoNotOptimize(work.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * BlockBytes);
}

void BM_memcpy(benchmark::State& state) {
    std::vector<uint8_t> work(BlockBytes);
    for (auto _ : state) {
        std::memcpy(work.data(), source().data(), BlockBytes);
        benchmark::DoNotOptimize(work.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * BlockBytes);
}

void BM_amplify(benchmark::State& state) {
    run_effect(state, [](std::vector<uint8_t>& w) { fx::amplify_range(w, {0, BlockBytes}, 200); });
}

void BM_fade(benchmark::State& state) {
    run_effect(state, [](std::vector<uint8_t>& w) { fx::fade_in(w, {0, BlockBytes}); });
}

void BM_echo(benchmark::State& state) {
    const uint32_t distance = fx::echo_distance(TimeConstant, 250);
    run_effect(state, [distance](std::vector<uint8_t>& w) {
        fx::echo_range(w, {0, BlockBytes}, distance, 50);
    });
}

bool sox_present() {
    return std::system("command -v sox >/dev/null 2>&1") == 0;
}

std::filesystem::path bench_dir() {
    static const std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() /
                 ("effects_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        std::ofstream(d / "in.raw", std::ios::binary)
            .write(reinterpret_cast<const char*>(source().data()), BlockBytes);
        return d;
    }();
    return dir;
}

// One sox run over the raw block per iteration, its wall time taken as the iteration's time.
void run_sox(benchmark::State& state, const std::string& effect) {
    if (!sox_present()) {
        state.SkipWithError("sox not found");
        return;
    }
    const auto dir = bench_dir();
    const std::string raw =
        "-t raw -r " + std::to_string(RateHz) + " -e unsigned-integer -b 8 -c 1";
    const std::string command = "sox -D " + raw + " '" + (dir / "in.raw").string() + "' " + raw +
                                " '" + (dir / "out.raw").string() + "' " + effect + " 2>/dev/null";
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        const int status = std::system(command.c_str());
        const auto end = std::chrono::steady_clock::now();
        if (status != 0) {
            state.SkipWithError("sox failed");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * BlockBytes);
}

void BM_sox_amplify(benchmark::State& state) {
    run_sox(state, "vol 2");
}
void BM_sox_fade(benchmark::State& state) {
    run_sox(state, "fade t " + std::to_string(double(BlockBytes) / RateHz));
}
void BM_sox_echo(benchmark::State& state) {
    run_sox(state, "echo 1 1 250 0.5");
}

BENCHMARK(BM_memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_amplify)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fade)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_echo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sox_amplify)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_sox_fade)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_sox_echo)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

double find_time(const std::map<std::string, double>& times, const std::string& prefix) {
    for (const auto& [name, time] : times)
        if (name.rfind(prefix, 0) == 0) return time;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double copy = find_time(reporter.times, "BM_memcpy");
    std::printf("\n%-8s %14s %18s %14s\n", "effect", "ms", "memcpy/effect", "sox/effect");
    for (const char* name : {"amplify", "fade", "echo"}) {
        const double own = find_time(reporter.times, std::string("BM_") + name);
        const double sox = find_time(reporter.times, std::string("BM_sox_") + name);
        if (own <= 0) continue;
        if (sox > 0)
            std::printf("%-8s %14.2f %18.2f %14.1f\n", name, own, copy / own, sox / own);
        else
            std::printf("%-8s %14.2f %18.2f %14s\n", name, own, copy / own, "sox not found");
        const bool echo = std::string(name) == "echo";
        std::printf("RATIO %s:speed/memcpy %.4g %s\n", name, copy / own, echo ? "-" : ">=0.25");
        if (sox > 0) std::printf("RATIO %s:sox-time/own %.4g %s\n", name, sox / own, echo ? ">=3" : ">=5");
    }
    std::printf("(goals: amplify and fade at least 0.25 of memcpy and 5 x sox; echo 3 x sox)\n");
    std::error_code ignored;
    std::filesystem::remove_all(
        std::filesystem::temp_directory_path() / ("effects_bench_" + std::to_string(::getpid())),
        ignored);
    return 0;
}
