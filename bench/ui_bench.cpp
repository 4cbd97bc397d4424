// How long a full repaint of the main screen takes: the menu bar with its title line and
// seven titles over the whole 640 x 350 screen. The goal is well under 2 ms.
#include <benchmark/benchmark.h>

#include "bench/ratio_line.h"

#include "tests/support/fake_toolkit.h"
#include "ui/toolkit.h"

namespace {

void BM_PaintMainScreen(benchmark::State& state) {
    fake::Rig rig;
    ui::MenuTitle titles[] = {{"File ", 2, 0, 1, 0x2100},  {"Record ", 0, 0, 1, 0x1300},
                              {"Play ", 0, 0, 1, 0x1900},  {"Pack ", 0, 0, 2, 0x1E00},
                              {"Edit ", 0, 0, 1, 0x1200},  {"CDisc ", 0, 0, 1, 0x2E00},
                              {"Volume ", 0, 0, 1, 0x2F00}};
    ui::Window bar{.kind = ui::MenuBar,
                   .width = 639,
                   .height = 349,
                   .scheme = 1,
                   .title = "Quorvial Voice Editor    Ver 2.10",
                   .titles = titles};
    ui::layout_window(bar);
    for (auto _ : state) {
        ui::paint_window(rig.tk, bar);
        benchmark::DoNotOptimize(rig.display.frame.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * fake::W * fake::H);
}
BENCHMARK(BM_PaintMainScreen)->Unit(benchmark::kMicrosecond);

// Opening and closing a dialog: save area, paint, restore.
void BM_OpenAndCloseDialog(benchmark::State& state) {
    fake::Rig rig;
    ui::Control buttons[] = {{.kind = ui::PushButton, .text = "Yes", .x = 3, .y = 2},
                             {.kind = ui::PushButton, .text = "No", .x = 18, .y = 2}};
    ui::Label labels[] = {{"Exit to DOS ?", 2, 0, 4}};
    ui::Window dialog{.layout_flags = 7,
                      .y = 6,
                      .width = 30,
                      .height = 4,
                      .scheme = 3,
                      .title = "* EXIT *",
                      .controls = buttons,
                      .labels = labels};
    for (auto _ : state) {
        ui::run_window(rig.tk, dialog);
        benchmark::DoNotOptimize(rig.display.frame.data());
    }
}
BENCHMARK(BM_OpenAndCloseDialog)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> storage;
    std::vector<char*> args;
    bench::default_repetitions(argc, argv, storage, args);
    benchmark::Initialize(&argc, argv);
    bench::KeepingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // The times are in microseconds, the unit both benchmarks report in.
    std::vector<double> ms;
    for (const double us : reporter.samples("BM_PaintMainScreen")) ms.push_back(us / 1000);
    bench::print_ratio_line("paint-main-screen:ms", bench::spread_of(ms), "<=2");
    return 0;
}
