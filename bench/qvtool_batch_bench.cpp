// qvtool exporting 10,000 small voice files (1 to 100 KB) to FLAC in one call with --jobs,
// against what a user would otherwise type: a shell loop of sox over the same sounds
// (`for f in *.wav; do sox "$f" "${f%.wav}.flac"; done`; sox takes our voice files' header
// for a wrong one, so it is given each file's samples as an 8-bit WAV file written here),
// and against cat of the voice files into one file, which reads every input and writes as
// much. Whole processes, one
// warm-up round, then alternated rounds; each figure the median of the rounds' own ratios
// with their spread. VT_BENCH_FILES sets the number of files (10000 by default).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/processes.h"
#include "bench/ratio_line.h"
#include "format/voice_format.h"

namespace {

namespace fs = std::filesystem;

constexpr uint8_t TimeConstant = 166;  // 11111 Hz
constexpr uint32_t Rate = 1000000 / (256 - TimeConstant);

// A tone with noise, as a recording of a word or two is.
std::vector<uint8_t> sound(size_t n, uint32_t seed) {
    std::vector<uint8_t> s(n);
    uint32_t noise = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        noise = noise * 1103515245u + 12345u;
        s[i] = static_cast<uint8_t>(128 +
                                    std::lround(70 * std::sin(double(i) * 0.05 * (1 + seed % 7))) +
                                    int(noise >> 28) - 8);
    }
    return s;
}

// A voice file of `bytes` in all: one Voice block of the sound.
std::vector<uint8_t> voice_file(const std::vector<uint8_t>& samples) {
    std::vector<uint8_t> file;
    file.reserve(voc::HeaderSize + 4 + 2 + samples.size() + 1);
    file.assign(voc::VoiceHeader.begin(), voc::VoiceHeader.end());
    const uint32_t length = static_cast<uint32_t>(samples.size() + 2);
    file.push_back(static_cast<uint8_t>(voc::BlockType::Voice));
    for (int i = 0; i < 3; ++i) file.push_back(static_cast<uint8_t>(length >> (8 * i)));
    file.push_back(TimeConstant);
    file.push_back(0);
    file.insert(file.end(), samples.begin(), samples.end());
    file.push_back(0);
    return file;
}

// The same samples as an 8-bit mono WAV file: the 44-byte header of a plain PCM file,
// then the samples.
std::vector<uint8_t> wav_file(const std::vector<uint8_t>& samples) {
    const auto n = static_cast<uint32_t>(samples.size());
    std::vector<uint8_t> w(44 + samples.size());
    const auto at = [&](size_t offset, const char* tag, uint32_t value) {
        std::memcpy(&w[offset], tag, 4);
        for (int i = 0; i < 4; ++i) w[offset + 4 + size_t(i)] = uint8_t(value >> (8 * i));
    };
    at(0, "RIFF", 36 + n);
    std::memcpy(&w[8], "WAVE", 4);
    at(12, "fmt ", 16);
    const uint8_t format[16] = {1,
                                0,
                                1,
                                0,
                                uint8_t(Rate),
                                uint8_t(Rate >> 8),
                                0,
                                0,
                                uint8_t(Rate),
                                uint8_t(Rate >> 8),
                                0,
                                0,
                                1,
                                0,
                                8,
                                0};
    std::memcpy(&w[20], format, sizeof format);
    at(36, "data", n);
    std::copy(samples.begin(), samples.end(), w.begin() + 44);
    return w;
}

void write(const fs::path& p, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(p.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

size_t files_from_environment() {
    const char* value = std::getenv("VT_BENCH_FILES");
    const long n = value ? std::atol(value) : 0;
    return n >= 1 ? static_cast<size_t>(n) : 10000;
}

void fresh_directory(const fs::path& d) {
    fs::remove_all(d);
    fs::create_directories(d);
}

}  // namespace

int main() {
    char pattern[] = "/tmp/vt-bench-qvtool-batch-XXXXXX";
    const fs::path dir = ::mkdtemp(pattern);
    const std::string qvtool = (bench::bin_dir() / "qvtool").string();
    const size_t count = files_from_environment();
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const int rounds = bench::rounds_from_environment(3);

    const fs::path in = dir / "in";
    const fs::path wav = dir / "wav";
    fs::create_directories(in);
    fs::create_directories(wav);
    std::vector<std::string> names;
    uint64_t bytes = 0;
    uint32_t size_seed = 12345;
    for (size_t i = 0; i < count; ++i) {
        size_seed = size_seed * 1103515245u + 12345u;
        const size_t size = 1024 + (size_seed >> 8) % (99 * 1024);  // 1 to 100 KB
        char name[32];
        std::snprintf(name, sizeof name, "w%05zu", i);
        const auto samples = sound(size - voc::HeaderSize - 4 - 2 - 1, static_cast<uint32_t>(i));
        write(in / (std::string(name) + ".voc"), voice_file(samples));
        write(wav / (std::string(name) + ".wav"), wav_file(samples));
        std::strcat(name, ".voc");
        names.emplace_back(name);
        bytes += size;
    }
    const bool have_sox = std::system("command -v sox >/dev/null 2>&1") == 0;

    bench::Command batch{.label = "qvtool", .directory = in};
    batch.argv = {qvtool, "export", "-q", "--jobs", std::to_string(cores), "-t", "flac"};
    batch.argv.insert(batch.argv.end(), names.begin(), names.end());
    batch.argv.push_back((dir / "q").string());
    batch.before = [&] { fresh_directory(dir / "q"); };

    bench::Command loop{.label = "sox loop", .directory = wav};
    loop.argv = {"/bin/sh", "-c",
                 "for f in *.wav; do sox \"$f\" \"" + (dir / "s").string() +
                     "/${f%.wav}.flac\" || exit 1; done"};
    loop.before = [&] { fresh_directory(dir / "s"); };

    bench::Command cat{.label = "cat", .directory = in};
    cat.argv = {"/bin/sh", "-c", "cat *.voc > " + (dir / "cat.out").string()};
    cat.before = [&] { fs::remove(dir / "cat.out"); };

    std::vector<bench::Command> commands = {batch, cat};
    if (have_sox) commands.push_back(loop);
    const bench::Alternation a = bench::alternate(commands, rounds);
    if (!a.failed.empty()) {
        std::fprintf(stderr, "qvtool batch bench: %s failed\n", a.failed.c_str());
        fs::remove_all(dir);
        return 1;
    }
    const auto q = bench::spread_of(a.seconds[0]);
    const auto c = bench::spread_of(a.seconds[1]);
    std::printf(
        "%zu voice files of 1-100 KB (%.1f MB), %d alternated rounds, %u cores, "
        "median (lowest - highest), s:\n",
        count, double(bytes) / 1e6, rounds, cores);
    std::printf("  qvtool export --jobs %u -t flac, one call  %8.3f (%.3f - %.3f)\n", cores,
                q.median, q.min, q.max);
    std::printf("  cat of the same files into one file       %8.3f (%.3f - %.3f)\n", c.median,
                c.min, c.max);
    if (have_sox) {
        const auto s = bench::spread_of(a.seconds[2]);
        std::printf("  a shell loop of sox f.wav f.flac          %8.3f (%.3f - %.3f)\n", s.median,
                    s.min, s.max);
        bench::print_ratio_line(
            "batch-flac-10k:sox-loop/qvtool",
            bench::spread_of(bench::pairwise_ratios(a.seconds[2], a.seconds[0])), ">=10");
    }
    // qvtool's time on all its cores, against cat's on one.
    std::vector<double> per_core = bench::pairwise_ratios(a.seconds[0], a.seconds[1]);
    for (double& r : per_core) r *= cores;
    bench::print_ratio_line("batch-flac-10k:qvtool-core-seconds/cat", bench::spread_of(per_core),
                            "<=2");
    fs::remove_all(dir);
}
