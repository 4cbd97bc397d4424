// Many files converted side by side on several threads, told as if one by one: each
// file's messages are held until every file before it has been told, one progress line
// stands for the whole batch, and a summary line ends it.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace qvtool {

// What one file's conversion has to say: its lines for standard error in their order.
struct BatchItem {
    bool ok = true;
    std::vector<std::string> messages;
};

struct BatchSummary {
    size_t files = 0;
    size_t failed = 0;
    double seconds = 0;
};

// Threads a batch uses at most: each has an input mapped and an output being made, which
// the stop and bus-error handlers keep a fixed number of slots for.
constexpr unsigned MaxJobs = 128;

// The threads to use when none are asked for: one a core, at most MaxJobs.
unsigned default_jobs();

// Runs `work` for 0 .. count-1 on up to `jobs` threads, each index once. Each item's
// messages are written to `out`, one line each, in index order; `progress_label`, when not
// empty, labels the one progress line of the batch (on a terminal only).
BatchSummary run_batch(size_t count, unsigned jobs, const std::function<BatchItem(size_t)>& work,
                       std::FILE* out, const std::string& progress_label = "");

// "qvtool: 12 files in 0.40 seconds, 1 failed".
std::string summary_line(const BatchSummary& s);

}  // namespace qvtool
