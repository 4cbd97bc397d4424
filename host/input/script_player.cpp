/*
 * Feeds the parsed commands to a ScriptTarget poll by poll. Each poll calls advance() and then
 * finish_poll(): the first delivers the input that may go in now and notes screenshots and the
 * end, the second carries those out. The pace comes from the program, which must take earlier
 * input before more follows. advance() also keeps the times and lines from which stalled() works
 * out whether the program hangs and at which line.
 */
#include "host/input/script_player.h"

#include <algorithm>

namespace host::input {

ScriptPlayer::ScriptPlayer(std::vector<ScriptCommand> commands, std::string script_name,
                           Clock::duration stall_limit)
    : commands_(std::move(commands)), name_(std::move(script_name)), stall_limit_(stall_limit) {}

// Written by hand because the atomics cannot be moved, only loaded and set anew. A new field has
// to be added here too, or a moved player falls back to its default.
ScriptPlayer::ScriptPlayer(ScriptPlayer&& other) noexcept
    : commands_(std::move(other.commands_)),
      name_(std::move(other.name_)),
      stall_limit_(other.stall_limit_),
      next_(other.next_),
      started_(other.started_),
      finished_(other.finished_.load()),
      quit_due_(other.quit_due_),
      due_shots_(std::move(other.due_shots_)),
      writing_line_(other.writing_line_.load()),
      was_quiet_(other.was_quiet_),
      quiet_polls_(other.quiet_polls_),
      wait_until_(other.wait_until_),
      last_progress_(other.last_progress_),
      key_line_(other.key_line_),
      pointer_line_(other.pointer_line_),
      key_waiting_(other.key_waiting_),
      pointer_waiting_(other.pointer_waiting_) {}

void ScriptPlayer::advance(Clock::time_point now, ScriptTarget& target) {
    if (finished_ || quit_due_) return;
    if (!started_) {
        started_ = true;
        last_progress_ = now;
    }
    const bool is_quiet = quiet(target);
    if (is_quiet && !was_quiet_) last_progress_ = now;  // the program took what was waiting
    was_quiet_ = is_quiet;
    // Counts polls that began with nothing left to take, and falls to 0 on each delivery. A shot
    // right after a key is therefore held in the poll that delivers the key; once the program has
    // taken it, the next poll makes this 1 and the shot goes through.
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
            quit_due_ = true;
            return;
        }
        const ScriptCommand& c = commands_[next_];
        switch (c.op) {
            case ScriptOp::Key:
                // A shot due in this poll shows the screen as it stands at its line: what
                // follows it waits until the picture is written.
                if (!due_shots_.empty() || !target.keyboard_empty()) return;
                // A key does not wait for an unread pointer change, so a move and the key after it
                // may go out in one poll.
                target.push_key(c.key);
                key_line_ = c.line;
                break;
            case ScriptOp::Pointer: {
                if (!due_shots_.empty() || !target.keyboard_empty() || !target.pointer_seen())
                    return;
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
                // Counted from the poll that gets here: with polls at 0, 150 and 260 ms, two waits
                // of 100 ms in a row end at 150 and 260.
                wait_until_ = now + std::chrono::milliseconds(c.milliseconds);
                ++next_;
                continue;
            case ScriptOp::Shot:
                if (quiet_polls_ < 1) return;
                due_shots_.push_back(next_);
                break;
            case ScriptOp::Quit:
                if (quiet_polls_ < 1) return;
                quit_due_ = true;
                return;
        }
        // Delivered input starts the quiet count again, and clearing was_quiet_ lets the poll that
        // finds it taken count as progress. A shot gives the program nothing to take, so shots on
        // successive lines fall due in one poll.
        if (c.op != ScriptOp::Shot) {
            quiet_polls_ = 0;
            was_quiet_ = false;
        }
        note_waiting();
        last_progress_ = now;
        ++next_;
    }
}

void ScriptPlayer::finish_poll(ScriptTarget& target) {
    for (const size_t index : due_shots_) {
        const ScriptCommand& shot = commands_[index];
        writing_line_.store(shot.line);
        target.take_shot(shot.file, shot.line);
        writing_line_.store(0);
    }
    due_shots_.clear();
    if (quit_due_ && !finished_) {
        // Set first, so that stalled() reports nothing while quit() runs.
        finished_.store(true);
        target.quit();
    }
}

std::optional<std::string> ScriptPlayer::stalled(Clock::time_point now) const {
    if (!started_ || finished_) return std::nullopt;
    // A wait is the script's own time; the program may also stop polling during it.
    Clock::time_point since = last_progress_;
    if (wait_until_) {
        if (now < *wait_until_) return std::nullopt;
        // The limit runs from the end of the wait: with a limit of 10 s and a wait that ends at 60
        // s, a program that stopped polling is reported at 70 s.
        since = std::max(since, *wait_until_);
    }
    if (now - since < stall_limit_) return std::nullopt;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(stall_limit_).count();
    if (const int line = writing_line_.load()) {
        return "input script " + name_ + ", line " + std::to_string(line) +
               ": the screenshot was not written in " + std::to_string(seconds) + " seconds";
    }
    // The oldest event delivered and not taken, else the one that cannot be delivered.
    int line = next_ < commands_.size() ? commands_[next_].line
                                        : (commands_.empty() ? 0 : commands_.back().line);
    if (key_waiting_ && key_line_ > 0) line = key_line_;
    if (pointer_waiting_ && pointer_line_ > 0 && (!key_waiting_ || pointer_line_ < line))
        line = pointer_line_;
    return "input script " + name_ + ", line " + std::to_string(line) +
           ": the program took no input for " + std::to_string(seconds) + " seconds";
}

}  // namespace host::input
