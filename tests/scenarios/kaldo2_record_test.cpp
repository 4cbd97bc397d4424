// kaldo2 recording and playing on the simulated card with the exact file devices: a file
// source is what the card records, and the card's output file holds every byte it played.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// A source that never repeats within a few seconds, so an offset into it is unambiguous.
Bytes source_bytes(size_t n) {
    Bytes b(n);
    // The fixed seed makes every call return the same sequence, so a shorter source is a prefix of
    // a longer one.
    uint32_t x = 12345;
    for (auto& v : b) {
        x = x * 1103515245u + 12345u;
        // The low bits of such a generator repeat quickly (bit 0 just alternates), so the byte
        // comes from bits 16 to 23, which repeat only after 2^24 values.
        v = static_cast<uint8_t>(x >> 16);
    }
    return b;
}

// The samples of a voice file with one Voice block (the file the driver writes).
Bytes samples_of(const Bytes& file) {
    // The size test comes first, so the block type and the length bytes are there to be read. A
    // file that fails any check gives an empty result.
    if (file.size() < 26 + 6 || file[26] != 1) return {};
    const uint32_t length = file[27] | file[28] << 8 | file[29] << 16;
    // A length below 2 would put the end of the range before its start, since the samples begin at
    // 32 and end at 30 + length. For 16000 samples the length is 16002 and the range 32 to 16032.
    if (length < 2 || 26 + 4 + length > file.size()) return {};
    return Bytes(file.begin() + 32, file.begin() + 30 + length);
}

// Where `part` starts in `whole`, or -1. The card's start-up check takes a sample or so of a
// file source, so a recording starts a little way into it.
long offset_in(const Bytes& whole, const Bytes& part) {
    // std::search finds an empty part at position 0, which would let a missing or malformed
    // recording pass the offset checks.
    if (part.empty()) return -1;
    const auto at = std::search(whole.begin(), whole.end(), part.begin(), part.end());
    return at == whole.end() ? -1 : static_cast<long>(at - whole.begin());
}

Bytes voice_file(const Bytes& samples) {
    // Building a string from a literal stops at the first zero byte, so the last six header bytes,
    // which include one, are added separately.
    const std::string signature = "Quorvial Voice File\x1A";
    Bytes file(signature.begin(), signature.end());
    for (const uint8_t b : {0x1A, 0x00, 0x0A, 0x01, 0x29, 0x11}) file.push_back(b);
    const uint32_t length = static_cast<uint32_t>(samples.size()) + 2;
    // The cast keeps the low 8 bits of each value. For 80000 samples the length is 80002, 0x13882,
    // stored as 82 38 01.
    for (const uint32_t b : {1u, length & 0xFF, (length >> 8) & 0xFF, length >> 16, 131u, 0u})
        file.push_back(static_cast<uint8_t>(b));
    file.insert(file.end(), samples.begin(), samples.end());
    file.push_back(0);
    return file;
}

class Kaldo2Record : public ::testing::Test {
protected:
    test::ProgramRun run(const std::string& script, uint64_t file_size_limit = 0) {
        std::ofstream(dir / "script.txt") << script;
        test::ProgramOptions options = test::simulated_pc_options(dir.path());
        // Every run names in.raw as the input, so tests that only play supply a short one as well.
        options.environment.insert(options.environment.end(),
                                   {{"PC_AUDIO_OUT", (dir / "out.raw").string()},
                                    {"PC_AUDIO_IN", (dir / "in.raw").string()},
                                    {"PC_SCRIPT", (dir / "script.txt").string()}});
        options.timeout_seconds = 40;
        options.file_size_limit = file_size_limit;
        return test::run_program(test::built_program("kaldo2"), {}, options);
    }
    // A run that played nothing may leave no output file; that counts as empty, so the test fails
    // on its own comparison.
    Bytes played() { return fs::exists(dir / "out.raw") ? dir.read("out.raw") : Bytes{}; }

    test::TempDir dir;
};

const std::string Leave = "key alt+f\nkey x\nkey y\nwait 3000\n";
// Goes through Record > Setting. Both disk recordings send it before the keys that start them,
// while the memory recording does without it.
const std::string ToDisk = "key alt+r\nkey s\nkey d\nkey o\n";

// Two seconds at 8000 Hz are 16000 samples; the bounds of 12000 and 24000 allow 1.5 to 3 seconds
// for uneven timing. The playback wait of 3.5 seconds outlasts even the longest accepted
// recording, so leaving does not cut it short.
TEST_F(Kaldo2Record, TwoSecondsIntoMemorySaveAndPlayBack) {
    const Bytes source = source_bytes(60000);
    dir.write("in.raw", source);
    const auto r =
        run("key esc\nkey alt+r\nkey m\nwait 2000\nkey s\nwait 300\n"
            "key alt+f\nkey a\nkey f\ntype take\nkey enter\nwait 300\n"
            "key alt+p\nkey m\nwait 3500\n" +
            Leave);
    EXPECT_EQ(r.exit_status, 0) << r.output;
    const Bytes file = dir.read("TAKE.VOC");
    ASSERT_GT(file.size(), 26u);
    EXPECT_EQ(file[30], 131);  // 8000 Hz
    const Bytes samples = samples_of(file);
    EXPECT_GE(samples.size(), 12000u);
    EXPECT_LE(samples.size(), 24000u);
    const long offset = offset_in(source, samples);
    EXPECT_GE(offset, 0);
    EXPECT_LE(offset, 16);
    // From Memory played the recording, byte for byte.
    EXPECT_EQ(played(), samples);
}

TEST_F(Kaldo2Record, OntoDisk) {
    const Bytes source = source_bytes(60000);
    dir.write("in.raw", source);
    const auto r = run("key esc\n" + ToDisk +
                       "key alt+r\nkey d\nkey f\ntype disk\nkey enter\n"
                       "wait 1500\nkey s\nwait 300\n" +
                       Leave);
    EXPECT_EQ(r.exit_status, 0) << r.output;
    const Bytes samples = samples_of(dir.read("DISK.VOC"));
    // The 1.5 seconds would give 12000 samples; one second's worth is enough here.
    EXPECT_GE(samples.size(), 8000u);
    const long offset = offset_in(source, samples);
    EXPECT_GE(offset, 0);
    EXPECT_LE(offset, 16);
    EXPECT_FALSE(fs::exists(dir / "KALDO.$T$"));
}

// The 8000 samples last one second, within the wait of 1.5. Playing must also leave the voice file
// unchanged.
TEST_F(Kaldo2Record, FromDisk) {
    const Bytes samples = source_bytes(8000);
    dir.write("ONE.VOC", voice_file(samples));
    dir.write("in.raw", source_bytes(100));
    const auto r = run("key esc\nkey alt+p\nkey d\nkey enter\nwait 1500\n" + Leave);
    EXPECT_EQ(r.exit_status, 0) << r.output;
    EXPECT_EQ(played(), samples);
    EXPECT_EQ(dir.read("ONE.VOC"), voice_file(samples));
}

TEST_F(Kaldo2Record, EscStopsALongPlayback) {
    const Bytes samples = source_bytes(80000);  // ten seconds
    dir.write("LONG.VOC", voice_file(samples));
    dir.write("in.raw", source_bytes(100));
    const auto r =
        run("key esc\nkey alt+f\nkey l\nkey enter\nwait 300\n"
            "key alt+p\nkey m\nwait 1500\nkey esc\nwait 300\n" +
            Leave);
    EXPECT_EQ(r.exit_status, 0) << r.output;
    const Bytes out = played();
    EXPECT_GT(out.size(), 0u) << r.output;
    // Esc comes after about 1.5 seconds, near 12000 samples. The bound of 40000 is half the
    // recording, so it tells a stop from a full playback despite delays.
    EXPECT_LT(out.size(), 40000u);
    // Whatever was played must match the start of the recording, with nothing skipped or altered
    // before the stop.
    EXPECT_TRUE(std::equal(out.begin(), out.end(), samples.begin()));
}

// At 8000 bytes a second the limit of 20000 is reached after about 2.5 seconds, well inside the
// wait of 4, and the 60000-byte source does not run out first.
TEST_F(Kaldo2Record, ADiskFullRecordingKeepsWhatLanded) {
    dir.write("in.raw", source_bytes(60000));
    const auto r = run("key esc\n" + ToDisk +
                           "key alt+r\nkey d\nkey f\ntype full\nkey enter\n"
                           "wait 4000\nkey esc\n" +
                           Leave,
                       20000);
    EXPECT_EQ(r.exit_status, 0) << r.output;
    // Stops here if the file is missing, because fs::file_size would throw.
    ASSERT_TRUE(fs::exists(dir / "FULL.VOC"));
    const auto size = fs::file_size(dir / "FULL.VOC");
    // More than the 26-byte header and the 6 bytes that open the block, so at least one byte of
    // sound was kept.
    EXPECT_GT(size, 26u + 6u);
    EXPECT_LE(size, 20000u);
}

}  // namespace
