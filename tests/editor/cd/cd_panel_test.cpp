#include "editor/cd/cd_panel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "tests/editor/cd/cd_fakes.h"
#include "tests/support/fake_toolkit.h"

namespace {

using namespace editor::cd;

// The pixels of `cells` cells of a label's line, from its cell `first` on.
std::vector<uint8_t> field_pixels(fake::Rig& rig, int label, int first, int cells) {
    const ui::Window& w = cd_panel_window;
    const ui::Label& l = w.labels[static_cast<size_t>(label)];
    std::vector<uint8_t> pixels;
    for (int y = 0; y < 14; ++y) {
        for (int x = 0; x < cells * 8; ++x)
            pixels.push_back(rig.px(w.x + l.x + first * 8 + x, w.y + l.y + y));
    }
    return pixels;
}

struct Shown {
    CdDisplay display;
    uint16_t paused;
    std::vector<uint8_t> time_pixels;
    std::vector<uint8_t> track_pixels;
};

class CdPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        rig.tk.context = &context;
        cd.services = &drive;
        ASSERT_EQ(cd_startup(cd), 0);
        ASSERT_EQ(cd_refresh_disc_state(cd), 0);
        // Each refresh of the display reads the Q-channel: the disc moves 100 ms between
        // two, and the test keeps what the display showed before each.
        drive.before_request = [this](test::RecordingDrive& d, std::span<uint8_t> request,
                                      std::span<uint8_t> block) {
            if (request[2] != 0x03 || block[0] != 0x0C || !cd_panel_window.save_area) return;
            d.clock.advance(std::chrono::milliseconds(100));
            shown.push_back({cd_display(rig.tk), cd.paused, field_pixels(rig, 1, 6, 5),
                             field_pixels(rig, 0, 8, 2)});
            if (on_refresh) on_refresh();
        };
    }
    // Holds the mouse still for `passes` passes of the dialog loop.
    void wait(int passes) { rig.script.mouse(0, 0, 0, passes); }

    fake::Rig rig;
    ui::ToolkitContext context;
    test::TempDir dir;
    test::RecordingDrive drive{dir, {150, 75, 225}};  // 2 s, 1 s and 3 s
    CdState cd;
    std::vector<Shown> shown;
    std::function<void()> on_refresh;
};

TEST_F(CdPanelTest, DisplayFollowsTheTrackAndItsTimeStandsStillWhilePaused) {
    rig.script.key('E');  // reset: track 1 from its start
    wait(25);
    rig.script.key('P');
    wait(30);
    rig.script.key('X');
    // Five refreshes into the pause, something else sets the drive playing again.
    int paused_refreshes = 0;
    on_refresh = [&] {
        if (cd.paused && ++paused_refreshes == 5) {
            std::array<uint8_t, 13> request = {13, 0, 0x88};
            drive.drive->send_request(3, request, {});
        }
    };
    cd_open_panel(rig.tk, cd);
    EXPECT_TRUE(rig.script.done());
    EXPECT_EQ(rig.tk.idle_hook, nullptr);  // the previous hook is back

    // Before the pause the display moved through tracks 1 and 2 with the time.
    size_t pause = 0;
    while (pause < shown.size() && !shown[pause].paused) ++pause;
    ASSERT_LT(pause, shown.size());
    ASSERT_GT(pause, 20u);
    std::vector<std::pair<int, int>> moments;  // track and second as they changed
    std::vector<std::vector<uint8_t>> times;
    for (size_t i = 1; i < pause; ++i) {
        const std::pair<int, int> now(shown[i].display.track, shown[i].display.second);
        if (moments.empty() || moments.back() != now) {
            moments.push_back(now);
            times.push_back(shown[i].time_pixels);
        }
    }
    EXPECT_EQ(moments, (std::vector<std::pair<int, int>>{{1, 0}, {1, 1}, {2, 0}}));
    ASSERT_EQ(times.size(), 3u);
    EXPECT_NE(times[0], times[1]);
    EXPECT_EQ(times[0], times[2]);  // "00:00" again at the start of track 2
    EXPECT_NE(shown[2].track_pixels, shown[pause].track_pixels);

    // Paused: the time stands still while the track number follows the disc to track 3.
    const Shown& last = shown.back();
    EXPECT_EQ(last.display.track, 3);
    EXPECT_NE(last.track_pixels, shown[pause].track_pixels);
    for (size_t i = pause; i < shown.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(shown[i].display.minute, shown[pause].display.minute);
        EXPECT_EQ(shown[i].display.second, shown[pause].display.second);
        EXPECT_EQ(shown[i].time_pixels, shown[pause].time_pixels);
    }
}

TEST_F(CdPanelTest, ReopeningAfterADiscChangeShowsTrackOne) {
    cd.current_track = 3;
    ASSERT_EQ(cd_start(cd), 0);
    rig.script.key('X');
    cd_open_panel(rig.tk, cd);
    EXPECT_EQ(cd_display(rig.tk).track, 3);
    EXPECT_EQ(cd.current_track, 3);

    std::filesystem::remove(drive.setting / "track11.wav");
    shown.clear();
    wait(2);
    rig.script.key('X');
    cd_open_panel(rig.tk, cd);
    EXPECT_EQ(cd.highest_track, 2);
    EXPECT_EQ(cd.current_track, 1);
    EXPECT_EQ(cd_display(rig.tk).track, 1);
    ASSERT_FALSE(shown.empty());
    // The first refresh drew everything afresh: "00:00" of the new disc's track 1.
    EXPECT_EQ(shown.back().display.minute, 0);
    EXPECT_EQ(shown.back().display.second, 0);
}

TEST_F(CdPanelTest, ButtonsRunTheirOperationsByKeyAndByPointer) {
    rig.script.keys({'N', 'N', 'L'});  // from track 1 to 2 and 3, and back to 2
    rig.script.key('X');
    cd_open_panel(rig.tk, cd);
    EXPECT_EQ(cd.current_track, 2);
    EXPECT_TRUE(drive.drive->playing());

    // "Halt" by the pointer, then "Exit".
    const ui::Window& w = cd_panel_window;
    const ui::Control& halt = w.controls[0];
    const ui::Control& exit = w.controls[8];
    rig.script.click(w.x + halt.offset_x + 4, w.y + halt.offset_y + 4);
    rig.script.click(w.x + exit.offset_x + 4, w.y + exit.offset_y + 4);
    cd_open_panel(rig.tk, cd);
    EXPECT_TRUE(rig.script.done());
    EXPECT_FALSE(drive.drive->playing());
}

}  // namespace
