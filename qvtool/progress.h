// The progress line: on a terminal only, and only for work that has run over a second, so
// that quick calls and scripts see nothing of it.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

namespace qvtool {

class Progress {
public:
    // `out` is where the line goes (standard error); nothing is shown unless it is a
    // terminal, nor before the work has run for `after`.
    Progress(std::FILE* out, std::string label,
             std::chrono::milliseconds after = std::chrono::seconds(1));
    ~Progress() { done(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // `fraction` of the work done, 0 to 1.
    void update(double fraction);
    // Clears the line if one was shown.
    void done();

private:
    std::FILE* out_;
    std::string label_;
    bool terminal_;
    bool shown_ = false;
    std::chrono::milliseconds after_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_;
};

}  // namespace qvtool
