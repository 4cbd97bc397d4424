// qvtool as a user runs it: info and check on good and damaged files, the exit statuses,
// and what export keeps of markers, texts and loops and how it joins two rates.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "format/voice_format.h"
#include "tests/drivers/voice_blocks.h"
#include "tests/qvtool/qvtool_run.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

using test::put_block;
using test::ramp;
using test::with;
using voc::BlockType;

using test::voice_file;
using Qvtool = test::QvtoolRun;

// A small file: text, 10000 Hz voice, a marker, a loop of 2 and a silence.
std::vector<uint8_t> small_file() {
    // Trailing numbers are file offsets that later tests patch by hand. The header takes 26 bytes,
    // and each block a type byte, a three-byte length and its payload: the text at 26 holds 6
    // bytes, so the next block starts at 26 + 4 + 6 = 36. Changing a payload size here moves the
    // offsets used below.
    std::vector<uint8_t> b;
    put_block(b, BlockType::ASCII, {'h', 'e', 'l', 'l', 'o', 0});      // 26
    // The first byte, 156, sets the rate: 256 - 156 = 100 microseconds a sample, so 10000 Hz. The
    // second is the packing, 0 for plain 8-bit samples.
    put_block(b, BlockType::Voice, with({156, 0}, ramp(1000, 0, 1)));  // 36
    put_block(b, BlockType::Marker, {7, 0});                           // 1042
    // The count is of extra passes, low byte first: 2 means the body is heard three times.
    put_block(b, BlockType::Repeat, {2, 0});                           // 1048
    put_block(b, BlockType::Voice, with({156, 0}, ramp(100, 9, 1)));   // 1054
    put_block(b, BlockType::EndRepeat, {});                            // 1160
    put_block(b, BlockType::Silence, {0xF4, 0x01, 156});               // 1164: 500 periods
    // The Terminator is a bare type byte with no length field, which makes the file 1172 bytes
    // long.
    b.push_back(0);                                                    // 1171
    return voice_file(b);
}

TEST_F(Qvtool, InfoWordsRowsAsTheBlockListAndTotalsThePlayTime) {
    dir.write("A.VOC", small_file());
    const auto r = run({"info", "A.VOC"});
    ASSERT_EQ(r.exit_status, 0) << r.output;
    // The spaces inside each row are part of the match, so a changed column width fails here. The
    // total counts the loop body once: (1000 + 100 + 500) / 10000 Hz = 0.160 s, while an export of
    // the same file plays 1800 samples.
    for (const char* row : {"26          ASCII              6     0.000  hello",
                            "36          Voice           1002     0.100  10000Hz  UPK    1002",
                            "1042        Marker             2     0.000  7",
                            "1048        Repeat             2     0.000  2",
                            "1164        Silence            3     0.050  0.050 Sec",
                            "total: 8 blocks, 0.160 s played (loops once), 1172 bytes"})
        EXPECT_NE(r.output.find(row), std::string::npos) << row << "\n" << r.output;

    const auto j = run({"info", "--json", "A.VOC"});
    ASSERT_EQ(j.exit_status, 0) << j.output;
    for (const char* field : {"\"marker\": 7", "\"repeat\": 2", "\"text\": \"hello\"",
                              "\"rate_hz\": 10000", "\"seconds\": 0.160000", "\"bytes\": 1172"})
        EXPECT_NE(j.output.find(field), std::string::npos) << field << "\n" << j.output;
}

std::vector<uint8_t> extended_then_marker() {
    std::vector<uint8_t> b;
    put_block(b, BlockType::ASCII, {'h', 'e', 'l', 'l', 'o', 0});
    put_block(b, BlockType::Extended, {0, 0xD3, 0, 1});
    // The Marker by itself is no fault, since an Extended block may have other blocks between it
    // and its Voice block. The fault is that the Terminator comes before a Voice block does, and
    // it is reported at the Extended block's offset, 36.
    put_block(b, BlockType::Marker, {7, 0});
    b.push_back(0);
    return voice_file(b);
}

TEST_F(Qvtool, CheckNamesTheFirstFaultAndWhatIsWholeBeforeIt) {
    const std::vector<uint8_t> good = small_file();
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        const char* expected;
    };
    // Overwrites bytes in a copy of the good file and keeps its length, so later offsets stay
    // valid. The caller must keep at + bytes.size() within the file, as std::copy checks no
    // bounds.
    auto patched = [&](size_t at, std::vector<uint8_t> bytes) {
        auto f = good;
        std::copy(bytes.begin(), bytes.end(), f.begin() + long(at));
        return f;
    };
    // Offsets in the messages are those of the faulty block's start, even when the patched byte
    // lies inside it: pack type 7 is written at 1059 but reported at 1054. In the cut file the
    // Voice block should end at 36 + 4 + 1002 = 1042, and 1042 - 600 gives the 442 missing bytes.
    const std::vector<Case> cases = {
        {"good", good, "ok, 8 blocks, 1172 bytes, 0.160 s"},
        {"cut inside a block", std::vector<uint8_t>(good.begin(), good.begin() + 600),
         "fault at byte 36: Voice block of 1002 bytes runs 442 bytes past the end of the file; "
         "whole before it: 1 blocks, 36 bytes, 0.000 s"},
        {"unknown type", patched(1042, {11}),
         "fault at byte 1042: unknown block type 11; "
         "whole before it: 2 blocks, 1042 bytes, 0.100 s"},
        {"short silence", patched(1164, {3, 2, 0, 0}),
         "fault at byte 1164: Silence block of 2 bytes; it needs 3"},
        {"unknown pack type", patched(1058, {156, 7}),
         "fault at byte 1054: Voice block with unknown pack type 7"},
        {"no terminator", std::vector<uint8_t>(good.begin(), good.end() - 1),
         "fault at byte 1171: the file ends without a Terminator"},
        {"Extended before a Marker", extended_then_marker(),
         "fault at byte 36: an Extended block not followed by a Voice block; "
         "whole before it: 1 blocks, 36 bytes"},
    };
    for (const Case& c : cases) {
        dir.write("C.VOC", c.file);
        const auto r = run({"check", "C.VOC"});
        // Only the unpatched bytes compare equal to the good file, so the expected status needs no
        // column of its own in the table.
        EXPECT_EQ(r.exit_status, c.file == good ? 0 : 1) << c.name;
        EXPECT_NE(r.output.find(std::string("C.VOC: ") + c.expected), std::string::npos)
            << c.name << "\n"
            << r.output;
    }
}

TEST_F(Qvtool, ExitStatusesAndErrors) {
    dir.write("A.VOC", small_file());
    auto not_voice = small_file();
    // Only the last two bytes of the 26-byte header are involved; the blocks behind them stay
    // whole, so the refusal must come from the header.
    not_voice[24] ^= 1;  // the check word
    dir.write("B.VOC", not_voice);
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says;
    };
    // Status 2 stands for a mistake in the command line, 1 for a file that failed. The last two
    // rows put a failing file first: the status stays 1, and "A.VOC: ok" after missing.voc shows
    // that the remaining files are still handled.
    const std::vector<Case> cases = {
        {{}, 2, "A subcommand is required"},
        {{"--help"}, 0, "export"},
        {{"--version"}, 0, "qvtool (Quorvial voice tools) "},
        {{"info"}, 2, "FILE is required"},
        {{"export", "--bits", "12", "A.VOC", "A.wav"}, 2, "--bits"},
        {{"export", "A.VOC", "A.mp3"}, 2, "A.mp3: the extension names no output format"},
        {{"check", "B.VOC", "A.VOC", "missing.voc"}, 1, "B.VOC: not a voice file"},
        {{"check", "missing.voc", "A.VOC"}, 1, "A.VOC: ok"},
    };
    for (const Case& c : cases) {
        const auto r = run(c.args);
        EXPECT_EQ(r.exit_status, c.status) << testing::PrintToString(c.args) << "\n" << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos)
            << testing::PrintToString(c.args) << "\n"
            << r.output;
    }
    // Several files into a directory, each named after its input.
    std::filesystem::create_directory(dir / "out");
    dir.write("C.VOC", small_file());
    // The directory name has no extension to choose a format by, so -t names it.
    const auto several = run({"export", "-t", "flac", "A.VOC", "C.VOC", "out"});
    EXPECT_EQ(several.exit_status, 0) << several.output;
    EXPECT_TRUE(dir.exists("out/A.flac"));
    EXPECT_TRUE(dir.exists("out/C.flac"));

    // A file that cannot be rendered leaves no output behind, not even a part.
    auto bad = small_file();
    // Replaces the Marker's type byte. A playable block of 1000 samples comes before it, so the
    // failure lies in the middle of the sound and not at its start.
    bad[1042] = 11;
    dir.write("BAD.VOC", bad);
    const auto r = run({"export", "BAD.VOC", "BAD.wav"});
    EXPECT_EQ(r.exit_status, 1) << r.output;
    EXPECT_NE(r.output.find("BAD.VOC: a block type above 8 stops playing"), std::string::npos);
    EXPECT_FALSE(dir.exists("BAD.wav"));
    EXPECT_FALSE(dir.exists("BAD.wav.part"));

    // So does a disk that fills up on the way.
    test::ProgramOptions full;
    // The arguments are relative names, so the program has to start in the directory where A.VOC
    // was written.
    full.working_directory = dir.path();
    // The 1800 played samples take 3600 bytes at two bytes each, so writing stops part way. At one
    // byte each they would fit under the limit and the case would test nothing.
    full.file_size_limit = 3000;
    const auto f =
        test::run_program(test::built_program("qvtool"), {"export", "A.VOC", "F.wav"}, full);
    EXPECT_EQ(f.exit_status, 1) << f.output;
    EXPECT_NE(f.output.find("A.VOC: cannot write F.wav"), std::string::npos) << f.output;
    EXPECT_FALSE(dir.exists("F.wav"));
    EXPECT_FALSE(dir.exists("F.wav.part"));
}

// Every output format holds the same played samples: exactly where it is lossless.
TEST_F(Qvtool, EachOutputFormatHoldsThePlayedSamples) {
    dir.write("A.VOC", small_file());
    // Returns the samples interleaved and sets format to the container type alone. When the file
    // cannot be opened, format keeps the value it had before.
    auto samples_of = [&](const std::string& name, int& format) {
        SF_INFO info{};
        SNDFILE* f = sf_open((dir / name).c_str(), SFM_READ, &info);
        EXPECT_NE(f, nullptr) << name;
        // A fatal ASSERT needs a function returning void, so this lambda has to leave by hand
        // before the null handle is used.
        if (!f) return std::vector<short>{};
        std::vector<short> s(size_t(info.frames * info.channels));
        EXPECT_EQ(sf_readf_short(f, s.data(), info.frames), info.frames) << name;
        sf_close(f);
        // The mask drops the sample encoding and byte order, leaving a value that can be compared
        // with SF_FORMAT_FLAC and its like.
        format = info.format & SF_FORMAT_TYPEMASK;
        return s;
    };
    ASSERT_EQ(run({"export", "A.VOC", "A.wav"}).exit_status, 0);
    int format = 0;
    const auto wav = samples_of("A.wav", format);
    ASSERT_EQ(wav.size(), 1000u + 3 * 100 + 500);  // the loop of 2 plays three times
    // Voice bytes are unsigned with their middle at 128, so byte 0 becomes -32768, the lowest
    // 16-bit value.
    EXPECT_EQ(wav[0], short((0 - 128) * 256));
    for (const auto& [name, type] :
         {std::pair{"A.flac", SF_FORMAT_FLAC}, std::pair{"A.aiff", SF_FORMAT_AIFF},
          std::pair{"A.ogg", SF_FORMAT_OGG}}) {
        const auto r = run({"export", "A.VOC", name});
        ASSERT_EQ(r.exit_status, 0) << name << "\n" << r.output;
        const auto got = samples_of(name, format);
        EXPECT_EQ(format, type) << name;
        // Vorbis coding is lossy, so only the number of samples can be compared.
        if (type == SF_FORMAT_OGG) {
            EXPECT_EQ(got.size(), wav.size());
        } else {
            // The library returns native 16-bit values whatever the file's byte order or
            // compression, so the vectors compare directly.
            EXPECT_EQ(got, wav) << name;
        }
    }
}

TEST_F(Qvtool, HostileLoopsAreRefusedInsteadOfFillingTheDiskOrRunningForEver) {
    // 0xFFFE is the largest finite count, 65534 repeats or 65535 passes; 0xFFFF would mean an
    // endless loop. Three nested loops make about 2.8 x 10^14 passes without one sample, so a
    // limit on output size alone would not stop them.
    std::vector<uint8_t> silent;  // 65535^3 passes over a Marker
    for (int i = 0; i < 3; ++i) put_block(silent, BlockType::Repeat, {0xFE, 0xFF});
    put_block(silent, BlockType::Marker, {1, 0});
    for (int i = 0; i < 3; ++i) put_block(silent, BlockType::EndRepeat, {});
    silent.push_back(0);
    // Here the samples are what grows: 65535 x 65536 is 4294901760, close to 4 GiB even at one
    // byte each, from a file of about 64 KiB.
    std::vector<uint8_t> loud;  // 65535 passes over 64 KiB
    put_block(loud, BlockType::Repeat, {0xFE, 0xFF});
    put_block(loud, BlockType::Voice, with({156, 0}, std::vector<uint8_t>(65536, 128)));
    put_block(loud, BlockType::EndRepeat, {});
    loud.push_back(0);
    for (const auto& [name, blocks] : {std::pair{"SILENT", silent}, std::pair{"LOUD", loud}}) {
        dir.write(std::string(name) + ".VOC", voice_file(blocks));
        const auto r = run({"export", std::string(name) + ".VOC", std::string(name) + ".wav"});
        EXPECT_EQ(r.exit_status, 1) << name << "\n" << r.output;
        EXPECT_NE(r.output.find("not written"), std::string::npos) << name << "\n" << r.output;
        EXPECT_FALSE(dir.exists(std::string(name) + ".wav")) << name;
    }
}

// The labels of a WAV file's associated-data list: cue id and text.
std::vector<std::pair<uint32_t, std::string>> wav_labels(const std::vector<uint8_t>& f) {
    std::vector<std::pair<uint32_t, std::string>> labels;
    // Each byte is widened before the shift, so a top byte of 128 or more does not overflow a
    // signed int. The caller must see that four bytes remain from the given position.
    auto le32 = [&](size_t at) {
        return uint32_t(f[at]) | uint32_t(f[at + 1]) << 8 | uint32_t(f[at + 2]) << 16 |
               uint32_t(f[at + 3]) << 24;
    };
    // Searches byte by byte for the chunk id instead of walking the RIFF structure. Behind the id
    // come the size, the cue id and the text, at offsets 4, 8 and 12.
    for (size_t at = 0; at + 12 <= f.size(); ++at) {
        if (std::string(f.begin() + long(at), f.begin() + long(at) + 4) != "labl") continue;
        const uint32_t size = le32(at + 4);
        labels.emplace_back(le32(at + 8), std::string(reinterpret_cast<const char*>(&f[at + 12])));
        // Together with the loop's ++at this moves 8 + size bytes, to the end of the chunk. The
        // label "7" has size 4 + 2 = 6 and so takes 14 bytes. A padding byte after an odd size is
        // passed over by the search.
        at += 7 + size;
    }
    return labels;
}

TEST_F(Qvtool, KeptLoopsCuesAndTheComment) {
    std::vector<uint8_t> b;
    // Where a text stands decides what becomes of it: this one comes before the sound and turns
    // into the file's comment, while "after" follows 1100 frames and turns into a labelled cue.
    put_block(b, BlockType::ASCII, {'i', 'n', 't', 'r', 'o', 0});
    put_block(b, BlockType::Voice, with({156, 0}, ramp(1000, 0, 1)));
    put_block(b, BlockType::Marker, {7, 0});
    put_block(b, BlockType::Repeat, {3, 0});
    put_block(b, BlockType::Voice, with({156, 0}, ramp(100, 9, 1)));
    put_block(b, BlockType::EndRepeat, {});
    put_block(b, BlockType::ASCII, {'a', 'f', 't', 'e', 'r', 0});
    // The count 0xFFFF marks an endless loop.
    put_block(b, BlockType::Repeat, {0xFF, 0xFF});
    put_block(b, BlockType::Voice, with({156, 0}, ramp(50, 9, 3)));
    put_block(b, BlockType::EndRepeat, {});
    b.push_back(0);
    dir.write("L.VOC", voice_file(b));

    const auto r = run({"export", "--loops=keep", "--bits", "8", "L.VOC", "L.wav"});
    ASSERT_EQ(r.exit_status, 0) << r.output;
    SF_INFO info{};
    SNDFILE* f = sf_open((dir / "L.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(info.frames, 1150);  // every loop body once
    EXPECT_STREQ(sf_get_string(f, SF_STR_COMMENT), "intro");
    SF_CUES cues{};
    ASSERT_EQ(sf_command(f, SFC_GET_CUE, &cues, sizeof cues), SF_TRUE);
    ASSERT_EQ(cues.cue_count, 2u);
    EXPECT_EQ(cues.cue_points[0].sample_offset, 1000u);
    // Counted in kept frames: 1000 before the loop and its 100-frame body once. The text block
    // stands right behind that loop.
    EXPECT_EQ(cues.cue_points[1].sample_offset, 1100u);
    SF_INSTRUMENT instrument{};
    ASSERT_EQ(sf_command(f, SFC_GET_INSTRUMENT, &instrument, sizeof instrument), SF_TRUE);
    sf_close(f);
    ASSERT_EQ(instrument.loop_count, 2);
    // Plays four times: the body and three repeats; the endless loop's count is 0.
    EXPECT_EQ(instrument.loops[0].start, 1000u);
    // The end is exclusive: the body's last frame is 1099.
    EXPECT_EQ(instrument.loops[0].end, 1100u);
    EXPECT_EQ(instrument.loops[0].count, 4u);
    EXPECT_EQ(instrument.loops[1].start, 1100u);
    EXPECT_EQ(instrument.loops[1].end, 1150u);
    EXPECT_EQ(instrument.loops[1].count, 0u);
    // Labels are read from the raw bytes to check the ids that tie them to the cues. Ids start at
    // 1, and a marker's label is its number in decimal.
    EXPECT_EQ(wav_labels(dir.read("L.wav")),
              (std::vector<std::pair<uint32_t, std::string>>{{1, "7"}, {2, "after"}}));

    // Played instead: 1000 + 4 x 100 + 50 frames.
    const auto p = run({"export", "--bits", "8", "L.VOC", "P.wav"});
    ASSERT_EQ(p.exit_status, 0) << p.output;
    f = sf_open((dir / "P.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    // The endless loop adds its 50 frames just once, as otherwise the export could not finish.
    EXPECT_EQ(info.frames, 1450);
    ASSERT_EQ(sf_command(f, SFC_GET_CUE, &cues, sizeof cues), SF_TRUE);
    ASSERT_EQ(cues.cue_count, 2u);
    // The cue moves with the unrolled loop: 1000 + 4 x 100, against 1100 when loops are kept.
    EXPECT_EQ(cues.cue_points[1].sample_offset, 1400u);
    sf_close(f);
}

TEST_F(Qvtool, TwoRatesAreResampledToTheHigherAndKeepTheirLength) {
    // 1000 frames of a 500 Hz tone at 10000 Hz, a marker, 2000 frames at 20000 Hz.
    auto tone = [](size_t n, double rate) {
        std::vector<uint8_t> v(n);
        // At 10000 Hz a period is 20 samples, at 20000 Hz it is 40, so 1000 and 2000 frames both
        // hold exactly 50 periods and the tone runs through the join without a jump. An amplitude
        // of 100 keeps the bytes within 28 to 228, clear of clipping.
        for (size_t i = 0; i < n; ++i)
            v[i] = uint8_t(128 + std::lround(100 * std::sin(2 * M_PI * 500 * double(i) / rate)));
        return v;
    };
    std::vector<uint8_t> b;
    put_block(b, BlockType::Voice, with({156, 0}, tone(1000, 10000)));
    put_block(b, BlockType::Marker, {1, 0});
    // 256 - 206 = 50 microseconds a sample, which is 20000 Hz.
    put_block(b, BlockType::Voice, with({206, 0}, tone(2000, 20000)));
    b.push_back(0);
    dir.write("R.VOC", voice_file(b));
    const auto r = run({"export", "R.VOC", "R.wav"});
    ASSERT_EQ(r.exit_status, 0) << r.output;

    SF_INFO info{};
    SNDFILE* f = sf_open((dir / "R.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(info.samplerate, 20000);
    EXPECT_EQ(info.channels, 1);
    // The first 1000 frames double to 2000 at the higher rate, and the other 2000 keep their
    // number.
    ASSERT_EQ(info.frames, 4000);
    std::vector<double> s(4000);
    ASSERT_EQ(sf_readf_double(f, s.data(), 4000), 4000);
    SF_CUES cues{};
    ASSERT_EQ(sf_command(f, SFC_GET_CUE, &cues, sizeof cues), SF_TRUE);
    sf_close(f);
    ASSERT_EQ(cues.cue_count, 1u);
    // The marker stood after 1000 source frames, which is 2000 at the output rate: the same 0.1 s.
    EXPECT_EQ(cues.cue_points[0].sample_offset, 2000u);
    // Both halves are the same tone at the output rate, away from the filter's edges.
    double error = 0;
    // Leaves out 100 frames at both ends of the file but still covers the join at frame 2000.
    for (size_t i = 100; i < 3900; ++i) {
        // The library scales samples to the range -1 to 1, so an amplitude of 100 around 128 reads
        // as 100 / 128. The modulo restarts the phase at the join, where the second block's tone
        // begins at zero.
        const double ideal = 100.0 / 128 * std::sin(2 * M_PI * 500 * double(i % 2000) / 20000);
        error = std::max(error, std::abs(s[i] - ideal));
    }
    // The bound is a little under four 8-bit steps of 1/128, which leaves room for the source's
    // rounding and the resampler's ripple.
    EXPECT_LT(error, 0.03);
}

}  // namespace

namespace {

// A file that cannot be opened gives an empty vector, so the comparisons or size checks of the
// callers report it.
std::vector<uint8_t> read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Export and import again: the blocks come back byte for byte, texts, markers and loops
// included, when the file keeps to one card rate and 8-bit data.
TEST_F(Qvtool, ImportOfAKeptExportGivesTheVoiceFileBack) {
    // Between neighbouring Voice blocks stands a marker or a loop edge. The samples alone would
    // not show where one block ended and the next began, so two Voice blocks side by side could
    // not be told from one.
    std::vector<uint8_t> b;
    put_block(b, BlockType::ASCII, {'t', 'a', 'k', 'e', ' ', '1', 0});
    put_block(b, BlockType::Voice, with({156, 0}, ramp(1000, 0, 1)));
    put_block(b, BlockType::Marker, {7, 0});
    put_block(b, BlockType::Repeat, {3, 0});
    put_block(b, BlockType::Voice, with({156, 0}, ramp(300, 9, 3)));
    put_block(b, BlockType::EndRepeat, {});
    // Number 258, low byte first: both bytes must survive the trip through the label text.
    put_block(b, BlockType::Marker, {2, 1});
    put_block(b, BlockType::Voice, with({156, 0}, ramp(50, 200, 1)));
    b.push_back(0);
    const std::vector<uint8_t> original = voice_file(b);
    test::write_file(dir / "IN.VOC", original);

    // Keeping the loops stops their bodies from being written out several times, and 8 bits keep
    // each sample's original value.
    const auto exported = run({"export", "--loops=keep", "--bits", "8", "IN.VOC", "OUT.wav"});
    ASSERT_EQ(exported.exit_status, 0) << exported.output;
    // Dither would add noise to the samples, and the bytes could then no longer match.
    const auto imported = run({"import", "--no-dither", "OUT.wav", "BACK.VOC"});
    ASSERT_EQ(imported.exit_status, 0) << imported.output;
    // The comparison takes in the 26-byte header as well as the blocks.
    EXPECT_EQ(read_all(dir / "BACK.VOC"), original);
}

// Packing takes rates up to 11235 Hz: --rate brings a 22050 Hz source there.
TEST_F(Qvtool, ImportAtAChosenRateCanBePacked) {
    SF_INFO info{};
    info.samplerate = 22050;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open((dir / "TONE.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    std::vector<short> tone(22050);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<short>(8000 * std::sin(2 * M_PI * 440 * double(i) / 22050));
    sf_write_short(f, tone.data(), static_cast<sf_count_t>(tone.size()));
    sf_close(f);

    // Without --rate the source stays at 22050 Hz, above what packing takes, so the import fails
    // and must leave no output file.
    EXPECT_EQ(run({"import", "--pack", "4", "TONE.wav", "A.VOC"}).exit_status, 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "A.VOC"));
    const auto r = run({"import", "--rate", "8000", "--pack", "4", "TONE.wav", "B.VOC"});
    ASSERT_EQ(r.exit_status, 0) << r.output;
    const std::vector<uint8_t> file = read_all(dir / "B.VOC");
    // Six bytes are the block's type, its three-byte length, the rate and the pack type: exactly
    // those read through block[0] to block[5] below.
    ASSERT_GT(file.size(), voc::VoiceHeader.size() + 6);
    // TONE.wav was written without a comment, so no text block comes first and the Voice block
    // follows the header directly.
    const uint8_t* block = file.data() + voc::VoiceHeader.size();
    EXPECT_EQ(block[0], static_cast<uint8_t>(BlockType::Voice));
    EXPECT_EQ(block[4], 131);  // 256 - 1000000 / 8000: the card's nearest rate, 8000 Hz
    EXPECT_EQ(block[5], static_cast<uint8_t>(voc::PackType::Adpcm2));
    // A second of sound at 8000 Hz in codes of two bits, after its reference byte.
    const uint32_t length = block[1] | block[2] << 8 | block[3] << 16;
    // The length includes the rate and pack bytes, hence the 2 taken off. Four samples fit in a
    // byte, so 8000 make 2000 bytes, plus the reference byte: 2001. The tolerance of 4 bytes
    // allows for 16 samples more or less from resampling.
    EXPECT_NEAR(double(length - 2), 1 + 8000 / 4.0, 4);
}

}  // namespace
