/*
 * Redraws one percentage line in place by starting each write with a carriage return, at most
 * about ten times a second, and wipes it when done.
 */
#include "qvtool/progress.h"

#include <unistd.h>

#include <algorithm>

namespace qvtool {

using Clock = std::chrono::steady_clock;

Progress::Progress(std::FILE* out, std::string label, std::chrono::milliseconds after)
    : out_(out),
      label_(std::move(label)),
      terminal_(out != nullptr && isatty(fileno(out)) == 1),
      after_(after),
      start_(Clock::now()),
      last_(start_) {}

void Progress::update(double fraction) {
    if (!terminal_) return;
    const auto now = Clock::now();
    if (now - start_ < after_ || (shown_ && now - last_ < std::chrono::milliseconds(100))) return;
    last_ = now;
    shown_ = true;
    std::fprintf(out_, "\r%s %3d%%", label_.c_str(),
                 static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 100));
    std::fflush(out_);
}

void Progress::done() {
    if (!shown_) return;
    shown_ = false;
    // The 5 covers the space, three digits and percent sign after the label; the last return puts
    // the cursor back at column 0.
    std::fprintf(out_, "\r%*s\r", static_cast<int>(label_.size() + 5), "");
    std::fflush(out_);
}

}  // namespace qvtool
