// Key to frame: kaldo2 replays a few hundred menu and list keys, a fast typist's pace apart,
// and logs for each key the time from its arrival at the host's keyboard to the presentation
// of the frame holding the whole answer (PC_LATENCY_LOG). Headless, and in a window on a
// virtual X server when one can be started; the two take turns. The figures are the median
// and the 99th percentile of every key of every run, with the spread of the runs' own.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/processes.h"
#include "bench/ratio_line.h"
#include "bench/voice_files.h"

namespace {

namespace fs = std::filesystem;

// Loading the list's file: these keys are the set-up, not measured.
const char* const SetUp = "key esc\nkey alt+f\nkey l\nkey f\ntype LIST\nkey enter\nkey enter\n";
constexpr int SetUpKeys = 10;
constexpr int PauseMs = 25;  // after each key: about 35 keys a second, faster than anyone types

// One pass: each menu opened, walked and closed; the block list walked by line and by page.
std::vector<std::string> measured_keys() {
    std::vector<std::string> keys;
    const auto add = [&keys](std::initializer_list<const char*> some) {
        keys.insert(keys.end(), some.begin(), some.end());
    };
    for (const char* menu : {"alt+f", "alt+r", "alt+p", "alt+a", "alt+e", "alt+v"}) {
        add({menu, "down", "down", "down", "up", "esc"});
    }
    add({"alt+f", "right", "right", "right", "left", "left", "left", "esc"});
    for (int i = 0; i < 12; ++i) add({"down"});
    add({"pgdn", "pgdn", "pgdn", "pgup", "end", "up", "up", "home", "pgdn", "up"});
    for (int i = 0; i < 6; ++i) add({"up"});
    return keys;
}

std::string script(int passes) {
    std::string text = SetUp;
    text += "wait 500\n";
    const auto keys = measured_keys();
    for (int pass = 0; pass < passes; ++pass)
        for (const auto& key : keys)
            text += "key " + key + "\nwait " + std::to_string(PauseMs) + "\n";
    return text;
}

// The measured keys' latencies in milliseconds; keys without a frame of their own ("-") are
// counted in `unshown`.
std::vector<double> read_log(const fs::path& log, int& unshown) {
    std::ifstream in(log);
    std::vector<double> ms;
    std::string line;
    for (int n = 0; std::getline(in, line); ++n) {
        if (n < SetUpKeys) continue;
        if (line == "-")
            ++unshown;
        else
            ms.push_back(std::stod(line) / 1000.0);
    }
    return ms;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t rank = static_cast<size_t>(std::ceil(p * values.size()));
    return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}

}  // namespace

int main() {
    char pattern[] = "/tmp/vt-bench-latency-XXXXXX";
    const fs::path dir = ::mkdtemp(pattern);
    const int passes = 4;
    bench::write_voice_file(dir / "LIST.VOC", 400, 64);
    bench::write_text(dir / "keys.txt", script(passes));
    const int keys_per_run = passes * static_cast<int>(measured_keys().size());

    const auto kaldo2 = [&](const char* label, const char* display, std::vector<std::string> argv) {
        const fs::path log = dir / (std::string(label) + ".log");
        auto environment = bench::kaldo2_environment(dir);
        environment.insert(environment.end(), {{"PC_DISPLAY", display},
                                               {"PC_SCRIPT", (dir / "keys.txt").string()},
                                               {"PC_LATENCY_LOG", log.string()}});
        const bench::Command c{label, std::move(argv), environment, dir, {}, {}};
        return std::make_pair(c, log);
    };
    const std::string program = (bench::bin_dir() / "kaldo2").string();
    std::vector<std::pair<bench::Command, fs::path>> modes = {
        kaldo2("headless", "headless", {program})};
    const bool window = fs::exists("/usr/bin/xvfb-run");
    if (window)
        modes.push_back(
            kaldo2("window", "window",
                   {"/usr/bin/xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", program}));
    else
        std::printf("xvfb-run not found: no window measurement\n");

    // Each run is some 300 keys already; three give the runs' spread.
    const int rounds = std::min(bench::rounds_from_environment(3), 3);
    std::vector<std::vector<double>> all(modes.size()), run_p99(modes.size()),
        run_median(modes.size());
    std::vector<int> unshown(modes.size(), 0);
    // No warm-up round is needed: the first keys of each run (the load) are not counted.
    for (int round = 0; round < rounds; ++round) {
        for (size_t m = 0; m < modes.size(); ++m) {
            const auto timing = bench::run_timed(modes[m].first);
            if (!timing.ok) {
                std::fprintf(stderr, "key to frame: kaldo2 (%s) failed\n",
                             modes[m].first.label.c_str());
                fs::remove_all(dir);
                return 1;
            }
            const auto ms = read_log(modes[m].second, unshown[m]);
            if (static_cast<int>(ms.size()) < keys_per_run / 2) {
                std::fprintf(stderr, "key to frame (%s): only %zu of %d keys were measured\n",
                             modes[m].first.label.c_str(), ms.size(), keys_per_run);
                fs::remove_all(dir);
                return 1;
            }
            run_p99[m].push_back(percentile(ms, 0.99));
            run_median[m].push_back(percentile(ms, 0.5));
            all[m].insert(all[m].end(), ms.begin(), ms.end());
        }
        std::fprintf(stderr, "\rround %d of %d", round + 1, rounds);
    }
    std::fprintf(stderr, "\n");
    for (size_t m = 0; m < modes.size(); ++m) {
        const std::string& label = modes[m].first.label;
        const auto med = bench::spread_of(run_median[m]);
        const auto p99 = bench::spread_of(run_p99[m]);
        std::printf(
            "key to frame, %s: %zu keys in %d runs, median %.2f ms, p99 %.2f ms, "
            "max %.2f ms, %d keys without a frame of their own\n",
            label.c_str(), all[m].size(), rounds, percentile(all[m], 0.5), percentile(all[m], 0.99),
            percentile(all[m], 1.0), unshown[m]);
        bench::print_ratio_line("key-to-frame:" + label + ":median:ms",
                                {percentile(all[m], 0.5), med.min, med.max, med.count}, "-");
        bench::print_ratio_line("key-to-frame:" + label + ":p99:ms",
                                {percentile(all[m], 0.99), p99.min, p99.max, p99.count}, "<16");
    }
    fs::remove_all(dir);
    return 0;
}
