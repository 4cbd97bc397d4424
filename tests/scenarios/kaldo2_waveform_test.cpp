// kaldo2's waveform window as a user drives it, headless: Modify on a Voice block opens it,
// its picture is checked pixel by pixel, and selections made by keys and by the mouse are
// filled, cut, split and saved back to disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "editor/effects/effects.h"
#include "host/display/png.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t HeaderSize = 26;
constexpr size_t DataStart = HeaderSize + 6;  // first sample byte of the first block

std::vector<uint8_t> header() {
    return {'Q', 'u', 'o', 'r', 'v', 'i', 'a',  'l',  ' ',  'V',  'o',  'i',  'c',
            'e', ' ', 'F', 'i', 'l', 'e', 0x1A, 0x1A, 0x00, 0x0A, 0x01, 0x29, 0x11};
}

// One mono Voice block at 8000 Hz of a sawtooth that never rests on 128, then a Marker.
std::vector<uint8_t> voice_file(uint32_t samples) {
    std::vector<uint8_t> file = header();
    const uint32_t length = samples + 2;
    file.insert(file.end(),
                {1, uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16), 131, 0});
    for (uint32_t i = 0; i < samples; ++i) file.push_back(uint8_t(20 + (i * 7) % 200));
    file.insert(file.end(), {4, 2, 0, 0, 7, 0, 0});
    return file;
}

uint32_t length_at(const std::vector<uint8_t>& f, size_t p) {
    return f[p + 1] | (f[p + 2] << 8) | (f[p + 3] << 16);
}

const std::string Open = "key esc\nkey alt+f\nkey l\nkey enter\nkey alt+e\nkey o\nmove 300 320\n";
const std::string SaveAsCopyAndLeave =
    "key alt+o\nkey x\nkey alt+f\nkey a\nkey f\ntype copy\nkey enter\n"
    "key alt+f\nkey x\nkey y\nwait 1000\n";

class Kaldo2Waveform : public ::testing::Test {
protected:
    test::ProgramRun run(const std::string& script, const std::string& audio_out = "NONE") {
        std::ofstream(dir / "script.txt") << script;
        test::ProgramOptions options = test::simulated_pc_options(dir.path());
        options.environment.insert(
            options.environment.end(),
            {{"PC_AUDIO_OUT", audio_out}, {"PC_SCRIPT", (dir / "script.txt").string()}});
        options.timeout_seconds = 60;
        return test::run_program(test::built_program("kaldo2"), {}, options);
    }
    test::TempDir dir;
};

TEST_F(Kaldo2Waveform, PictureOfThirtyThousandSamplesEndsWithTheMarkAt485And487) {
    dir.write("TAKE.VOC", voice_file(30000));
    const auto r = run(Open + "wait 300\nshot wave.png\n" + SaveAsCopyAndLeave);
    ASSERT_EQ(r.exit_status, 0) << r.output;
    const auto image = host::display::read_png(dir / "wave.png");
    ASSERT_TRUE(image.has_value());
    auto at = [&](int x, int y) { return image->pixels[size_t(y * image->width + x)]; };
    const uint32_t background = at(600, 100);
    for (int y = 43; y <= 186; y += 7) {
        EXPECT_NE(at(485, y), background) << y;
        EXPECT_EQ(at(486, y), background) << y;
        EXPECT_NE(at(487, y), background) << y;
        EXPECT_EQ(at(488, y), background) << y;
    }
    // Column 468 holds the last 48 bytes, which span y 179 - (215 >> 1) = 72 to 169.
    EXPECT_NE(at(484, 100), background);
    EXPECT_EQ(at(484, 60), background);
    // Opening alone changes nothing.
    EXPECT_EQ(dir.read("COPY.VOC"), voice_file(30000));
}

TEST_F(Kaldo2Waveform, CtrlHomeFromTheCursorAndFillSilenceTheStart) {
    const auto file = voice_file(30000);
    dir.write("TAKE.VOC", file);
    // 100 full stops put the cursor line at X0 + 100: 6400 bytes in at 64 bytes a column.
    const auto r = run(Open + "type " + std::string(100, '.') +
                       "\nkey ctrl+home\nkey alt+e\nkey f\nkey o\n" + SaveAsCopyAndLeave);
    ASSERT_EQ(r.exit_status, 0) << r.output;
    auto expected = file;
    for (size_t i = 0; i <= 6400; ++i) expected[DataStart + i] = 128;
    EXPECT_EQ(dir.read("COPY.VOC"), expected);
}

TEST_F(Kaldo2Waveform, MouseSelectionIsCutAndPastedAtTheStart) {
    const auto file = voice_file(30000);
    dir.write("TAKE.VOC", file);
    // A band from X0 + 100 to X0 + 200: bytes 6400 up to 12800.
    const auto r = run(Open +
                       "press left 116 100\nmove 160 110\nmove 216 120\nrelease left 216 120\n"
                       "key alt+e\nkey c\nkey alt+e\nkey p\n" +
                       SaveAsCopyAndLeave);
    ASSERT_EQ(r.exit_status, 0) << r.output;
    const auto copy = dir.read("COPY.VOC");
    ASSERT_EQ(copy.size(), file.size());
    std::vector<uint8_t> expected(file.begin(), file.begin() + DataStart);
    expected.insert(expected.end(), file.begin() + DataStart + 6400,
                    file.begin() + DataStart + 12800);
    expected.insert(expected.end(), file.begin() + DataStart, file.begin() + DataStart + 6400);
    expected.insert(expected.end(), file.begin() + DataStart + 12800, file.end());
    EXPECT_EQ(copy, expected);
}

TEST_F(Kaldo2Waveform, SplitAtTheCursorGivesTwoVoiceBlocks) {
    const auto file = voice_file(30000);
    dir.write("TAKE.VOC", file);
    const auto r =
        run(Open + "type " + std::string(100, '.') + "\nkey alt+o\nkey s\n" + SaveAsCopyAndLeave);
    ASSERT_EQ(r.exit_status, 0) << r.output;
    const auto copy = dir.read("COPY.VOC");
    ASSERT_EQ(copy.size(), file.size() + 6);
    EXPECT_EQ(length_at(copy, HeaderSize), 6402u);
    const size_t second = DataStart + 6400;
    EXPECT_EQ(copy[second], 1);
    EXPECT_EQ(length_at(copy, second), 30000u - 6400 + 2);
    EXPECT_EQ(copy[second + 4], 131);
    EXPECT_TRUE(std::equal(copy.begin() + second + 6, copy.end(), file.begin() + DataStart + 6400));
}

TEST_F(Kaldo2Waveform, SaveWritesTheSelectionAndLeavesTheStoreAsItWas) {
    const auto file = voice_file(30000);
    dir.write("TAKE.VOC", file);
    // A band from X0 + 100 to X0 + 200, saved through its higher end: 6401 bytes.
    const auto r = run(Open +
                       "press left 116 100\nmove 216 120\nrelease left 216 120\n"
                       "key alt+e\nkey s\nkey f\ntype part\nkey enter\n" +
                       SaveAsCopyAndLeave);
    ASSERT_EQ(r.exit_status, 0) << r.output;
    EXPECT_EQ(dir.read("COPY.VOC"), file);
    auto expected = header();
    const uint32_t length = 6401 + 2;
    expected.insert(expected.end(),
                    {1, uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16), 131, 0});
    expected.insert(expected.end(), file.begin() + DataStart + 6400,
                    file.begin() + DataStart + 12801);
    expected.push_back(0);
    EXPECT_EQ(dir.read("PART.VOC"), expected);
}

TEST_F(Kaldo2Waveform, TypedTimesPlaceTheSelectionAndNinetyNineSecondsIsTheLastSample) {
    const auto file = voice_file(16000);  // 2 seconds at 8000 Hz
    dir.write("TAKE.VOC", file);
    std::string erase;
    for (int i = 0; i < 6; ++i) erase += "key backspace\n";
    const auto r = run(Open + "key b\n" + erase + "type 0.5\nkey enter\nkey e\n" + erase +
                       "type 99\nkey enter\nkey alt+e\nkey f\nkey o\n" + SaveAsCopyAndLeave);
    ASSERT_EQ(r.exit_status, 0) << r.output;
    auto expected = file;
    for (size_t i = 4000; i < 16000; ++i) expected[DataStart + i] = 128;
    EXPECT_EQ(dir.read("COPY.VOC"), expected);
}

TEST_F(Kaldo2Waveform, PlayHandsTheSelectionToTheMemoryDriver) {
    const auto file = voice_file(30000);
    dir.write("TAKE.VOC", file);
    // A band of 10 columns from X0 + 100: the 641 bytes from 6400 through 7040. The wait
    // outlasts the driver's own end of a play whose last interrupt does not come (3 s).
    const auto r = run(Open +
                           "press left 116 100\nmove 126 120\nrelease left 126 120\n"
                           "key p\nwait 4000\n" +
                           SaveAsCopyAndLeave,
                       (dir / "out.raw").string());
    ASSERT_EQ(r.exit_status, 0) << r.output;
    const std::vector<uint8_t> expected(file.begin() + DataStart + 6400,
                                        file.begin() + DataStart + 7041);
    EXPECT_EQ(dir.read("out.raw"), expected);
    EXPECT_EQ(dir.read("COPY.VOC"), file);
}

TEST_F(Kaldo2Waveform, PlayWithoutASelectionPlaysTheBlockAndNotTheRest) {
    // The block behind it would be heard too if the play ran to the store's end.
    auto file = voice_file(800);
    file.pop_back();
    file.insert(file.end(), {1, 4, 0, 0, 131, 0, 9, 9, 0});
    dir.write("TAKE.VOC", file);
    const auto r =
        run(Open + "key p\nwait 4000\n" + SaveAsCopyAndLeave, (dir / "out.raw").string());
    ASSERT_EQ(r.exit_status, 0) << r.output;
    const std::vector<uint8_t> expected(file.begin() + DataStart, file.begin() + DataStart + 800);
    EXPECT_EQ(dir.read("out.raw"), expected);
    EXPECT_EQ(dir.read("COPY.VOC"), file);
}

TEST_F(Kaldo2Waveform, EchoThenAmplifyFromTheEffectMenuWithTheRememberedValues) {
    const auto file = voice_file(30000);
    dir.write("TAKE.VOC", file);
    const auto r =
        run(Open + "key alt+f\nkey e\nkey o\nkey alt+f\nkey a\nkey o\n" + SaveAsCopyAndLeave);
    ASSERT_EQ(r.exit_status, 0) << r.output;
    auto expected = file;
    namespace fx = editor::effects;
    // Without a selection the echo leaves the block's last byte and amplify takes them all.
    fx::echo_range(expected, {uint32_t(DataStart), 29999}, fx::echo_distance(131, 250), 50);
    fx::amplify_range(expected, {uint32_t(DataStart), 30000}, 200);
    EXPECT_EQ(dir.read("COPY.VOC"), expected);
}

}  // namespace
