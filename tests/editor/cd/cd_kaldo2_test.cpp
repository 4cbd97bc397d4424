// kaldo2 with and without a usable disc in PC_CDROM: the start-up CD check, the "CD Player"
// item and its panel, run headless from an input script.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "host/display/png.h"
#include "tests/editor/cd/cd_discs.h"
#include "tests/support/run_program.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t Black = 0x000000;
constexpr uint32_t White = 0xFFFFFF;
constexpr uint32_t Highlight = 0xAA0000;  // light cyan XOR the menus' highlight colour

// Pixels of `colour` in the first item line of the "CDisc " menu.
int in_first_item(const host::display::RgbImage& image, uint32_t colour) {
    int n = 0;
    for (int y = 38; y < 55; ++y) {
        for (int x = 310; x < 460; ++x)
            n += image.pixels[static_cast<size_t>(y * image.width + x)] == colour;
    }
    return n;
}

struct Kaldo2Run {
    test::ProgramRun run;
    host::display::RgbImage menu;
    host::display::RgbImage panel;
};

// The intro goes; the CDisc menu is shot, then its item chosen and the panel shot.
constexpr const char* MenuAndPanelScript =
    "key esc\nkey alt+c\nmove 620 340\nshot menu.png\nkey c\n"
    "move 621 340\nshot panel.png\nkey x\nkey esc\n"
    "key alt+f\nkey x\nkey y\nwait 5000\n";

Kaldo2Run run_kaldo2(const test::TempDir& dir, const std::string& cdrom,
                     const char* script = MenuAndPanelScript) {
    std::ofstream(dir / "script.txt") << script;
    test::ProgramOptions options;
    options.working_directory = dir.path();
    const fs::path build = fs::absolute(test::built_program("kaldo2")).parent_path().parent_path();
    options.environment = {{"MARBELON", "A220 I5 D1 T3"},
                           {"SOUND", build.string()},
                           {"PC_DISPLAY", "headless"},
                           {"PC_AUDIO_OUT", "NONE"},
                           {"PC_AUDIO_IN", "NONE"},
                           {"PC_SCRIPT", (dir / "script.txt").string()},
                           {"PC_CDROM", cdrom}};
    options.timeout_seconds = 30;
    Kaldo2Run result{test::run_program(test::built_program("kaldo2"), {}, options), {}, {}};
    result.menu = host::display::read_png(dir / "menu.png").value_or(host::display::RgbImage{});
    result.panel = host::display::read_png(dir / "panel.png").value_or(host::display::RgbImage{});
    return result;
}

TEST(Kaldo2Cd, ADiscMakesTheCdPlayerOpenItsPanel) {
    test::TempDir dir;
    const fs::path disc = test::wav_disc(dir, {75, 75});
    const Kaldo2Run r = run_kaldo2(dir, disc.string());
    EXPECT_EQ(r.run.exit_status, 0) << r.run.output;
    ASSERT_EQ(r.menu.width, 640);
    EXPECT_GT(in_first_item(r.menu, Highlight), 100) << "CD Player is enabled";
    ASSERT_EQ(r.panel.width, 640);
    // The panel is centred: 26 cells by 10 lines around the middle of the screen.
    EXPECT_EQ(r.panel.pixels[175 * 640 + 320], White);
    EXPECT_NE(r.menu.pixels[175 * 640 + 320], White);
}

TEST(Kaldo2Cd, ABadDiscIsReportedAtStartUpAndLeavesTheCdPlayerGreyed) {
    test::TempDir dir;
    const std::string sheet = "FILE \"gone.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n";
    dir.write("disc.cue", std::vector<uint8_t>(sheet.begin(), sheet.end()));
    const Kaldo2Run r = run_kaldo2(dir, (dir / "disc.cue").string());
    EXPECT_EQ(r.run.exit_status, 0) << r.run.output;
    EXPECT_NE(r.run.output.find("image gone.bin is missing"), std::string::npos) << r.run.output;
    EXPECT_NE(r.run.output.find("no CD-ROM drive"), std::string::npos) << r.run.output;
    ASSERT_EQ(r.menu.width, 640);
    EXPECT_EQ(in_first_item(r.menu, Black), 0) << "CD Player is greyed";
    EXPECT_EQ(in_first_item(r.menu, Highlight), 0);
}

// The player keeps its current track when the panel opens again on the same disc, even
// after other files (here the script's screenshots) were written beside the disc's own.
TEST(Kaldo2Cd, ACueDiscKeepsItsCurrentTrackAcrossTheVolumeDialog) {
    test::TempDir dir;
    dir.write("disc.bin", test::cd_audio(3 * 375));  // three tracks of 5 seconds
    const std::string sheet =
        "FILE \"disc.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\n"
        "INDEX 01 00:05:00\nTRACK 03 AUDIO\nINDEX 01 00:10:00\n";
    dir.write("disc.cue", std::vector<uint8_t>(sheet.begin(), sheet.end()));
    // Start in the panel, then Volume > CDisc, Ok, and Start in the panel again.
    const Kaldo2Run r = run_kaldo2(
        dir, (dir / "disc.cue").string(),
        "key esc\nkey alt+c\nkey c\nkey s\nwait 300\nmove 620 340\nshot panel.png\nkey x\n"
        "key alt+v\nkey c\nwait 300\nshot volume.png\nkey o\n"
        "key alt+c\nkey c\nkey s\nwait 300\nmove 621 340\nshot again.png\nkey x\n"
        "key alt+f\nkey x\nkey y\nwait 5000\n");
    EXPECT_EQ(r.run.exit_status, 0) << r.run.output;
    const auto again = host::display::read_png(dir / "again.png");
    ASSERT_EQ(r.panel.width, 640);
    ASSERT_TRUE(again.has_value());
    ASSERT_EQ(r.panel.pixels[175 * 640 + 320], White) << "the panel is open";
    // The panel's first line, "Track :" and the number of the track that plays.
    int differing = 0;
    int text = 0;
    for (int y = 102; y < 118; ++y) {
        for (int x = 216; x < 424; ++x) {
            const size_t at = static_cast<size_t>(y * 640 + x);
            differing += r.panel.pixels[at] != again->pixels[at];
            text += r.panel.pixels[at] == Black;
        }
    }
    EXPECT_GT(text, 50);
    EXPECT_EQ(differing, 0) << "the second Start played another track";
}

}  // namespace
