#include "host/input/script_player.h"

#include <algorithm>

namespace host::input {

ScriptPlayer::ScriptPlayer(std::vector<ScriptCommand> commands, std::string script_name,
                           Clock::duration stall_limit)
    : commands_(std::move(commands)), name_(std::move(script_name)), stall_limit_(stall_limit) {}

void ScriptPlayer::advance(Clock::time_point now, ScriptTarget& target) {
    if (finished_) return;
    if (!started_) {
        started_ = true;
        last_progress_ = now;
    }
    const bool is_quiet = quiet(target);
    if (is_quiet && !was_quiet_) last_progress_ = now;  // the program took what was waiting
    was_quiet_ = is_quiet;
    quiet_polls_ = is_quiet ? quiet_polls_ + 1 : 0;

    while (!finished_) {
        if (wait_until_) {
            if (now < *wait_until_) return;
            wait_until_.reset();
            last_progress_ = now;
        }
        if (next_ == commands_.size()) {
            // The end of the script ends the run as quit does.
            if (quiet_polls_ < 1) return;
            finished_ = true;
            target.quit();
            return;
        }
        const ScriptCommand& c = commands_[next_];
        switch (c.op) {
            case ScriptOp::Key:
                if (!target.keyboard_empty()) return;
                target.push_key(c.key);
                break;
            case ScriptOp::Pointer: {
                if (!target.keyboard_empty() || !target.pointer_seen()) return;
                MouseState state = target.pointer();
                if (c.moves) {
                    state.x = c.x;
                    state.y = c.y;
                }
                state.buttons = static_cast<uint16_t>((state.buttons | c.buttons_on) & ~c.buttons_off);
                target.set_pointer(state);
                break;
            }
            case ScriptOp::Wait:
                wait_until_ = now + std::chrono::milliseconds(c.milliseconds);
                ++next_;
                continue;
            case ScriptOp::Shot:
                if (quiet_polls_ < 1) return;
                target.take_shot(c.file, c.line);
                break;
            case ScriptOp::Quit:
                if (quiet_polls_ < 1) return;
                finished_ = true;
                target.quit();
                return;
        }
        if (c.op != ScriptOp::Shot) {
            quiet_polls_ = 0;
            was_quiet_ = false;
        }
        last_line_ = c.line;
        last_progress_ = now;
        ++next_;
    }
}

std::optional<std::string> ScriptPlayer::stalled(Clock::time_point now) const {
    if (!started_ || finished_) return std::nullopt;
    // A wait is the script's own time; the program may also stop polling during it.
    Clock::time_point since = last_progress_;
    if (wait_until_) {
        if (now < *wait_until_) return std::nullopt;
        since = std::max(since, *wait_until_);
    }
    if (now - since < stall_limit_) return std::nullopt;
    // Either a delivered event was never taken, or the next one could not be delivered.
    const bool waiting_for_delivered = !was_quiet_ && last_line_ > 0;
    const int line = waiting_for_delivered ? last_line_
                     : next_ < commands_.size() ? commands_[next_].line
                                                : (commands_.empty() ? 0 : commands_.back().line);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(stall_limit_).count();
    return "input script " + name_ + ", line " + std::to_string(line) + ": the program took no input for " +
           std::to_string(seconds) + " seconds";
}

}  // namespace host::input
