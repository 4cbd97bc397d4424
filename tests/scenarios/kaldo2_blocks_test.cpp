// kaldo2's block commands as a user runs them, headless, driven by input scripts: a voice
// file built from nothing with Insert, a loaded file rearranged with Combine, Move, Copy,
// Delete and Modify, each step saved and compared with bytes built here.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/editor/blocks/block_bytes.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using test::Bytes;

Bytes voice_file(const Bytes& blocks) {
    Bytes file = {'Q', 'u', 'o', 'r', 'v', 'i', 'a',  'l',  ' ',  'V',  'o',  'i',  'c',
                  'e', ' ', 'F', 'i', 'l', 'e', 0x1A, 0x1A, 0x00, 0x0A, 0x01, 0x29, 0x11};
    file.insert(file.end(), blocks.begin(), blocks.end());
    return file;
}

// The keys of File > Save as under a new name.
std::string save_as(const std::string& name) {
    return "key alt+f\nkey a\nkey f\ntype " + name + "\nkey enter\n";
}
const std::string Leave = "key alt+f\nkey x\nkey y\nwait 5000\n";

class Kaldo2Blocks : public ::testing::Test {
protected:
    test::ProgramRun run(const std::string& script) {
        std::ofstream(dir / "script.txt") << script;
        test::ProgramOptions options = test::simulated_pc_options(dir.path());
        options.environment.insert(options.environment.end(),
                                   {{"PC_SCRIPT", (dir / "script.txt").string()}});
        options.timeout_seconds = 40;
        return test::run_program(test::built_program("kaldo2"), {}, options);
    }

    test::TempDir dir;
};

TEST_F(Kaldo2Blocks, AFileBuiltFromNothingWithInsertSavesAndLoadsAgain) {
    const std::string script =
        "key esc\n"
        // 250 ms of silence at the start-up rate of 8000 Hz.
        "key alt+e\nkey i\nkey s\nkey s\nkey end\nkey backspace\nkey backspace\ntype 250\n"
        "key enter\nkey o\n"
        // Marker 0 is refused; the dialog comes back, Exit leaves it, Exit closes INSERT.
        "key alt+e\nkey i\nkey m\nkey m\ntype 0\nkey enter\nkey o\nkey esc\nkey x\nkey x\n"
        // Marker 7 behind the silence (Append), then a text behind the marker.
        "key alt+e\nkey i\nkey m\nkey p\nkey m\ntype 7\nkey enter\nkey o\n"
        "key down\n"
        "key alt+e\nkey i\nkey a\nkey a\ntype Hello world\nkey enter\nkey o\n"
        // Mark the marker and the text and put a repeat of 3 around them.
        "key ctrl+b\nkey down\nkey ctrl+e\n"
        "key alt+e\nkey i\nkey r\nkey r\ntype 3\nkey enter\nkey o\n" +
        save_as("out") + "key alt+f\nkey l\nkey f\ntype out\nkey enter\nkey enter\n" +
        save_as("again") + Leave;
    const auto r = run(script);
    EXPECT_EQ(r.exit_status, 0) << r.output;
    const Bytes expected =
        voice_file(test::sequence({test::silence(2000, 131), test::repeat(3), test::marker(7),
                                   test::ascii("Hello world"), test::end_repeat()}));
    EXPECT_EQ(dir.read("OUT.VOC"), expected);
    EXPECT_EQ(dir.read("AGAIN.VOC"), expected);
}

TEST_F(Kaldo2Blocks, ALoadedFileRearrangedStepByStep) {
    const Bytes voice = test::voice(131, 0, 3, 1);
    const Bytes m1 = test::marker(1), m2 = test::marker(2), m3 = test::marker(3);
    const Bytes text = test::ascii("abcdefghij");
    const Bytes silence = test::silence(4000, 131);
    dir.write("IN.VOC",
              voice_file(test::sequence({voice, test::subsequence(4, 4), test::subsequence(2, 8),
                                         m1, m2, m3, text, silence})));
    const std::string script =
        "key esc\nkey alt+f\nkey l\nkey enter\n"
        // Rows 1 to 3 (Voice and two Subsequence blocks) combined.
        "key ctrl+b\nkey down\nkey down\nkey ctrl+e\nkey alt+e\nkey b\n" +
        save_as("a") +
        // Markers 1 and 2 (rows 2 and 3) moved in front of the text (row 5).
        "key ctrl+r\nkey home\nkey down\nkey ctrl+b\nkey down\nkey ctrl+e\nkey down\nkey down\n"
        "key alt+e\nkey m\n" +
        save_as("b") +
        // The moved markers (now rows 3 and 4) copied in front of row 2.
        "key up\nkey up\nkey up\nkey alt+e\nkey c\n" + save_as("c") +
        // The copy (marked) deleted again after the question.
        "key alt+e\nkey d\nkey y\n" + save_as("d") +
        // The text shortened to 4 characters, the silence made 10 ms longer.
        "key down\nkey down\nkey down\nkey alt+e\nkey o\nkey a\nkey end\n"
        "key backspace\nkey backspace\nkey backspace\nkey backspace\nkey backspace\n"
        "key backspace\nkey enter\nkey o\n"
        "key down\nkey alt+e\nkey o\nkey p\nkey ctrl+right\nkey enter\nkey o\n" +
        save_as("e") + Leave;
    const auto r = run(script);
    EXPECT_EQ(r.exit_status, 0) << r.output;
    const Bytes joined = test::block(1, {131, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    EXPECT_EQ(dir.read("A.VOC"), voice_file(test::sequence({joined, m1, m2, m3, text, silence})));
    const Bytes moved = voice_file(test::sequence({joined, m3, m1, m2, text, silence}));
    EXPECT_EQ(dir.read("B.VOC"), moved);
    EXPECT_EQ(dir.read("C.VOC"),
              voice_file(test::sequence({joined, m1, m2, m3, m1, m2, text, silence})));
    EXPECT_EQ(dir.read("D.VOC"), moved);
    EXPECT_EQ(dir.read("E.VOC"), voice_file(test::sequence({joined, m3, m1, m2, test::ascii("abcd"),
                                                            test::silence(4080, 131)})));
}

TEST_F(Kaldo2Blocks, RefusedCommandsLeaveTheFileAsItWas) {
    const auto rows = test::marker_rows(4);
    const Bytes file = voice_file(test::rows_of(rows, {0, 1, 2, 3}));
    dir.write("IN.VOC", file);
    const std::string script =
        "key esc\nkey alt+f\nkey l\nkey enter\n"
        // Rows 1 and 2 marked, the cursor directly behind them: Move is refused.
        "key ctrl+b\nkey down\nkey ctrl+e\nkey down\nkey alt+e\nkey m\nkey esc\n"
        // Copy into the range's second row is refused too; Delete answered No.
        "key up\nkey alt+e\nkey c\nkey esc\nkey alt+e\nkey d\nkey n\n"
        // Modify on the Terminator row cannot be reached; on a marker, Exit changes nothing.
        "key alt+e\nkey o\nkey x\n" +
        save_as("out") + Leave;
    const auto r = run(script);
    EXPECT_EQ(r.exit_status, 0) << r.output;
    EXPECT_EQ(dir.read("OUT.VOC"), file);
}

TEST_F(Kaldo2Blocks, ModifyOnAPackedStereoBlockChangesOnlyItsExtendedConstant) {
    const Bytes sub = test::subsequence(3, 1);
    const Bytes voice = test::voice(211, 1, 3, 9);
    dir.write("IN.VOC", voice_file(test::sequence({sub, test::extended(59732, 1, 1), voice})));
    const std::string script =
        "key esc\nkey alt+f\nkey l\nkey enter\n"
        // Modify on the Subsequence row opens nothing.
        "key alt+e\nkey o\n"
        // On the stereo row the rate dialog opens at 22050 Hz; one step down is 21730 Hz.
        "key down\nkey alt+e\nkey o\nkey s\nkey ctrl+left\nkey enter\nkey o\n" +
        save_as("out") + Leave;
    const auto r = run(script);
    EXPECT_EQ(r.exit_status, 0) << r.output;
    // 65536 - 256000000 / (2 x 21730)
    EXPECT_EQ(dir.read("OUT.VOC"),
              voice_file(test::sequence({sub, test::extended(59646, 1, 1), voice})));
}

}  // namespace
