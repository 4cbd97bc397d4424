// Whole programs timed as a user waits for them: each command is a process of its own,
// started, run and reaped, and the commands of a comparison take turns (A B A B ...), after
// a warm-up round that is not counted, so that a slow moment of the machine (another build,
// the page cache writing back) falls on both sides alike.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace bench {

struct Command {
    std::string label;
    std::vector<std::string> argv;                                 // argv[0] is a path
    std::vector<std::pair<std::string, std::string>> environment;  // added or replaced
    std::filesystem::path directory;                               // empty: the current one
    std::filesystem::path output;  // standard output (created, truncated); empty: /dev/null
    std::function<void()> before;  // untimed preparation, e.g. removing the last copy
};

struct Timing {
    double seconds = 0;
    bool ok = false;  // exited with status 0
    long max_rss_kib = 0;
};

inline Timing run_timed(const Command& command) {
    if (command.before) command.before();
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        for (const auto& [name, value] : command.environment)
            replaced = replaced || entry.rfind(name + "=", 0) == 0;
        if (!replaced) environment.push_back(entry);
    }
    // Of two settings of the same name the later wins.
    for (size_t i = 0; i < command.environment.size(); ++i) {
        const auto& [name, value] = command.environment[i];
        bool later = false;
        for (size_t j = i + 1; j < command.environment.size(); ++j)
            later = later || command.environment[j].first == name;
        if (!later) environment.push_back(name + "=" + value);
    }
    std::vector<char*> envp, args;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv = command.argv;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);

    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!command.directory.empty() && ::chdir(command.directory.c_str()) != 0) ::_exit(126);
        const char* out = command.output.empty() ? "/dev/null" : command.output.c_str();
        const int fd = ::open(out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null = ::open("/dev/null", O_RDWR);
        if (fd < 0 || null < 0) ::_exit(126);
        ::dup2(null, 0);
        ::dup2(fd, 1);
        ::dup2(null, 2);
        ::execve(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    Timing timing;
    if (pid < 0) return timing;
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    timing.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    timing.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    timing.max_rss_kib = usage.ru_maxrss;
    return timing;
}

struct Alternation {
    // seconds[c][r]: command c in timed round r.
    std::vector<std::vector<double>> seconds;
    std::vector<long> max_rss_kib;  // the largest of each command
    std::string failed;             // the label of a command that did not exit with 0
};

// One warm-up round, then `rounds` rounds of every command in turn.
inline Alternation alternate(const std::vector<Command>& commands, int rounds) {
    Alternation result;
    result.seconds.assign(commands.size(), {});
    result.max_rss_kib.assign(commands.size(), 0);
    for (int round = -1; round < rounds; ++round) {
        for (size_t c = 0; c < commands.size(); ++c) {
            const Timing t = run_timed(commands[c]);
            if (!t.ok) {
                result.failed = commands[c].label;
                return result;
            }
            if (round < 0) continue;
            result.seconds[c].push_back(t.seconds);
            result.max_rss_kib[c] = std::max(result.max_rss_kib[c], t.max_rss_kib);
        }
        std::fprintf(stderr, "\rround %d of %d", round + 1, rounds);
    }
    std::fprintf(stderr, "\n");
    return result;
}

// a[i] - b[i]: the part of a run that one more step of a script costs.
inline std::vector<double> differences(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> d;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) d.push_back(a[i] - b[i]);
    return d;
}

// The build's bin directory: VT_BIN_DIR, else build/bin.
inline std::filesystem::path bin_dir() {
    const char* bin = std::getenv("VT_BIN_DIR");
    return std::filesystem::absolute(bin ? bin : "build/bin");
}

// kaldo2 as the tests run it: headless, on the simulated card, without sound devices, the
// directory `c` as drive C: and the build (for the drivers) as D:.
inline std::vector<std::pair<std::string, std::string>> kaldo2_environment(
    const std::filesystem::path& c) {
    return {{"MARBELON", "A220 I5 D1 T3"},
            {"PC_CARD", "A220 I5 D1 T3"},
            {"PC_DRIVES", "C=" + c.string() + ";D=" + bin_dir().parent_path().string()},
            {"SOUND", "D:\\"},
            {"PC_DISPLAY", "headless"},
            {"PC_AUDIO_OUT", "NONE"},
            {"PC_AUDIO_IN", "NONE"}};
}

// Whether two files hold the same bytes.
inline bool same_bytes(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code error;
    if (std::filesystem::file_size(a, error) != std::filesystem::file_size(b, error) || error)
        return false;
    FILE* fa = std::fopen(a.c_str(), "rb");
    FILE* fb = std::fopen(b.c_str(), "rb");
    bool same = fa && fb;
    std::vector<char> ba(1 << 16), bb(1 << 16);
    while (same) {
        const size_t na = std::fread(ba.data(), 1, ba.size(), fa);
        const size_t nb = std::fread(bb.data(), 1, bb.size(), fb);
        same = na == nb && std::memcmp(ba.data(), bb.data(), na) == 0;
        if (na == 0) break;
    }
    if (fa) std::fclose(fa);
    if (fb) std::fclose(fb);
    return same;
}

inline int rounds_from_environment(int fallback) {
    const char* value = std::getenv("VT_BENCH_ROUNDS");
    const int n = value ? std::atoi(value) : 0;
    return n >= 1 ? n : fallback;
}

}  // namespace bench
