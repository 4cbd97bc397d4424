// The three packers over 16 MiB of voice-like samples (two tones in a slow swell, with
// noise), each packing the block in place as the editor does, beside memcpy of the same
// bytes. A table of MB/s and the ratio to memcpy is printed at the end.
#include <benchmark/benchmark.h>

#include "bench/ratio_line.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/voice/store_blocks.h"
#include "voice/pack.h"

namespace {

constexpr uint32_t Size = 16u << 20;

const std::vector<uint8_t>& samples() {
    static const std::vector<uint8_t> s = pack_test::voice_like(Size, 1);
    return s;
}

void BM_memcpy(benchmark::State& state) {
    // Starts as a full copy of the samples, so its memory has already been written once before the
    // timed copies begin.
    std::vector<uint8_t> out(samples());
    for (auto _ : state) {
        std::memcpy(out.data(), samples().data(), Size);
        // Makes the compiler assume the copied bytes are read, so it can't drop the memcpy as dead
        // work.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * Size);
}
BENCHMARK(BM_memcpy)->Unit(benchmark::kMillisecond);

void BM_pack(benchmark::State& state, voc::PackType pack) {
    std::vector<uint8_t> bytes(Size + 1);
    for (auto _ : state) {
        // Packing overwrites its input, so each pass needs the samples restored; otherwise the
        // second would pack the first one's output. The restoring copy stays out of the time.
        state.PauseTiming();
        std::memcpy(bytes.data(), samples().data(), Size);
        state.ResumeTiming();
        // A new state for each pass, so nothing carries over from the pass before.
        voc::AdpcmState adpcm;
        benchmark::DoNotOptimize(
            voice::pack_data(pack, bytes, 0, Size, adpcm, voice::DataStart::Reference));
        benchmark::ClobberMemory();
    }
    // Counts the samples read, not the packed bytes, so the rates of the three packers compare
    // directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * Size);
}
// The middle argument ends the benchmark's name, as in "BM_pack/2_to_1"; main looks the times up
// by that name, so the two must change together.
BENCHMARK_CAPTURE(BM_pack, 2_to_1, voc::PackType::Adpcm4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_pack, 3_to_1, voc::PackType::Adpcm26)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_pack, 4_to_1, voc::PackType::Adpcm2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    samples();  // synthesised once, outside every measurement
    std::vector<std::string> storage;
    std::vector<char*> args;
    bench::default_repetitions(argc, argv, storage, args);
    benchmark::Initialize(&argc, argv);
    bench::KeepingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto& copy = reporter.samples("BM_memcpy");  // milliseconds per iteration
    std::printf("\n%-8s %10s %14s\n", "packer", "MB/s", "packer/memcpy");
    for (const char* name : {"2_to_1", "3_to_1", "4_to_1"}) {
        const auto& t = reporter.samples(std::string("BM_pack/") + name);
        std::vector<double> rate;
        // Decimal megabytes over seconds: 16.78 MB in 50 ms gives about 336 MB/s.
        for (const double ms : t) rate.push_back(Size / 1e6 / (ms / 1e3));
        const auto mbs = bench::spread_of(rate);
        // Time over time, so 50 ms against a 2 ms memcpy gives 25, and lower is better.
        const auto ratio = bench::spread_of(bench::pairwise_ratios(t, copy));
        // A packer without times, or without memcpy times to set them against, gets no row.
        if (mbs.empty() || ratio.empty()) continue;
        std::printf("%-8s %10.0f %14.1f\n", name, mbs.median, ratio.median);
        bench::print_ratio_line(std::string("pack-") + name + ":MB/s", mbs,
                                std::string(name) == "2_to_1" ? ">=300" : "-");
        bench::print_ratio_line(std::string("pack-") + name + ":packer/memcpy-time", ratio, "-");
    }
    std::printf("(goal: 2:1 at least 300 MB/s, 3:1 and 4:1 of the same order)\n");
    return 0;
}
