#include "host/input/frontend.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "host/display/png.h"
#include "host/input/window_keys.h"

namespace host::input {
namespace {

// The driver's own pointer until the program sets one: a white arrow with a black outline.
PointerShape default_pointer() {
    constexpr uint16_t Arrow[16] = {0x4000, 0x6000, 0x7000, 0x7800, 0x7C00, 0x7E00, 0x7F00, 0x7F80,
                                    0x7C00, 0x6C00, 0x4600, 0x0600, 0x0300, 0x0300, 0,      0};
    PointerShape shape;
    for (int row = 0; row < 16; ++row) {
        uint16_t outline = static_cast<uint16_t>(Arrow[row] | Arrow[row] << 1 | Arrow[row] >> 1);
        if (row > 0) outline |= Arrow[row - 1];
        if (row < 15) outline |= Arrow[row + 1];
        shape.screen_mask[row] = static_cast<uint16_t>(~outline);
        shape.cursor_mask[row] = Arrow[row];
    }
    return shape;
}

void exit_process(int status) {
    std::fflush(nullptr);
    std::exit(status);
}

}  // namespace

// PC_LATENCY_LOG=FILE: one line per key taken, the microseconds from its arrival in the
// keyboard buffer to the presentation of the first frame that holds the program's whole
// answer, i.e. a frame presented after the program took the key and then found the keyboard
// empty; "-" for a key whose answer changed nothing on the screen.
struct Frontend::LatencyLog {
    std::FILE* file = nullptr;
    std::deque<Clock::time_point> arrivals;      // one per key in the buffer
    std::optional<Clock::time_point> answering;  // the arrival of the key being answered
    bool asked_again = false;                    // the program looked for the next key since
    std::optional<Clock::time_point> shown;      // the last frame presented since the take

    ~LatencyLog() {
        if (file) std::fclose(file);
    }
    void write(std::optional<Clock::time_point> presented) {
        if (presented)
            std::fprintf(
                file, "%lld\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::microseconds>(*presented - *answering)
                        .count()));
        else
            std::fprintf(file, "-\n");
        answering.reset();
    }
    void taken() {
        if (answering) write(std::nullopt);  // taken before its answer had a frame of its own
        answering = arrivals.front();
        arrivals.pop_front();
        asked_again = false;
        shown.reset();
    }
    void keyboard_empty(bool frame_pending) {
        if (!answering || asked_again) return;
        asked_again = true;
        if (!frame_pending) write(shown);
    }
    void presented(Clock::time_point now) {
        if (!answering) return;
        shown = now;
        if (asked_again) write(shown);
    }
};

Frontend::Frontend(display::Screen& screen, std::unique_ptr<display::Presenter> presenter,
                   FrontendOptions options)
    : screen_(screen),
      presenter_(std::move(presenter)),
      script_(std::move(options.script)),
      exit_(options.exit),
      idle_sleep_(options.idle_sleep),
      shape_(default_pointer()) {
    if (options.terminal_keyboard && !script_) terminal_.emplace();
    if (!exit_) {
        exit_ = [this](int status) {
            presenter_->close();
            exit_process(status);
        };
    }
    screen_.on_change([this] {
        dirty_ = true;
        note_news();
        present_if_due();
    });
    screen_.on_title([this](const display::TitleState& title) { presenter_->set_title(title); });
    if (script_ && options.stall_watchdog) watchdog_ = std::thread([this] { watch(); });
    if (!options.latency_log.empty()) {
        latency_ = std::make_unique<LatencyLog>();
        latency_->file = std::fopen(options.latency_log.c_str(), "w");
        if (!latency_->file) {
            std::fprintf(stderr, "PC_LATENCY_LOG=%s: the file cannot be written\n",
                         options.latency_log.c_str());
            latency_.reset();
        }
    }
}

Frontend::~Frontend() {
    {
        std::lock_guard lock(script_lock_);
        stopping_ = true;
    }
    stop_watch_.notify_all();
    if (watchdog_.joinable()) watchdog_.join();
    screen_.on_change(nullptr);
    screen_.on_title(nullptr);
}

void Frontend::watch() {
    std::unique_lock lock(script_lock_);
    while (!stopping_) {
        stop_watch_.wait_for(lock, std::chrono::milliseconds(250));
        if (stopping_) break;
        if (const auto message = script_->stalled(Clock::now())) {
            std::fprintf(stderr, "%s\n", message->c_str());
            std::fflush(nullptr);
            // The program's thread may be anywhere; end without running its destructors.
            std::_Exit(3);
        }
    }
}

void Frontend::apply_window_pointer() {
    using Kind = display::PresenterEvent::Kind;
    while (!window_pointer_.empty()) {
        const auto& event = window_pointer_.front();
        if (event.kind == Kind::ButtonUp && window_press_unseen_) return;
        MouseState state = pointer_;
        state.x = static_cast<int16_t>(event.x);
        state.y = static_cast<int16_t>(event.y);
        if (event.kind == Kind::ButtonDown) {
            state.buttons |= event.button;
            window_press_unseen_ = true;
        }
        if (event.kind == Kind::ButtonUp) state.buttons &= static_cast<uint16_t>(~event.button);
        pointer_ = clamped(state);
        mark_pointer_dirty();
        note_news();
        window_pointer_.pop_front();
    }
}

void Frontend::take_terminal_keys() {
    if (!terminal_) return;
    const bool window_open = screen_open_ && presenter_->gives_pointer_input();
    if (window_open) return;
    // Keys beyond the buffer's room wait here rather than being lost: they were typed ahead.
    terminal_->read(terminal_keys_);
    size_t taken = 0;
    while (taken < terminal_keys_.size() && keys_.size() < KeyboardCapacity)
        push_key(terminal_keys_[taken++]);
    terminal_keys_.erase(terminal_keys_.begin(), terminal_keys_.begin() + static_cast<long>(taken));
}

void Frontend::poll(bool take_terminal_input) {
    take_window_events();
    if (take_terminal_input) take_terminal_keys();
    apply_window_pointer();
    if (script_) {
        {
            std::lock_guard lock(script_lock_);
            script_->advance(Clock::now(), *this);
        }
        // Screenshots are written outside the lock: one that blocks must not keep the
        // watchdog from ending the run.
        script_->finish_poll(*this);
    }
    present_if_due();
}

void Frontend::idle() {
    if (idle_sleep_.count() <= 0) return;
    // Long idle stretches sleep longer; the first polls after news stay quick to answer.
    const bool long_idle = Clock::now() - last_news_ > std::chrono::milliseconds(100);
    std::this_thread::sleep_for(long_idle ? idle_sleep_ * 4 : idle_sleep_);
}

bool Frontend::key_waiting() {
    if (keys_.empty()) {
        if (latency_) latency_->keyboard_empty(screen_open_ && dirty_);
        // The program has answered the last key and looks for the next one: the answer is
        // shown now, whole, without waiting for the frame period since the last picture.
        // Once per key, so that a program drawing in its polling loop stays at 60 frames.
        if (answer_unshown_) {
            answer_unshown_ = false;
            if (screen_open_ && dirty_) present();
        }
    }
    return !keys_.empty();
}

uint16_t Frontend::take_key() {
    if (keys_.empty()) return 0;
    const uint16_t key = keys_.front();
    keys_.pop_front();
    answer_unshown_ = true;
    answer_since_ = Clock::now();
    if (latency_) latency_->taken();
    return key;
}

void Frontend::push_key(uint16_t key) {
    // A full buffer drops the key, as the PC did (with a beep the host does not sound).
    if (keys_.size() < KeyboardCapacity) {
        keys_.push_back(key);
        if (latency_) latency_->arrivals.push_back(Clock::now());
    }
    note_news();
}

void Frontend::take_window_events() {
    // Asking the window system costs more than the rest of a poll; a few milliseconds of
    // delay are far below a frame.
    const auto now = Clock::now();
    if (now - last_pump_ < std::chrono::milliseconds(5)) return;
    last_pump_ = now;
    events_.clear();
    presenter_->take_events(events_);
    using Kind = display::PresenterEvent::Kind;
    for (const auto& event : events_) {
        switch (event.kind) {
            case Kind::KeyDown:
                if (const auto key = key_from_window_key(event.key_symbol, event.modifiers))
                    push_key(*key);
                break;
            case Kind::Text:
                for (const uint16_t key : keys_from_window_text(event.text, event.modifiers))
                    push_key(key);
                break;
            case Kind::PointerMove:
            case Kind::ButtonDown:
            case Kind::ButtonUp:
                window_pointer_.push_back(event);
                break;
            case Kind::Close:
                exit_(0);
                break;
        }
    }
}

bool Frontend::open_screen() {
    if (!presenter_->open()) return false;
    // A window takes the keys now; the terminal gets its own settings back meanwhile.
    if (terminal_ && presenter_->gives_pointer_input()) terminal_->release();
    screen_open_ = true;
    screen_.clear();
    last_present_ = {};
    present_if_due();
    return true;
}

void Frontend::close_screen() {
    screen_open_ = false;
    presenter_->close();
}

void Frontend::present_if_due() {
    if (!screen_open_ || !dirty_) return;
    const auto now = Clock::now();
    if (now - last_present_ < FramePeriod) return;
    // The answer to a key is shown whole when the program looks for the next key, unless
    // drawing it takes longer than a frame.
    if (answer_unshown_ && now - answer_since_ < FramePeriod) return;
    present();
}

void Frontend::present() {
    last_present_ = Clock::now();
    display::compose_frame(std::as_const(screen_).pixels(), overlay(), frame_);
    presenter_->show(frame_);
    dirty_ = false;
    if (latency_) latency_->presented(Clock::now());
}

display::PointerOverlay Frontend::overlay() const {
    return {pointer_shows(), pointer_.x, pointer_.y, shape_};
}

display::RgbImage Frontend::picture() const {
    display::RgbImage image{ScreenWidth, ScreenHeight, {}};
    display::compose_frame(std::as_const(screen_).pixels(), overlay(), image.pixels);
    return image;
}

bool Frontend::save_picture(const std::string& file) const {
    return display::write_png(file, picture());
}

void Frontend::take_shot(const std::string& file, int line) {
    if (!save_picture(file))
        std::fprintf(stderr, "input script, line %d: cannot write the screenshot %s\n", line,
                     file.c_str());
}

void Frontend::quit() {
    exit_(0);
}

MouseState Frontend::clamped(MouseState state) const {
    state.x = std::clamp(state.x, min_x_, max_x_);
    state.y = std::clamp(state.y, min_y_, max_y_);
    return state;
}

void Frontend::set_pointer(MouseState state) {
    pointer_ = clamped(state);
    pointer_seen_ = false;
    mark_pointer_dirty();
    note_news();
}

MouseState Frontend::read_pointer() {
    pointer_seen_ = true;
    window_press_unseen_ = false;
    return pointer_;
}

void Frontend::reset_pointer() {
    min_x_ = 0;
    max_x_ = ScreenWidth - 1;
    min_y_ = 0;
    max_y_ = ScreenHeight - 1;
    // Only the position is reset: a button the user holds stays held. A script's change the
    // program has not read yet (one a poll of the clock delivered before the program set up
    // its mouse) counts as coming after the reset, so the program finds the pointer where
    // the script put it.
    if (!(script_ && !pointer_seen_)) {
        pointer_.x = ScreenWidth / 2;
        pointer_.y = ScreenHeight / 2;
    }
    const bool was_shown = pointer_shows();
    show_count_ = -1;
    shape_ = default_pointer();
    if (was_shown) dirty_ = true;
}

void Frontend::show_pointer() {
    // The count never rises above 0, so one show undoes any number of extra shows.
    if (show_count_ < 0) ++show_count_;
    if (pointer_shows()) dirty_ = true;
}

void Frontend::hide_pointer() {
    if (pointer_shows()) dirty_ = true;
    --show_count_;
}

void Frontend::set_pointer_range(bool vertical, int16_t low, int16_t high) {
    if (low > high) std::swap(low, high);
    (vertical ? min_y_ : min_x_) = low;
    (vertical ? max_y_ : max_x_) = high;
    pointer_ = clamped(pointer_);
    mark_pointer_dirty();
}

void Frontend::set_pointer_shape(const PointerShape& shape) {
    shape_ = shape;
    mark_pointer_dirty();
}

}  // namespace host::input
