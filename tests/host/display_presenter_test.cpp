#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "host/display/presenter.h"
#include "host/input/frontend.h"
#include "host/input/host_mouse.h"

namespace {

using namespace std::chrono_literals;
using host::display::PresenterEvent;

struct RecordingPresenter final : host::display::Presenter {
    int* shown;
    std::vector<PresenterEvent>* pending;
    RecordingPresenter(int* shown_count, std::vector<PresenterEvent>* events)
        : shown(shown_count), pending(events) {}
    bool can_open() const override { return true; }
    bool open() override { return true; }
    void close() override {}
    bool gives_pointer_input() const override { return true; }
    void show(const host::display::RgbFrame&) override { ++*shown; }
    void take_events(std::vector<PresenterEvent>& events) override {
        events.insert(events.end(), pending->begin(), pending->end());
        pending->clear();
    }
};

class PresenterTest : public ::testing::Test {
  protected:
    PresenterTest()
        : screen(host::display::FontBitmap{}),
          frontend(screen, std::make_unique<RecordingPresenter>(&shown, &events), options()) {}
    static host::input::FrontendOptions options() {
        host::input::FrontendOptions o;
        o.idle_sleep = 0ms;
        return o;
    }
    int shown = 0;
    std::vector<PresenterEvent> events;
    host::display::Screen screen;
    host::input::Frontend frontend;
};

TEST_F(PresenterTest, ShowsOnlyChangesAndAtMost60TimesASecond) {
    frontend.open_screen();
    EXPECT_EQ(shown, 1);  // the cleared screen
    std::this_thread::sleep_for(20ms);
    for (int i = 0; i < 100; ++i) frontend.poll();
    EXPECT_EQ(shown, 1);  // nothing changed

    // After a quiet frame, a change is shown at once.
    screen.changed();
    EXPECT_EQ(shown, 2);
    // Changes in a busy stretch are shown at most once a frame.
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < 100ms) {
        screen.changed();
        frontend.poll();
    }
    EXPECT_GE(shown, 3);
    EXPECT_LE(shown, 2 + 7);
    // What changed last is shown by a poll within the next frame.
    int before = shown;
    screen.changed();
    if (shown != before) screen.changed();  // shown at once: change again inside this frame
    before = shown;
    std::this_thread::sleep_for(20ms);
    frontend.poll();
    EXPECT_EQ(shown, before + 1);
}

TEST_F(PresenterTest, AVisiblePointerMovingIsAChangeAHiddenOneIsNot) {
    host::input::HostMouse mouse(frontend);
    frontend.open_screen();
    ASSERT_EQ(mouse.reset(), 2);
    std::this_thread::sleep_for(20ms);
    events.push_back({PresenterEvent::Kind::PointerMove, 0, 0, "", 10, 10, 0});
    mouse.state();
    EXPECT_EQ(shown, 1);  // hidden after reset
    mouse.show();
    std::this_thread::sleep_for(20ms);
    mouse.state();
    EXPECT_EQ(shown, 2);
    std::this_thread::sleep_for(20ms);
    events.push_back({PresenterEvent::Kind::PointerMove, 0, 0, "", 20, 10, 0});
    std::this_thread::sleep_for(6ms);  // the window is asked at most every 5 ms
    EXPECT_EQ(mouse.state().x, 20);
    EXPECT_EQ(shown, 3);
}

TEST_F(PresenterTest, AQuickClickInTheWindowIsSeenAsPressThenRelease) {
    host::input::HostMouse mouse(frontend);
    ASSERT_EQ(mouse.reset(), 2);
    events.push_back({PresenterEvent::Kind::ButtonDown, 0, 0, "", 5, 6, host::LeftButton});
    events.push_back({PresenterEvent::Kind::ButtonUp, 0, 0, "", 5, 6, host::LeftButton});
    EXPECT_EQ(mouse.state().buttons, host::LeftButton);
    EXPECT_EQ(mouse.state().buttons, 0);
}

TEST_F(PresenterTest, WindowKeysFillTheBufferUpTo15) {
    for (int i = 0; i < 20; ++i) events.push_back({PresenterEvent::Kind::Text, 0, 0, "x", 0, 0, 0});
    frontend.poll();
    int taken = 0;
    while (frontend.key_waiting()) {
        EXPECT_EQ(frontend.take_key(), 0x2D78);
        ++taken;
    }
    EXPECT_EQ(taken, 15);
}

// A key's answer is shown as soon as the program looks for the next key, even within the
// frame period, once per key; PC_LATENCY_LOG gets per key the microseconds from its arrival to
// that frame, or "-" when nothing was drawn.
TEST(KeyAnswer, IsShownWhenTheProgramLooksForTheNextKeyAndLogged) {
    using Clock = std::chrono::steady_clock;
    const auto log = std::filesystem::temp_directory_path() /
                     ("latency-log-" + std::to_string(::getpid()) + ".txt");
    ::setenv("PC_LATENCY_LOG", log.c_str(), 1);
    int shown = 0;
    std::vector<PresenterEvent> events;
    host::display::Screen screen{host::display::FontBitmap{}};
    host::input::FrontendOptions options;
    options.idle_sleep = 0ms;
    auto frontend = std::make_unique<host::input::Frontend>(
        screen, std::make_unique<RecordingPresenter>(&shown, &events), options);
    ::unsetenv("PC_LATENCY_LOG");
    frontend->open_screen();

    const auto push_key = [&] {
        std::this_thread::sleep_for(6ms);  // the window's events are taken every 5 ms
        events.push_back({PresenterEvent::Kind::Text, 0, 0, "k", 0, 0, 0});
        frontend->poll();
        return frontend->take_key() != 0;
    };
    struct Bounds {
        long long low, high;  // microseconds
    };
    std::vector<Bounds> expected;
    const auto us = [](Clock::duration d) {
        return std::chrono::duration_cast<std::chrono::microseconds>(d).count();
    };
    for (int key = 0; key < 2; ++key) {
        const auto push_start = Clock::now();
        ASSERT_TRUE(push_key());
        const auto push_end = Clock::now();
        // Two changes: the first may be shown at once, the second falls in its frame period.
        const int before = shown;
        const auto answer_start = Clock::now();
        screen.changed();
        screen.changed();
        EXPECT_FALSE(frontend->key_waiting());
        const auto answer_end = Clock::now();
        EXPECT_GT(shown, before) << "key " << key;
        expected.push_back({us(answer_start - push_end) - 1, us(answer_end - push_start) + 1});
        // Once per key: a change after the answer waits for the frame period again.
        const int answered = shown;
        screen.changed();
        const int changed = shown;
        EXPECT_FALSE(frontend->key_waiting());
        EXPECT_EQ(shown, changed) << "key " << key;
        std::this_thread::sleep_for(20ms);
        frontend->poll();
        EXPECT_EQ(shown, answered + 1) << "key " << key;
    }
    ASSERT_TRUE(push_key());
    EXPECT_FALSE(frontend->key_waiting());  // nothing drawn for this one
    frontend.reset();

    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::filesystem::remove(log);
    ASSERT_EQ(lines.size(), 3u);
    for (size_t i = 0; i < expected.size(); ++i) {
        const long long logged = std::stoll(lines[i]);
        EXPECT_GE(logged, expected[i].low) << "key " << i;
        EXPECT_LE(logged, expected[i].high) << "key " << i;
    }
    EXPECT_EQ(lines[2], "-");
}

}  // namespace
