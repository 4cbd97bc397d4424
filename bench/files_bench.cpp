// What a user waits for when kaldo2 loads or saves a file: the whole program run through an
// input script that loads (or loads and saves) the file, minus the same script without that
// step, against `cat FILE > /dev/null` (and `cat FILE > COPY`), all taking turns after a
// warm-up round. Two files of the same size: one Voice block, and 100,000 blocks of 144
// bytes. Then, inside the process, drawing the block list's last page of the large file.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/processes.h"
#include "bench/ratio_line.h"
#include "bench/voice_files.h"
#include "editor/core/editor_state.h"
#include "editor/files/block_list.h"
#include "editor/files/file_commands.h"
#include "format/voice_format.h"
#include "host/dos/host_dos.h"
#include "tests/support/fake_toolkit.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t ManyBlocks = 100'000;
constexpr uint32_t SmallBlock = 144;
// One block as large as the 100,000: 14.4 MB, which the editor's 16 MiB of memory holds.
constexpr uint32_t FileBytes = ManyBlocks * SmallBlock;
constexpr int Steps = 4;  // loads (saves) in one run

struct Workload {
    std::string name;  // the DOS file name without .VOC
    // In the order they run, each round.
    bench::Command open_and_leave, load, save_dialog_left, load_and_save, cat_read, cat_copy;
};

bench::Command kaldo2(const std::string& label, const fs::path& dir, const std::string& script) {
    const fs::path file = dir / (label + ".txt");
    bench::write_text(file, script);
    auto environment = bench::kaldo2_environment(dir);
    environment.emplace_back("PC_SCRIPT", file.string());
    return {label, {(bench::bin_dir() / "kaldo2").string()}, environment, dir, {}, [dir] {
                // Every save makes a new file, as cat's copy does.
                std::error_code ignored;
                fs::remove(dir / "COPY.VOC", ignored);
                for (int i = 1; i <= Steps; ++i)
                    fs::remove(dir / ("COPY" + std::to_string(i) + ".VOC"), ignored);
            }};
}

// The scripts differ only in the steps measured: each dialog is left with Esc instead of Ok.
// Each script loads (or saves) Steps times, so that the half-second start of a run, which
// varies by a few milliseconds, weighs less beside what is measured; the first load also pays
// for the editor's memory being touched for the first time.
Workload workload(const fs::path& dir, const std::string& name) {
    std::string open_and_leave = "key esc\n", load = "key esc\n";
    for (int i = 0; i < Steps; ++i) {
        const std::string open = "key alt+f\nkey l\nkey f\ntype " + name + "\n";
        open_and_leave += open + "key esc\n";
        load += open + "key enter\nkey enter\n";
    }
    std::string save_dialog_left = load, load_and_save = load;
    for (int i = 1; i <= Steps; ++i) {
        const std::string save_as = "key alt+f\nkey a\nkey f\ntype COPY" + std::to_string(i) + "\n";
        save_dialog_left += save_as + "key esc\n";
        load_and_save += save_as + "key enter\n";
    }
    Workload w;
    w.name = name;
    w.open_and_leave = kaldo2(name + "-open", dir, open_and_leave);
    w.load = kaldo2(name + "-load", dir, load);
    w.save_dialog_left = kaldo2(name + "-save-left", dir, save_dialog_left);
    w.load_and_save = kaldo2(name + "-save", dir, load_and_save);
    const fs::path source = dir / (name + ".VOC");
    w.cat_read = {"cat " + name, {"/bin/cat", source.string()}, {}, dir, {}, {}};
    w.cat_copy = {"cat > COPY", {"/bin/cat", source.string()}, {}, dir, dir / "COPY.VOC",
                  w.load.before};
    return w;
}

// In the process: the list's last page of the 100,000 blocks, loaded by the file commands.
struct ListSetup {
    explicit ListSetup(const fs::path& dir) : buffer(20 * 1024 * 1024), store(buffer, nullptr) {
        host::dos::DosOptions options;
        options.drives = {{'C', dir}};
        options.current_directory = dir;
        dos = std::make_unique<host::dos::HostDos>(options);
        context.store = &store;
        context.dos = dos.get();
        host::FileHandle h = 0;
        dos->open("C:\\MANY.VOC", host::OpenMode::Read, h);
        editor::load_blocks(context, h, 0, 0, true);
        dos->close(h);
    }
    std::vector<uint8_t> buffer;
    editor::VoiceStore store;
    std::unique_ptr<host::dos::HostDos> dos;
    editor::EditorState context;
};

std::unique_ptr<ListSetup> list_setup;

void BM_DrawLastPage(benchmark::State& state) {
    fake::Rig rig;
    editor::attach(list_setup->context, rig.tk);
    editor::StoreState& s = list_setup->store.state;
    s.no_data = false;
    s.row_count = static_cast<int32_t>(list_setup->store.count_rows());
    for (auto _ : state) {
        s.top_row = s.row_count - editor::PageRows;
        editor::draw_block_list(rig.tk);
    }
}
BENCHMARK(BM_DrawLastPage)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    char pattern[] = "/tmp/vt-bench-files-XXXXXX";
    const fs::path dir = ::mkdtemp(pattern);
    if (!bench::write_voice_file(dir / "ONE.VOC", 1, FileBytes) ||
        !bench::write_voice_file(dir / "MANY.VOC", ManyBlocks, SmallBlock)) {
        std::fprintf(stderr, "the test files cannot be written in %s\n", dir.c_str());
        return 1;
    }
    ::sync();

    const std::vector<Workload> workloads = {workload(dir, "ONE"), workload(dir, "MANY")};
    std::vector<bench::Command> commands;
    for (const auto& w : workloads)
        commands.insert(commands.end(), {w.open_and_leave, w.load, w.save_dialog_left,
                                         w.load_and_save, w.cat_read, w.cat_copy});
    // Each run waits half a second at its start, in sleeps of a few milliseconds whose
    // overshoot is of the order of a load: more rounds than elsewhere steady the median.
    const int rounds = bench::rounds_from_environment(11);
    const auto result = bench::alternate(commands, rounds);
    if (!result.failed.empty()) {
        std::fprintf(stderr, "files: %s failed\n", result.failed.c_str());
        fs::remove_all(dir);
        return 1;
    }
    // A save that wrote nothing would look fast: each file's saves must give back its bytes.
    const std::string last_copy = "COPY" + std::to_string(Steps) + ".VOC";
    for (const auto& w : workloads) {
        if (!bench::run_timed(w.load_and_save).ok ||
            !bench::same_bytes(dir / (w.name + ".VOC"), dir / last_copy)) {
            std::fprintf(stderr, "files: kaldo2 did not save %s.VOC as %s\n", w.name.c_str(),
                         last_copy.c_str());
            fs::remove_all(dir);
            return 1;
        }
    }

    for (size_t i = 0; i < workloads.size(); ++i) {
        const auto& s = result.seconds;
        const size_t base = i * 6;
        auto load = bench::differences(s[base + 1], s[base]);
        auto save = bench::differences(s[base + 3], s[base + 2]);
        for (double& t : load) t /= Steps;
        for (double& t : save) t /= Steps;
        const auto& cat_read = s[base + 4];
        const auto& cat_copy = s[base + 5];
        const auto show = [](const char* what, const std::vector<double>& seconds) {
            const auto sp = bench::spread_of(seconds);
            std::printf("  %-26s median %8.2f ms (%.2f-%.2f)\n", what, sp.median * 1e3,
                        sp.min * 1e3, sp.max * 1e3);
        };
        std::printf(
            "%s.VOC, %u bytes, %d rounds after a warm-up; a load or a save is 1/%d "
            "of the difference of runs with %d and without:\n",
            workloads[i].name.c_str(), FileBytes, rounds, Steps, Steps);
        show("kaldo2, dialogs left", s[base]);
        show("kaldo2, a load", load);
        show("kaldo2, a save", save);
        show("cat FILE > /dev/null", cat_read);
        show("cat FILE > COPY", cat_copy);
        const std::string name = workloads[i].name == "ONE" ? "1-block" : "100000-blocks";
        bench::print_ratio_line("load-" + name + ":kaldo2/cat",
                                bench::spread_of(bench::pairwise_ratios(load, cat_read)), "<=1.5");
        bench::print_ratio_line("save-" + name + ":kaldo2/cat",
                                bench::spread_of(bench::pairwise_ratios(save, cat_copy)), "<=1.5");
    }

    std::fflush(stdout);  // before the benchmark library's report on standard error
    list_setup = std::make_unique<ListSetup>(dir);
    std::vector<std::string> storage;
    std::vector<char*> args;
    bench::default_repetitions(argc, argv, storage, args);
    benchmark::Initialize(&argc, argv);
    bench::KeepingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::vector<double> page_ms;
    for (const double us : reporter.samples("BM_DrawLastPage")) page_ms.push_back(us / 1000);
    bench::print_ratio_line("block-list-last-page:ms", bench::spread_of(page_ms), "<=5");
    list_setup.reset();
    fs::remove_all(dir);
    return 0;
}
