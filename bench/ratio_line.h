// The one line each benchmark prints per figure it is judged by, which scripts/bench.sh
// gathers into its table: "RATIO <name> <value> <goal> [<min> <max>]", the goal as <=N or
// >=N (or - for a figure shown without one), the value the median of several measurements
// and min and max their spread.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench {

struct Spread {
    double median = 0;
    double min = 0;
    double max = 0;
    size_t count = 0;
    bool empty() const { return count == 0; }
};

// The median (of the middle two for an even count) and the extremes.
inline Spread spread_of(std::vector<double> values) {
    Spread s;
    s.count = values.size();
    if (values.empty()) return s;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    s.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    s.min = values.front();
    s.max = values.back();
    return s;
}

// a[i] / b[i] for each i both have: measurements taken side by side, compared pair by pair.
inline std::vector<double> pairwise_ratios(const std::vector<double>& a,
                                           const std::vector<double>& b) {
    std::vector<double> ratios;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (b[i] > 0) ratios.push_back(a[i] / b[i]);
    return ratios;
}

inline void print_ratio_line(const std::string& name, double value, const char* goal) {
    std::printf("RATIO %s %.4g %s\n", name.c_str(), value, goal);
}

inline void print_ratio_line(const std::string& name, const Spread& s, const char* goal) {
    if (s.empty()) return;
    std::printf("RATIO %s %.4g %s %.4g %.4g\n", name.c_str(), s.median, goal, s.min, s.max);
}

// Keeps every run's adjusted real time (in the benchmark's unit) and its counters, one entry
// per repetition, so that main can print ratio lines after the usual report.
class KeepingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            times[run.benchmark_name()] = run.GetAdjustedRealTime();
            all_times[run.benchmark_name()].push_back(run.GetAdjustedRealTime());
            for (const auto& [counter, value] : run.counters) {
                counters[run.benchmark_name() + " " + counter] = value.value;
                all_counters[run.benchmark_name() + " " + counter].push_back(value.value);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // The times of one benchmark, one per repetition (empty when it did not run).
    const std::vector<double>& samples(const std::string& name) const {
        static const std::vector<double> none;
        const auto found = all_times.find(name);
        return found == all_times.end() ? none : found->second;
    }
    const std::vector<double>& counter_samples(const std::string& key) const {
        static const std::vector<double> none;
        const auto found = all_counters.find(key);
        return found == all_counters.end() ? none : found->second;
    }
    // The last repetition's figures.
    std::map<std::string, double> times;
    std::map<std::string, double> counters;
    std::map<std::string, std::vector<double>> all_times;
    std::map<std::string, std::vector<double>> all_counters;
};

// Benchmarks judged on a figure repeat it this often by default, the repetitions of all the
// benchmarks interleaved in random order, so that the figure has a median and a spread and a
// slow moment of the machine falls on both sides of a ratio alike; --benchmark_repetitions on
// the command line still wins.
inline void default_repetitions(int& argc, char**& argv, std::vector<std::string>& storage,
                                std::vector<char*>& args, int repetitions = 7) {
    args.assign(argv, argv + argc);
    bool given = false;
    for (int i = 1; i < argc; ++i)
        given = given || std::string(argv[i]).rfind("--benchmark_repetitions", 0) == 0;
    storage.push_back("--benchmark_enable_random_interleaving=true");
    if (!given) storage.push_back("--benchmark_repetitions=" + std::to_string(repetitions));
    for (auto& s : storage) args.push_back(s.data());
    args.push_back(nullptr);
    argc = static_cast<int>(args.size()) - 1;
    argv = args.data();
}

}  // namespace bench
