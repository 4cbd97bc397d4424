// MURL run as a user runs it: the built program on the simulated card with the file audio
// devices, in a scratch directory, keys from standard input.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "format/voice_format.h"
#include "recorder/console.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The result of walk(): a voice file cut into its blocks, so that the tests can check block types,
// payload bytes and the proper end of the file separately.
struct Blocks {
    std::vector<std::pair<uint8_t, Bytes>> list;  // type and payload, Terminator excluded
    // True just when the zero type byte is the very last byte of the file. Bytes after it, or a
    // file that stops without it, leave this false.
    bool terminated = false;
};

// Steps from block to block by the stored lengths: one type byte, three length bytes, then the
// payload. A block whose head or payload runs past the end stops the walk without being listed,
// and terminated stays false. The blocks before it are kept, so a test has to look at terminated
// as well as at the list.
Blocks walk(const Bytes& file) {
    Blocks blocks;
    size_t at = voc::HeaderSize;
    while (at < file.size()) {
        if (file[at] == 0) {
            blocks.terminated = at + 1 == file.size();
            break;
        }
        if (at + 4 > file.size()) break;
        const uint32_t length = voc::block_length(file, static_cast<uint32_t>(at));
        if (at + 4 + length > file.size()) break;
        blocks.list.emplace_back(file[at],
                                 Bytes(file.begin() + static_cast<long>(at) + 4,
                                       file.begin() + static_cast<long>(at + 4 + length)));
        at += 4 + length;
    }
    return blocks;
}

class MurlProgram : public ::testing::Test {
protected:
    // Runs the program with a complete working set-up, so that each test states only what it
    // changes. Both audio devices are "none" unless a test names a source, and standard input
    // holds the keys, ready before the program asks for them.
    test::ProgramRun murl(std::vector<std::string> args, std::string input = {},
                          std::vector<std::pair<std::string, std::string>> extra = {},
                          uint64_t file_size_limit = 0) {
        test::ProgramOptions options;
        options.working_directory = dir.path();
        options.environment = {{"MARBELON", "A220 I5 D1 T3"},
                               {"SOUND", test::built_program("MURL").parent_path().parent_path()},
                               {"PC_CARD", "A220 I5 D1 T3"},
                               {"PC_AUDIO_OUT", "none"},
                               {"PC_AUDIO_IN", "none"},
                               {"PC_DISPLAY", "headless"},
                               {"COMSPEC", "/bin/sh"}};
        // Added after the defaults, not in place of them: a test that passes its own MARBELON,
        // SOUND or PC_AUDIO_IN relies on the later entry winning.
        for (auto& e : extra) options.environment.push_back(e);
        options.unset = {"PC_SCRIPT", "MURL_SHELL"};
        options.input = std::move(input);
        options.file_size_limit = file_size_limit;
        return test::run_program(test::built_program("MURL"), args, options);
    }

    // A microphone that says something different every sample.
    Bytes write_source(size_t size) {
        Bytes samples(size);
        uint32_t x = 12345;
        for (auto& s : samples) {
            x = x * 1103515245u + 12345u;
            // Takes bits 16 to 23 because the low bits of such a generator have short periods: the
            // lowest byte would repeat every 256 samples, and a recording shifted by 256 would
            // still compare equal. The fixed seed gives the same bytes on every run.
            s = static_cast<uint8_t>(x >> 16);
        }
        dir.write("mic.raw", samples);
        return samples;
    }

    // Google Test builds a new fixture for each test, so no recording passes from one test to
    // another. Runs inside one test do share the directory, and a name used twice there brings up
    // the overwrite question.
    test::TempDir dir;
    const std::string banner{recorder::BannerText};
    // Follows the banner when a recording starts without /Q.
    const std::string help =
        "During the recording, you can use\n\t[Esc]   key, to stop the voice immediately\n"
        "\t[S]     key, to go to DOS\n\n";
};

TEST_F(MurlProgram, UsageAndStartRefusals) {
    const auto usage = murl({});
    EXPECT_EQ(usage.exit_status, 1);
    EXPECT_EQ(usage.output, banner + std::string(recorder::UsageText));

    test::ProgramOptions no_card;
    const auto unset = [&] {
        // Built by hand because murl() always supplies MARBELON, and this case needs it absent.
        test::ProgramOptions o;
        o.working_directory = dir.path();
        o.environment = {{"PC_AUDIO_OUT", "none"}, {"PC_AUDIO_IN", "none"}};
        o.unset = {"MARBELON", "PC_SCRIPT", "MURL_SHELL"};
        return test::run_program(test::built_program("MURL"), {"TAKE"}, o);
    }();
    EXPECT_EQ(unset.output, banner + "Error 5526 : Marbelon enviroment setting error\n");

    // The card sits at 220h, the settings say 240h.
    const auto wrong = murl({"TAKE"}, {}, {{"MARBELON", "A240 I5 D1 T3"}});
    EXPECT_EQ(wrong.output,
              banner + "Error 5507 : Sound Marbelon Pro not found or I/O address wrong.\n");
    // The card settings are right this time, so start-up gets past the two errors above and fails
    // on the driver directory.
    const auto no_driver = murl({"TAKE"}, {}, {{"SOUND", (dir / "nowhere").string()}});
    EXPECT_EQ(no_driver.output, banner + "Error 5527 : Driver 'QVVDSK.DRV' not found.\n");
    EXPECT_FALSE(dir.exists("TAKE.VOC"));
}

TEST_F(MurlProgram, RecordsTwoSecondsFromTheMicrophone) {
    // More than the 16500 samples allowed below, so the source cannot run out during the
    // recording.
    const Bytes source = write_source(40000);
    // The given name is upper-cased and its extension replaced: take.wav is recorded as TAKE.VOC.
    const auto run = murl({"take.wav", "/T:2"}, {}, {{"PC_AUDIO_IN", (dir / "mic.raw").string()}});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.output, banner + help + "Timer Started\nEnd of voice recording\n");
    const Bytes file = dir.read("TAKE.VOC");
    ASSERT_GE(file.size(), voc::HeaderSize);
    EXPECT_TRUE(std::equal(voc::VoiceHeader.begin(), voc::VoiceHeader.end(), file.begin()));
    const Blocks blocks = walk(file);
    EXPECT_TRUE(blocks.terminated);
    ASSERT_EQ(blocks.list.size(), 1u);
    const auto& [type, payload] = blocks.list[0];
    EXPECT_EQ(type, 1);
    ASSERT_GE(payload.size(), 2u);
    // The time constant is 256 - 1000000 / rate: 256 - 125 = 131.
    EXPECT_EQ(payload[0], 131);  // 8000 Hz
    EXPECT_EQ(payload[1], 0);
    const Bytes samples(payload.begin() + 2, payload.end());
    // Two seconds at 8000 Hz, give or take the start and the stop.
    EXPECT_GT(samples.size(), 15000u);
    EXPECT_LT(samples.size(), 16500u);
    // The card check at start-up took the first sample; the recording has the ones after it.
    ASSERT_LT(samples.size(), source.size());
    // The comparison starts one sample into the source, so it needs one source sample more than
    // were recorded; the strict size check before it guarantees that.
    EXPECT_TRUE(std::equal(samples.begin(), samples.end(), source.begin() + 1));
}

// A time limit of three seconds gives three seconds of samples at every rate, measured at
// the rate the file's time constant gives, within one timer tick.
TEST_F(MurlProgram, ATimeLimitGivesThatLongARecording) {
    // Enough for the fastest case: /S:44100 really runs at 45454 Hz, and three seconds of that are
    // about 136400 samples.
    const Bytes source = write_source(160000);
    for (const int rate : {44100, 22222, 8000}) {
        SCOPED_TRACE(testing::Message() << "/S:" << rate);
        const std::string name = "P" + std::to_string(rate);
        const auto run = murl({name, "/S:" + std::to_string(rate), "/T:3", "/Q"}, {},
                              {{"PC_AUDIO_IN", (dir / "mic.raw").string()}});
        ASSERT_EQ(run.exit_status, 0) << run.output;
        const Blocks blocks = walk(dir.read(name + ".VOC"));
        ASSERT_TRUE(blocks.terminated);
        ASSERT_EQ(blocks.list.size(), 1u);
        const Bytes& payload = blocks.list[0].second;
        ASSERT_GE(payload.size(), 2u);
        // The two bytes taken off are the time constant and the pack type. Dividing by the
        // requested rate instead would fail: 136362 samples at 44100 Hz come to 3.09 s, outside
        // the tolerance of about 0.055 s.
        const double seconds =
            static_cast<double>(payload.size() - 2) / voc::rate_from_time_constant(payload[0]);
        EXPECT_NEAR(seconds, 3.0, 1 / 18.2);
        ASSERT_LT(payload.size() - 2, source.size());
        EXPECT_TRUE(std::equal(payload.begin() + 2, payload.end(), source.begin() + 1));
    }
}

// /A:LINE records the line input through the line level that /L: sets.
TEST_F(MurlProgram, LineVolumeSetsTheLevelOfALineRecording) {
    const Bytes source = write_source(20000);
    for (const int level : {15, 5, 0}) {
        SCOPED_TRACE(testing::Message() << "/L:" << level);
        // A name of its own for each level keeps the overwrite question out of the later runs.
        const std::string name = "LINE" + std::to_string(level);
        const auto run = murl({name, "/T:1", "/Q", "/A:LINE", "/L:" + std::to_string(level)}, {},
                              {{"PC_AUDIO_IN", (dir / "mic.raw").string()}});
        ASSERT_EQ(run.exit_status, 0) << run.output;
        const Blocks blocks = walk(dir.read(name + ".VOC"));
        ASSERT_EQ(blocks.list.size(), 1u);
        const Bytes& payload = blocks.list[0].second;
        ASSERT_GT(payload.size(), 7000u);
        // Payload index 2 is the first sample and belongs to source[1], since the card check used
        // up source[0]; hence k - 1.
        for (size_t k = 2; k < payload.size(); ++k) {
            // The level scales the distance from the midpoint 128, and the division rounds toward
            // zero. At level 5 a source byte of 200 gives 128 + 72 * 5 / 15 = 152, and 100 gives
            // 128 - 9 = 119. Level 15 changes nothing; level 0 gives 128 throughout, which is
            // silence.
            const int expected = 128 + (int{source[k - 1]} - 128) * level / 15;
            ASSERT_EQ(payload[k], expected) << "sample " << k - 2;
        }
    }
}

TEST_F(MurlProgram, EscStopsTheRecording) {
    // Without /T: the key is what ends this recording. It is waiting from the start, so the file
    // may hold very little sound, and only its header and its end are checked.
    const auto run = murl({"TAKE"}, "\x1b");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.output, banner + help + "Recording stopped\nEnd of voice recording\n");
    const Bytes file = dir.read("TAKE.VOC");
    ASSERT_GE(file.size(), voc::HeaderSize);
    // The span has a fixed extent of 26 and reads that many bytes, so the size check before it has
    // to be an ASSERT that leaves the test.
    EXPECT_TRUE(voc::header_is_valid(std::span<const uint8_t, 26>(file.data(), 26)));
    EXPECT_TRUE(walk(file).terminated);
}

TEST_F(MurlProgram, ExistingTargetAnsweredNoIsLeftAlone) {
    dir.write("TAKE.VOC", {1, 2, 3});
    const auto run = murl({"TAKE", "/T:1"}, "n");
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.output, banner + "file 'TAKE.VOC' already exist. Overwrite ? (Y/N) ");
    EXPECT_EQ(dir.read("TAKE.VOC"), (Bytes{1, 2, 3}));

    // /Q silences the banner and the help but not the question, which still needs its answer.
    const auto yes = murl({"TAKE", "/T:1", "/Q"}, "Y");
    EXPECT_EQ(yes.exit_status, 0);
    EXPECT_EQ(yes.output, "file 'TAKE.VOC' already exist. Overwrite ? (Y/N) \n");
    EXPECT_GT(dir.read("TAKE.VOC").size(), 3u);
}

// The extension goes after the last slash or backslash: "./" and a directory's full stop
// stay as they are.
TEST_F(MurlProgram, ANameWithSlashesRecordsIntoItsDirectory) {
    std::filesystem::create_directories(dir / "takes/v1.0");
    const auto run = murl({"./takes/v1.0/m4", "/T:1", "/Q"});
    EXPECT_EQ(run.exit_status, 0) << run.output;
    EXPECT_GT(dir.read("takes/v1.0/M4.VOC").size(), static_cast<size_t>(voc::HeaderSize));
    // These are the names a careless search for the extension would produce: cutting at the first
    // full stop leaves ".VOC", cutting at the last one leaves "takes/V1.VOC".
    EXPECT_FALSE(dir.exists(".VOC"));
    EXPECT_FALSE(dir.exists("takes/V1.VOC"));
}

// Even after the Y, and even for root: a read-only file is not created over.
TEST_F(MurlProgram, AReadOnlyTargetStaysAsItWas) {
    dir.write("TAKE.VOC", {1, 2, 3});
    // Permission bits do not hold root back from opening a file for writing, so under root the
    // refusal cannot come from them.
    std::filesystem::permissions(dir / "TAKE.VOC", std::filesystem::perms::owner_read);
    const auto run = murl({"TAKE", "/T:1", "/Q"}, "Y");
    EXPECT_EQ(run.exit_status, 1);
    // rfind with position 0 tests only the start of the output; the error text comes after it.
    EXPECT_EQ(run.output.rfind("file 'TAKE.VOC' already exist. Overwrite ? (Y/N) \n", 0), 0u);
    EXPECT_NE(run.output.find("Error 5516 : "), std::string::npos) << run.output;
    EXPECT_EQ(dir.read("TAKE.VOC"), (Bytes{1, 2, 3}));
}

// With drive C a folder, its links lead nowhere outside: not to a file to record over, not to
// a missing file to make, not into a folder.
TEST_F(MurlProgram, NoLinkLeadsOutOfTheDrive) {
    namespace fs = std::filesystem;
    fs::create_directories(dir / "c");
    fs::create_directories(dir / "outside");
    dir.write("outside/SECRET.VOC", {1, 2, 3});
    fs::create_symlink("../outside/SECRET.VOC", dir / "c/LINK.VOC");
    // The link's target does not exist: creating a file through it would make outside/NEW.VOC.
    fs::create_symlink("../outside/NEW.VOC", dir / "c/DANGLE.VOC");
    fs::create_directory_symlink("../outside", dir / "c/LINKDIR");
    const fs::path build = test::built_program("MURL").parent_path().parent_path();
    // The build directory becomes drive D so that the driver is still found once SOUND is given as
    // a DOS path.
    const std::vector<std::pair<std::string, std::string>> drives = {
        {"PC_DRIVES", "C=" + (dir / "c").string() + ";D=" + build.string()}, {"SOUND", "D:\\"}};
    for (const std::string target : {"LINK", "DANGLE", "\\LINKDIR\\TAKE"}) {
        SCOPED_TRACE(target);
        // The Y is supplied so that a question, if one came, would be answered in favour of
        // overwriting.
        const auto run = murl({target, "/T:1", "/Q"}, "Y", drives);
        EXPECT_EQ(run.exit_status, 1);
        // Nothing is there to be overwritten, and nothing can be made.
        EXPECT_EQ(run.output.find("Overwrite"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("Error 5516 : "), std::string::npos) << run.output;
    }
    // Counting the entries catches a NEW.VOC or TAKE.VOC made through a link; the contents check
    // after it covers recording over SECRET.VOC.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir / "outside")) ++entries;
    EXPECT_EQ(entries, 1u);
    EXPECT_EQ(dir.read("outside/SECRET.VOC"), (Bytes{1, 2, 3}));
}

TEST_F(MurlProgram, StereoRecordsAt44100) {
    const auto run = murl({"TAKE", "/M:STEREO", "/S:8000", "/T:1", "/Q"});
    EXPECT_EQ(run.exit_status, 0) << run.output;
    const Blocks blocks = walk(dir.read("TAKE.VOC"));
    ASSERT_GE(blocks.list.size(), 2u);
    // Extended: 65536 - 256000000 / 44100 = 59732, pack type 0, stereo.
    EXPECT_EQ(blocks.list[0].first, 8);
    // 59732 is E954h, stored low byte first.
    EXPECT_EQ(blocks.list[0].second, (Bytes{0x54, 0xE9, 0, 1}));
    EXPECT_EQ(blocks.list[1].first, 1);
    // The card runs at the time constant of 44100 Hz: 45454 Hz, 22727 a channel.
    EXPECT_EQ(blocks.list[1].second[0], voc::time_constant_from_rate(44100));
    EXPECT_GT(blocks.list[1].second.size(), 40000u);  // about a second of both channels
}

TEST_F(MurlProgram, FullDiskKeepsAValidFile) {
    // Five seconds at 8000 Hz need about 40000 bytes, so the limit of 6000 is reached well before
    // the timer ends.
    const auto run = murl({"TAKE", "/T:5"}, {}, {}, 6000);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_NE(run.output.find("Error 5514 : Disk full.\n"), std::string::npos) << run.output;
    const Bytes file = dir.read("TAKE.VOC");
    EXPECT_LE(file.size(), 6000u);
    ASSERT_GE(file.size(), voc::HeaderSize);
    EXPECT_TRUE(voc::header_is_valid(std::span<const uint8_t, 26>(file.data(), 26)));
    // The walk gets to the terminator only if the block's stored length matches the samples that
    // were really written, and if the terminator itself still fitted under the limit.
    EXPECT_TRUE(walk(file).terminated);
}

TEST_F(MurlProgram, CommandRunsWhileRecordingAndCannotStartAnotherRecorder) {
    const std::string inner = test::built_program("MURL").string() + " INNER /Q";
    const auto run = murl({"TAKE", "/T:1", "/X=touch Marker.txt; " + inner});
    EXPECT_EQ(run.exit_status, 0) << run.output;
    EXPECT_TRUE(dir.exists("Marker.txt"));  // the command keeps its case
    // The exact comparison also shows that nothing from the inner recorder reaches this output,
    // and that the outer recording carries on to its normal end.
    EXPECT_EQ(run.output, banner + help + "Timer Started\n" +
                              "\nThe program is currently in DOS shell.\t\t\t\t\n"
                              "Type \"EXIT\" to return\n" +
                              "\nReturn to MURL\nEnd of voice recording\n");
    EXPECT_FALSE(dir.exists("INNER.VOC"));
}

}  // namespace
