// kaldo2 run as a user runs it, headless, driven by input scripts: its console output, its
// exit status and screenshots of what it showed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "host/display/png.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const std::string Banner = "Quorvial Voice Editor    Ver 2.10\n\n";

constexpr uint32_t LightBlue = 0x5555FF;
constexpr uint32_t LightCyan = 0x55FFFF;
constexpr uint32_t LightGrey = 0xAAAAAA;
constexpr uint32_t Black = 0x000000;
constexpr uint32_t Highlight = 0xAA0000;  // light cyan XOR the menus' highlight colour

fs::path build_dir() {
    return fs::absolute(test::built_program("kaldo2")).parent_path().parent_path();
}

// The bytes of both voice drivers, which the editor reads whole into the PC's memory.
uint64_t driver_bytes() {
    const fs::path drv = build_dir() / "DRV";
    return fs::file_size(drv / "QV-VOICE.DRV") + fs::file_size(drv / "QVVDSK.DRV");
}

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class Kaldo2 : public ::testing::Test {
protected:
    // The settings a user of the simulated card has.
    std::vector<std::pair<std::string, std::string>> environment() const {
        return {{"MARBELON", "A220 I5 D1 T3"},
                {"PC_CARD", "A220 I5 D1 T3"},
                {"SOUND", build_dir().string()},
                {"PC_DISPLAY", "headless"},
                {"PC_AUDIO_OUT", "NONE"},
                {"PC_AUDIO_IN", "NONE"},
                {"PC_SCRIPT", (dir / "script.txt").string()}};
    }

    test::ProgramRun run(const std::string& script, std::vector<std::string> args = {},
                         std::vector<std::pair<std::string, std::string>> changes = {}) {
        std::ofstream(dir / "script.txt") << script;
        test::ProgramOptions options;
        options.working_directory = dir.path();
        options.environment = environment();
        for (auto& change : changes) options.environment.push_back(change);
        options.timeout_seconds = 30;
        return test::run_program(test::built_program("kaldo2"), args, options);
    }

    host::display::RgbImage shot(const std::string& name) const {
        auto image = host::display::read_png(dir / name);
        EXPECT_TRUE(image.has_value()) << name;
        return image.value_or(host::display::RgbImage{});
    }
    static uint32_t pixel(const host::display::RgbImage& image, int x, int y) {
        if (x >= image.width || y >= image.height) return 0xFFFFFFFF;
        return image.pixels[static_cast<size_t>(y * image.width + x)];
    }
    // Pixels of one colour in the 17-pixel line whose top is y, between x1 and x2.
    static int in_line(const host::display::RgbImage& image, int x1, int x2, int y,
                       uint32_t colour) {
        int n = 0;
        for (int row = y; row < y + 17; ++row)
            for (int x = x1; x <= x2; ++x) n += pixel(image, x, row) == colour;
        return n;
    }

    test::TempDir dir;
};

// A screenshot is taken once the program has polled again after taking the last input. A
// pointer move before it makes that poll one of the loop that shows the answer, not one on
// the way there.
std::string shot_line(const std::string& name) {
    static int moves = 0;
    ++moves;
    return "move " + std::to_string(620 + moves % 2) + " 340\nshot " + name + "\n";
}

// The keys that leave the editor, with time after them for the way out.
const std::string Leave = "key alt+f\nkey x\nkey y\nwait 5000\n";

TEST_F(Kaldo2, IntroductionMainScreenAndExitWithTheBannerTwice) {
    const auto r = run(
        // A pointer move is seen only by the introduction's loop: the shot after it shows
        // the introduction.
        shot_line("intro.png") + "key alt+f\n" + shot_line("file.png") + "key x\n" +
        shot_line("exit.png") + "key n\n" + shot_line("back.png") + Leave);
    EXPECT_EQ(r.exit_status, 0) << r.output;
    EXPECT_EQ(count(r.output, Banner), 2u) << r.output;
    EXPECT_NE(r.output.find("QV-VOICE.DRV version : "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("QVVDSK.DRV version : "), std::string::npos) << r.output;

    const auto intro = shot("intro.png");
    EXPECT_EQ(pixel(intro, 10, 5), LightBlue) << "title line";
    EXPECT_EQ(pixel(intro, 600, 25), LightCyan) << "titles' line";
    EXPECT_EQ(pixel(intro, 20, 200), LightGrey) << "face";
    // The introduction is centred: its face (white in the dialog scheme) fills the middle.
    EXPECT_EQ(pixel(intro, 320, 175), 0xFFFFFF);

    // "File " is open under its title: "Load" highlighted, the greyed "Save" without black,
    // "Exit" in black.
    const auto file = shot("file.png");
    EXPECT_EQ(pixel(file, 100, 36), LightCyan);
    EXPECT_GT(in_line(file, 9, 166, 38, Highlight), 100) << "Load";
    EXPECT_EQ(in_line(file, 24, 150, 55, Black), 0) << "Save";
    EXPECT_GT(in_line(file, 24, 150, 55, LightGrey), 0) << "Save";
    EXPECT_GT(in_line(file, 24, 150, 131, Black), 0) << "Exit";

    const auto exit = shot("exit.png");
    EXPECT_EQ(pixel(exit, 320, 147), 0xFFFFFF) << "the exit confirmation's face";
    const auto back = shot("back.png");
    EXPECT_EQ(pixel(back, 320, 147), LightGrey) << "No returns to the main screen";
    EXPECT_EQ(pixel(back, 100, 36), LightGrey) << "and the menu is closed";
}

TEST_F(Kaldo2, EveryMenuOpensByMouseUnderItsTitle) {
    // Title boxes from cell 2 on: File 8-63, Record 64-135, Play 136-191, Pack 192-247,
    // Edit 248-303, CDisc 304-367, Volume 368-439. A click on a title leaves its menu open.
    const std::vector<int> lefts = {8, 64, 136, 192, 248, 304, 368};
    std::string script = "key esc\n";
    for (size_t i = 0; i < lefts.size(); ++i) {
        script += "click " + std::to_string(lefts[i] + 12) + " 25\n";
        script += shot_line("menu" + std::to_string(i) + ".png") + "key esc\n";
    }
    const auto r = run(script + Leave);
    EXPECT_EQ(r.exit_status, 0) << r.output;
    for (size_t i = 0; i < lefts.size(); ++i) {
        const auto image = shot("menu" + std::to_string(i) + ".png");
        // Above the first item.
        EXPECT_EQ(pixel(image, lefts[i] + 4, 36), LightCyan) << i;
        EXPECT_EQ(pixel(image, lefts[i] + 159 + 4, 36), LightGrey) << i << ": 20 cells wide";
    }
}

TEST_F(Kaldo2, AltAOpensPackWithMemoryGreyed) {
    const auto r = run("key esc\nkey alt+a\n" + shot_line("pack.png") + "key esc\n" + Leave);
    EXPECT_EQ(r.exit_status, 0) << r.output;
    const auto pack = shot("pack.png");
    EXPECT_EQ(pixel(pack, 196, 36), LightCyan);
    EXPECT_EQ(in_line(pack, 208, 340, 38, Black), 0) << "Memory is greyed";
    EXPECT_GT(in_line(pack, 208, 340, 38, LightGrey), 0) << "Memory is greyed";
    EXPECT_GT(in_line(pack, 193, 350, 55, Highlight), 100) << "Disk, the first enabled item";
}

TEST_F(Kaldo2, OnlyTheFirstArgumentCounts) {
    const auto r = run(Leave, {"/B:8", "EXTRA"});
    EXPECT_EQ(r.exit_status, 0) << r.output;
    EXPECT_EQ(count(r.output, Banner), 2u) << r.output;
}

struct FailureCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> changes;
    std::string message;
};

// The drivers are read whole into the PC's memory: they must leave a 400K PC room to edit.
// (A sanitizer build's drivers carry their instrumentation, so that PC gets room for it.)
TEST_F(Kaldo2, StartsInA400KPc) {
    const uint64_t drivers = driver_bytes();
    const uint64_t kib = std::max<uint64_t>(400, (drivers + 300 * 1024) / 1024);
    const auto r = run("key esc\n" + Leave, {}, {{"PC_MEMORY", std::to_string(kib) + "K"}});
    EXPECT_EQ(r.exit_status, 0) << r.output;
    EXPECT_EQ(r.output.find("Error"), std::string::npos) << r.output;
}

TEST_F(Kaldo2, StartUpFailuresGoToTheConsoleAndEndWithStatusOne) {
    const uint64_t drivers = driver_bytes();
    // Room for both drivers, but not for the smallest voice store.
    const std::string small_pool = std::to_string((drivers + 1024 + 96 * 1024) / 1024 + 1) + "K";
    const std::vector<FailureCase> cases = {
        {"switch", {"/X"}, {}, "Error 5301: unknown switch - /X\n"},
        {"file argument", {"VOICE.VOC"}, {}, "Error 5302: invalid parameter V\n"},
        {"no number", {"/B:"}, {}, "Error 5326: number expected after :\n"},
        {"MARBELON",
         {},
         {{"MARBELON", ""}},
         "Error 5331: MARBELON environment not set or not complete\n"},
        {"card elsewhere",
         {},
         {{"MARBELON", "A240 I5 D1 T3"}},
         "Error 5310: io port error or no card is installed\n"},
        {"driver", {}, {{"SOUND", "C:\\NOWHERE"}}, "Error 5317: driver not found - QV-VOICE.DRV\n"},
        {"memory", {}, {{"PC_MEMORY", small_pool}}, "Error 5307: out of system memory\n"},
    };
    for (const auto& c : cases) {
        const auto r = run("wait 5000\n", c.args, c.changes);
        EXPECT_EQ(r.exit_status, 1) << c.name << "\n" << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.name << "\n" << r.output;
        EXPECT_EQ(count(r.output, Banner), 1u) << c.name << "\n" << r.output;
    }
}

}  // namespace
