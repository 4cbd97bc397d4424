// qvtool export --salvage of a damaged 1 GiB voice file (one 4 MiB Voice block in the
// middle with its type byte spoiled, found again past it) against a plain export of the
// whole file of the same size: whole processes taking turns after a warm-up round, the
// ratio the median of each round's ratio with its spread (goal: at most 2 times).
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/processes.h"
#include "bench/ratio_line.h"
#include "format/voice_format.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t BlockData = 4u << 20;
constexpr uint32_t Blocks = 256;  // 1 GiB of samples
constexpr uint32_t DamagedBlock = Blocks / 2;

// The voice file, its block number `damaged` (when below Blocks) with a type byte no block
// has.
bool write_file(const fs::path& path, uint32_t damaged) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(voc::VoiceHeader.data(), 1, voc::VoiceHeader.size(), f) ==
              voc::VoiceHeader.size();
    const uint32_t length = BlockData + 2;
    std::vector<uint8_t> block = {
        1, uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16), 211, 0};
    // A tone around the zero line, as recorded sound is.
    for (uint32_t i = 0; block.size() < BlockData + 6; ++i)
        block.push_back(uint8_t(128 + (i % 64 < 32 ? int(i % 32) : 32 - int(i % 32))));
    for (uint32_t b = 0; b < Blocks && ok; ++b) {
        block[0] = b == damaged ? 0xEE : 1;
        ok = std::fwrite(block.data(), 1, block.size(), f) == block.size();
    }
    ok = std::fputc(0, f) == 0 && ok;
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main() {
    char pattern[] = "/tmp/vt-bench-archive-XXXXXX";
    const fs::path dir = ::mkdtemp(pattern);
    const std::string qvtool = (bench::bin_dir() / "qvtool").string();
    if (!write_file(dir / "whole.voc", Blocks) || !write_file(dir / "damaged.voc", DamagedBlock)) {
        std::fprintf(stderr, "archive bench: cannot write the test files\n");
        fs::remove_all(dir);
        return 1;
    }
    const auto fresh = [dir](const char* name) {
        return [dir, name] {
            std::error_code ec;
            fs::remove(dir / name, ec);
        };
    };
    bench::Command whole{
        "export", {qvtool, "export", "whole.voc", "whole.wav"}, {}, dir, {}, fresh("whole.wav")};
    // A salvage that skipped something exits 1, which the shell turns into success.
    bench::Command salvage{"salvage",
                           {"/bin/sh", "-c",
                            "\"$0\" export --salvage damaged.voc salvaged.wav; "
                            "test $? -eq 1",
                            qvtool},
                           {},
                           dir,
                           {},
                           fresh("salvaged.wav")};
    const int rounds = bench::rounds_from_environment(7);
    const bench::Alternation a = bench::alternate({whole, salvage}, rounds);
    if (!a.failed.empty()) {
        std::fprintf(stderr, "archive bench: %s failed\n", a.failed.c_str());
        fs::remove_all(dir);
        return 1;
    }
    const auto e = bench::spread_of(a.seconds[0]);
    const auto s = bench::spread_of(a.seconds[1]);
    std::printf("1 GiB voice file, %d alternated rounds, median (lowest - highest), s:\n", rounds);
    std::printf("  qvtool export of the whole file        %7.3f (%.3f - %.3f)\n", e.median, e.min,
                e.max);
    std::printf("  qvtool export --salvage of the damaged  %7.3f (%.3f - %.3f)\n", s.median, s.min,
                s.max);
    bench::print_ratio_line("qvtool_salvage_vs_export",
                            bench::spread_of(bench::pairwise_ratios(a.seconds[1], a.seconds[0])),
                            "<=2");
    fs::remove_all(dir);
    return 0;
}
