/*
 * Checks the CD player functions at two levels: the address and request builders against exact
 * values, and the playing operations against a virtual drive whose clock moves only by hand. The
 * operations work on one CdState, which holds the track table, the current track and the paused
 * flag, while the drive keeps its own position and playing state, so many tests look at both.
 * Fixture tests begin after a start-up and a refresh; most then call play_from to put the laser at
 * a known second, run one operation and compare frames, at 75 to the second.
 */
#include "editor/cd/cd_audio.h"

#include <gtest/gtest.h>

#include <chrono>

#include "tests/editor/cd/cd_fakes.h"

namespace {

using namespace editor::cd;
using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(RedBookTest, ConvertsAddressesAndBcd) {
    // 2 * 4500 + 30 * 75 + 10 = 11260. The aggregate in the next check lists the frame first, then
    // second and minute, the reverse of this argument order.
    EXPECT_EQ(msf_to_frames(2, 30, 10), 11260u);
    EXPECT_EQ(frames_to_msf(11260), (RedBook{10, 30, 2, 0}));
    // The values sit on both sides of each carry: 74 to 75 rolls into a second, 4499 to 4500 into
    // a minute, and the last is 99:59:74.
    for (const uint32_t frames : {0u, 74u, 75u, 4499u, 4500u, 99u * 4500 + 59 * 75 + 74}) {
        const RedBook address = frames_to_msf(frames);
        EXPECT_EQ(msf_to_frames(address), frames);
    }
    const struct {
        uint8_t bcd, binary;
    } bcd[] = {{0x00, 0}, {0x09, 9}, {0x10, 10}, {0x42, 42}, {0x99, 99}};
    // The cast to int makes a failure print the value as a number; a uint8_t would be streamed as
    // a character.
    for (const auto& c : bcd) EXPECT_EQ(bcd_to_binary(c.bcd), c.binary) << int{c.bcd};
}

TEST(RequestRecordTest, LaysOutPlayShortAndIoctlRequests) {
    const PlayRequest play = play_request(2, {10, 30, 2, 0}, 0x012345);
    // Byte 13 selects minute-second-frame addressing, the start address follows from byte 14, and
    // the frame count from byte 18 with its low byte first, so 0x012345 becomes 45 23 01 00.
    EXPECT_EQ(std::vector<uint8_t>(play.begin(), play.end()),
              (std::vector<uint8_t>{0x16, 2, 0x84, 0,  0,  0, 0, 0,    0,    0,    0,
                                    0,    0, 1,    10, 30, 2, 0, 0x45, 0x23, 0x01, 0}));
    EXPECT_EQ(play_request(0, {}, 0)[2], 0x85);
    const ShortRequest resume = short_request(1, 0x88);
    EXPECT_EQ(std::vector<uint8_t>(resume.begin(), resume.begin() + 5),
              (std::vector<uint8_t>{0x0D, 1, 0x88, 0, 0}));
    const IoctlRequest input = ioctl_request(0, 0x03, 11);
    EXPECT_EQ(input[0], 0x1A);
    EXPECT_EQ(input[2], 0x03);
    EXPECT_EQ(input[0x12], 11);
}

TEST(CdStartupTest, NeedsExtensionsADriveAndItsList) {
    // Starts with no drive and a working list, so each step of the test changes one answer and
    // shows which one start-up depends on. Any request sent here fails the test.
    struct NoDrive final : host::CdromServices {
        uint16_t count = 0;
        bool list_ok = true;
        DriveCheck drive_check() override { return {count, 4}; }
        bool drive_list(std::span<uint8_t> buffer) override {
            if (list_ok) buffer[0] = 7;
            return list_ok;
        }
        void send_request(uint16_t, std::span<uint8_t>, std::span<uint8_t>) override {
            ADD_FAILURE() << "no request without a drive";
        }
    } services;
    CdState cd;
    EXPECT_EQ(cd_startup(cd), 1);
    cd.services = &services;
    EXPECT_EQ(cd_startup(cd), 1);
    services.count = 1;
    services.list_ok = false;
    EXPECT_EQ(cd_startup(cd), 1);
    // Bit 15 is the error bit of a status word, so the start has to report failure by itself.
    EXPECT_NE(cd_start(cd) & 0x8000, 0);  // and nothing is sent
    services.list_ok = true;
    EXPECT_EQ(cd_startup(cd), 0);
    EXPECT_EQ(cd.drive_letter, 4);
    EXPECT_EQ(cd.subunit, 7);
}

// Tracks of 2 s, 1 s and 20 s: at 00:02:00, 00:04:00 and 00:05:00; lead-out 00:25:00.
class CdPlayerTest : public ::testing::Test {
protected:
    // The order matters: the drive must exist before it is used, start-up finds the drive letter
    // and subunit, and the refresh then reads the track table through them.
    void SetUp() override {
        ASSERT_NE(drive.drive, nullptr);
        cd.services = &drive;
        ASSERT_EQ(cd_startup(cd), 0);
        ASSERT_EQ(cd_refresh_disc_state(cd), 0);
    }
    // Plays from a disc time in seconds to the lead-out, as another program would.
    void play_from(uint32_t second) {
        // cd_play is given a start and a length but no end address, so the end goes into the state
        // here: 1875 frames is 00:25:00. The current track is left as it was.
        cd.play_end = frames_to_msf(1875);
        ASSERT_EQ(cd_play(cd, frames_to_msf(second * 75), 1875 - second * 75), 0);
    }
    CdPosition position() {
        CdPosition p;
        EXPECT_EQ(cd_position(cd, p), 0);
        return p;
    }
    // Declared before the drive, whose constructor writes the tracks into this folder, and
    // therefore destroyed after it.
    test::TempDir dir;
    test::RecordingDrive drive{dir, {150, 75, 1500}};
    CdState cd;
};

TEST_F(CdPlayerTest, ReadsTheTrackTableWithItsLeadOut) {
    EXPECT_EQ(cd.drive_letter, 3);
    EXPECT_EQ(cd.lowest_track, 1);
    EXPECT_EQ(cd.highest_track, 3);
    EXPECT_EQ(cd.tracks[1].number, 2);
    EXPECT_EQ(cd.tracks[1].start, (RedBook{0, 4, 0, 0}));
    // The table is indexed from zero, so with three tracks entry 3 holds the lead-out: 150 + 150 +
    // 75 + 1500 = 1875 frames.
    EXPECT_EQ(cd.tracks[3].start, (RedBook{0, 25, 0, 0}));
    // A fresh disc is not paused: the current track is the one after the Q-channel's.
    EXPECT_EQ(cd.current_track, 2);
    EXPECT_EQ(cd.paused, 0);
}

// The track after the one under the laser becomes current; from the highest it wraps to
// the lowest, so Start right after start-up plays even a disc of one track.
TEST_F(CdPlayerTest, RefreshTakesTheTrackAfterTheLaserAndWrapsFromTheHighest) {
    const struct {
        uint32_t from_second;
        uint8_t track;
    } cases[] = {{2, 2}, {4, 3}, {6, 1}};  // in tracks 1, 2 and 3
    for (const auto& c : cases) {
        play_from(c.from_second);
        EXPECT_EQ(cd_refresh_disc_state(cd), 0);
        EXPECT_EQ(cd.current_track, c.track) << c.from_second << " s";
    }
}

TEST(CdOneTrackDiscTest, StartRightAfterStartUpPlaysTheTrack) {
    test::TempDir dir;
    test::RecordingDrive drive{dir, {750}};
    CdState cd;
    cd.services = &drive;
    ASSERT_EQ(cd_startup(cd), 0);
    ASSERT_EQ(cd_refresh_disc_state(cd), 0);
    EXPECT_EQ(cd.current_track, 1);
    EXPECT_EQ(cd_start(cd), 0);
    EXPECT_TRUE(drive.drive->playing());
    EXPECT_EQ(drive.frame(), 150u);
}

TEST_F(CdPlayerTest, StartPlaysTheCurrentTrackToTheLeadOutAndPositionFollowsIt) {
    cd.current_track = 3;
    EXPECT_EQ(cd_start(cd), 0);
    EXPECT_EQ(cd.play_start, (RedBook{0, 5, 0, 0}));
    EXPECT_EQ(cd.play_end, (RedBook{0, 25, 0, 0}));
    // This reference points into the recorder's vector, so it must be read before position() sends
    // further requests, which may move the elements.
    const test::SentRequest& play = drive.sent.back();
    EXPECT_EQ(play.bytes[2], 0x84);
    // Track 3 starts at frame 375 and the lead-out is at 1875, which leaves 1500 frames to play.
    EXPECT_EQ(play.bytes[0x12] | play.bytes[0x13] << 8, 1500);
    drive.clock.advance(milliseconds(12500));
    const CdPosition p = position();
    EXPECT_EQ(p.track, 3);
    EXPECT_EQ(p.minute, 0);
    // Time counts from the start of the track, not of the disc, and the half second is not rounded
    // up.
    EXPECT_EQ(p.second, 12);
}

TEST_F(CdPlayerTest, NextAndLastWrapAroundTheDisc) {
    // The laser decides the starting track, not current_track: in the first case current_track is
    // still 2 from the set-up, yet next gives 1 because second 6 lies in track 3.
    const struct {
        uint32_t from_second;
        uint16_t (*operation)(CdState&);
        uint8_t track;
        uint32_t frame;
    } cases[] = {
        {6, cd_next, 1, 150},   // on the highest track: the lowest
        {2, cd_next, 2, 300},   //
        {2, cd_last, 3, 375},   // on the lowest track: the highest
        {10, cd_last, 2, 300},  //
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from_second << " s");
        play_from(c.from_second);
        EXPECT_EQ(c.operation(cd), 0);
        EXPECT_EQ(cd.current_track, c.track);
        EXPECT_EQ(drive.frame(), c.frame);
        EXPECT_TRUE(drive.drive->playing());
    }
}

TEST_F(CdPlayerTest, RewindAndForwardStepTenSecondsWithinTheDisc) {
    play_from(15);
    EXPECT_EQ(cd_rewind(cd), 0);
    EXPECT_EQ(drive.frame(), 5u * 75);
    EXPECT_EQ(cd_forward(cd), 0);
    EXPECT_EQ(drive.frame(), 15u * 75);
    EXPECT_TRUE(drive.drive->playing());

    // Within the first ten seconds: track 1 from its start.
    play_from(9);
    // A value other than 1, so the check below proves that the rewind changed it.
    cd.current_track = 3;
    EXPECT_EQ(cd_rewind(cd), 0);
    EXPECT_EQ(cd.current_track, 1);
    EXPECT_EQ(drive.frame(), 150u);
    EXPECT_TRUE(drive.drive->playing());

    // Within ten seconds of the lead-out: stopped where it was.
    play_from(16);
    EXPECT_EQ(cd_forward(cd), 0);
    EXPECT_FALSE(drive.drive->playing());
    EXPECT_EQ(drive.frame(), 16u * 75);
    EXPECT_EQ(drive.commands().back(), 0x030C);  // the last request read the Q-channel
}

TEST_F(CdPlayerTest, APlayOfNoFramesIsSentAsAStop) {
    play_from(10);
    // Drops the requests of the set-up and of play_from, so the count below covers this call
    // alone.
    drive.sent.clear();
    EXPECT_EQ(cd_play(cd, frames_to_msf(20 * 75), 0), 0);
    ASSERT_EQ(drive.sent.size(), 1u);
    // The record keeps the full length of a play request; only its command byte becomes a stop.
    EXPECT_EQ(drive.sent[0].bytes.size(), 0x16u);
    EXPECT_EQ(drive.sent[0].bytes[2], 0x85);
    EXPECT_FALSE(drive.drive->playing());
    EXPECT_EQ(drive.frame(), 10u * 75);
}

TEST_F(CdPlayerTest, PauseHoldsThePositionAndResumesFromIt) {
    play_from(10);
    drive.clock.advance(seconds(2));
    EXPECT_EQ(cd_pause_toggle(cd), 0);
    EXPECT_EQ(cd.paused, 1);
    // Time passes while paused without moving the position: 12 s on the disc minus the track start
    // at 5 s still gives 7.
    drive.clock.advance(seconds(5));
    EXPECT_EQ(position().second, 7);  // track 3 began at 5 s
    EXPECT_EQ(cd_pause_toggle(cd), 0);
    EXPECT_EQ(cd.paused, 0);
    drive.clock.advance(seconds(1));
    EXPECT_EQ(position().second, 8);

    // A refresh of a paused disc makes track 1 current.
    EXPECT_EQ(cd_pause_toggle(cd), 0);
    cd.current_track = 3;
    EXPECT_EQ(cd_refresh_disc_state(cd), 0);
    EXPECT_EQ(cd.current_track, 1);
    EXPECT_EQ(cd.paused, 0);
}

TEST_F(CdPlayerTest, HaltStopsAndResetPlaysTrackOneAfresh) {
    play_from(12);
    EXPECT_EQ(cd_halt(cd), 0);
    EXPECT_FALSE(drive.drive->playing());
    // Second 12 lies in track 3, and the halt leaves that track number in the saved Q-channel
    // data.
    EXPECT_EQ(cd.q_channel[2], 0x03);
    EXPECT_EQ(cd_reset(cd), 0);
    EXPECT_EQ(cd.current_track, 1);
    EXPECT_TRUE(drive.drive->playing());
    EXPECT_EQ(drive.frame(), 150u);
}

TEST_F(CdPlayerTest, CheckDiscRereadsTheTableOnlyAfterAChange) {
    cd.current_track = 3;
    EXPECT_EQ(cd_check_disc(cd), 1);  // not changed: nothing more
    EXPECT_EQ(cd.current_track, 3);
    // Removing the first file changes the disc: the remaining 75 and 1500 frames start at 150, so
    // the lead-out moves to 1725 frames, or 23 s.
    std::filesystem::remove(drive.setting / "track10.wav");
    EXPECT_EQ(cd_check_disc(cd), 0);
    EXPECT_EQ(cd.current_track, 1);
    EXPECT_EQ(cd.highest_track, 2);
    EXPECT_EQ(cd.tracks[2].start, (RedBook{0, 23, 0, 0}));
    EXPECT_EQ(position().track, 1);
}

TEST_F(CdPlayerTest, FailedRequestsGiveTheirStatusWord) {
    std::filesystem::remove(drive.setting / "track10.wav");
    std::filesystem::remove(drive.setting / "track11.wav");
    std::filesystem::remove(drive.setting / "track12.wav");
    EXPECT_EQ(cd_media_changed(cd), 0xFF);
    CdPosition p;
    // 0x8102 combines the error bit, the done bit and error code 2, drive not ready.
    EXPECT_EQ(cd_position(cd, p), 0x8102);
    EXPECT_EQ(cd_read_tracks(cd), 0x8102);
    EXPECT_EQ(cd_next(cd), 0x8102);
    EXPECT_EQ(cd_resume(cd), 0x8102);
}

TEST_F(CdPlayerTest, ACdMixerRecordingPlaysAPausedDiscAndPausesItAgain) {
    play_from(10);
    cd_pause_toggle(cd);
    const size_t before = drive.sent.size();
    EXPECT_FALSE(cd_resume_for_recording(cd, false));  // another source: left alone
    EXPECT_EQ(drive.sent.size(), before);
    // The result says whether this call resumed the disc, and it is what the pause after the
    // recording takes as its second argument.
    EXPECT_TRUE(cd_resume_for_recording(cd, true));
    EXPECT_TRUE(drive.drive->playing());
    drive.clock.advance(seconds(3));
    cd_pause_after_recording(cd, true);
    EXPECT_FALSE(drive.drive->playing());
    EXPECT_EQ(cd.paused, 1);
    EXPECT_EQ(drive.frame(), 13u * 75);

    cd_pause_toggle(cd);  // playing, not paused: a recording leaves it playing
    EXPECT_FALSE(cd_resume_for_recording(cd, true));
    cd_pause_after_recording(cd, false);
    EXPECT_TRUE(drive.drive->playing());
}

}  // namespace
