// TESSAKIN run as a user runs it: the built program, a working directory, a command line.
#include <gtest/gtest.h>

#include <filesystem>

#include "format/voice_format.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Wraps raw block bytes as a whole file: the shared header, the blocks as given, then the single
// zero that ends the block list. Callers pass no terminator of their own.
Bytes voice_file(const Bytes& blocks) {
    Bytes out;
    out.reserve(voc::HeaderSize + blocks.size() + 1);
    for (const uint8_t b : voc::VoiceHeader) out.push_back(b);
    for (const uint8_t b : blocks) out.push_back(b);
    out.push_back(0);
    return out;
}

// The switches act in the order given, between the sources: /R2 opens a repeat before ONE and /RE
// closes it after THREE. Sources are found whatever the case of their names on disk.
TEST(TessakinProgram, JoinsThreeFilesWithSilenceMarkerAndRepeat) {
    test::TempDir dir;
    dir.write("ONE.VOC", voice_file({1, 4, 0, 0, 131, 0, 0x70, 0x90}));
    dir.write("two.voc", voice_file({5, 3, 0, 0, 'o', 'k', 0}));
    dir.write("Three.VOC", voice_file({4, 2, 0, 0, 1, 0}));
    const auto run =
        test::run_program(test::built_program("TESSAKIN"),
                          {"/Tjoined", "/R2", "one", "/S5", "two", "/M9", "three", "/RE"},
                          {.working_directory = dir.path()});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.output,
              "Quorvial Voice File Utility    Version 1.00\n\n"
              "/R2\nONE\n/S5\nTWO\n/M9\nTHREE\n/RE\n");
    // For /S5 the silence block holds 0xC4, 0x09, low byte first, which is 2500 periods, and the
    // constant 0x38 (56) makes a period 256 - 56 = 200 microseconds: half a second.
    EXPECT_EQ(dir.read("JOINED.VOC"),
              voice_file({6, 2, 0, 0,    2,    0,    1, 4, 0, 0, 131, 0,   0x70, 0x90, 3,
                          3, 0, 0, 0xC4, 0x09, 0x38, 5, 3, 0, 0, 'o', 'k', 0,    4,    2,
                          0, 0, 9, 0,    4,    2,    0, 0, 1, 0, 7,   0,   0,    0}));
}

// The extension rule looks behind the last slash as well as the last backslash, so a full
// stop in "./" or in a directory's name is no extension.
TEST(TessakinProgram, NamesWithSlashesGetTheirExtensionAfterTheLastSlash) {
    test::TempDir dir;
    std::filesystem::create_directories(dir / "takes/v1.0");
    dir.write("SPEECH.VOC", voice_file({4, 2, 0, 0, 5, 0}));
    const auto run =
        test::run_program(test::built_program("TESSAKIN"), {"/Ttakes/v1.0/out.wav", "./speech"},
                          {.working_directory = dir.path()});
    EXPECT_EQ(run.exit_status, 0) << run.output;
    EXPECT_EQ(run.output.find("error"), std::string::npos) << run.output;
    // The .wav gives way to .VOC and the file name turns to capitals, while the folders keep their
    // case. A dot taken from "v1.0" would have made takes/v1.VOC.
    EXPECT_EQ(dir.read("takes/v1.0/OUT.VOC"), voice_file({4, 2, 0, 0, 5, 0}));
    EXPECT_FALSE(dir.exists("takes/v1.VOC"));
}

TEST(TessakinProgram, NoArgumentsPrintsUsage) {
    test::TempDir dir;
    const auto run =
        test::run_program(test::built_program("TESSAKIN"), {}, {.working_directory = dir.path()});
    EXPECT_EQ(run.exit_status, 1);
    // Searching backwards from position 0 can match at the very start alone, so this is a prefix
    // test.
    EXPECT_EQ(
        run.output.rfind("Quorvial Voice File Utility    Version 1.00\n\nUsage: TESSAKIN ", 0), 0u);
}

}  // namespace
