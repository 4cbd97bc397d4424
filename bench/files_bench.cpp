// Loading and saving a 16 MiB voice file of 100,000 blocks through the editor's file
// commands, beside `cat` copying the same file in the same run, and drawing the block list's
// last page of that file.
#include <benchmark/benchmark.h>

#include "bench/ratio_line.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "editor/files/block_list.h"
#include "editor/files/file_commands.h"
#include "editor/core/editor_state.h"
#include "format/voice_format.h"
#include "host/dos/host_dos.h"
#include "tests/ui/fakes.h"

namespace {

constexpr uint32_t Blocks = 100'000;
constexpr uint32_t BlockBytes = 16 * 1024 * 1024 / Blocks;  // 167 bytes a block

struct Setup {
    Setup() : buffer(20 * 1024 * 1024), store(buffer, nullptr) {
        dir =
            std::filesystem::temp_directory_path() / ("files_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        std::vector<uint8_t> file(voc::VoiceHeader.begin(), voc::VoiceHeader.end());
        for (uint32_t i = 0; i < Blocks; ++i) {
            const uint32_t length = BlockBytes - 4;
            file.insert(file.end(), {1, uint8_t(length), uint8_t(length >> 8), 0, 131, 0});
            file.insert(file.end(), length - 2, uint8_t(i));
        }
        file.push_back(0);
        std::ofstream(dir / "BIG.VOC", std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), static_cast<long>(file.size()));
        host::dos::DosOptions options;
        options.drives = {{'C', dir}};
        options.current_directory = dir;
        dos = std::make_unique<host::dos::HostDos>(options);
        editor::globals.store = &store;
        editor::globals.dos = dos.get();
    }
    ~Setup() { std::filesystem::remove_all(dir); }

    std::filesystem::path dir;
    std::vector<uint8_t> buffer;
    editor::VoiceStore store;
    std::unique_ptr<host::dos::HostDos> dos;
};

Setup& setup() {
    static Setup s;
    return s;
}

void load() {
    host::FileHandle h = 0;
    setup().dos->open("C:\\BIG.VOC", host::OpenMode::Read, h);
    editor::load_blocks(h, 0, 0, true);
    setup().dos->close(h);
}

void BM_LoadVoiceFile(benchmark::State& state) {
    for (auto _ : state) load();
    state.SetBytesProcessed(int64_t(state.iterations()) * Blocks * BlockBytes);
}
BENCHMARK(BM_LoadVoiceFile)->Unit(benchmark::kMillisecond);

void BM_SaveVoiceFile(benchmark::State& state) {
    load();
    for (auto _ : state) editor::write_voice_file("C:\\OUT.VOC", 0);
    state.SetBytesProcessed(int64_t(state.iterations()) * Blocks * BlockBytes);
}
BENCHMARK(BM_SaveVoiceFile)->Unit(benchmark::kMillisecond);

void BM_CatSameFile(benchmark::State& state) {
    const std::string command = "cat '" + (setup().dir / "BIG.VOC").string() + "' > '" +
                                (setup().dir / "CAT.VOC").string() + "'";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("cat failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * Blocks * BlockBytes);
}
BENCHMARK(BM_CatSameFile)->Unit(benchmark::kMillisecond);

// What replacing a file safely costs the shell as well: the copy under another name, then a
// rename over the old file, as every save of the editor does.
void BM_CatThenRename(benchmark::State& state) {
    const std::string target = (setup().dir / "CAT.VOC").string();
    const std::string command = "cat '" + (setup().dir / "BIG.VOC").string() + "' > '" + target +
                                ".new' && mv '" + target + ".new' '" + target + "'";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("cat failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * Blocks * BlockBytes);
}
BENCHMARK(BM_CatThenRename)->Unit(benchmark::kMillisecond);

void BM_DrawLastPage(benchmark::State& state) {
    load();
    fake::Rig rig;
    editor::StoreState& s = setup().store.state;
    s.no_data = false;
    s.row_count = static_cast<int32_t>(setup().store.count_rows());
    for (auto _ : state) {
        s.top_row = s.row_count - editor::PageRows;
        editor::draw_block_list(rig.tk);
    }
}
BENCHMARK(BM_DrawLastPage)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::KeepingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Shown beside cat without a goal of their own.
    const auto time = [&](const char* name) {
        const auto found = reporter.times.find(name);
        return found == reporter.times.end() ? 0.0 : found->second;
    };
    const double cat = time("BM_CatSameFile"), cat_rename = time("BM_CatThenRename");
    if (cat > 0 && time("BM_LoadVoiceFile") > 0)
        bench::print_ratio_line("load-16MiB:kaldo2/cat", time("BM_LoadVoiceFile") / cat, "<=1.5");
    if (cat > 0 && time("BM_SaveVoiceFile") > 0)
        bench::print_ratio_line("save-16MiB:kaldo2/cat", time("BM_SaveVoiceFile") / cat, "<=1.5");
    if (cat_rename > 0 && time("BM_SaveVoiceFile") > 0)
        bench::print_ratio_line("save-16MiB:kaldo2/cat+rename",
                                time("BM_SaveVoiceFile") / cat_rename, "-");
    if (time("BM_DrawLastPage") > 0)
        bench::print_ratio_line("block-list-last-page:ms", time("BM_DrawLastPage") / 1000.0,
                                "<=5");
    benchmark::Shutdown();
    return 0;
}
