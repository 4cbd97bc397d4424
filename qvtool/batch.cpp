/*
 * Hands out the indices of a batch to worker threads and writes the results in index order,
 * whichever ends first. Workers draw from one atomic counter, then under a shared mutex store
 * their result and write out whatever is next in line. The calling thread waits for them all
 * before it closes the progress line and takes the time.
 */
#include "qvtool/batch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>

#include "qvtool/progress.h"

namespace qvtool {

unsigned default_jobs() {
    // hardware_concurrency may return 0 when the number is unknown; the clamp makes that 1.
    return std::clamp(std::thread::hardware_concurrency(), 1u, MaxJobs);
}

BatchSummary run_batch(size_t count, unsigned jobs, const std::function<BatchItem(size_t)>& work,
                       std::FILE* out, const std::string& progress_label) {
    const auto start = std::chrono::steady_clock::now();
    BatchSummary summary;
    summary.files = count;
    std::mutex lock;
    // A slot stays filled until its turn: if item 2 ends first, it waits here for 0 and 1.
    std::vector<std::optional<BatchItem>> finished(count);
    size_t told = 0;  // items before this one have been written out
    size_t done = 0;
    std::optional<Progress> progress;
    if (!progress_label.empty()) progress.emplace(out, progress_label);
    std::atomic<size_t> next{0};

    // Under `lock`: the items now next in order written out and let go of.
    const auto tell_ready = [&] {
        bool cleared = false;
        for (; told < count && finished[told]; ++told) {
            if (!finished[told]->messages.empty() && progress && !cleared) {
                progress->done();
                cleared = true;
            }
            for (const std::string& m : finished[told]->messages)
                std::fprintf(out, "%s\n", m.c_str());
            if (!finished[told]->ok) ++summary.failed;
            finished[told].reset();
        }
        // Reached only after an item has finished, so count is not 0 here.
        if (progress) progress->update(double(done) / double(count));
    };
    const auto worker = [&] {
        for (size_t i; (i = next++) < count;) {
            // Run outside the lock, or the items would go one at a time.
            BatchItem item = work(i);
            const std::lock_guard held(lock);
            finished[i] = std::move(item);
            ++done;
            tell_ready();
        }
    };
    // With a count of 0 this is 0, and the worker called below returns at once.
    const size_t threads = std::min<size_t>(std::clamp(jobs, 1u, MaxJobs), count);
    if (threads <= 1) {
        worker();
    } else {
        // Leaving this block joins the threads, so the lines below see every item told.
        std::vector<std::jthread> pool;
        for (size_t t = 0; t < threads; ++t) pool.emplace_back(worker);
    }
    if (progress) progress->done();
    std::fflush(out);
    summary.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return summary;
}

std::string summary_line(const BatchSummary& s) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f", s.seconds);
    return "qvtool: " + std::to_string(s.files) + (s.files == 1 ? " file" : " files") + " in " +
           seconds + " seconds, " + std::to_string(s.failed) + " failed";
}

}  // namespace qvtool
