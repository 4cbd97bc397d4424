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

// The file has one block, so the pans (stereo only) stay greyed and are left out.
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

class Kaldo2CdMixer : public Kaldo2Delivery, public ::testing::WithParamInterface<bool> {};

// The disc is started from the CD Player panel (Reset first: the drive's first request
// after start-up only reports the new disc, and Start alone does not play), then Record > Setting
// picks "CD Mixer" and To Memory runs for about a second at 8000 Hz.
TEST_P(Kaldo2CdMixer, RecordingFollowsTheDisc) {
    const bool loud = GetParam();
    fs::create_directories(dir / "disc");
    dir.write("disc/track01.wav", cd_track(loud));
    const auto r =
        run("key esc\nkey alt+c\nkey c\nkey e\nwait 300\nkey s\nwait 200\nkey x\n"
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

INSTANTIATE_TEST_SUITE_P(LoudAndSilent, Kaldo2CdMixer, ::testing::Bool());

}  // namespace
