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
#include "host/display/window_presenter.h"
#include "host/input/frontend.h"
#include "host/input/host_mouse.h"

namespace {

using namespace std::chrono_literals;
using host::display::PresenterEvent;

struct RecordingPresenter final : host::display::Presenter {
    int* shown;
    std::vector<PresenterEvent>* pending;
    std::vector<host::display::TitleState>* titles = nullptr;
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
    void set_title(const host::display::TitleState& title) override {
        if (titles) titles->push_back(title);
    }
};

// Polls the frontend until the condition holds, for at most two seconds.
template <class Condition>
bool poll_until(host::input::Frontend& frontend, Condition done) {
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        frontend.poll();
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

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
    // What changed last is held back no longer than the next frame: a later poll shows it.
    int before = 0;
    do {  // change until a change is held back inside a frame
        before = shown;
        screen.changed();
    } while (shown != before);
    EXPECT_TRUE(poll_until(frontend, [&] { return shown == before + 1; }));
    for (int i = 0; i < 100; ++i) frontend.poll();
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
    EXPECT_TRUE(poll_until(frontend, [&] { return shown == 2; }));
    events.push_back({PresenterEvent::Kind::PointerMove, 0, 0, "", 20, 10, 0});
    // The window is asked at most every 5 ms: the move arrives at a later poll.
    EXPECT_TRUE(poll_until(frontend, [&] { return mouse.state().x == 20; }));
    EXPECT_TRUE(poll_until(frontend, [&] { return shown == 3; }));
}

TEST_F(PresenterTest, AQuickClickInTheWindowIsSeenAsPressThenRelease) {
    host::input::HostMouse mouse(frontend);
    ASSERT_EQ(mouse.reset(), 2);
    events.push_back({PresenterEvent::Kind::ButtonDown, 0, 0, "", 5, 6, host::LeftButton});
    events.push_back({PresenterEvent::Kind::ButtonUp, 0, 0, "", 5, 6, host::LeftButton});
    EXPECT_EQ(mouse.state().buttons, host::LeftButton);
    EXPECT_EQ(mouse.state().buttons, 0);
}

// A script's pointer line that reaches the program before it set up its mouse (a poll of the
// clock at start-up delivers it) is where the program first finds the pointer: the reset
// does not undo a change the program has not read.
TEST(ScriptPointer, AChangeNotYetReadOutlivesTheMouseReset) {
    int shown = 0;
    std::vector<PresenterEvent> events;
    host::display::Screen screen{host::display::FontBitmap{}};
    host::input::FrontendOptions options;
    options.idle_sleep = 0ms;
    options.exit = [](int) {};
    auto parsed = host::input::parse_input_script("move 100 120\nmove 30 40\nwait 60000\n");
    ASSERT_EQ(parsed.error, "");
    options.script.emplace(std::move(parsed.commands), "demo.txt");
    host::input::Frontend frontend(screen, std::make_unique<RecordingPresenter>(&shown, &events),
                                   std::move(options));
    host::input::HostMouse mouse(frontend);
    frontend.poll(false);  // the program reads the clock
    ASSERT_EQ(mouse.reset(), 2);
    auto state = mouse.state();
    EXPECT_EQ(state.x, 100);
    EXPECT_EQ(state.y, 120);
    // Once read, a change is the program's: a later reset centres the pointer again.
    EXPECT_TRUE(poll_until(frontend, [&] { return mouse.state().x == 30; }));
    ASSERT_EQ(mouse.reset(), 2);
    state = mouse.state();
    EXPECT_EQ(state.x, 320);
    EXPECT_EQ(state.y, 175);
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

// Only what changes reaches the window, and the window need not be open for it.
TEST_F(PresenterTest, TheTitleHearsOfEachChangeOfFileAndActivity) {
    std::vector<host::display::TitleState> titles;
    auto presenter = std::make_unique<RecordingPresenter>(&shown, &events);
    presenter->titles = &titles;
    host::display::Screen own_screen{host::display::FontBitmap{}};
    host::input::Frontend own(own_screen, std::move(presenter), options());
    host::DisplayServices& display = own_screen;
    display.title_file("C:\\VOICE\\TAKE.VOC");
    display.title_file("C:\\VOICE\\TAKE.VOC");
    display.title_activity(host::Activity::Playing);
    display.title_activity(host::Activity::Idle);
    using host::Activity;
    const std::vector<host::display::TitleState> expected = {
        {"C:\\VOICE\\TAKE.VOC", Activity::Idle},
        {"C:\\VOICE\\TAKE.VOC", Activity::Playing},
        {"C:\\VOICE\\TAKE.VOC", Activity::Idle}};
    EXPECT_EQ(titles, expected);
}

TEST(WindowTitle, NamesTheProgramTheFileAndWhatRunsHowLong) {
    using host::Activity;
    using std::chrono::seconds;
    const struct {
        std::string file;
        Activity activity;
        long elapsed;
        std::string title;
    } cases[] = {
        {"", Activity::Idle, 0, "kaldo2"},
        {"C:\\VOICE\\TAKE.VOC", Activity::Idle, 9, "kaldo2 - TAKE.VOC"},
        {"D:SONG.VOC", Activity::Playing, 7, "kaldo2 - SONG.VOC - playing 0:07"},
        {"/home/a/B.VOC", Activity::Recording, 67, "kaldo2 - B.VOC - recording 1:07"},
        {"", Activity::Recording, 3725, "kaldo2 - recording 1:02:05"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(host::display::window_title("kaldo2", {c.file, c.activity}, seconds(c.elapsed)),
                  c.title);
    }
}

// A key's answer is shown as soon as the program looks for the next key, even within the
// frame period, once per key; the latency log gets per key the microseconds from its arrival to
// that frame, or "-" when nothing was drawn.
TEST(KeyAnswer, IsShownWhenTheProgramLooksForTheNextKeyAndLogged) {
    using Clock = std::chrono::steady_clock;
    const auto log = std::filesystem::temp_directory_path() /
                     ("latency-log-" + std::to_string(::getpid()) + ".txt");
    int shown = 0;
    std::vector<PresenterEvent> events;
    host::display::Screen screen{host::display::FontBitmap{}};
    host::input::FrontendOptions options;
    options.idle_sleep = 0ms;
    options.latency_log = log.string();
    auto frontend = std::make_unique<host::input::Frontend>(
        screen, std::make_unique<RecordingPresenter>(&shown, &events), std::move(options));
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
