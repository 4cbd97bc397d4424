// Replays an input script as the program polls, so that a script drives the program the same
// way on a fast or a slow machine.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/api/mouse_services.h"
#include "host/input/input_script.h"

namespace host::input {

using Clock = std::chrono::steady_clock;

// What the script acts on; the input front end of the program.
class ScriptTarget {
public:
    virtual ~ScriptTarget() = default;
    virtual bool keyboard_empty() const = 0;
    virtual void push_key(uint16_t key) = 0;
    // The last pointer change has been read by a mouse poll.
    virtual bool pointer_seen() const = 0;
    virtual MouseState pointer() const = 0;
    virtual void set_pointer(MouseState state) = 0;  // unseen until the next mouse poll
    virtual void take_shot(const std::string& file, int line) = 0;
    virtual void quit() = 0;
};

class ScriptPlayer {
public:
    ScriptPlayer(std::vector<ScriptCommand> commands, std::string script_name,
                 Clock::duration stall_limit = std::chrono::seconds(10));
    // Moved only before the run starts, while no other thread looks at it.
    ScriptPlayer(ScriptPlayer&& other) noexcept;
    ScriptPlayer& operator=(ScriptPlayer&&) = delete;

    // Called at the start of every poll, before the poll looks at the keyboard or the mouse.
    // A key enters the keyboard only when it is empty; a pointer change waits until the
    // previous one was seen by a mouse poll and every earlier key was taken; a screenshot and
    // the end wait, beyond that, for one more poll, so that the program has drawn its answer.
    // It only notes the screenshots and the end that are due: finish_poll() does them. No key
    // or pointer change after a due screenshot is applied before that poll has written it.
    void advance(Clock::time_point now, ScriptTarget& target);

    // Called after advance() in the same poll, outside any lock that stalled() is called
    // under: writes the screenshots that are due, then ends the run if the script got there.
    // Writing a file may block for good (a pipe nobody reads); the stall watchdog must still
    // be able to look meanwhile. The program has drawn nothing since advance(), so the
    // pictures are the ones the script asked for.
    void finish_poll(ScriptTarget& target);

    // A message naming the script line when events have waited longer than the stall limit
    // for the program to take them; nullopt otherwise.
    std::optional<std::string> stalled(Clock::time_point now) const;

    bool finished() const { return finished_.load(); }

private:
    bool quiet(const ScriptTarget& target) const {
        return target.keyboard_empty() && target.pointer_seen();
    }

    std::vector<ScriptCommand> commands_;
    std::string name_;
    Clock::duration stall_limit_;
    size_t next_ = 0;
    bool started_ = false;
    std::atomic<bool> finished_{false};  // also read by the watchdog while a shot is written
    bool quit_due_ = false;
    std::vector<size_t> due_shots_;  // indices into commands_
    // The line of the screenshot being written now, 0 while none is: finish_poll() runs
    // outside the watchdog's lock.
    std::atomic<int> writing_line_{0};
    bool was_quiet_ = true;
    int quiet_polls_ = 0;
    std::optional<Clock::time_point> wait_until_;
    Clock::time_point last_progress_{};
    // For the stall message: the lines of the last key and pointer change delivered, and
    // whether the program had still not taken them at the last poll.
    int key_line_ = 0;
    int pointer_line_ = 0;
    bool key_waiting_ = false;
    bool pointer_waiting_ = false;
};

}  // namespace host::input
