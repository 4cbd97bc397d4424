// Redrawing the waveform picture after one scroll step, at every zoom level, over the largest
// block a 24-bit length holds, on the toolkit's frame buffer. Goal: under 2 ms a step.
#include <benchmark/benchmark.h>

#include "bench/ratio_line.h"

#include <algorithm>

#include <cstdio>
#include <vector>

#include "editor/core/editor_state.h"
#include "editor/waveform/waveform_window.h"
#include "tests/support/fake_toolkit.h"

namespace {

namespace wf = editor::waveform;

// The largest block a 24-bit length can hold.
constexpr uint32_t Samples = (1u << 24) - 3;

// One Voice block that fills the whole 24-bit length field. `buffer` is declared before `store`
// because the store works on its bytes, and members are built in that order.
struct Block {
    Block() : buffer(Samples + 64, 0), store(buffer, nullptr) {
        // The length counts the rate and packing bytes as well as the samples: (2^24 - 3) + 2 =
        // 0xFFFFFF, so all three length bytes are 255.
        const uint32_t length = Samples + 2;
        buffer[0] = 1;
        buffer[1] = uint8_t(length);
        buffer[2] = uint8_t(length >> 8);
        buffer[3] = uint8_t(length >> 16);
        buffer[4] = 131;
        // A fixed seed gives every run the same picture. The top byte is taken because the low
        // bits of such a generator repeat after short periods.
        uint32_t noise = 1;
        for (uint32_t i = 0; i < Samples; ++i) {
            noise = noise * 1103515245u + 12345u;
            buffer[6 + i] = uint8_t(noise >> 24);
        }
        buffer[6 + Samples] = 0;
    }
    std::vector<uint8_t> buffer;
    editor::VoiceStore store;
};

void BM_scroll_redraw(benchmark::State& state) {
    // Static, so the 16 MiB block is filled once and shared by all zoom levels and repetitions;
    // the rig and the editor state are new for each run.
    static Block block;
    fake::Rig rig;
    editor::EditorState context;
    context.store = &block.store;
    editor::attach(context, rig.tk);
    wf::Waveform& wave = wf::waveform(rig.tk);
    wf::open_waveform_state(wave, block.store, 0, {});
    wf::set_zoom(wave, int(state.range(0)));
    int direction = 1;
    for (auto _ : state) {
        // A refused step turns the direction round and steps back, so long runs go to and fro over
        // the block instead of stopping at an end.
        if (!wf::scroll_steps(wave, direction)) {
            direction = -direction;
            wf::scroll_steps(wave, direction);
        }
        wf::redraw_waveform(rig.tk);
        benchmark::DoNotOptimize(rig.display.frame.data());
    }
}

BENCHMARK(BM_scroll_redraw)->DenseRange(0, 9)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> storage;
    std::vector<char*> args;
    bench::default_repetitions(argc, argv, storage, args, 5);
    benchmark::Initialize(&argc, argv);
    bench::KeepingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Each repetition's slowest zoom level.
    std::vector<double> slowest;
    // Entry r takes the maximum over the levels' r-th repetitions: 900 us at one level and 1100 us
    // at another give 1100. Levels filtered out on the command line have no samples and change
    // nothing.
    for (int level = 0; level <= 9; ++level) {
        const auto& times = reporter.samples("BM_scroll_redraw/" + std::to_string(level));
        slowest.resize(std::max(slowest.size(), times.size()), 0);
        for (size_t r = 0; r < times.size(); ++r) slowest[r] = std::max(slowest[r], times[r]);
    }
    std::printf("(goal: each redraw after a scroll step under 2000 us, at every zoom level)\n");
    bench::print_ratio_line("waveform-scroll-redraw:slowest-us", bench::spread_of(slowest),
                            "<=2000");
    return 0;
}
