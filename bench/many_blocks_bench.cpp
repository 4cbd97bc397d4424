// What a block costs the editor. Every step runs twice over data of the same size: a file or
// store of 100,000 blocks of 144 bytes, and one of a single block; the difference of the two
// times, divided by the blocks, is the work each block adds. Steps: loading (with the
// after-load reset that draws the list), saving, a key at the end of the list, and Insert and
// Delete at the start of the store with the refresh that follows them.
#include <benchmark/benchmark.h>

#include "bench/ratio_line.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "editor/blocks/block_edit.h"
#include "editor/core/editor_state.h"
#include "editor/files/block_list.h"
#include "editor/files/file_commands.h"
#include "format/voice_format.h"
#include "host/dos/host_dos.h"
#include "tests/support/fake_toolkit.h"

namespace {

constexpr uint32_t Blocks = 100'000;
constexpr uint32_t BlockBytes = 144;
constexpr uint32_t DataBytes = Blocks * BlockBytes;

std::vector<uint8_t> voice_file(bool many) {
    std::vector<uint8_t> file(voc::VoiceHeader.begin(), voc::VoiceHeader.end());
    const uint32_t count = many ? Blocks : 1;
    const uint32_t length = DataBytes / count - voc::BlockHeaderSize;
    for (uint32_t i = 0; i < count; ++i) {
        file.insert(file.end(),
                    {1, uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16), 131, 0});
        file.insert(file.end(), length - 2, uint8_t(0x80 + i));
    }
    file.push_back(0);
    return file;
}

struct Setup {
    Setup() : buffer(DataBytes + 65536), store(buffer, nullptr) {
        // Files in memory where the system has such a folder: the disk's own noise would
        // hide the few milliseconds the blocks add to a save.
        const std::filesystem::path shm = "/dev/shm";
        dir = (std::filesystem::is_directory(shm) ? shm : std::filesystem::temp_directory_path()) /
              ("many_blocks_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        for (const bool many : {true, false}) {
            const std::vector<uint8_t> file = voice_file(many);
            std::filesystem::create_directories(dir / (many ? "MANY" : "ONE"));
            std::ofstream(dir / (many ? "MANY" : "ONE") / "TAKE.VOC", std::ios::binary)
                .write(reinterpret_cast<const char*>(file.data()), static_cast<long>(file.size()));
        }
        host::dos::DosOptions options;
        options.drives = {{'C', dir}};
        options.current_directory = dir;
        dos = std::make_unique<host::dos::HostDos>(options);
        context.store = &store;
        context.dos = dos.get();
        editor::attach(context, rig.tk);
        context.graphics = true;
    }
    ~Setup() { std::filesystem::remove_all(dir); }

    std::filesystem::path dir;
    std::vector<uint8_t> buffer;
    editor::VoiceStore store;
    std::unique_ptr<host::dos::HostDos> dos;
    fake::Rig rig;
    editor::EditorState context;
};

Setup& setup() {
    static Setup s;
    return s;
}

const char* folder_of(const benchmark::State& state) {
    return state.range(0) != 0 ? "C:\\MANY\\" : "C:\\ONE\\";
}

// File > Load with the file chosen in the file selector: the only file of its folder.
void load(const char* folder) {
    editor::EditorState& context = setup().context;
    context.directory_path = folder;
    context.saved = 1;
    setup().rig.script.keys({ui::KeyEnter});
    editor::load_file(context);
}

void BM_Load(benchmark::State& state) {
    for (auto _ : state) load(folder_of(state));
}
BENCHMARK(BM_Load)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_Save(benchmark::State& state) {
    load(folder_of(state));
    for (auto _ : state) editor::write_voice_file(setup().context, "C:\\OUT.VOC", 0);
}
BENCHMARK(BM_Save)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// PgUp and PgDn on the list's last page: each draws the page again. Figures are per key.
void BM_ListKeyAtTheEnd(benchmark::State& state) {
    constexpr uint16_t PageUp = 0x4900, PageDown = 0x5100;
    load(folder_of(state));
    editor::block_list_key(setup().rig.tk, ui::KeyEnd);
    for (auto _ : state) {
        editor::block_list_key(setup().rig.tk, PageUp);
        editor::block_list_key(setup().rig.tk, PageDown);
    }
}
BENCHMARK(BM_ListKeyAtTheEnd)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// A Marker inserted in front of the first block and deleted again, each followed by the
// refresh of the list and the status field as the commands do it. Figures are per command.
void BM_InsertDeleteAtStart(benchmark::State& state) {
    load(folder_of(state));
    editor::VoiceStore& store = setup().store;
    ui::Toolkit& tk = setup().rig.tk;
    const std::vector<uint8_t> marker = editor::blocks::marker_block(1);
    for (auto _ : state) {
        store.state.current_block = 0;
        editor::blocks::insert_block(store, editor::blocks::InsertKind::Marker, marker, {});
        editor::mark_modified(setup().context);
        editor::set_cursor_bar_from_current(tk);
        editor::refresh_after_edit(tk);
        store.state.current_block = 0;
        editor::blocks::delete_blocks(store);
        editor::mark_modified(setup().context);
        editor::set_cursor_bar_from_current(tk);
        editor::refresh_after_edit(tk);
    }
}
BENCHMARK(BM_InsertDeleteAtStart)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// Keeps every repetition's time (ms) of each benchmark.
class RepetitionReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.run_type == Run::RT_Iteration)
                times[run.benchmark_name()].push_back(run.GetAdjustedRealTime());
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, std::vector<double>> times;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty()      ? 0.0
           : v.size() % 2 ? v[v.size() / 2]
                          : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    // Unless told otherwise: nine repetitions of each step, the steps interleaved at random,
    // so that the two sides of each difference see the same load of the machine.
    std::vector<char*> args(argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=9";
    std::string interleaving = "--benchmark_enable_random_interleaving=true";
    if (argc == 1) {
        args.push_back(repetitions.data());
        args.push_back(interleaving.data());
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    RepetitionReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The median time per step over 100,000 blocks less that over one block, as ns a block,
    // with the spread of the 100,000-block times.
    const struct {
        const char* name;
        int steps;  // commands or keys in one run
    } figures[] = {{"Load", 1}, {"Save", 1}, {"ListKeyAtTheEnd", 2}, {"InsertDeleteAtStart", 2}};
    for (const auto& [name, steps] : figures) {
        const auto many = reporter.times.find(std::string("BM_") + name + "/1");
        const auto one = reporter.times.find(std::string("BM_") + name + "/0");
        if (many == reporter.times.end() || one == reporter.times.end()) continue;
        const double per_block = 1e6 / steps / (Blocks - 1);
        const auto [low, high] = std::minmax_element(many->second.begin(), many->second.end());
        std::printf("%s: 100,000 blocks %.3f ms (%.3f-%.3f), one block %.3f ms\n", name,
                    median(many->second), *low, *high, median(one->second));
        // Repetition by repetition, as the two sizes ran interleaved: the median difference
        // with its spread.
        std::vector<double> per_block_ns;
        for (size_t i = 0; i < std::min(many->second.size(), one->second.size()); ++i)
            per_block_ns.push_back((many->second[i] - one->second[i]) * per_block);
        bench::print_ratio_line(std::string("per-block:") + name + ":ns",
                                bench::spread_of(per_block_ns), "<=20");
    }
    benchmark::Shutdown();
    return 0;
}
