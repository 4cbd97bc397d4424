// What the program's polls run: the window's input, the input script, the presentation of
// the picture at most 60 times a second, and a short sleep when nothing is new, so that a
// program waiting in its polling loop costs almost nothing. The BIOS and the mouse driver
// are thin services over it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/api/mouse_services.h"
#include "host/display/png.h"
#include "host/display/presenter.h"
#include "host/display/screen.h"
#include "host/input/script_player.h"
#include "host/input/terminal_keys.h"

namespace host::input {

struct FrontendOptions {
    std::optional<ScriptPlayer> script;
    // Ends the program: after quit, the end of the script or a closed window (status 0). The
    // default closes the window and exits the process.
    std::function<void(int status)> exit;
    // Watches the script from a thread of its own, so that a program that stops polling
    // still ends (status 3). Tests that drive the player themselves leave it off.
    bool stall_watchdog = false;
    // Keys typed at the terminal (or piped to standard input) count while no window is open
    // and no script replaces the user.
    bool terminal_keyboard = false;
    // Sleep of an idle poll; after a tenth of a second without news it grows fourfold.
    std::chrono::milliseconds idle_sleep{1};
    // A file that gets, per key taken, the microseconds from its arrival to the frame that
    // shows the program's answer; empty: no such log.
    std::string latency_log;
};

class Frontend final : private ScriptTarget {
public:
    // The BIOS keyboard buffer holds 15 keys.
    static constexpr size_t KeyboardCapacity = 15;
    static constexpr auto FramePeriod = std::chrono::microseconds(16667);

    Frontend(display::Screen& screen, std::unique_ptr<display::Presenter> presenter,
             FrontendOptions options);
    ~Frontend() override;
    Frontend(const Frontend&) = delete;
    Frontend& operator=(const Frontend&) = delete;

    // Runs at the start of every poll of the keyboard, the mouse or the timer. Keys typed at
    // the terminal are taken only by a poll that may want them, so that a program reading the
    // clock leaves standard input to whoever reads it next.
    void poll(bool take_terminal_input = true);
    // Gives the terminal its own settings back, e.g. while a child program runs; the next poll
    // that takes keys switches it again.
    void release_terminal() {
        if (terminal_) terminal_->release();
    }
    // The poll found nothing new for the program: give the processor away for a moment.
    void idle();

    // Keyboard buffer. A look that finds it empty after a key was taken shows the answer.
    bool key_waiting();
    uint16_t take_key();  // 0 when empty

    // Video modes.
    bool can_open_screen() const { return presenter_->can_open(); }
    bool open_screen();
    void close_screen();

    // Mouse driver state.
    bool pointer_input() const { return presenter_->gives_pointer_input() || script_.has_value(); }
    MouseState read_pointer();  // the state as a mouse poll sees it
    void reset_pointer();
    void show_pointer();
    void hide_pointer();
    void set_pointer_range(bool vertical, int16_t low, int16_t high);
    void set_pointer_shape(const PointerShape& shape);
    int pointer_show_count() const { return show_count_; }

    // The picture as the user sees it now, pointer included.
    display::RgbImage picture() const;
    bool save_picture(const std::string& file) const;

private:
    bool keyboard_empty() const override { return keys_.empty(); }
    void push_key(uint16_t key) override;
    bool pointer_seen() const override { return pointer_seen_; }
    MouseState pointer() const override { return pointer_; }
    void set_pointer(MouseState state) override;
    void take_shot(const std::string& file, int line) override;
    void quit() override;

    void take_window_events();
    void take_terminal_keys();
    void apply_window_pointer();
    void present_if_due();
    void present();
    void mark_pointer_dirty() {
        if (pointer_shows()) dirty_ = true;
    }
    void note_news() { last_news_ = Clock::now(); }
    bool pointer_shows() const { return show_count_ == 0 && pointer_input(); }
    display::PointerOverlay overlay() const;
    MouseState clamped(MouseState state) const;
    void watch();

    display::Screen& screen_;
    std::unique_ptr<display::Presenter> presenter_;
    std::optional<ScriptPlayer> script_;
    std::function<void(int)> exit_;
    std::chrono::milliseconds idle_sleep_;
    std::optional<TerminalKeyboard> terminal_;
    std::vector<uint16_t> terminal_keys_;
    Clock::time_point last_news_{};  // of the last input or drawing
    Clock::time_point last_pump_{};  // the window's events were last taken then

    std::deque<uint16_t> keys_;
    MouseState pointer_;
    bool pointer_seen_ = true;
    int show_count_ = -1;
    int16_t min_x_ = 0, max_x_ = 639, min_y_ = 0, max_y_ = 349;
    PointerShape shape_;

    bool screen_open_ = false;
    bool dirty_ = false;
    bool answer_unshown_ = false;  // a key was taken; its answer waits for the next look
    Clock::time_point answer_since_{};
    Clock::time_point last_present_{};
    display::RgbFrame frame_;
    std::vector<display::PresenterEvent> events_;
    // Pointer events of the window not yet applied: a release waits until a mouse poll saw
    // the press, so that a quick click is never lost between two polls.
    std::deque<display::PresenterEvent> window_pointer_;
    bool window_press_unseen_ = false;

    // Off unless PC_LATENCY_LOG names a file: the time from each key's arrival to the frame
    // that shows the program's answer (frontend.cpp).
    struct LatencyLog;
    std::unique_ptr<LatencyLog> latency_;

    // The watchdog thread and the polls share the script player under this lock.
    std::mutex script_lock_;
    std::condition_variable stop_watch_;
    bool stopping_ = false;
    std::thread watchdog_;
};

}  // namespace host::input
