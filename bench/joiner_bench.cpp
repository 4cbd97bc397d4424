// Joining is a stream: TESSAKIN on 64 sources of 16 MiB against cat of the same sources into
// one file, in the same run, with the ratio and the joiner's peak memory.
#include <benchmark/benchmark.h>

#include "bench/ratio_line.h"
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "format/voice_format.h"

namespace {

namespace fs = std::filesystem;

constexpr int SourceCount = 64;
constexpr uint32_t SourceBytes = 16u << 20;

struct Fixture {
    fs::path dir;
    std::vector<std::string> names;
    fs::path tessakin;

    Fixture() {
        char pattern[] = "/tmp/vt-bench-join-XXXXXX";
        dir = ::mkdtemp(pattern);
        const char* bin = std::getenv("VT_BIN_DIR");
        tessakin = fs::absolute(fs::path(bin ? bin : "build/bin") / "TESSAKIN");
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
            std::fwrite(file.data(), 1, file.size(), f);
            std::fclose(f);
        }
    }
    ~Fixture() { fs::remove_all(dir); }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

struct Child {
    double seconds;
    long max_rss_kib;
};

// Runs argv in the fixture's directory with standard output to `out` (or nowhere).
Child run(const std::vector<std::string>& argv, const fs::path& out) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(fixture().dir.c_str()) != 0) ::_exit(126);
        const int fd =
            ::open(out.empty() ? "/dev/null" : out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 1);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {seconds, usage.ru_maxrss};
}

double best_tessakin = 1e9;
double best_cat = 1e9;
long tessakin_rss = 0;

void BM_TessakinJoin(benchmark::State& state) {
    auto& f = fixture();
    std::vector<std::string> argv = {f.tessakin.string(), "/TJOINED"};
    argv.insert(argv.end(), f.names.begin(), f.names.end());
    for (auto _ : state) {
        const Child c = run(argv, {});
        state.SetIterationTime(c.seconds);
        best_tessakin = std::min(best_tessakin, c.seconds);
        tessakin_rss = std::max(tessakin_rss, c.max_rss_kib);
    }
    state.SetBytesProcessed(int64_t{state.iterations()} * SourceCount * SourceBytes);
    state.counters["max_rss_KiB"] = static_cast<double>(tessakin_rss);
}

void BM_CatJoin(benchmark::State& state) {
    auto& f = fixture();
    std::vector<std::string> argv = {"/bin/cat"};
    argv.insert(argv.end(), f.names.begin(), f.names.end());
    for (auto _ : state) {
        const Child c = run(argv, f.dir / "CAT.OUT");
        state.SetIterationTime(c.seconds);
        best_cat = std::min(best_cat, c.seconds);
    }
    state.SetBytesProcessed(int64_t{state.iterations()} * SourceCount * SourceBytes);
}

BENCHMARK(BM_CatJoin)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TessakinJoin)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (best_cat < 1e9 && best_tessakin < 1e9) {
        std::printf(
            "\njoin 1 GiB: TESSAKIN %.3f s, cat %.3f s, ratio %.2f (goal <= 1.30), "
            "TESSAKIN peak memory %ld KiB\n",
            best_tessakin, best_cat, best_tessakin / best_cat, tessakin_rss);
        bench::print_ratio_line("join-1GiB:TESSAKIN/cat", best_tessakin / best_cat, "<=1.30");
    }
    benchmark::Shutdown();
}
