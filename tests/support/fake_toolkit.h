// Small stand-ins for the host services the toolkit uses: a frame buffer with a test-pattern
// font, a scripted queue of keys and mouse states, the tests' paragraph pool and a BIOS that
// records beeps. Header-only so that the benchmarks can use them too.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <stdexcept>
#include <vector>

#include "host/api/bios_services.h"
#include "host/api/display_services.h"
#include "host/api/memory_services.h"
#include "host/api/mouse_services.h"
#include "tests/support/fake_memory.h"
#include "ui/toolkit.h"

namespace fake {

constexpr int W = host::ScreenWidth;
constexpr int H = host::ScreenHeight;

// Glyph c, row r of the test font: a pattern that differs between glyphs and rows.
constexpr uint8_t glyph_row(int c, int r) {
    return static_cast<uint8_t>((c * 2) ^ (r * 0x45) ^ 0x81);
}

using Frame = std::array<uint8_t, W * H>;

inline size_t differing_pixels(const Frame& a, const Frame& b) {
    size_t n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
    return n;
}

class Display final : public host::DisplayServices {
public:
    Display() {
        for (int c = 0; c < host::FontGlyphs; ++c) {
            for (int r = 0; r < host::FontHeight; ++r)
                font_[c * host::FontHeight + r] = glyph_row(c, r);
        }
    }
    std::span<uint8_t, W * H> pixels() override { return std::span<uint8_t, W * H>(frame); }
    void changed() override { ++changes; }
    std::span<const uint8_t, host::FontGlyphs * host::FontHeight> font() const override {
        return std::span<const uint8_t, host::FontGlyphs * host::FontHeight>(font_);
    }

    uint8_t& at(int x, int y) { return frame[static_cast<size_t>(y * W + x)]; }
    void clear(uint8_t colour) { frame.fill(colour); }

    Frame frame{};
    int changes = 0;

private:
    std::array<uint8_t, host::FontGlyphs * host::FontHeight> font_{};
};

// Thrown when code under test keeps polling after the script has run out, so that a test
// with a wrong script fails instead of hanging.
struct ScriptOverrun : std::runtime_error {
    ScriptOverrun() : std::runtime_error("input script exhausted") {}
};

// One timeline of keys and mouse states. A key is taken by the keyboard readers when it is
// next; a mouse state becomes the current one at the next mouse poll when it is next.
class Script {
public:
    struct Event {
        bool is_key;
        uint16_t key;
        host::MouseState mouse;
        int polls = 1;  // a mouse state lasts this many polls, as a hand holds it a while
    };

    void key(uint16_t code) { events.push_back({true, code, {}}); }
    void keys(std::initializer_list<uint16_t> codes) {
        for (uint16_t c : codes) key(c);
    }
    void text(const char* s) {
        while (*s) key(static_cast<uint8_t>(*s++));
    }
    void mouse(uint16_t buttons, int x, int y, int polls = 1) {
        events.push_back(
            {false, 0, {buttons, static_cast<int16_t>(x), static_cast<int16_t>(y)}, polls});
    }
    void press(int x, int y, int polls = 1) { mouse(host::LeftButton, x, y, polls); }
    void release(int x, int y) { mouse(0, x, y); }
    // Press, then release at the same place.
    void click(int x, int y) {
        press(x, y);
        release(x, y);
    }

    bool key_next() {
        idle();
        return !events.empty() && events.front().is_key;
    }
    uint16_t take_key() {
        if (!key_next()) throw ScriptOverrun();
        const uint16_t k = events.front().key;
        events.pop_front();
        return k;
    }
    host::MouseState poll_mouse() {
        idle();
        if (!events.empty() && !events.front().is_key) {
            current = events.front().mouse;
            if (--events.front().polls <= 0) events.pop_front();
        }
        return current;
    }
    bool done() const { return events.empty(); }

    std::deque<Event> events;
    host::MouseState current{};
    int idle_limit = 200000;

private:
    void idle() {
        if (!events.empty()) {
            idle_polls_ = 0;
        } else if (++idle_polls_ > idle_limit) {
            throw ScriptOverrun();
        }
    }
    int idle_polls_ = 0;
};

class Bios final : public host::BiosServices {
public:
    explicit Bios(Script& script) : script_(script) {}
    bool key_ready() override { return pending_scan_ != 0 || script_.key_next(); }
    uint16_t read_key() override { return script_.take_key(); }
    uint8_t read_console_char() override {
        if (pending_scan_) {
            const uint8_t scan = pending_scan_;
            pending_scan_ = 0;
            return scan;
        }
        const uint16_t k = script_.take_key();
        if ((k & 0xFF) == 0) {
            pending_scan_ = static_cast<uint8_t>(k >> 8);
            return 0;
        }
        return static_cast<uint8_t>(k);
    }
    uint32_t timer_ticks() override { return ticks++; }
    void set_video_mode(uint8_t mode) override { mode_ = mode; }
    uint8_t video_mode() override { return mode_; }
    int display_class() override { return display_class_value; }
    void beep(uint16_t frequency_hz, uint16_t duration_ms) override {
        beeps.push_back({frequency_hz, duration_ms});
    }

    struct Beep {
        uint16_t frequency_hz, duration_ms;
    };
    std::vector<Beep> beeps;
    int display_class_value = 3;
    uint32_t ticks = 0;

private:
    Script& script_;
    uint8_t mode_ = host::TextMode;
    uint8_t pending_scan_ = 0;
};

class Mouse final : public host::MouseServices {
public:
    Mouse(Script& script, uint16_t buttons) : script_(script), buttons_(buttons) {}
    uint16_t reset() override {
        show_count = -1;
        return buttons_;
    }
    void show() override {
        ++show_count;
        ++shows;
    }
    void hide() override {
        --show_count;
        ++hides;
    }
    host::MouseState state() override {
        const host::MouseState s = script_.poll_mouse();
        if (on_poll) on_poll(s);
        return s;
    }
    void set_x_range(int16_t min_x, int16_t max_x) override { x_range = {min_x, max_x}; }
    void set_y_range(int16_t min_y, int16_t max_y) override { y_range = {min_y, max_y}; }
    void set_shape(const host::PointerShape& s) override { shape = s; }

    int show_count = -1;
    int shows = 0;
    int hides = 0;
    std::array<int16_t, 2> x_range{}, y_range{};
    host::PointerShape shape{};
    // Lets a test look at the screen at every poll, while a press is being followed.
    std::function<void(const host::MouseState&)> on_poll;

private:
    Script& script_;
    uint16_t buttons_;
};

using Memory = test::FakeMemory;

// The fakes and a toolkit over them, set up as the editor does at start-up.
struct Rig {
    explicit Rig(bool with_mouse = true)
        : bios(script), mouse(script, with_mouse ? 2 : 0), tk(bios, display, mouse, memory) {
        ui::open_screen(tk);
    }
    uint8_t& px(int x, int y) { return display.at(x, y); }

    Script script;
    Display display;
    Bios bios;
    Mouse mouse;
    Memory memory;
    ui::Toolkit tk;
};

}  // namespace fake
