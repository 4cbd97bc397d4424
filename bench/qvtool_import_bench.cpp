// `qvtool import` of 16 MiB sound files as whole processes, beside what a user would run
// instead on the same file: `cat` of it where nothing needs resampling (8-bit audio at a
// rate the card plays), and sox converting it to 8 bits at the same card rate where it does
// (16-bit stereo at 44100 Hz). Runs alternate after a warm-up; each figure is the median
// of the runs with their spread.
//
// The import runs through build/bin/qvtool when it is there; otherwise this program runs
// itself with --run-import, which makes the same one library call in a process of its own.
#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "bench/ratio_line.h"
#include "qvtool/import/card_rate.h"
#include "qvtool/import/import.h"

extern char** environ;

namespace {

constexpr size_t FileBytes = 16 * 1024 * 1024;
constexpr int Rounds = 9;

namespace fs = std::filesystem;

// Runs `argv` to its end with its standard output in `out` (or /dev/null); false when it
// cannot start or does not exit with 0.
bool run(const std::vector<std::string>& argv, const std::string& out = "/dev/null") {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double seconds_of(const std::function<bool()>& work) {
    const auto start = std::chrono::steady_clock::now();
    if (!work()) {
        std::fprintf(stderr, "a benchmarked command failed\n");
        std::exit(1);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Figure {
    double median, low, high;
};

Figure figure(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.front(), times.back()};
}

// One warm-up of each, then the two in turn; prints both and the ratio of their medians.
void compare(const std::string& name, const char* goal, const std::function<bool()>& ours,
             const std::string& ours_name, const std::function<bool()>& theirs,
             const std::string& theirs_name) {
    seconds_of(ours);
    seconds_of(theirs);
    std::vector<double> a, b, ratios;
    for (int i = 0; i < Rounds; ++i) {
        a.push_back(seconds_of(ours));
        b.push_back(seconds_of(theirs));
        ratios.push_back(a.back() / b.back());
    }
    const Figure fa = figure(a), fb = figure(b), fr = figure(ratios);
    std::printf("%-40s %8.1f ms (%.1f .. %.1f)\n", (name + " " + ours_name).c_str(),
                fa.median * 1e3, fa.low * 1e3, fa.high * 1e3);
    std::printf("%-40s %8.1f ms (%.1f .. %.1f)\n", (name + " " + theirs_name).c_str(),
                fb.median * 1e3, fb.low * 1e3, fb.high * 1e3);
    std::printf("%-40s %8.3f    (runs' own ratios %.3f .. %.3f)\n", (name + " ratio").c_str(),
                fa.median / fb.median, fr.low, fr.high);
    bench::print_ratio_line(name + ":" + ours_name + "/" + theirs_name, bench::spread_of(ratios),
                            goal);
}

void write_wav(const fs::path& path, int rate, int channels, int subtype) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | subtype;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
    const size_t bytes_per_frame =
        static_cast<size_t>(channels) * (subtype == SF_FORMAT_PCM_U8 ? 1 : 2);
    const auto frames = static_cast<sf_count_t>(FileBytes / bytes_per_frame);
    std::vector<short> part(size_t{65536} * static_cast<size_t>(channels));
    for (sf_count_t done = 0; done < frames;) {
        const sf_count_t n = std::min<sf_count_t>(65536, frames - done);
        for (sf_count_t i = 0; i < n; ++i) {
            const double t = static_cast<double>(done + i) / rate;
            for (int c = 0; c < channels; ++c) {
                // Speech-like: two tones and some noise.
                const double v = 0.4 * std::sin(2 * std::numbers::pi * (300 + 200 * c) * t) +
                                 0.2 * std::sin(2 * std::numbers::pi * 2300 * t) +
                                 0.05 * (std::rand() / double(RAND_MAX) - 0.5);
                part[static_cast<size_t>(i * channels + c)] = static_cast<short>(v * 32767);
            }
        }
        sf_writef_short(f, part.data(), n);
        done += n;
    }
    sf_close(f);
}

int run_import(const char* in, const char* out) {
    std::string err;
    if (!qvtool::import_file(in, out, {}, err)) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--run-import") == 0) return run_import(argv[2], argv[3]);

    const fs::path dir =
        fs::temp_directory_path() / ("qvtool_import_bench_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const char* bin_dir = std::getenv("VT_BIN_DIR");
    const fs::path self = fs::read_symlink("/proc/self/exe");
    const fs::path qvtool = (bin_dir ? fs::path(bin_dir) : self.parent_path()) / "qvtool";
    const bool real = fs::exists(qvtool);
    std::printf("import runs through %s\n",
                real ? qvtool.c_str() : "this program (no qvtool built)");
    auto import = [&](const fs::path& in, const fs::path& out) {
        return [=] {
            if (real) return run({qvtool.string(), "import", in.string(), out.string()});
            return run({self.string(), "--run-import", in.string(), out.string()});
        };
    };

    // 8-bit mono at 8000 Hz: the card's rate exactly, so no resampling and no dither.
    const fs::path plain = dir / "plain.wav";
    write_wav(plain, 8000, 1, SF_FORMAT_PCM_U8);
    compare(
        "import-16MiB-wav-no-resampling", "<=2", import(plain, dir / "plain.voc"), "qvtool",
        [&] {
            return run({"cat", plain.string()}, (dir / "plain.cat").string());
        },
        "cat");

    // 16-bit stereo at 44100 Hz: resampled to the card's nearest stereo rate, dithered.
    const fs::path cd = dir / "cd.wav";
    write_wav(cd, 44100, 2, SF_FORMAT_PCM_16);
    const double card_rate = qvtool::nearest_card_rate(44100, 2).rate_hz;
    char rate_text[32];
    std::snprintf(rate_text, sizeof rate_text, "%.6f", card_rate);
    compare(
        "import-16MiB-wav-resampling", "<=1", import(cd, dir / "cd.voc"), "qvtool",
        [&] {
            return run({"sox", "-q", cd.string(), "-b", "8", (dir / "cd.sox.wav").string(), "rate",
                        rate_text});
        },
        "sox-rate");

    fs::remove_all(dir);
    return 0;
}
