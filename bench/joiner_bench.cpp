// Joining is a stream: TESSAKIN on 64 sources of 16 MiB against cat of the same sources into
// one file, each a whole process, taking turns after a warm-up round; the figure is the
// median of the ratios of each pair, with the joiner's peak memory beside it.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/processes.h"
#include "bench/ratio_line.h"
#include "format/voice_format.h"

namespace {

namespace fs = std::filesystem;

constexpr int SourceCount = 64;
constexpr uint32_t SourceBytes = 16u << 20;

struct Fixture {
    fs::path dir;
    std::vector<std::string> names;

    Fixture() {
        char pattern[] = "/tmp/vt-bench-join-XXXXXX";
        dir = ::mkdtemp(pattern);
        // Each source: the header, voice blocks of 4 MiB of a ramp, a Terminator.
        std::vector<uint8_t> file(voc::VoiceHeader.begin(), voc::VoiceHeader.end());
        const uint32_t payload = (4u << 20) - 6;
        while (file.size() + 4 + payload + 1 <= SourceBytes) {
            const uint8_t head[] = {1,
                                    static_cast<uint8_t>(payload),
                                    static_cast<uint8_t>(payload >> 8),
                                    static_cast<uint8_t>(payload >> 16),
                                    131,
                                    0};
            file.insert(file.end(), head, head + 6);
            for (uint32_t i = 0; i + 2 < payload; ++i) file.push_back(static_cast<uint8_t>(i * 7));
        }
        file.push_back(0);
        for (int i = 0; i < SourceCount; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "S%02d.VOC", i);
            names.emplace_back(name);
            FILE* f = std::fopen((dir / name).c_str(), "wb");
            if (!f || std::fwrite(file.data(), 1, file.size(), f) != file.size() ||
                std::fclose(f) != 0) {
                std::fprintf(stderr, "join: the sources cannot be written in %s\n", dir.c_str());
                std::exit(1);
            }
        }
        // The sources reach the disk before anything is timed, so that neither side pays
        // for writing them back.
        ::sync();
    }
    ~Fixture() { fs::remove_all(dir); }
};

}  // namespace

int main() {
    const Fixture f;
    const int rounds = bench::rounds_from_environment(7);
    const auto remove = [&f](const char* name) {
        return [path = f.dir / name] {
            std::error_code ignored;
            fs::remove(path, ignored);
        };
    };
    bench::Command cat{"cat", {"/bin/cat"}, {}, f.dir, f.dir / "CAT.OUT", remove("CAT.OUT")};
    cat.argv.insert(cat.argv.end(), f.names.begin(), f.names.end());
    bench::Command join{"TESSAKIN", {(bench::bin_dir() / "TESSAKIN").string(), "/TJOINED"},
                        {},         f.dir,
                        {},         remove("JOINED.VOC")};
    join.argv.insert(join.argv.end(), f.names.begin(), f.names.end());

    const auto result = bench::alternate({cat, join}, rounds);
    if (!result.failed.empty()) {
        std::fprintf(stderr, "join: %s failed\n", result.failed.c_str());
        return 1;
    }
    const auto cat_s = bench::spread_of(result.seconds[0]);
    const auto join_s = bench::spread_of(result.seconds[1]);
    const auto ratio =
        bench::spread_of(bench::pairwise_ratios(result.seconds[1], result.seconds[0]));
    std::printf(
        "join 1 GiB, %d pairs after a warm-up: TESSAKIN median %.3f s (%.3f-%.3f), "
        "cat median %.3f s (%.3f-%.3f), TESSAKIN peak memory %ld KiB\n",
        rounds, join_s.median, join_s.min, join_s.max, cat_s.median, cat_s.min, cat_s.max,
        result.max_rss_kib[1]);
    bench::print_ratio_line("join-1GiB:TESSAKIN/cat", ratio, "<=1.30");
    return 0;
}
