// The voice store's walks and exchanges. The walks report blocks per second over a store of
// a million small blocks; each exchange runs beside a memmove of the same bytes and
// std::rotate of the same ranges, the repetitions of all interleaved, and a table of the
// median ratios is printed at the end.
#include <benchmark/benchmark.h>

#include "bench/ratio_line.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "format/voice_format.h"
#include "voice/block_buffer.h"

namespace {

constexpr uint32_t WalkBlocks = 1'000'000;
constexpr uint32_t MiB = 1 << 20;

// A million blocks of 4 to 7 bytes: markers, loop ends, silences and repeats in turn.
std::vector<uint8_t> small_blocks() {
    const voc::BlockType types[] = {voc::BlockType::Marker, voc::BlockType::EndRepeat,
                                    voc::BlockType::Silence, voc::BlockType::Repeat};
    const uint32_t lengths[] = {2, 0, 3, 2};
    std::vector<uint8_t> bytes;
    bytes.reserve(WalkBlocks * 6 + 1);
    for (uint32_t i = 0; i < WalkBlocks; ++i) {
        bytes.push_back(uint8_t(types[i % 4]));
        bytes.push_back(uint8_t(lengths[i % 4]));
        bytes.insert(bytes.end(), 2 + lengths[i % 4], 0);
    }
    bytes.push_back(0);
    return bytes;
}

struct WalkStore {
    WalkStore() : buffer(small_blocks()), store(buffer, nullptr) {
        buffer[0] = uint8_t(voc::BlockType::Marker);  // the store set itself empty
    }
    std::vector<uint8_t> buffer;
    voice::BlockBuffer store;
};

WalkStore& walk_store() {
    static WalkStore store;
    return store;
}

void set_blocks_per_second(benchmark::State& state, double blocks) {
    state.counters["blocks/s"] =
        benchmark::Counter(blocks, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_data_length(benchmark::State& state) {
    const auto& store = walk_store().store;
    for (auto _ : state) benchmark::DoNotOptimize(store.data_length(0));
    set_blocks_per_second(state, WalkBlocks);
}
BENCHMARK(BM_data_length)->Unit(benchmark::kMillisecond);

// The block list's count, which passes at most 32768 blocks.
void BM_count_rows(benchmark::State& state) {
    const auto& store = walk_store().store;
    for (auto _ : state) benchmark::DoNotOptimize(store.count_rows());
    set_blocks_per_second(state, 32768);
}
BENCHMARK(BM_count_rows)->Unit(benchmark::kMicrosecond);

// The same count over all million blocks.
void BM_find_block_all(benchmark::State& state) {
    const auto& store = walk_store().store;
    for (auto _ : state) benchmark::DoNotOptimize(store.find_block(0, UINT32_MAX));
    set_blocks_per_second(state, WalkBlocks);
}
BENCHMARK(BM_find_block_all)->Unit(benchmark::kMillisecond);

// A pool that never has memory, so the exchange falls back on its byte swaps.
class EmptyPool : public host::MemoryServices {
public:
    host::DosError allocate(uint32_t, uint32_t&) override {
        return host::DosError::InsufficientMemory;
    }
    host::DosError release(uint32_t) override { return host::DosError::InvalidBlock; }
    host::DosError resize(uint32_t, uint32_t) override { return host::DosError::InvalidBlock; }
    uint32_t largest_free() const override { return 0; }
    std::span<uint8_t> arena() override { return {}; }
};

struct ExchangeCase {
    const char* name;
    uint32_t a, b;
};
const ExchangeCase ExchangeCases[] = {
    {"8MiB+8MiB-1", 8 * MiB, 8 * MiB - 1},
    {"8MiB+10", 8 * MiB, 10},
    {"10+8MiB", 10, 8 * MiB},
};
const char* const Methods[] = {"exchange_ranges", "exchange_no_buffer", "std::rotate", "memmove"};

void run_exchange(benchmark::State& state, const ExchangeCase& c, int method) {
    const uint32_t total = c.a + c.b;
    std::vector<uint8_t> buffer(total + 1);
    for (uint32_t i = 0; i < buffer.size(); ++i) buffer[i] = uint8_t(i * 7);
    EmptyPool empty;
    voice::BlockBuffer store(buffer, method == 1 ? &empty : nullptr);
    for (auto _ : state) {
        switch (method) {
            case 0:
            case 1:
                if (!store.exchange_ranges(0, c.a, c.a, c.b)) state.SkipWithError("refused");
                break;
            case 2:
                std::rotate(buffer.begin(), buffer.begin() + c.a, buffer.begin() + total);
                break;
            default:
                std::memmove(buffer.data() + 1, buffer.data(), total);
                break;
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * total);
}

std::string exchange_name(const ExchangeCase& c, int method) {
    return std::string(Methods[method]) + "/" + c.name;
}

}  // namespace

int main(int argc, char** argv) {
    for (const auto& c : ExchangeCases)
        for (int method = 0; method < 4; ++method)
            benchmark::RegisterBenchmark(
                exchange_name(c, method).c_str(),
                [&c, method](benchmark::State& state) { run_exchange(state, c, method); })
                ->Unit(benchmark::kMillisecond);
    std::vector<std::string> storage;
    std::vector<char*> args;
    bench::default_repetitions(argc, argv, storage, args);
    benchmark::Initialize(&argc, argv);
    bench::KeepingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    // The exchange with its buffer moves every byte about once, as memmove does: that is its
    // anchor. Without a buffer it works in place, as std::rotate does.
    const auto ratio = [&](const ExchangeCase& c, int method, int anchor) {
        return bench::spread_of(bench::pairwise_ratios(reporter.samples(exchange_name(c, method)),
                                                       reporter.samples(exchange_name(c, anchor))));
    };
    std::printf("\n%-14s %18s %18s %22s\n", "ranges", "exchange/memmove", "exchange/rotate",
                "no buffer/rotate");
    for (const auto& c : ExchangeCases)
        std::printf("%-14s %18.2f %18.2f %22.2f\n", c.name, ratio(c, 0, 3).median,
                    ratio(c, 0, 2).median, ratio(c, 1, 2).median);
    std::printf(
        "(goals: exchange within 3 x memmove, in place within 3 x std::rotate; walks at "
        "least 1e8 blocks/s)\n");
    for (const auto& c : ExchangeCases) {
        const std::string name = std::string("exchange:") + c.name;
        bench::print_ratio_line(name + ":store/memmove", ratio(c, 0, 3), "<=3");
        bench::print_ratio_line(name + ":store/std::rotate", ratio(c, 0, 2), "-");
        bench::print_ratio_line(name + ":no-buffer/std::rotate", ratio(c, 1, 2), "<=3");
    }
    for (const char* walk : {"BM_data_length", "BM_count_rows", "BM_find_block_all"})
        bench::print_ratio_line(
            std::string("walk:") + (walk + 3) + ":blocks/s",
            bench::spread_of(reporter.counter_samples(std::string(walk) + " blocks/s")), ">=1e8");
    benchmark::Shutdown();
    return 0;
}
