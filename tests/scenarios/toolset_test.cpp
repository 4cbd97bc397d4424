// The three programs together as a user runs them: files made by TESSAKIN and by MURL open
// in kaldo2, which saves them back byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "format/voice_format.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// A type byte of 0 closes the block list, so the helper appends it and callers pass only the
// blocks themselves.
Bytes voice_file(const Bytes& blocks) {
    Bytes file(voc::VoiceHeader.begin(), voc::VoiceHeader.end());
    file.insert(file.end(), blocks.begin(), blocks.end());
    file.push_back(0);
    return file;
}

// The three-byte length, low byte first, counts the two bytes 131 and 0 as well as the samples:
// 500 samples give 502, stored as F6 01 00. The seed makes the sample patterns of two blocks
// differ, so swapped or repeated blocks would change the bytes.
Bytes voice_block(uint32_t samples, uint8_t seed) {
    const uint32_t length = samples + 2;
    Bytes block = {1, uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16), 131, 0};
    for (uint32_t i = 0; i < samples; ++i) block.push_back(uint8_t(i * seed));
    return block;
}

class Toolset : public ::testing::Test {
protected:
    // Sources and scripts live in SRC, which leaves the program's output as the only voice file in
    // the root for the Load dialog to pick.
    Toolset() { fs::create_directory(dir / "SRC"); }

    test::ProgramOptions options() const {
        test::ProgramOptions o = test::simulated_pc_options(dir.path());
        o.timeout_seconds = 30;
        return o;
    }

    // kaldo2 loads the only voice file in C:\ and saves it as COPY.VOC.
    test::ProgramRun load_and_save_copy() {
        std::ofstream(dir / "SRC" / "script.txt")
            << "key esc\nkey alt+f\nkey l\nkey enter\n"
               "key alt+f\nkey a\nkey f\ntype copy\nkey enter\n"
               "key alt+f\nkey x\nkey y\nwait 5000\n";
        test::ProgramOptions o = options();
        o.environment.emplace_back("PC_SCRIPT", (dir / "SRC" / "script.txt").string());
        return test::run_program(test::built_program("kaldo2"), {}, o);
    }

    test::TempDir dir;
};

TEST_F(Toolset, AJoinedFileOpensInTheEditor) {
    dir.write("SRC/ONE.VOC", voice_file(voice_block(500, 3)));
    // The length 4 covers the three letters and their closing zero; the end-of-file zero comes on
    // top of it from voice_file.
    dir.write("SRC/TWO.VOC", voice_file({5, 4, 0, 0, 'h', 'e', 'y', 0}));
    dir.write("SRC/THREE.VOC", voice_file(voice_block(300, 7)));
    const auto join = test::run_program(
        test::built_program("TESSAKIN"),
        {"/TJOINED", "/R2", "SRC\\ONE", "/S5", "SRC\\TWO", "/M9", "SRC\\THREE", "/RE"}, options());
    ASSERT_EQ(join.exit_status, 0) << join.output;
    const Bytes joined = dir.read("JOINED.VOC");
    // The two sample blocks alone hold 500 + 300 bytes, so a join that dropped either could not
    // pass.
    ASSERT_GT(joined.size(), 800u);

    const auto edit = load_and_save_copy();
    EXPECT_EQ(edit.exit_status, 0) << edit.output;
    EXPECT_EQ(dir.read("COPY.VOC"), joined);
}

TEST_F(Toolset, ARecordingOpensInTheEditor) {
    Bytes microphone(30000);
    // A sawtooth with a period of 50 samples, running from 103 to 152 around the midpoint 128.
    for (size_t i = 0; i < microphone.size(); ++i) microphone[i] = uint8_t(128 + (i % 50) - 25);
    dir.write("SRC/MIC.RAW", microphone);
    test::ProgramOptions o = options();
    // Only the recorder gets the microphone file; load_and_save_copy builds its own options.
    o.environment.emplace_back("PC_AUDIO_IN", (dir / "SRC" / "MIC.RAW").string());
    const auto record = test::run_program(test::built_program("MURL"), {"TAKE", "/T:1", "/Q"}, o);
    ASSERT_EQ(record.exit_status, 0) << record.output;
    const Bytes take = dir.read("TAKE.VOC");
    ASSERT_GT(take.size(), 7000u);

    const auto edit = load_and_save_copy();
    EXPECT_EQ(edit.exit_status, 0) << edit.output;
    EXPECT_EQ(dir.read("COPY.VOC"), take);
}

}  // namespace
