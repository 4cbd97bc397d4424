/*
 * Checks the path from a cue sheet or a folder of WAV files to audible CD sound: the text or
 * folder is turned into a disc, a virtual drive serves that disc through request packets, and its
 * audio leaves by the card's CD input or by the CD speaker. Positions are absolute frames, 75 to
 * the second, with the first track at frame 150 (00:02:00). The drive tests share a hand-moved
 * clock from which the drive takes its time, so a test advances the clock first and then sends a
 * request, runs the card or ticks the speaker. Expected samples rise by one 8-bit step per disc
 * frame, so a byte's value tells which frame it came from.
 */
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "host/audio/file_devices.h"
#include "host/card/machine.h"
#include "host/cdrom/cd_speaker.h"
#include "host/cdrom/cue_sheet.h"
#include "host/cdrom/virtual_drive.h"
#include "tests/editor/cd/cd_discs.h"
#include "tests/host/card_probe.h"

namespace {

using host::cdrom::VirtualDrive;
using std::chrono::milliseconds;

// The good sheet mixes CRLF and LF line ends, indents its lines and carries REM and TITLE, none of
// which may disturb the parse.
TEST(CueSheetTest, ReadsAudioTracksAndRefusesWhatIsWrong) {
    host::cdrom::CueSheet sheet;
    std::string error;
    ASSERT_TRUE(host::cdrom::parse_cue(
        "REM made by hand\r\nTITLE \"A Disc\"\nFILE \"my image.bin\" BINARY\n"
        "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    INDEX 00 00:01:00\n"
        "    INDEX 01 00:02:10\n",
        sheet, error))
        << error;
    ASSERT_EQ(sheet.files, std::vector<std::string>{"my image.bin"});
    ASSERT_EQ(sheet.tracks.size(), 2u);
    EXPECT_EQ(sheet.tracks[1].number, 2);
    // INDEX 00 at 00:01:00 must not be taken for the start; 00:02:10 gives 2 * 75 + 10 = 160,
    // counted from the start of the image and without the 150 frames of lead-in.
    EXPECT_EQ(sheet.tracks[1].index1_frame, 2u * 75 + 10);

    // An error is reported at the line where it shows: a falling track number at its TRACK line
    // (4), a falling time at its INDEX line (5), and a missing INDEX 01 when the next TRACK begins
    // (3).
    const struct {
        const char* text;
        const char* message;
    } bad[] = {
        {"FILE a.bin BINARY\nTRACK 02 AUDIO\nINDEX 01 00:00:00\nTRACK 01 AUDIO\n"
         "INDEX 01 00:05:00\n",
         "line 4: tracks out of order"},
        {"FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:05:00\nTRACK 02 AUDIO\n"
         "INDEX 01 00:04:00\n",
         "line 5: tracks out of order"},
        {"FILE a.bin BINARY\nTRACK 01 AUDIO\nTRACK 02 AUDIO\n", "line 3: track without INDEX 01"},
        {"FILE a.bin BINARY\nTRACK 01 MODE1/2352\n", "only AUDIO"},
        {"FILE a.bin WAVE\n", "only BINARY"},
        {"TRACK 01 AUDIO\n", "TRACK before any FILE"},
        {"FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:60:00\n", "bad INDEX"},
        {"FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00\n", "bad INDEX"},
        {"FILE a.bin BINARY\nTRACK 1x AUDIO\n", "bad track number"},
        {"FILE a.bin BINARY\nJUNK\n", "unknown keyword JUNK"},
        {"", "no tracks"},
        {"FILE \"unterminated BINARY\n", "FILE needs"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.text);
        // The same sheet is passed each time, still holding what earlier parses left there, so a
        // result may not depend on its old contents.
        EXPECT_FALSE(host::cdrom::parse_cue(c.text, sheet, error));
        // A substring search, so a case can give just the part of the message it cares about,
        // without the line number.
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

TEST(DiscTest, FolderKeepsGoodTracksInNameOrderAndSaysWhichAreBad) {
    test::TempDir dir;
    std::filesystem::create_directories(dir / "disc");
    // Written in the reverse of name order, so that the order of tracks can't come from the order
    // of creation; A.WAV also shows that an upper-case extension counts.
    dir.write("disc/b.wav", test::wav_file(test::cd_audio(3)));
    dir.write("disc/A.WAV", test::wav_file(test::cd_audio(2)));
    // c, d and e each break one property: channels, rate, then sample width. f stops after its
    // RIFF tag.
    dir.write("disc/c.wav", test::wav_file(std::vector<uint8_t>(100), 1, 44100, 16));
    dir.write("disc/d.wav", test::wav_file(std::vector<uint8_t>(100), 2, 22050, 16));
    dir.write("disc/e.wav", test::wav_file(std::vector<uint8_t>(100), 2, 44100, 8));
    dir.write("disc/f.wav", {'R', 'I', 'F', 'F'});
    dir.write("disc/notes.txt", {'x'});
    host::cdrom::Disc disc;
    std::vector<std::string> messages;
    ASSERT_TRUE(host::cdrom::load_disc(dir / "disc", disc, messages));
    ASSERT_EQ(disc.tracks.size(), 2u);
    EXPECT_EQ(disc.tracks[0].file.filename(), "A.WAV");
    EXPECT_EQ(disc.tracks[0].start_frame, 150u);
    // A.WAV is 2 frames long, so b.wav starts at 150 + 2 and, being 3 frames long, puts the
    // lead-out at 155.
    EXPECT_EQ(disc.tracks[1].start_frame, 152u);
    EXPECT_EQ(disc.lead_out_frame, 155u);
    // One message for each of c to f; notes.txt is passed over without one.
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_NE(messages[0].find("c.wav: not 16-bit stereo PCM at 44100 Hz, track left out"),
              std::string::npos);
    EXPECT_NE(messages[3].find("f.wav: not a WAV file"), std::string::npos);
}

TEST(DiscTest, CueSheetLaysTracksOverItsImageAndFailsWithoutIt) {
    test::TempDir dir;
    std::vector<uint8_t> image = test::cd_audio(5, 1000);
    image.resize(image.size() - 100);  // a last frame cut short reads as silence at its end
    // The case differs from the sheet's "image.bin" on purpose: the image has to be found all the
    // same.
    dir.write("Image.BIN", image);
    dir.write("disc.cue", std::vector<uint8_t>{});
    const std::string sheet =
        "FILE \"image.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\n"
        "INDEX 01 00:00:02\n";
    dir.write("disc.cue", std::vector<uint8_t>(sheet.begin(), sheet.end()));
    host::cdrom::Disc disc;
    std::vector<std::string> messages;
    ASSERT_TRUE(host::cdrom::load_disc(dir / "disc.cue", disc, messages));
    ASSERT_EQ(disc.tracks.size(), 2u);
    EXPECT_EQ(disc.tracks[1].start_frame, 152u);
    // The cut frame still counts as a whole one: 150 + 5.
    EXPECT_EQ(disc.lead_out_frame, 155u);
    std::vector<int16_t> stereo(6);
    // Frame 154 is the image's fifth, with value 1000 + 4 * 256 = 2024. Without its last 100 bytes
    // it keeps 2252 of 2352, which is 563 stereo samples, so from sample 561 two are real and the
    // third is silence.
    host::cdrom::read_samples(disc, 154u * 588 + 561, stereo);
    EXPECT_EQ(stereo, (std::vector<int16_t>{2024, 2024, 2024, 2024, 0, 0}));

    const std::string missing = "FILE \"gone.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n";
    dir.write("missing.cue", std::vector<uint8_t>(missing.begin(), missing.end()));
    messages.clear();
    EXPECT_FALSE(host::cdrom::load_disc(dir / "missing.cue", disc, messages));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("image gone.bin is missing"), std::string::npos);

    // A drive over the sheet sees a new image as a new disc.
    auto drive = host::cdrom::make_virtual_drive((dir / "disc.cue").c_str(), messages);
    ASSERT_NE(drive, nullptr);
    // Byte 0 is the packet's length and byte 2 the command. The control block goes beside the
    // packet as its own span, with the control code in its first byte and the answer after it.
    std::array<uint8_t, 26> request = {26, 0, 0x03};
    std::array<uint8_t, 7> block = {0x09};
    drive->send_request(host::cdrom::DriveLetter, request, block);
    EXPECT_EQ(block[1], 1);
    dir.write("Image.BIN", test::cd_audio(9));
    block = {0x09};
    drive->send_request(host::cdrom::DriveLetter, request, block);
    EXPECT_EQ(block[1], 0xFF);
    block = {0x0A};
    drive->send_request(host::cdrom::DriveLetter, request, block);
    EXPECT_EQ(block[3], 9);  // lead-out 00:02:09: the new image is 9 frames long

    messages.clear();
    // A disc that can't be loaded at the start gives no drive at all, unlike a folder emptied
    // later, which leaves a drive that is not ready.
    EXPECT_EQ(host::cdrom::make_virtual_drive((dir / "missing.cue").c_str(), messages), nullptr);
    EXPECT_NE(messages.back().find("no CD-ROM drive"), std::string::npos);
    EXPECT_EQ(host::cdrom::make_virtual_drive(nullptr, messages), nullptr);
}

// Sends requests as the CD player lays them out.
struct Requests {
    VirtualDrive& drive;
    // Sends a zeroed 26-byte packet with the command's own fields from offset 0x0D, so `extra` may
    // hold at most 13 bytes. The result is the status word, low byte first: 0x8000 error, 0x0200
    // busy, 0x0100 done, and the error code in the low byte. 0x8108 is thus done with error 8.
    uint16_t send(uint8_t command, std::vector<uint8_t> extra = {}) {
        std::vector<uint8_t> request(26);
        request[0] = static_cast<uint8_t>(request.size());
        request[2] = command;
        std::copy(extra.begin(), extra.end(), request.begin() + 0x0D);
        drive.send_request(host::cdrom::DriveLetter, request, block);
        return static_cast<uint16_t>(request[3] | request[4] << 8);
    }
    // Clears the block first, so that bytes from an earlier answer can't pass for this one. The
    // drive's answer is left in `block` for the test to read.
    uint16_t ioctl(uint8_t code, uint8_t argument = 0) {
        block = {};
        block[0] = code;
        block[1] = argument;
        return send(0x03);
    }
    // The leading 1 selects minute, second, frame addressing; the start follows with its frame
    // first, then the count, low byte first. 600 frames go out as 0x58, 0x02, 0, 0. The count's
    // top byte is fixed at 0, so it must stay below 2^24.
    uint16_t play(uint8_t minute, uint8_t second, uint8_t frame, uint32_t count) {
        return send(0x84, {1, frame, second, minute, 0, static_cast<uint8_t>(count),
                           static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count >> 16), 0});
    }
    std::array<uint8_t, 11> block{};
};

// A drive over a folder of three tracks that start at frames 150, 300 and 375, with the lead-out
// at 600. Its time stands still unless a test advances the clock.
class DriveTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Tracks of 2 s, 1 s and 3 s: 150, 75 and 225 frames from 00:02:00.
        setting = test::wav_disc(dir, {150, 75, 225});
        std::vector<std::string> messages;
        drive = host::cdrom::make_virtual_drive(setting.c_str(), messages,
                                                [this] { return clock.now(); });
        ASSERT_NE(drive, nullptr);
        requests = std::make_unique<Requests>(Requests{*drive});
    }
    // The order of these members matters, as they are destroyed from last to first: `requests`
    // refers to the drive, and the drive's time function reads `clock`.
    test::TempDir dir;
    std::filesystem::path setting;
    test::ManualClock clock;
    std::unique_ptr<VirtualDrive> drive;
    std::unique_ptr<Requests> requests;
};

TEST_F(DriveTest, AnswersTheTrackTableAndAQChannelThatFollowsThePlayingTime) {
    EXPECT_EQ(drive->drive_check().count, 1);
    std::array<uint8_t, 5> list{};
    EXPECT_TRUE(drive->drive_list(list));
    // One drive's entry takes 5 bytes; a shorter list is refused.
    EXPECT_FALSE(drive->drive_list(std::span<uint8_t>(list).first(4)));
    auto& r = *requests;
    EXPECT_EQ(r.ioctl(0x0A), 0x0100);
    EXPECT_EQ(std::vector<uint8_t>(r.block.begin(), r.block.begin() + 7),
              (std::vector<uint8_t>{0x0A, 1, 3, 0, 8, 0, 0}));  // lead-out 00:08:00
    EXPECT_EQ(r.ioctl(0x0B, 3), 0x0100);
    EXPECT_EQ(std::vector<uint8_t>(r.block.begin() + 2, r.block.begin() + 6),
              (std::vector<uint8_t>{0, 5, 0, 0}));  // 00:05:00
    EXPECT_EQ(r.ioctl(0x0B, 4), 0x8108);

    // Starts at frame 225. The 600 frames asked for would end at 825, past the lead-out at 600, so
    // the play is cut there.
    EXPECT_EQ(r.play(0, 3, 0, 600), 0x0300);  // busy: audio is playing
    clock.advance(milliseconds(1500));        // 00:04:30, 0.5 s into track 2
    // 1.5 s is 112.5 frames, so the head is in frame 337: 37 frames into track 2 and 00:04:37 on
    // the disc. The answer gives track and index, then the time in the track, then the time on the
    // disc.
    EXPECT_EQ(r.ioctl(0x0C), 0x0300);
    EXPECT_EQ(std::vector<uint8_t>(r.block.begin() + 1, r.block.end()),
              (std::vector<uint8_t>{0x01, 0x02, 0x01, 0, 0, 37, 0, 0, 4, 37}));

    // A stop pauses there; the time stands still until the resume.
    EXPECT_EQ(r.send(0x85), 0x0100);
    clock.advance(std::chrono::seconds(1));
    // The paused flag comes first, then the place to resume from, 00:04:37, and the end of the
    // play, each with its frame first. The end reads 00:08:00, the lead-out, and not the 00:11:00
    // that was asked for.
    EXPECT_EQ(r.ioctl(0x0F), 0x0100);
    EXPECT_EQ(std::vector<uint8_t>(r.block.begin() + 1, r.block.end()),
              (std::vector<uint8_t>{1, 0, 37, 4, 0, 0, 0, 8, 0, 0}));
    EXPECT_EQ(r.send(0x88), 0x0300);
    // One second on from frame 337 is frame 412, which is 37 frames past the start of track 3 at
    // 375. The second spent paused doesn't count.
    clock.advance(milliseconds(1000));
    r.ioctl(0x0C);
    EXPECT_EQ(r.block[2], 0x03);  // track 3, 0.5 s in
    EXPECT_EQ(r.block[6], 37);

    // The play ends at the lead-out; nothing is paused, so a resume fails.
    clock.advance(std::chrono::seconds(5));
    EXPECT_EQ(r.ioctl(0x0F), 0x0100);
    EXPECT_EQ(r.block[1], 0);
    EXPECT_EQ(r.send(0x88), 0x810C);
    EXPECT_EQ(r.send(0x07), 0x0100);
    EXPECT_EQ(r.play(0, 1, 0, 10), 0x8108);  // in the lead-in
    EXPECT_EQ(r.play(0, 8, 0, 10), 0x8108);  // at the lead-out
    EXPECT_EQ(r.send(0x99), 0x8103);
    EXPECT_EQ(r.send(0x0C), 0x8103);  // output with a control code it does not know (0)
}

TEST_F(DriveTest, ReportsAMediaChangeOnceWhenTheFolderChanges) {
    auto& r = *requests;
    r.play(0, 3, 0, 600);
    EXPECT_EQ(r.ioctl(0x09), 0x0300);
    EXPECT_EQ(r.block[1], 1);
    // Nothing tells the drive of this; the next request has to notice it. The change ends the
    // running play and is reported by a single 0xFF, after which the answer is 1 again.
    std::filesystem::remove(setting / "track10.wav");
    EXPECT_EQ(r.ioctl(0x09), 0x0100);  // the new disc is not playing
    EXPECT_EQ(r.block[1], 0xFF);
    EXPECT_EQ(r.ioctl(0x09), 0x0100);
    EXPECT_EQ(r.block[1], 1);
    r.ioctl(0x0A);
    EXPECT_EQ(r.block[2], 2);
    // 75 + 225 frames are left: 150 + 300 = 450.
    EXPECT_EQ(r.block[4], 6);  // lead-out 00:06:00
    std::filesystem::remove(setting / "track11.wav");
    std::filesystem::remove(setting / "track12.wav");
    r.ioctl(0x09);
    EXPECT_EQ(r.block[1], 0xFF);
    EXPECT_EQ(r.ioctl(0x0A), 0x8102);  // an empty drive is not ready
    EXPECT_EQ(r.ioctl(0x0C), 0x8102);
}

TEST_F(DriveTest, ResetStopsAndAPlayOfNoFramesPlaysNothing) {
    auto& r = *requests;
    // Accepted as done but not busy. The head still moves to the start asked for, 00:04:00.
    EXPECT_EQ(r.play(0, 4, 0, 0), 0x0100);
    EXPECT_FALSE(drive->playing());
    EXPECT_EQ(drive->position_frame(), 300u);
    r.play(0, 2, 0, 100);
    // Filled by hand because ioctl() sends command 0x03, while the reset is a control code written
    // with command 0x0C. It takes the head back to frame 150, the start of the disc.
    r.block = {};
    r.block[0] = 0x02;
    EXPECT_EQ(r.send(0x0C), 0x0100);
    EXPECT_FALSE(drive->playing());
    EXPECT_EQ(drive->position_frame(), 150u);
}

// The card records what the drive plays from its CD input, resampled to the recording
// rate, through the exact file devices.
TEST_F(DriveTest, CardRecordsTheDrivesAudioFromItsCdInput) {
    test::TempDir files;
    std::vector<uint8_t> memory(0x20000);
    host::card::Machine::Options options;
    options.physical_memory = memory;
    options.output = host::audio::FileSink::open(files / "out.raw");
    // The other input holds a constant 0x11, far below the 64 and up expected from the CD, so a
    // recording from the wrong source can't pass.
    options.input = std::make_unique<host::audio::FileSource>(std::vector<uint8_t>(20000, 0x11));
    options.cd = host::cdrom::make_cd_input(*drive);
    options.run_clock = false;
    auto machine = std::make_unique<host::card::Machine>(std::move(options));
    test::DspProbe dsp{*machine};
    test::CardInterrupt interrupt;
    interrupt.ports = machine.get();
    interrupt.install();
    ASSERT_TRUE(dsp.reset());
    machine->port_out(0x224, 0x0C);
    machine->port_out(0x225, 0x02);  // input source: CD
    machine->port_out(0x224, 0x28);
    machine->port_out(0x225, 0xFF);  // the CD at full level: its bytes as they are
    const auto card_start = std::chrono::steady_clock::now();
    // Puts the drive's clock on the card's timeline. This has to come before the play, whose start
    // is taken from that clock.
    clock.start = card_start;
    machine->clock().run_until(card_start);

    // Track 2 from its start, recorded at 10000 Hz for 0.9 s.
    requests->play(0, 4, 0, 75);
    constexpr uint16_t Bytes = 9000;
    test::program_dma(*machine, 1, 0x10000, Bytes - 1, 0x44);
    dsp.write_all({0x40, 0x9C, 0x24, static_cast<uint8_t>(Bytes - 1), (Bytes - 1) >> 8});
    // The clock moves before the card runs, so the drive has already played the stretch the card
    // records. The 100 steps make 1 s, enough for the 0.9 s of recording and its 10 ms delay.
    for (int step = 0; step < 100; ++step) {
        clock.advance(milliseconds(10));
        machine->clock().run_until(clock.now());
    }
    ASSERT_EQ(interrupt.count, 1);
    // Frame n of track 2 holds -16384 + 256 n: 8-bit 64 + n, for 10000 / 75 samples. The
    // card's stream began at its first clock step, 10 ms (100 samples) into the play.
    int exact = 0;
    for (uint32_t k = 0; k < Bytes; ++k) {
        // A disc frame lasts about 133 recorded samples. k = 0 gives 64, and the last, k = 8999,
        // gives 64 + 9099 * 75 / 10000 = 132.
        const int expected = 64 + static_cast<int>((k + 100) * 75 / 10000);
        const int got = memory[0x10000 + k];
        ASSERT_NEAR(got, expected, 1) << "sample " << k;
        exact += got == expected;
    }
    // The tolerance of 1 is meant for samples near a frame's edge; over nine tenths must match
    // exactly, so a recording shifted as a whole by one step fails.
    EXPECT_GT(exact, Bytes * 9 / 10);
    // After the 1 s play the CD input is silent.
    test::program_dma(*machine, 1, 0x10000, 99, 0x44);
    dsp.write_all({0x40, 0x9C, 0x24, 99, 0});
    for (int step = 0; step < 3; ++step) {
        clock.advance(milliseconds(100));
        machine->clock().run_until(clock.now());
    }
    EXPECT_EQ(interrupt.count, 2);
    EXPECT_EQ(memory[0x10000 + 50], 0x80);
}

}  // namespace

namespace {

// Keeps what the speaker handed over.
struct SpeakerProbe final : host::audio::OutputDevice {
    // Appends, so that `bytes` holds the whole output over many ticks and can be checked for gaps
    // or repeats.
    void play(std::span<const uint8_t> samples, host::audio::StreamFormat f) override {
        bytes.insert(bytes.end(), samples.begin(), samples.end());
        format = f;
    }
    void play_direct(uint8_t) override {}
    void stream_idle() override { ++idles; }
    void set_levels(const host::audio::OutputLevels& l) override { levels = l; }
    std::vector<uint8_t> bytes;
    host::audio::StreamFormat format;
    host::audio::OutputLevels levels;
    int idles = 0;
};

TEST_F(DriveTest, SpeakerPlaysTheDiscAtTheMixersCdLevel) {
    auto probe = std::make_unique<SpeakerProbe>();
    SpeakerProbe& heard = *probe;
    // The speaker gets a function that reads this variable by reference, so a later change to it
    // acts like a change of the mixer.
    host::audio::OutputLevels levels{12, 11, 7, 7, true};
    host::cdrom::CdSpeaker speaker(
        *drive, std::move(probe), [&] { return levels; }, false);
    speaker.tick(clock.now());
    EXPECT_TRUE(heard.bytes.empty());  // nothing plays yet
    // Levels reach the device even while nothing plays.
    EXPECT_EQ(heard.levels, levels);

    requests->play(0, 4, 0, 75);  // track 2, 1 s
    for (int step = 0; step < 10; ++step) {
        clock.advance(milliseconds(50));
        speaker.tick(clock.now());
    }
    // Changed in the middle of the play: the next tick must pass the new levels on. The samples
    // checked below are still the disc's own, so the levels are left to the device and not worked
    // into the bytes.
    levels.voice_left = levels.voice_right = 3;
    clock.advance(milliseconds(50));
    speaker.tick(clock.now());
    EXPECT_EQ(heard.levels, levels);
    EXPECT_EQ(heard.format, host::cdrom::SpeakerFormat);
    // 0.55 s of stereo frames at 22050 a second, following frame by frame the disc's samples
    // (frame n of track 2 is 64 + n), left and right alike.
    ASSERT_EQ(heard.bytes.size(), 2u * (22050 * 55 / 100));
    for (size_t k = 0; k < heard.bytes.size() / 2; ++k) {
        SCOPED_TRACE(k);
        ASSERT_EQ(heard.bytes[2 * k], heard.bytes[2 * k + 1]);
        // One disc frame covers 22050 / 75 = 294 stereo frames, so the values run from 64 to 64 +
        // 12126 * 75 / 22050 = 105.
        ASSERT_NEAR(heard.bytes[2 * k], 64 + static_cast<int>(k * 75 / 22050), 1);
    }
    clock.advance(std::chrono::seconds(1));
    speaker.tick(clock.now());
    // Exactly one call, so neither the first tick, before any play, nor those during the play may
    // have reported idle.
    EXPECT_EQ(heard.idles, 1);  // the play is over
}

}  // namespace
