// The demo program driven end to end by an input script, as the editor's tests drive it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>

#include "host/api/display_services.h"
#include "host/display/palette.h"
#include "host/display/png.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

test::ProgramRun run_demo(const test::TempDir& dir, const std::string& script) {
    dir.write("script.txt", std::vector<uint8_t>(script.begin(), script.end()));
    test::ProgramOptions options;
    options.working_directory = dir.path();
    options.environment = {{"PC_DISPLAY", "headless"},
                           {"PC_SCRIPT", (dir / "script.txt").string()}};
    options.timeout_seconds = 30;
    return test::run_program(test::built_program("display_demo"), {}, options);
}

TEST(ScriptDemo, AScriptDrivesTheProgramAndTakesItsScreenshot) {
    test::TempDir dir;
    const auto run =
        run_demo(dir, "key ctrl+right\nclick 500 300\nmove 320 300\nshot after.png\nkey esc\n");
    EXPECT_EQ(run.exit_status, 0) << run.output;
    EXPECT_NE(run.output.find("last key 011Bh"), std::string::npos) << run.output;
    const auto shot = host::display::read_png(dir / "after.png");
    ASSERT_TRUE(shot.has_value());
    const auto at = [&](int x, int y) { return shot->pixels[y * host::ScreenWidth + x]; };
    using host::display::DefaultPalette;
    EXPECT_EQ(at(300, 330), DefaultPalette[1]);   // the background
    EXPECT_EQ(at(502, 302), DefaultPalette[14]);  // the dot the click drew
    // The pointer (white arrow, black outline) at 320, 300.
    EXPECT_EQ(at(321, 301), DefaultPalette[15]);
    EXPECT_EQ(at(320, 301), DefaultPalette[0]);
    EXPECT_EQ(at(319, 301), DefaultPalette[1]);
    // The key code 7400h written in yellow after "Last key:".
    int yellow = 0;
    for (int y = 210; y < 224; ++y)
        for (int x = 144; x < 184; ++x) yellow += at(x, y) == DefaultPalette[14];
    EXPECT_GT(yellow, 40);
}

// Each picture shows the pointer where it stood at the shot's line, not where the next
// line puts it.
TEST(ScriptDemo, EachShotShowsThePointerOfItsOwnLine) {
    test::TempDir dir;
    const auto run = run_demo(dir,
                              "move 100 280\nwait 100\nshot a.png\nmove 500 300\nwait 100\n"
                              "shot b.png\nkey esc\n");
    EXPECT_EQ(run.exit_status, 0) << run.output;
    const auto a = host::display::read_png(dir / "a.png");
    const auto b = host::display::read_png(dir / "b.png");
    ASSERT_TRUE(a.has_value() && b.has_value());
    const auto white = [](const host::display::RgbImage& shot, int x, int y) {
        return shot.pixels[y * host::ScreenWidth + x] == host::display::DefaultPalette[15];
    };
    EXPECT_TRUE(white(*a, 101, 281));
    EXPECT_FALSE(white(*a, 501, 301));
    EXPECT_TRUE(white(*b, 501, 301));
    EXPECT_FALSE(white(*b, 101, 281));
}

TEST(ScriptDemo, QuitEndsAtOnceAndBadScriptsAreRefused) {
    test::TempDir dir;
    EXPECT_EQ(run_demo(dir, "key a\nquit\nkey esc\n").exit_status, 0);
    const auto bad = run_demo(dir, "key a\nkey nokey\n");
    EXPECT_EQ(bad.exit_status, 1);
    EXPECT_NE(bad.output.find("script.txt, line 2: unknown key nokey"), std::string::npos)
        << bad.output;
}

// A screenshot that can never be written (a pipe nobody reads) must not hang the run: the
// stall watchdog still ends it, with its message and status 3, after its 10 seconds.
TEST(ScriptDemo, AShotIntoAPipeNobodyReadsEndsTheRunAsAStall) {
    test::TempDir dir;
    ASSERT_EQ(mkfifo((dir / "shot.png").c_str(), 0600), 0);
    const auto started = std::chrono::steady_clock::now();
    const auto run = run_demo(dir, "key ctrl+right\nshot shot.png\nkey esc\n");
    EXPECT_EQ(run.exit_status, 3) << run.output;
    EXPECT_NE(run.output.find("script.txt, line 2: the screenshot was not written in 10 seconds"),
              std::string::npos)
        << run.output;
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST(ScriptDemo, WithoutAScriptKeysComeFromStandardInput) {
    test::TempDir dir;
    test::ProgramOptions options;
    options.working_directory = dir.path();
    options.environment = {{"PC_DISPLAY", "headless"}, {"PC_SCRIPT", ""}};
    options.input = "a\x1b[1;5C\x1b";
    options.timeout_seconds = 30;
    const auto run = test::run_program(test::built_program("display_demo"), {}, options);
    EXPECT_EQ(run.exit_status, 0) << run.output;
    EXPECT_NE(run.output.find("key 1E61h\nkey 7400h\nkey 011Bh\n"), std::string::npos)
        << run.output;
}

}  // namespace
