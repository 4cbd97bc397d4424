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
    const auto note_waiting = [&] {
        key_waiting_ = !target.keyboard_empty();
        pointer_waiting_ = !target.pointer_seen();
    };
    note_waiting();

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
                key_line_ = c.line;
                break;
            case ScriptOp::Pointer: {
                if (!target.keyboard_empty() || !target.pointer_seen()) return;
                MouseState state = target.pointer();
                if (c.moves) {
                    state.x = c.x;
                    state.y = c.y;
                }
                state.buttons =
                    static_cast<uint16_t>((state.buttons | c.buttons_on) & ~c.buttons_off);
                target.set_pointer(state);
                pointer_line_ = c.line;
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
        note_waiting();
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
    // The oldest event delivered and not taken, else the one that cannot be delivered.
    int line = next_ < commands_.size() ? commands_[next_].line
                                        : (commands_.empty() ? 0 : commands_.back().line);
    if (key_waiting_ && key_line_ > 0) line = key_line_;
    if (pointer_waiting_ && pointer_line_ > 0 && (!key_waiting_ || pointer_line_ < line))
        line = pointer_line_;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(stall_limit_).count();
    return "input script " + name_ + ", line " + std::to_string(line) +
           ": the program took no input for " + std::to_string(seconds) + " seconds";
}

}  // namespace host::input
