// The one line each benchmark prints per figure it is judged by, which scripts/bench.sh
// gathers into its table: "RATIO <name> <value> <goal>", the goal as <=N or >=N (or - for
// a figure shown without one).
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench {

inline void print_ratio_line(const std::string& name, double value, const char* goal) {
    std::printf("RATIO %s %.4g %s\n", name.c_str(), value, goal);
}

// Keeps each run's adjusted real time (in the benchmark's unit) and its counters, so that
// main can print ratio lines after the usual report.
class KeepingReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.run_type != Run::RT_Iteration) continue;
            times[run.benchmark_name()] = run.GetAdjustedRealTime();
            for (const auto& [counter, value] : run.counters)
                counters[run.benchmark_name() + " " + counter] = value.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
    std::map<std::string, double> counters;
};

}  // namespace bench
