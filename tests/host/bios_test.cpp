/*
 * Drives a simulated PC through its BIOS and mouse calls and checks what a program would see. Most
 * tests build the PC from a short input script that moves on as the program polls, so the order of
 * calls in a test is part of what it checks. When the script runs out, the next poll ends the run
 * through an exit callback, which the fixture records instead of leaving the process. The
 * remaining tests read settings from the environment and let a stalled script end a child process.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

#include "host/bios/host_frontend.h"
#include "host/display/palette.h"
#include "host/display/png.h"
#include "tests/support/temp_dir.h"

namespace {

using host::bios::FrontendSettings;
using host::bios::HostFrontend;

// A headless PC whose keyboard and mouse are replayed from the script text.
class BiosTest : public ::testing::Test {
protected:
    // Builds a PC from the script and the given settings, overriding those that would make a test
    // depend on a terminal or on timing. Fields not set here, such as the font path or the display
    // kind, keep the caller's values.
    std::unique_ptr<HostFrontend> make(const std::string& script, FrontendSettings settings = {}) {
        auto parsed = host::input::parse_input_script(script);
        EXPECT_EQ(parsed.error, "");
        settings.script = std::move(parsed.commands);
        settings.script_name = "test.txt";
        settings.stall_watchdog = false;
        settings.terminal_keyboard = false;
        settings.idle_sleep = std::chrono::milliseconds(0);
        // The callback holds a pointer to the fixture, so the frontend must not outlive it; the
        // tests keep it in a local variable.
        settings.exit = [this](int status) { exits.push_back(status); };
        return std::make_unique<HostFrontend>(std::move(settings));
    }
    // Statuses given to the exit callback, in order; empty while the run has not ended.
    std::vector<int> exits;
};

// Of the six keys, the first two are read as whole codes. The other four take six console reads,
// because alt+f and f1 have character 0 and need two each.
TEST_F(BiosTest, ReadersGiveTheCodesOfTheirKind) {
    auto pc = make("key f1\nkey a\nkey alt+f\nkey f1\nkey a\nkey ctrl+b\n");
    auto& bios = pc->bios();
    EXPECT_TRUE(bios.key_ready());
    EXPECT_TRUE(bios.key_ready());  // a peek does not take the key
    // The keyboard-BIOS reader: scan code x 256 + character.
    EXPECT_EQ(bios.read_key(), 0x3B00);
    EXPECT_EQ(bios.read_key(), 0x1E61);
    // The console reader: a character, or 0 and then the scan code.
    EXPECT_EQ(bios.read_console_char(), 0);
    // The scan code waits between the two calls: 0x2100 gives 0 first and 0x21 next.
    EXPECT_EQ(bios.read_console_char(), 0x21);
    EXPECT_EQ(bios.read_console_char(), 0);
    EXPECT_EQ(bios.read_console_char(), 0x3B);
    EXPECT_EQ(bios.read_console_char(), 'a');
    EXPECT_EQ(bios.read_console_char(), 0x02);
    // Reading the last key does not end the run; the poll after it does.
    EXPECT_TRUE(exits.empty());
    EXPECT_FALSE(bios.key_ready());  // the end of the script: the run ends
    EXPECT_EQ(exits, std::vector<int>{0});
}

TEST_F(BiosTest, TimerTicksAt18Hz) {
    // The long wait keeps the script from running out during the test.
    auto pc = make("wait 100000\n");
    auto& bios = pc->bios();
    // The ticks counted against the time that surely passed between the two reads, and the
    // time that at most did, so that a slow or busy machine does not change the outcome.
    using Clock = std::chrono::steady_clock;
    const auto before_first = Clock::now();
    const uint32_t first = bios.timer_ticks();
    const auto after_first = Clock::now();
    EXPECT_LT(first, host::bios::TicksPerDay);
    std::this_thread::sleep_for(std::chrono::milliseconds(165));  // three ticks and a bit
    const auto before_later = Clock::now();
    const uint32_t later = bios.timer_ticks();
    const auto after_later = Clock::now();
    const auto ticks_in = [](Clock::duration time) {
        return std::chrono::duration<double>(time).count() * 1193182.0 / 65536.0;
    };
    // The count starts again each day. With T ticks in a day, going from T - 1 to 2 gives (2 - (T
    // - 1) + T) % T = 3.
    const uint32_t counted = (later - first + host::bios::TicksPerDay) % host::bios::TicksPerDay;
    // Whole ticks can differ from the elapsed time by less than one, hence the margin of 1 on both
    // sides.
    EXPECT_GE(counted + 1.0, ticks_in(before_later - after_first));
    EXPECT_LE(counted - 1.0, ticks_in(after_later - before_first));
    // 165 ms is about 3.004 ticks, so even one tick less leaves 2; a timer that stands still fails
    // here.
    EXPECT_GE(counted, 2u);
}

TEST_F(BiosTest, VideoModesAndDisplayClass) {
    auto pc = make("wait 100000\n");
    auto& bios = pc->bios();
    EXPECT_EQ(bios.video_mode(), host::TextMode);
    EXPECT_EQ(bios.display_class(), 3);
    // A pixel that is not 0, so that the clearing can be seen below.
    pc->display().pixels()[0] = 9;
    bios.set_video_mode(host::GraphicsMode);
    EXPECT_EQ(bios.video_mode(), host::GraphicsMode);
    EXPECT_EQ(pc->display().pixels()[0], 0);  // setting the mode clears the screen
    bios.set_video_mode(host::TextMode);
    EXPECT_EQ(bios.video_mode(), host::TextMode);

    // Without its font no screen can be opened: the programs then refuse to start.
    FrontendSettings no_font;
    no_font.font_path = "/nonexistent/font.psf.gz";
    auto fontless = make("wait 100000\n", no_font);
    // The capture starts after the PC is built, so the message has to come from display_class().
    testing::internal::CaptureStderr();
    EXPECT_EQ(fontless->bios().display_class(), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("console-setup-linux"),
              std::string::npos);
    // With no screen, asking for graphics leaves the PC in text mode.
    fontless->bios().set_video_mode(host::GraphicsMode);
    EXPECT_EQ(fontless->bios().video_mode(), host::TextMode);
}

// A window asked for without a desktop: no screen, and the user is told why and how to go
// on, once, before the program's own error.
TEST_F(BiosTest, AWindowWithoutADesktopSaysSo) {
    // Copies the value, since the pointer from getenv may not survive a later setenv or unsetenv.
    // An unset variable gives nullopt, which differs from one set to an empty text.
    const auto kept = [](const char* name) {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    const auto display = kept("DISPLAY"), wayland = kept("WAYLAND_DISPLAY");
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    FrontendSettings window;
    window.display = host::bios::DisplayKind::Window;
    window.window_title = "kaldo2";
    auto pc = make("wait 100000\n", window);
    testing::internal::CaptureStderr();
    EXPECT_EQ(pc->bios().display_class(), 1);
    EXPECT_EQ(pc->bios().display_class(), 1);
    const std::string told = testing::internal::GetCapturedStderr();
    // The environment belongs to the whole process, so it is put back before the checks. Variables
    // that were unset before are still unset and need nothing.
    if (display) setenv("DISPLAY", display->c_str(), 1);
    if (wayland) setenv("WAYLAND_DISPLAY", wayland->c_str(), 1);
    // rfind with position 0 gives 0 only if the output starts with this text.
    EXPECT_EQ(
        told.rfind("kaldo2: no desktop found (neither DISPLAY nor WAYLAND_DISPLAY is set)", 0), 0u)
        << told;
    EXPECT_NE(told.find("xvfb-run -a kaldo2\n"), std::string::npos) << told;
    EXPECT_NE(told.find("PC_DISPLAY=headless PC_SCRIPT=keys.txt kaldo2\n"), std::string::npos);
    // The first "no desktop" starts at index 8, right after "kaldo2: ", so a search from 10 can
    // find only a second one.
    EXPECT_EQ(told.find("no desktop", 10), std::string::npos) << "told once";
    pc->bios().set_video_mode(host::GraphicsMode);
    EXPECT_EQ(pc->bios().video_mode(), host::TextMode);

    // A desktop named but not there (a stale DISPLAY) is named, not said to be missing.
    setenv("DISPLAY", ":7357", 1);
    // Restored above if it was set; a live Wayland desktop must not take the place of the stale
    // display.
    unsetenv("WAYLAND_DISPLAY");
    auto stale = make("wait 100000\n", window);
    testing::internal::CaptureStderr();
    EXPECT_EQ(stale->bios().display_class(), 1);
    const std::string named = testing::internal::GetCapturedStderr();
    // Unlike above, the test has set DISPLAY itself, so it must be removed if it was not there
    // before.
    if (display)
        setenv("DISPLAY", display->c_str(), 1);
    else
        unsetenv("DISPLAY");
    if (wayland) setenv("WAYLAND_DISPLAY", wayland->c_str(), 1);
    EXPECT_NE(named.find("kaldo2: the desktop's display cannot be opened (DISPLAY=:7357"),
              std::string::npos)
        << named;
    EXPECT_EQ(named.find("no desktop found"), std::string::npos) << named;
}

TEST_F(BiosTest, MouseDriver) {
    FrontendSettings settings;
    settings.terminal_keyboard = false;
    // Built without make(), which would always supply a script.
    HostFrontend no_input(settings);  // headless and no script: no mouse
    EXPECT_EQ(no_input.mouse().reset(), 0);
    EXPECT_EQ(no_input.mouse().state().buttons, 0);

    auto pc = make("press 600 300\nrelease 10 5\nmove 100 100\n");
    auto& mouse = pc->mouse();
    EXPECT_EQ(mouse.reset(), 2);
    EXPECT_EQ(pc->frontend().pointer_show_count(), -1);
    mouse.show();
    mouse.show();  // never above 0
    EXPECT_EQ(pc->frontend().pointer_show_count(), 0);
    // Hides add up: from 0 they lead to -2, and one show brings back only -1.
    mouse.hide();
    mouse.hide();
    mouse.show();
    EXPECT_EQ(pc->frontend().pointer_show_count(), -1);

    // The range becomes 20 to 500, and positions outside it are moved to its nearest edge: the
    // press at 600, 300 reads as 500, 200 and the release at 10, 5 as 20, 10.
    mouse.set_x_range(500, 20);  // corners in any order
    mouse.set_y_range(10, 200);
    // Each call to state() takes one mouse command from the script: the press, then the release,
    // then the move.
    auto state = mouse.state();
    EXPECT_EQ(state.buttons, host::LeftButton);
    EXPECT_EQ(state.x, 500);
    EXPECT_EQ(state.y, 200);
    state = mouse.state();
    EXPECT_EQ(state.buttons, 0);
    EXPECT_EQ(state.x, 20);
    EXPECT_EQ(state.y, 10);
    EXPECT_EQ(mouse.state().x, 100);
}

TEST_F(BiosTest, ShotsShowThePictureWithThePointer) {
    test::TempDir dir;
    const std::string shot = (dir / "shot.png").string();
    auto pc = make("move 100 50\nkey x\nshot " + shot + "\n");
    auto& bios = pc->bios();
    auto& mouse = pc->mouse();
    bios.set_video_mode(host::GraphicsMode);
    ASSERT_EQ(mouse.reset(), 2);
    host::PointerShape block;  // a 16 x 16 square that inverts, with its hot spot in the middle
    // The screen mask of ones keeps the picture and the cursor mask of ones flips it, so colour 1
    // becomes 1 ^ 15 = 14. With the pointer at 100, 50 and the hot spot at 8, 8, the square covers
    // x 92 to 107 and y 42 to 57.
    block.screen_mask.fill(0xFFFF);
    block.hot_x = block.hot_y = 8;
    block.cursor_mask.fill(0xFFFF);
    mouse.set_shape(block);
    mouse.show();
    do mouse.state();  // a dialog loop: the mouse, then the keyboard
    while (!bios.key_ready());
    EXPECT_EQ(bios.read_key(), 0x2D78);
    auto pixels = pc->display().pixels();
    // Painted after the key was read and before the shot, as a program answers a key; the shot has
    // to show this picture.
    std::fill(pixels.begin(), pixels.end(), uint8_t{1});
    pc->display().changed();
    EXPECT_FALSE(std::filesystem::exists(shot));
    mouse.state();  // the program's next poll after its answer: the shot is taken
    const auto image = host::display::read_png(shot);
    ASSERT_TRUE(image.has_value());
    const auto at = [&](int x, int y) { return image->pixels[y * host::ScreenWidth + x]; };
    EXPECT_EQ(at(0, 0), host::display::DefaultPalette[1]);
    EXPECT_EQ(at(92, 42), host::display::DefaultPalette[1 ^ 15]);
    EXPECT_EQ(at(107, 57), host::display::DefaultPalette[1 ^ 15]);
    EXPECT_EQ(at(108, 57), host::display::DefaultPalette[1]);
    // The shot is the last command, so the poll that takes it also ends the run.
    EXPECT_EQ(exits, std::vector<int>{0});
}

TEST(BiosSettings, FromTheEnvironment) {
    test::TempDir dir;
    const std::string good = (dir / "good.txt").string(), bad = (dir / "bad.txt").string();
    dir.write("good.txt", {'k', 'e', 'y', ' ', 'a', '\n'});
    dir.write("bad.txt", {'\n', 'k', 'e', 'y', '\n'});
    const struct {
        const char* display;
        std::string script;
        std::string error;
    } cases[] = {
        {"headless", good, ""},
        {"window", "", ""},
        {"tty", "", "PC_DISPLAY=tty: use window or headless"},
        {"headless", bad,
         "PC_SCRIPT=" + bad + ", line 2: key needs one key, such as a, enter or alt+f"},
        {"headless", good + ".none",
         "PC_SCRIPT=" + good + ".none: the input script cannot be read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.display + (" " + c.script));
        setenv("PC_DISPLAY", c.display, 1);
        setenv("PC_SCRIPT", c.script.c_str(), 1);
        const auto read = host::bios::settings_from_environment("demo");
        EXPECT_EQ(read.error, c.error);
        // Settings are compared only where no error is expected.
        if (!c.error.empty()) continue;
        EXPECT_EQ(read.settings.display, std::string(c.display) == "window"
                                             ? host::bios::DisplayKind::Window
                                             : host::bios::DisplayKind::Headless);
        EXPECT_EQ(read.settings.script.has_value(), !c.script.empty());
    }
    // Later tests in the same process must not find these values.
    unsetenv("PC_DISPLAY");
    unsetenv("PC_SCRIPT");
}

TEST(BiosWatchdog, AStuckProgramEndsWithStatus3) {
    // This style starts the test program afresh for the child, rather than only forking a process
    // that may already have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto stuck = [] {
        FrontendSettings settings;
        // Not made by the fixture, whose make() turns the watchdog off. The script cannot get past
        // its first line while the key is unread.
        settings.script = host::input::parse_input_script("key a\nmove 1 1\n").commands;
        settings.script_name = "stuck.txt";
        settings.stall_limit = std::chrono::milliseconds(300);
        HostFrontend pc(std::move(settings));
        // A peek leaves the key where it is, so polling alone does not count as taking input.
        pc.bios().key_ready();  // the key is never read
        // Far longer than the 300 ms limit. The exit below is reached only if the watchdog did not
        // act, and its status 0 then fails the test.
        std::this_thread::sleep_for(std::chrono::seconds(5));
        std::exit(0);
    };
    EXPECT_EXIT(stuck(), testing::ExitedWithCode(3),
                "input script stuck.txt, line 1: the program took no input");
}

}  // namespace
