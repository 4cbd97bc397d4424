// Whole deliveries through kaldo2, headless: a voice file through every mono effect of the
// waveform window, packed 2:1 in memory and saved; a recording of the virtual CD through
// the card's CD mixer. Each checks the bytes of the files it produces.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "editor/effects/effects.h"
#include "tests/editor/cd/cd_discs.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr size_t HeaderSize = 26;
constexpr size_t DataStart = HeaderSize + 6;

Bytes header() {
    return {'Q', 'u', 'o', 'r', 'v', 'i', 'a',  'l',  ' ',  'V',  'o',  'i',  'c',
            'e', ' ', 'F', 'i', 'l', 'e', 0x1A, 0x1A, 0x00, 0x0A, 0x01, 0x29, 0x11};
}

// One mono Voice block at 8000 Hz (time constant 131) of a sawtooth, then the Terminator.
Bytes voice_file(uint32_t samples) {
    Bytes file = header();
    const uint32_t length = samples + 2;
    file.insert(file.end(),
                {1, uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16), 131, 0});
    for (uint32_t i = 0; i < samples; ++i) file.push_back(uint8_t(40 + (i * 5) % 170));
    file.push_back(0);
    return file;
}

uint32_t length_at(const Bytes& f, size_t p) {
    return f[p + 1] | (f[p + 2] << 8) | (f[p + 3] << 16);
}

std::string save_as(const std::string& name) {
    return "key alt+f\nkey a\nkey f\ntype " + name + "\nkey enter\nwait 200\n";
}
// Loading the original first makes a failed reload show in the last file.
std::string load(const std::string& name) {
    return "key alt+f\nkey l\nkey f\ntype " + name + "\nkey enter\nkey enter\nwait 300\n";
}
const std::string Leave = "key alt+f\nkey x\nkey y\nwait 1000\n";

class Kaldo2Delivery : public ::testing::Test {
protected:
    test::ProgramRun run(const std::string& script,
                         std::vector<std::pair<std::string, std::string>> extra = {}) {
        std::ofstream(dir / "script.txt") << script;
        test::ProgramOptions options = test::simulated_pc_options(dir.path());
        options.environment.insert(options.environment.end(),
                                   {{"PC_SCRIPT", (dir / "script.txt").string()}});
        for (auto& e : extra) options.environment.push_back(e);
        options.timeout_seconds = 20;
        return test::run_program(test::built_program("kaldo2"), {}, options);
    }
    test::TempDir dir;
};

// A mono block: the pans (stereo only) stay greyed; the stereo test below runs them.
TEST_F(Kaldo2Delivery, EveryEffectThenPackTwoToOneSavesAndReloadsByteForByte) {
    constexpr uint32_t Samples = 6000;
    const Bytes file = voice_file(Samples);
    dir.write("TAKE.VOC", file);
    const std::string open =
        "key esc\nkey alt+f\nkey l\nkey enter\nkey alt+e\nkey o\nmove 300 320\n";
    const std::string effects =
        "key alt+f\nkey a\nkey o\n"  // Amplify, 200 %
        "key alt+f\nkey e\nkey o\n"  // Echo, 50 % at 250 ms
        "key alt+f\nkey o\n"         // Fade Out
        "key alt+f\nkey i\n";        // Fade In
    const auto r = run(open + effects + "key alt+o\nkey x\n" + save_as("fx") +
                       "key alt+a\nkey m\nkey 2\nwait 300\n" + save_as("packed") + load("take") +
                       load("packed") + save_as("again") + Leave);
    ASSERT_EQ(r.exit_status, 0) << r.output;

    Bytes expected = file;
    namespace fx = editor::effects;
    fx::amplify_range(expected, {uint32_t(DataStart), Samples}, 200);
    fx::echo_range(expected, {uint32_t(DataStart), Samples - 1}, fx::echo_distance(131, 250), 50);
    fx::fade_out(expected, {uint32_t(DataStart), Samples - 2});
    fx::fade_in(expected, {uint32_t(DataStart), Samples - 2});
    EXPECT_EQ(dir.read("FX.VOC"), expected);

    const Bytes packed = dir.read("PACKED.VOC");
    ASSERT_GT(packed.size(), DataStart);
    EXPECT_EQ(packed[HeaderSize], 1);
    EXPECT_EQ(packed[HeaderSize + 4], 131);
    EXPECT_EQ(packed[HeaderSize + 5], 1);
    // Time constant and pack type, the reference byte, then two codes a byte.
    EXPECT_EQ(length_at(packed, HeaderSize), 2 + (Samples + 1) / 2);
    EXPECT_EQ(packed[DataStart], expected[DataStart]);
    EXPECT_EQ(packed.size(), HeaderSize + 4 + length_at(packed, HeaderSize) + 1);
    EXPECT_EQ(packed.back(), 0);
    EXPECT_EQ(dir.read("AGAIN.VOC"), packed);
}

// An Extended block saying stereo at 11025 Hz, then a Voice block of interleaved samples
// (left rising, right falling) and the Terminator.
Bytes stereo_file(uint32_t frames) {
    Bytes file = header();
    file.insert(file.end(), {8, 4, 0, 0, 0xA6, 0xD2, 0, 1});
    const uint32_t length = 2 * frames + 2;
    file.insert(file.end(),
                {1, uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16), 0xD2, 0});
    for (uint32_t i = 0; i < frames; ++i) {
        file.push_back(uint8_t(60 + (i * 3) % 140));
        file.push_back(uint8_t(200 - (i * 7) % 150));
    }
    file.push_back(0);
    return file;
}

// Both pans on a stereo block, opened from its Extended block, are the editor's own pan
// functions over the whole block, left channel in the even bytes.
TEST_F(Kaldo2Delivery, BothPansOnAStereoBlockSaveTheRampedChannels) {
    constexpr uint32_t Frames = 3000;
    constexpr uint32_t Start = HeaderSize + 8 + 6;
    const Bytes file = stereo_file(Frames);
    dir.write("DUET.VOC", file);
    const auto r =
        run("key esc\nkey alt+f\nkey l\nkey enter\nkey alt+e\nkey o\nmove 300 320\n"
            "key alt+f\nkey l\n"  // Pan Left-Right
            "key alt+o\nkey x\n" +
            save_as("one") +
            "key alt+e\nkey o\nmove 300 320\n"
            "key alt+f\nkey r\n"  // Pan Right-Left
            "key alt+o\nkey x\n" +
            save_as("two") + Leave);
    ASSERT_EQ(r.exit_status, 0) << r.output;

    namespace fx = editor::effects;
    Bytes expected = file;
    fx::pan_left_right(expected, {Start, 2 * Frames - 2});
    EXPECT_NE(expected, file);
    EXPECT_EQ(dir.read("ONE.VOC"), expected);
    fx::pan_right_left(expected, {Start, 2 * Frames - 2});
    EXPECT_EQ(dir.read("TWO.VOC"), expected);
}

// The samples of a file whose first block is a Voice block.
Bytes samples_of(const Bytes& file) {
    if (file.size() < DataStart || file[HeaderSize] != 1) return {};
    const uint32_t length = length_at(file, HeaderSize);
    if (length < 2 || HeaderSize + 4 + length > file.size()) return {};
    return Bytes(file.begin() + DataStart, file.begin() + HeaderSize + 4 + length);
}

// A three-second track, both channels alike: silence, or a 100 Hz square wave of +-20000.
Bytes cd_track(bool loud) {
    Bytes data;
    for (uint32_t i = 0; i < 3 * 44100; ++i) {
        const int16_t v = !loud ? 0 : (i / 220) % 2 ? int16_t(-20000) : int16_t(20000);
        for (int channel = 0; channel < 2; ++channel) test::put16(data, uint16_t(v));
    }
    return test::wav_file(data);
}

struct CdMixerCase {
    bool loud_disc;
    bool cd_volume_off;  // Volume > CDisc moved from its start-up level 9 down to 0
};

class Kaldo2CdMixer : public Kaldo2Delivery, public ::testing::WithParamInterface<CdMixerCase> {};

// The one-track disc is started with Start right after start-up from the CD Player panel,
// then Record > Setting picks "CD Mixer" and To Memory runs for about a second at 8000 Hz.
// The recording follows the disc at the mixer's CD level: silence when the level is 0.
TEST_P(Kaldo2CdMixer, RecordingFollowsTheDiscAtTheCdLevel) {
    const CdMixerCase c = GetParam();
    const bool loud = c.loud_disc && !c.cd_volume_off;
    fs::create_directories(dir / "disc");
    dir.write("disc/track01.wav", cd_track(c.loud_disc));
    std::string volume_off;
    if (c.cd_volume_off) {
        volume_off = "key alt+v\nkey c\nkey b\n";
        for (int step = 0; step < 9; ++step) volume_off += "key ctrl+left\n";
        volume_off += "key enter\nkey o\n";
    }
    const auto r = run("key esc\n" + volume_off +
                           "key alt+c\nkey c\nkey s\nwait 200\nkey x\n"
                           "key alt+r\nkey s\nkey c\nkey o\n"
                           "key alt+r\nkey m\nwait 1000\nkey s\nwait 300\n" +
                           save_as("cd") + Leave,
                       {{"PC_CDROM", (dir / "disc").string()}});
    ASSERT_EQ(r.exit_status, 0) << r.output;
    const Bytes file = dir.read("CD.VOC");
    ASSERT_GT(file.size(), DataStart);
    EXPECT_EQ(file[HeaderSize + 4], 131);
    const Bytes samples = samples_of(file);
    ASSERT_GE(samples.size(), 4000u);
    ASSERT_LE(samples.size(), 16000u);
    size_t high = 0, low = 0, flips = 0;
    int state = 0;
    for (const uint8_t s : samples) {
        if (!loud) {
            EXPECT_NEAR(s, 128, 3);
            continue;
        }
        const int now = s > 148 ? 1 : s < 108 ? -1 : 0;
        high += now == 1;
        low += now == -1;
        if (now != 0 && state != 0 && now != state) ++flips;
        if (now != 0) state = now;
    }
    if (!loud) return;
    // The square wave turns over 200 times a second; at 8000 Hz that is every 40 samples.
    EXPECT_GT(high, samples.size() / 4);
    EXPECT_GT(low, samples.size() / 4);
    const double seconds = double(samples.size()) / 8000;
    EXPECT_GT(double(flips), 150 * seconds);
    EXPECT_LT(double(flips), 250 * seconds);
}

INSTANTIATE_TEST_SUITE_P(LoudSilentAndTurnedDown, Kaldo2CdMixer,
                         ::testing::Values(CdMixerCase{true, false}, CdMixerCase{false, false},
                                           CdMixerCase{true, true}));

}  // namespace
