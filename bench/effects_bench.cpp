// The sample effects over 16 MiB, two ways. As a user runs a tool: effect_file (the effects
// library in a small program) reading a raw unsigned 8-bit file, applying the effect and
// writing the result, against sox doing the same effect from file to file, both whole
// processes taking turns after a warm-up round (skipped when sox is not installed). And in
// memory: the effect's loop beside memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/processes.h"
#include "bench/ratio_line.h"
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

BENCHMARK(BM_memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_amplify)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fade)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_echo)->Unit(benchmark::kMillisecond);

struct FileEffect {
    const char* name;
    std::vector<std::string> sox_effect;  // the same effect in sox's words
    const char* goal;                     // sox's time over effect_file's
};

// effect_file against sox on the same file, each effect in turn; false when a run failed.
bool compare_with_sox(const std::filesystem::path& dir, int rounds) {
    namespace fs = std::filesystem;
    if (std::system("command -v sox >/dev/null 2>&1") != 0) {
        std::printf("sox not found: effect_file is not compared with it\n");
        return true;
    }
    std::ofstream(dir / "in.raw", std::ios::binary)
        .write(reinterpret_cast<const char*>(source().data()), BlockBytes);
    const std::string rate = std::to_string(RateHz);
    const std::vector<std::string> raw = {"-t", "raw", "-r", rate, "-e", "unsigned-integer",
                                          "-b", "8",   "-c", "1"};
    const FileEffect effects[] = {
        {"amplify", {"vol", "2"}, ">=5"},
        {"fade", {"fade", "t", std::to_string(double(BlockBytes) / RateHz)}, ">=5"},
        {"echo", {"echo", "1", "1", "250", "0.5"}, ">=3"},
    };
    std::printf("\n16 MiB file to file, %d rounds after a warm-up:\n", rounds);
    for (const auto& e : effects) {
        const fs::path own_out = dir / "own.raw", sox_out = dir / "sox.raw";
        bench::Command own{"effect_file",
                           {(bench::bin_dir() / "effect_file").string(), e.name,
                            (dir / "in.raw").string(), own_out.string()},
                           {},
                           dir,
                           {},
                           [own_out] { fs::remove(own_out); }};
        bench::Command sox{
            "sox", {"/usr/bin/sox", "-D"}, {}, dir, {}, [sox_out] {
                               fs::remove(sox_out); }};
        if (!fs::exists(sox.argv[0])) sox.argv[0] = "/bin/sox";
        sox.argv.insert(sox.argv.end(), raw.begin(), raw.end());
        sox.argv.push_back((dir / "in.raw").string());
        sox.argv.insert(sox.argv.end(), raw.begin(), raw.end());
        sox.argv.push_back(sox_out.string());
        sox.argv.insert(sox.argv.end(), e.sox_effect.begin(), e.sox_effect.end());
        const auto result = bench::alternate({own, sox}, rounds);
        if (!result.failed.empty()) {
            std::fprintf(stderr, "effects: %s %s failed\n", result.failed.c_str(), e.name);
            return false;
        }
        const auto own_s = bench::spread_of(result.seconds[0]);
        const auto sox_s = bench::spread_of(result.seconds[1]);
        std::printf(
            "  %-8s effect_file median %7.1f ms (%.1f-%.1f), sox median %7.1f ms (%.1f-%.1f)\n",
            e.name, own_s.median * 1e3, own_s.min * 1e3, own_s.max * 1e3, sox_s.median * 1e3,
            sox_s.min * 1e3, sox_s.max * 1e3);
        bench::print_ratio_line(
            std::string(e.name) + ":file:sox/effect_file",
            bench::spread_of(bench::pairwise_ratios(result.seconds[1], result.seconds[0])), e.goal);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    char pattern[] = "/tmp/vt-bench-effects-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(pattern);
    const bool compared = compare_with_sox(dir, bench::rounds_from_environment(7));
    std::filesystem::remove_all(dir);
    if (!compared) return 1;

    // In memory.
    std::fflush(stdout);  // before the benchmark library's report on standard error
    std::vector<std::string> storage;
    std::vector<char*> args;
    bench::default_repetitions(argc, argv, storage, args);
    benchmark::Initialize(&argc, argv);
    bench::KeepingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto& copy = reporter.samples("BM_memcpy");
    for (const char* name : {"amplify", "fade", "echo"}) {
        const auto& own = reporter.samples(std::string("BM_") + name);
        const bool echo = std::string(name) == "echo";
        bench::print_ratio_line(std::string(name) + ":memory:speed/memcpy",
                                bench::spread_of(bench::pairwise_ratios(copy, own)),
                                echo ? "-" : ">=0.25");
    }
    return 0;
}
