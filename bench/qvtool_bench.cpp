// qvtool export of a 16 MiB 8-bit voice file to a WAV file as a user runs it (16-bit
// samples, the default; the goal is judged on this one) and with --bits 8, against cat of
// the same 16 MiB input file into a new file, and sox turning the same audio, as an 8-bit
// WAV file, into a 16-bit one: whole processes, one warm-up each, then alternated rounds,
// each figure the median with its spread (lowest to highest). Then the drivers' block
// walker decoding a 4:1 packed file, in MB of samples a second.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/ratio_line.h"
#include "format/adpcm.h"
#include "format/voice_format.h"
#include "qvtool/voice_file.h"
#include "voice/block_player.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr uint32_t FileBytes = 16u << 20;
constexpr int Rounds = 15;

void put_block_header(std::vector<uint8_t>& out, voc::BlockType type, uint32_t length) {
    out.push_back(static_cast<uint8_t>(type));
    for (int i = 0; i < 3; ++i) out.push_back(static_cast<uint8_t>(length >> (8 * i)));
}

std::vector<uint8_t> sound(size_t n) {
    std::vector<uint8_t> s(n);
    uint32_t noise = 1;
    for (size_t i = 0; i < n; ++i) {
        noise = noise * 1103515245u + 12345u;
        s[i] = static_cast<uint8_t>(128 + std::lround(80 * std::sin(double(i) * 0.031)) +
                                    int(noise >> 28) - 8);
    }
    return s;
}

// A voice file of `samples` in Voice blocks of at most 4 MiB at 22222 Hz, as the voice
// file is meant to hold them (no block near the 24-bit length limit).
std::vector<uint8_t> voice_file(const std::vector<uint8_t>& samples, voc::PackType pack) {
    std::vector<uint8_t> file(voc::VoiceHeader.begin(), voc::VoiceHeader.end());
    constexpr size_t Part = 4u << 20;
    voc::AdpcmState state;
    for (size_t at = 0; at < samples.size(); at += Part) {
        const auto part = std::span(samples).subspan(at, std::min(Part, samples.size() - at));
        std::vector<uint8_t> data;
        if (pack == voc::PackType::Unpacked) {
            data.assign(part.begin(), part.end());
        } else {
            data = voc::pack_voice_data(pack, part, state, 128);
        }
        put_block_header(file, voc::BlockType::Voice, static_cast<uint32_t>(data.size() + 2));
        file.push_back(211);
        file.push_back(static_cast<uint8_t>(pack));
        file.insert(file.end(), data.begin(), data.end());
    }
    file.push_back(0);
    return file;
}

// The same samples as an 8-bit WAV file, written by hand so that no part of qvtool is in
// sox's side of the comparison.
std::vector<uint8_t> wav_file(const std::vector<uint8_t>& samples, uint32_t rate) {
    std::vector<uint8_t> w;
    auto text = [&](const char* s) { w.insert(w.end(), s, s + 4); };
    auto le = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) w.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    const auto n = static_cast<uint32_t>(samples.size());
    text("RIFF");
    le(36 + n, 4);
    text("WAVE");
    text("fmt ");
    le(16, 4);
    le(1, 2);
    le(1, 2);
    le(rate, 4);
    le(rate, 4);
    le(1, 2);
    le(8, 2);
    text("data");
    le(n, 4);
    w.insert(w.end(), samples.begin(), samples.end());
    return w;
}

void write(const fs::path& p, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(p.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Runs argv with standard output to `out` (or nowhere); its wall time in seconds, or a
// negative time when it failed. Each command writes a new file, as a user's export does:
// `fresh` is removed first, untimed (replacing a file costs the file system more, and the
// three commands replace theirs differently).
double run(const std::vector<std::string>& argv, const fs::path& fresh, const fs::path& out = {}) {
    std::error_code ec;
    fs::remove(fresh, ec);
    ::sync();
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd =
            ::open(out.empty() ? "/dev/null" : out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 1);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

struct Spread {
    double median;
    double low;
    double high;
};

Spread spread(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.front(), v.back()};
}

class CountingSink : public drivers::SampleSink {
public:
    uint64_t bytes = 0;
    bool play(std::span<const uint8_t> samples, uint8_t, bool) override {
        bytes += samples.size();
        return true;
    }
};

}  // namespace

int main() {
    char pattern[] = "/tmp/vt-bench-qvtool-XXXXXX";
    const fs::path dir = ::mkdtemp(pattern);
    const char* bin = std::getenv("VT_BIN_DIR");
    const std::string qvtool = fs::absolute(fs::path(bin ? bin : "build/bin") / "qvtool").string();

    const auto samples = sound(FileBytes - voc::HeaderSize - 4 * 6 - 1);
    const auto voice = voice_file(samples, voc::PackType::Unpacked);
    write(dir / "IN.VOC", voice);
    write(dir / "in.wav", wav_file(samples, 1000000 / (256 - 211)));
    const bool have_sox = std::system("command -v sox >/dev/null 2>&1") == 0;

    const std::vector<std::string> export_cmd = {qvtool, "export", (dir / "IN.VOC").string(),
                                                 (dir / "out.wav").string()};
    const std::vector<std::string> export8_cmd = {
        qvtool, "export", "--bits", "8", (dir / "IN.VOC").string(), (dir / "out8.wav").string()};
    const std::vector<std::string> cat_cmd = {"cat", (dir / "IN.VOC").string()};
    const std::vector<std::string> sox_cmd = {"sox", (dir / "in.wav").string(), "-b", "16",
                                              (dir / "sox.wav").string()};
    std::vector<double> t_export, t_export8, t_cat, t_sox;
    for (int round = -1; round < Rounds; ++round) {  // round -1 warms up
        const double e = run(export_cmd, dir / "out.wav");
        const double e8 = run(export8_cmd, dir / "out8.wav");
        const double c = run(cat_cmd, dir / "cat.out", dir / "cat.out");
        const double s = have_sox ? run(sox_cmd, dir / "sox.wav") : 1;
        if (e < 0 || e8 < 0 || c < 0 || s < 0) {
            std::fprintf(stderr, "qvtool bench: a command failed\n");
            fs::remove_all(dir);
            return 1;
        }
        if (round < 0) continue;
        t_export.push_back(e);
        t_export8.push_back(e8);
        t_cat.push_back(c);
        t_sox.push_back(s);
    }
    const Spread e = spread(t_export), e8 = spread(t_export8), c = spread(t_cat), s = spread(t_sox);
    std::printf("16 MiB 8-bit voice file, %d alternated rounds, median (lowest - highest), ms:\n",
                Rounds);
    std::printf(
        "  qvtool export, default 16-bit WAV (32 MiB written; the goal)  %8.2f (%.2f - %.2f)\n",
        e.median * 1e3, e.low * 1e3, e.high * 1e3);
    std::printf(
        "  qvtool export --bits 8, 8-bit WAV (16 MiB written)           %8.2f (%.2f - %.2f)\n",
        e8.median * 1e3, e8.low * 1e3, e8.high * 1e3);
    std::printf(
        "  cat of the 16 MiB input file into a new file                 %8.2f (%.2f - %.2f)\n",
        c.median * 1e3, c.low * 1e3, c.high * 1e3);
    std::vector<double> r16, r8;  // each round's own ratios to cat
    for (size_t i = 0; i < t_cat.size(); ++i) {
        r16.push_back(t_export[i] / t_cat[i]);
        r8.push_back(t_export8[i] / t_cat[i]);
    }
    const Spread q16 = spread(r16), q8 = spread(r8);
    std::printf("  to cat: 16-bit %.2f (rounds %.2f - %.2f), 8-bit %.2f (rounds %.2f - %.2f)\n",
                e.median / c.median, q16.low, q16.high, e8.median / c.median, q8.low, q8.high);
    if (have_sox)
        std::printf(
            "  sox, the same audio from an 8-bit WAV to a 16-bit WAV         %8.2f (%.2f - %.2f)\n",
            s.median * 1e3, s.low * 1e3, s.high * 1e3);

    // Decoding through the block walker, as export and the drivers do.
    const auto packed = voice_file(sound(64u << 20), voc::PackType::Adpcm2);
    std::vector<double> rates;
    uint64_t decoded = 0;
    for (int round = -1; round < Rounds; ++round) {
        qvtool::FileBytesSource source(packed);
        CountingSink sink;
        const auto start = Clock::now();
        drivers::play_blocks(source, sink);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        decoded = sink.bytes;
        if (round >= 0) rates.push_back(double(sink.bytes) / seconds);
    }
    const Spread d = spread(rates);
    std::printf("  4:1 decoding of %.1f MB of samples: %.0f MB/s (%.0f - %.0f)\n", decoded / 1e6,
                d.median / 1e6, d.low / 1e6, d.high / 1e6);

    // Each figure: the median of the rounds' own ratios, with their spread.
    bench::print_ratio_line("export-16MiB:qvtool/cat", bench::spread_of(r16), "<=1.5");
    bench::print_ratio_line("export-16MiB-8bit:qvtool/cat", bench::spread_of(r8), "-");
    if (have_sox)
        bench::print_ratio_line("export-16MiB:qvtool/sox",
                                bench::spread_of(bench::pairwise_ratios(t_export, t_sox)), "<=0.5");
    std::vector<double> rates_mb;
    for (double rate : rates) rates_mb.push_back(rate / 1e6);
    bench::print_ratio_line("decode-4:1:MB/s", bench::spread_of(rates_mb), ">=300");
    fs::remove_all(dir);
}
