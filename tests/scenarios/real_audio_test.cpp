// The card on real sound devices, through a private sound server whose only device is a
// null sink: kaldo2 plays a voice file to the speakers (the sink) while MURL records the
// microphone (the sink's monitor), so what one program plays the other records.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr size_t DataStart = 26 + 6;
constexpr uint32_t Rate = 8000;  // time constant 131

// Three seconds at 8000 Hz of a full-scale 250 Hz square wave (it turns every 16 samples).
Bytes header() {
    return {'Q', 'u', 'o', 'r', 'v', 'i', 'a',  'l',  ' ',  'V',  'o',  'i',  'c',
            'e', ' ', 'F', 'i', 'l', 'e', 0x1A, 0x1A, 0x00, 0x0A, 0x01, 0x29, 0x11};
}

Bytes tone_file() {
    Bytes file = header();
    constexpr uint32_t Samples = 3 * Rate;
    file.reserve(DataStart + Samples + 1);
    const uint32_t length = Samples + 2;
    file.insert(file.end(),
                {1, uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16), 131, 0});
    for (uint32_t i = 0; i < Samples; ++i) file.push_back((i / 16) % 2 ? 255 : 0);
    file.push_back(0);
    return file;
}

// Half-second windows of a recording at 8000 Hz: silence (nothing off the zero line), or
// the square wave (nearly every sample off it, turning 250 times a window).
struct Windows {
    int loud = 0, quiet = 0, all = 0;
};
Windows windows_of(const Bytes& file) {
    Windows w;
    if (file.size() <= DataStart) return w;
    const Bytes samples(file.begin() + DataStart, file.end() - 1);  // without the Terminator
    for (size_t start = 0; start + Rate / 2 <= samples.size(); start += Rate / 2) {
        int turns = 0, side = 0, away = 0;
        for (size_t i = start; i < start + Rate / 2; ++i) {
            const int now = samples[i] > 132 ? 1 : samples[i] < 124 ? -1 : 0;
            away += now != 0;
            if (now != 0 && side != 0 && now != side) ++turns;
            if (now != 0) side = now;
        }
        ++w.all;
        if (away == 0) {
            ++w.quiet;
        } else if (turns > 240 && turns < 260 && away > int(Rate / 2) * 9 / 10) {
            ++w.loud;
        }
    }
    return w;
}

// Calls the condition every 10 ms until it holds; false after ten seconds.
template <class Condition>
bool poll_until(Condition done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// At least `loud` whole windows of the tone (one more when it straddles fewer window
// ends), at least `quiet` of silence, and at most two windows of the tone's edges.
void expect_tone(const Windows& w, int loud, int quiet) {
    EXPECT_GE(w.loud, loud);
    EXPECT_LE(w.loud, loud + 1);
    EXPECT_GE(w.quiet, quiet);
    EXPECT_GE(w.loud + w.quiet, w.all - 2);
}

class RealAudio : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(Server)) << Server << " is missing: scripts/setup.sh installs it";
        fs::create_directories(dir / "run");
        const auto started = test::run_program(
            Server,
            {"-n", "--daemonize=yes", "--exit-idle-time=-1", "--disallow-exit",
             "--use-pid-file=yes",
             "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket(),
             "--load=module-null-sink sink_name=loop"},
            server_options());
        ASSERT_EQ(started.exit_status, 0) << started.output;
        running = true;
    }
    void TearDown() override {
        if (running) test::run_program(Server, {"--kill"}, server_options());
    }

    std::string socket() const { return (dir / "native").string(); }
    test::ProgramOptions server_options() const {
        test::ProgramOptions o;
        o.working_directory = dir.path();
        o.environment = {{"HOME", dir.path().string()},
                         {"XDG_RUNTIME_DIR", (dir / "run").string()}};
        o.timeout_seconds = 20;
        return o;
    }
    // The simulated PC on the real devices: both programs talk to the private server.
    test::ProgramOptions pc_options(const std::string& out, const std::string& in) const {
        test::ProgramOptions o = test::simulated_pc_options(dir.path());
        o.environment.insert(o.environment.end(), {{"PC_AUDIO_OUT", out},
                                                   {"PC_AUDIO_IN", in},
                                                   {"SDL_AUDIODRIVER", "pulseaudio"},
                                                   {"PULSE_SERVER", "unix:" + socket()},
                                                   {"HOME", dir.path().string()},
                                                   {"XDG_RUNTIME_DIR", (dir / "run").string()}});
        o.timeout_seconds = 30;
        return o;
    }

    static inline const fs::path Server = "/usr/bin/pulseaudio";
    static inline const fs::path Player = "/usr/bin/pacat";
    test::TempDir dir;
    bool running = false;
};

TEST_F(RealAudio, WhatTheEditorPlaysTheRecorderRecords) {
    dir.write("TONE.VOC", tone_file());
    std::ofstream(dir / "play.txt")
        << "key esc\nkey alt+f\nkey l\nkey f\ntype tone\nkey enter\nkey enter\nwait 300\n"
           "key alt+p\nkey m\nwait 4500\nkey alt+f\nkey x\nkey y\n";
    // The recorder starts first and records ten seconds; the editor plays three of them.
    // The editor's start, and a sound server's first stream, which starts late, take their
    // time on a busy machine: the tone must still end well inside the recording and before
    // the editor is told to exit.
    auto recording = std::async(std::launch::async, [&] {
        return test::run_program(test::built_program("MURL"), {"REC", "/T:10", "/Q"},
                                 pc_options("none", "SDL"));
    });
    // The recorder creates its file as the recording starts.
    ASSERT_TRUE(poll_until([&] { return dir.exists("REC.VOC"); })) << recording.get().output;
    test::ProgramOptions editor = pc_options("SDL", "none");
    editor.environment.emplace_back("PC_SCRIPT", (dir / "play.txt").string());
    const auto played = test::run_program(test::built_program("kaldo2"), {}, editor);
    const auto recorded = recording.get();
    ASSERT_EQ(played.exit_status, 0) << played.output;
    ASSERT_EQ(recorded.exit_status, 0) << recorded.output;

    const Bytes file = dir.read("REC.VOC");
    ASSERT_GT(file.size(), DataStart + 5 * Rate);
    // Three seconds of tone are at least five whole windows; the rest of the ten seconds,
    // before the editor started and after it stopped, is silence.
    expect_tone(windows_of(file), 5, 3);
}

// The other way: the sound server plays two seconds of the tone into the sink while the
// editor records its microphone into memory (Record > To Memory, 8000 Hz) and saves it.
TEST_F(RealAudio, WhatTheServerPlaysTheEditorRecords) {
    ASSERT_TRUE(fs::exists(Player)) << Player << " is missing: scripts/setup.sh installs it";
    Bytes tone;
    for (uint32_t i = 0; i < 2 * Rate; ++i) tone.push_back((i / 16) % 2 ? 255 : 0);
    dir.write("tone.raw", tone);
    std::ofstream(dir / "record.txt")
        << "key esc\nkey alt+r\nkey m\nshot recording.png\nwait 3500\nkey s\nwait 300\n"
           "key alt+f\nkey a\nkey f\ntype take\nkey enter\nwait 300\nkey alt+f\nkey x\nkey y\n";
    test::ProgramOptions editor = pc_options("none", "SDL");
    editor.environment.emplace_back("PC_SCRIPT", (dir / "record.txt").string());
    auto recording = std::async(std::launch::async, [&] {
        return test::run_program(test::built_program("kaldo2"), {}, editor);
    });
    // The screenshot is taken once the editor took Record > To Memory and polled again, in
    // the recording's status window: the tone starts only then.
    ASSERT_TRUE(poll_until([&] { return dir.exists("recording.png"); })) << recording.get().output;
    const auto played =
        test::run_program(Player,
                          {"--playback", "--raw", "--format=u8", "--rate=8000", "--channels=1",
                           "--device=loop", (dir / "tone.raw").string()},
                          pc_options("none", "none"));
    const auto recorded = recording.get();
    ASSERT_EQ(played.exit_status, 0) << played.output;
    ASSERT_EQ(recorded.exit_status, 0) << recorded.output;

    const Bytes file = dir.read("TAKE.VOC");
    ASSERT_GT(file.size(), DataStart + 3 * Rate);
    EXPECT_EQ(file[26 + 4], 131);  // 8000 Hz
    // Two seconds of tone are at least three whole windows, with silence after them.
    expect_tone(windows_of(file), 3, 1);
}

}  // namespace
