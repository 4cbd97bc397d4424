// Many files in one call: converted side by side but told in input order, summed up at the
// end, both ways; and the options that quieten or widen what is said.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "qvtool/batch.h"
#include "qvtool/export.h"
#include "qvtool/voice_file.h"
#include "tests/drivers/voice_blocks.h"
#include "tests/qvtool/qvtool_run.h"

namespace {

using test::put_block;
using test::ramp;
using test::voice_file;
using test::with;
using voc::BlockType;
using Qvtool = test::QvtoolRun;

// `frames` samples at 10000 Hz and, when `marker`, a marker before them.
std::vector<uint8_t> voice(size_t frames, bool marker = false) {
    std::vector<uint8_t> b;
    if (marker) put_block(b, BlockType::Marker, {7, 0});
    // Time constant 156 stands for 1000000 / (256 - 156) = 10000 Hz. The 0 after it is the codec
    // of plain 8-bit samples.
    put_block(b, BlockType::Voice, with({156, 0}, ramp(frames, 0, 1)));
    b.push_back(0);
    return voice_file(b);
}

// Returns -1 for a file that is absent or cannot be read, a value no expected frame count equals,
// so the caller's comparison fails with no separate check.
sf_count_t frames_of(const std::filesystem::path& p) {
    SF_INFO info{};
    SNDFILE* f = sf_open(p.c_str(), SFM_READ, &info);
    if (f == nullptr) return -1;
    sf_close(f);
    return info.frames;
}

// The rewind is needed between writing a stream and reading it, and it also goes back to the first
// message. `c` is an int so that EOF stays distinct from a 0xFF byte.
std::string text_of(std::FILE* f) {
    std::rewind(f);
    std::string s;
    for (int c; (c = std::fgetc(f)) != EOF;) s += static_cast<char>(c);
    return s;
}

// Item 0 holds one worker while the others get through items 1 to 5, so results arrive in an order
// different from the one they must be told in.
TEST(Batch, ItemsFinishedOutOfOrderAreToldInOrderAndCounted) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    std::atomic<bool> last_done{false};
    constexpr size_t Count = 6;
    const auto summary = qvtool::run_batch(
        Count, 3,
        [&](size_t i) {
            // The first item waits until the last has finished: the last is told after it
            // all the same.
            if (i == 0) {
                // The deadline keeps the test from hanging if the last item does not run while
                // this one waits.
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                while (!last_done && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::yield();
            }
            qvtool::BatchItem item;
            // Items 1, 3 and 5 fail, which makes the three failures expected below. Failed items
            // must still have their messages told.
            item.ok = i % 2 == 0;
            // Two lines per item, so that lines of different items mixed together would show as
            // well as items out of order.
            item.messages = {"item " + std::to_string(i) + " a",
                             "item " + std::to_string(i) + " b"};
            if (i == Count - 1) last_done = true;
            return item;
        },
        out);
    EXPECT_TRUE(last_done);
    std::string expected;
    for (size_t i = 0; i < Count; ++i)
        expected += "item " + std::to_string(i) + " a\nitem " + std::to_string(i) + " b\n";
    EXPECT_EQ(text_of(out), expected);
    EXPECT_EQ(summary.files, Count);
    EXPECT_EQ(summary.failed, 3u);
    std::fclose(out);
    // The elapsed time varies between runs, so the summary is matched in two pieces around it.
    EXPECT_NE(qvtool::summary_line(summary).find("qvtool: 6 files in "), std::string::npos);
    EXPECT_NE(qvtool::summary_line(summary).find(" seconds, 3 failed"), std::string::npos);
}

// Two bad inputs, one unreadable as a voice file and one that does not exist, sit among eleven
// good ones. Neither may stop the rest, and both must be told in the order given, whichever thread
// came to them first.
TEST_F(Qvtool, ExportBatchWritesEveryGoodFileAndTellsTheBadInInputOrder) {
    std::vector<std::string> args = {"export", "--jobs", "4", "-t", "flac"};
    for (int i = 0; i < 12; ++i) {
        const std::string name = "F" + std::to_string(i) + ".VOC";
        if (i == 3)
            dir.write(name, std::vector<uint8_t>{'n', 'o', 't', ' ', 'a', ' ', 'v', 'o', 'c'});
        else
            dir.write(name, voice(100 + 10 * size_t(i)));
        args.push_back(name);
    }
    // Five words come before F0.VOC, which puts F4.VOC at index 9 and the new name at 10. The
    // insertion has to come before the output directory is appended, and it brings the count to 13
    // files.
    args.insert(args.begin() + 10, "MISSING.VOC");  // between F4 and F5
    std::filesystem::create_directory(dir.path() / "out");
    args.push_back("out");
    const auto r = run(args);
    EXPECT_EQ(r.exit_status, 1) << r.output;
    const size_t bad = r.output.find("qvtool: F3.VOC: ");
    const size_t missing = r.output.find("qvtool: MISSING.VOC: cannot open");
    const size_t summary = r.output.find("qvtool: 13 files in ");
    ASSERT_NE(bad, std::string::npos) << r.output;
    ASSERT_NE(missing, std::string::npos) << r.output;
    ASSERT_NE(summary, std::string::npos) << r.output;
    // Positions in the output stand for the order of telling: the bad file, the absent one, then
    // the summary.
    EXPECT_LT(bad, missing);
    EXPECT_LT(missing, summary);
    EXPECT_NE(r.output.find(" seconds, 2 failed", summary), std::string::npos) << r.output;
    // The lengths run from 100 to 210 frames and no two are alike, so samples written under
    // another file's name would be noticed.
    for (int i = 0; i < 12; ++i) {
        const auto out = dir.path() / "out" / ("F" + std::to_string(i) + ".flac");
        if (i == 3)
            EXPECT_FALSE(std::filesystem::exists(out));
        else
            EXPECT_EQ(frames_of(out), 100 + 10 * i) << out;
    }
}

// An unreadable file or a short read gives an empty vector. Two failed reads would compare equal,
// so the caller also checks that one side is not empty. file_size throws if the file does not
// exist.
std::vector<uint8_t> bytes_of(const std::filesystem::path& p) {
    std::vector<uint8_t> b(std::filesystem::file_size(p));
    std::FILE* f = std::fopen(p.c_str(), "rb");
    if (f == nullptr || std::fread(b.data(), 1, b.size(), f) != b.size()) b.clear();
    if (f) std::fclose(f);
    return b;
}

TEST_F(Qvtool, SideBySideWritesTheSameFilesAsOneByOne) {
    // Files of two rates and a stereo pair, so that each thread resamples and mixes.
    std::vector<std::string> names;
    for (int i = 0; i < 24; ++i) {
        std::vector<uint8_t> b;
        // Lengths and start values vary with i, so no two files are the same. Constant 156 is
        // 10000 Hz; the block that even-numbered files add uses 200, which is 1000000 / 56 = 17857
        // Hz.
        put_block(b, BlockType::Voice, with({156, 0}, ramp(500 + 37 * size_t(i), uint8_t(i), 1)));
        if (i % 2 == 0)
            put_block(b, BlockType::Voice, with({200, 0}, ramp(300, uint8_t(3 * i), -1)));
        if (i % 3 == 0) {
            // The Extended block makes the next Voice block stereo at 11111 Hz, so its 400 bytes
            // are 200 frames. Files 0, 6, 12 and 18 contain all three kinds of sound.
            put_block(b, BlockType::Extended, {0, 0xD3, 0, 1});
            put_block(b, BlockType::Voice, with({156, 0}, ramp(400, uint8_t(i), 3)));
        }
        b.push_back(0);
        names.push_back("R" + std::to_string(i) + ".VOC");
        dir.write(names.back(), voice_file(b));
    }
    for (const char* type : {"flac", "wav"}) {
        for (const char* jobs : {"1", "8"}) {
            // Each pairing of type and job count gets its own directory, such as flac1 and flac8,
            // so that the runs can be compared file by file.
            const std::filesystem::path out = dir.path() / (std::string(type) + jobs);
            std::filesystem::create_directory(out);
            std::vector<std::string> args = {"export", "-q", "--jobs", jobs, "-t", type};
            args.insert(args.end(), names.begin(), names.end());
            // The bare directory name is enough, as qvtool is run with names relative to the test
            // directory, like the inputs.
            args.push_back(out.filename());
            const auto r = run(args);
            ASSERT_EQ(r.exit_status, 0) << r.output;
        }
        for (int i = 0; i < 24; ++i) {
            const std::string name = "R" + std::to_string(i) + "." + type;
            const auto one = bytes_of(dir.path() / (std::string(type) + "1") / name);
            EXPECT_FALSE(one.empty()) << name;
            EXPECT_EQ(one, bytes_of(dir.path() / (std::string(type) + "8") / name)) << name;
        }
    }
}

// Takes five files from voice to WAV, back to voice and to WAV once more. Their lengths of 200 to
// 204 frames differ, so a mix-up between files at any stage shows at the end. 10000 Hz is a rate
// the card can state exactly, so the length must not change.
TEST_F(Qvtool, ImportBatchIntoADirectoryGivesEachItsVoiceFile) {
    std::filesystem::create_directory(dir.path() / "wav");
    std::filesystem::create_directory(dir.path() / "back");
    std::vector<std::string> exp = {"export", "-q"};
    for (int i = 0; i < 5; ++i) {
        const std::string name = "G" + std::to_string(i) + ".VOC";
        dir.write(name, voice(200 + size_t(i)));
        exp.push_back(name);
    }
    exp.push_back("wav");
    ASSERT_EQ(run(exp).exit_status, 0);
    std::vector<std::string> imp = {"import", "--jobs", "3"};
    // The batch export named its outputs after the inputs, with the extension replaced: G0.VOC
    // became wav/G0.wav.
    for (int i = 0; i < 5; ++i) imp.push_back("wav/G" + std::to_string(i) + ".wav");
    imp.push_back("back");
    const auto r = run(imp);
    ASSERT_EQ(r.exit_status, 0) << r.output;
    EXPECT_NE(r.output.find("qvtool: 5 files in "), std::string::npos) << r.output;
    for (int i = 0; i < 5; ++i) {
        const auto back = "back/G" + std::to_string(i) + ".voc";
        const auto again = run({"export", back, "again" + std::to_string(i) + ".wav"});
        ASSERT_EQ(again.exit_status, 0) << again.output;
        EXPECT_EQ(frames_of(dir.path() / ("again" + std::to_string(i) + ".wav")), 200 + i);
    }
    // Several inputs need a directory to go in.
    const auto wrong = run({"import", "wav/G0.wav", "wav/G1.wav", "nowhere.voc"});
    // Status 2 marks a call that is itself wrong; conversions that fail give 1.
    EXPECT_EQ(wrong.exit_status, 2) << wrong.output;
    EXPECT_NE(wrong.output.find("must be a directory"), std::string::npos) << wrong.output;
}

TEST_F(Qvtool, QuietKeepsOnlyErrorsAndVerboseTellsEachFilesChoices) {
    // A marker is a cue point the FLAC file cannot keep: a note.
    dir.write("T.VOC", voice(300, true));
    dir.write("U.VOC", voice(300, true));
    std::filesystem::create_directory(dir.path() / "out");
    const auto normal = run({"export", "-t", "flac", "T.VOC", "U.VOC", "out"});
    ASSERT_EQ(normal.exit_status, 0) << normal.output;
    EXPECT_NE(normal.output.find("keeps no cue points"), std::string::npos) << normal.output;
    EXPECT_NE(normal.output.find("2 files in"), std::string::npos) << normal.output;

    // Both things the normal run said, the note on cue points and the summary, have to go. The
    // same outputs exist from that run and are replaced without a word.
    const auto quiet = run({"export", "-q", "-t", "flac", "T.VOC", "U.VOC", "out"});
    ASSERT_EQ(quiet.exit_status, 0) << quiet.output;
    EXPECT_EQ(quiet.output, "");
    // Here -q stands before the command, where it must work too, and an error still gets through.
    const auto quiet_error = run({"-q", "export", "NONE.VOC", "x.wav"});
    EXPECT_EQ(quiet_error.exit_status, 1);
    EXPECT_NE(quiet_error.output.find("NONE.VOC: cannot open"), std::string::npos);

    const auto verbose = run({"export", "-v", "T.VOC", "t.flac"});
    ASSERT_EQ(verbose.exit_status, 0) << verbose.output;
    // The card's 8-bit samples go into FLAC at 16 bits, which is the width the line names.
    EXPECT_NE(verbose.output.find("t.flac: FLAC, 10000 Hz, 1 channel(s), 16 bits"),
              std::string::npos)
        << verbose.output;
}

}  // namespace

namespace {

// `info` is cleared first because callers pass the same one again, and libsndfile expects a zero
// format when it opens a file for reading. If the open fails the result is empty, which the
// callers' size checks catch.
std::vector<short> shorts_of(const std::filesystem::path& p, SF_INFO& info) {
    info = {};
    SNDFILE* f = sf_open(p.c_str(), SFM_READ, &info);
    if (f == nullptr) return {};
    std::vector<short> s(static_cast<size_t>(info.frames * info.channels));
    sf_readf_short(f, s.data(), info.frames);
    sf_close(f);
    return s;
}

// 300 frames of stereo at 11111 Hz: left rising, right falling.
std::vector<uint8_t> stereo_voice() {
    std::vector<uint8_t> b;
    put_block(b, BlockType::Extended, {0, 0xD3, 0, 1});
    std::vector<uint8_t> frames;
    // The two sides wrap at different lengths, 200 and 199, so the pairing of left and right
    // shifts over the file: frame 0 is 10 and 250, frame 199 is 209 and 250. A mean taken across
    // the wrong bytes would not match.
    for (int i = 0; i < 300; ++i) {
        frames.push_back(static_cast<uint8_t>(10 + i % 200));
        frames.push_back(static_cast<uint8_t>(250 - i % 199));
    }
    put_block(b, BlockType::Voice, with({156, 0}, frames));
    b.push_back(0);
    return voice_file(b);
}

// The 16-bit value expected for a card byte: 0x80 gives 0, 0 gives -32768 and 0xFF gives 32512.
// The low byte is zero throughout.
int16_t card_to_16(uint8_t b) {
    return static_cast<int16_t>((b ^ 0x80) << 8);
}

TEST_F(Qvtool, ChannelsAreMeanedOrDoubledAndTheRateIsTheOneAskedFor) {
    dir.write("S.VOC", stereo_voice());
    dir.write("M.VOC", voice(1000));
    const auto stereo = stereo_voice();
    // Counted from the end, so the sizes of the headers do not matter: the file closes with 300
    // frames of two bytes and the one-byte terminator.
    const size_t first = stereo.size() - 1 - 600;  // the first sample byte
    struct Case {
        std::vector<std::string> args;
        int rate, channels;
        sf_count_t frames;
    };
    // Frame counts follow the rates: 1000 frames at 10000 Hz last 0.1 seconds, or 2205 frames at
    // 22050 Hz, and 300 * 8000 / 11111 comes to 216. The last case changes rate and channels in
    // one go.
    const std::vector<Case> cases = {
        {{"--channels", "1", "S.VOC", "s1.wav"}, 11111, 1, 300},
        {{"--channels", "2", "M.VOC", "m2.wav"}, 10000, 2, 1000},
        {{"--rate", "22050", "M.VOC", "m22.wav"}, 22050, 1, 2205},
        {{"--rate", "8000", "--channels", "1", "S.VOC", "s8.flac"}, 8000, 1, 216},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"export"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = run(args);
        ASSERT_EQ(r.exit_status, 0) << c.args.back() << "\n" << r.output;
        SF_INFO info{};
        const auto samples = shorts_of(dir.path() / c.args.back(), info);
        EXPECT_EQ(info.samplerate, c.rate) << c.args.back();
        EXPECT_EQ(info.channels, c.channels) << c.args.back();
        EXPECT_EQ(info.frames, c.frames) << c.args.back();
    }
    SF_INFO info{};
    const auto mean = shorts_of(dir.path() / "s1.wav", info);
    ASSERT_EQ(mean.size(), 300u);
    // Both values are multiples of 256, so halving their sum loses nothing and the match can be
    // exact. Frame 0 is bytes 10 and 250, or -30208 and 31232, with a mean of 512.
    for (size_t i = 0; i < 300; ++i)
        ASSERT_EQ(mean[i],
                  (card_to_16(stereo[first + 2 * i]) + card_to_16(stereo[first + 2 * i + 1])) / 2)
            << i;
    const auto doubled = shorts_of(dir.path() / "m2.wav", info);
    ASSERT_EQ(doubled.size(), 2000u);
    for (size_t i = 0; i < 1000; ++i) ASSERT_EQ(doubled[2 * i], doubled[2 * i + 1]) << i;

    // Options that cannot be combined, do not suit the output's type or lie outside their range
    // are wrong calls, turned down with status 2 before an output file appears.
    for (const std::vector<std::string>& wrong :
         {std::vector<std::string>{"export", "--split", "--rate", "8000", "S.VOC", "x.wav"},
          {"export", "--channels", "3", "S.VOC", "x.wav"},
          {"export", "--compression", "5", "S.VOC", "x.wav"},
          {"export", "--quality", "0.5", "S.VOC", "x.flac"},
          {"export", "--compression", "9", "S.VOC", "x.flac"}}) {
        const auto r = run(wrong);
        EXPECT_EQ(r.exit_status, 2) << wrong[1] << "\n" << r.output;
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "x.wav"));
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "x.flac"));
    }
}

TEST_F(Qvtool, CompressionAndQualityReachTheEncoders) {
    std::vector<uint8_t> b;
    // The two sines together reach 110 at most, so the bytes stay between 18 and 238 and the cast
    // does not wrap.
    std::vector<uint8_t> tone;
    for (int i = 0; i < 40000; ++i)
        tone.push_back(static_cast<uint8_t>(
            128 + std::lround(90 * std::sin(i * 0.01) + 20 * std::sin(i * 0.37))));
    put_block(b, BlockType::Voice, with({156, 0}, tone));
    b.push_back(0);
    dir.write("T.VOC", voice_file(b));
    for (const auto& [option, low, high, out] :
         {std::tuple{"--compression", "0", "8", "flac"}, {"--quality", "0", "1", "ogg"}}) {
        const std::string a = std::string("low.") + out, z = std::string("high.") + out;
        ASSERT_EQ(run({"export", option, low, "T.VOC", a}).exit_status, 0) << option;
        ASSERT_EQ(run({"export", option, high, "T.VOC", z}).exit_status, 0) << option;
        EXPECT_EQ(frames_of(dir.path() / a), 40000) << option;
        EXPECT_EQ(frames_of(dir.path() / z), 40000) << option;
        // Named for the option's low and high setting. With --compression the low setting makes
        // the larger file, which is why the comparison below turns round.
        const auto small = std::filesystem::file_size(dir.path() / a);
        const auto large = std::filesystem::file_size(dir.path() / z);
        // More compression makes a smaller FLAC file; more quality a larger Ogg file.
        if (std::string(option) == "--compression")
            EXPECT_GT(small, large) << small << " " << large;
        else
            EXPECT_LT(small, large) << small << " " << large;
    }
}

}  // namespace

namespace {

// A WAV output past what the WAV sizes count is written as RF64 with its samples whole;
// the cue point it cannot keep is said. The limit is lowered here so that a small file shows it.
TEST(ExportLarge, WavPastItsLimitIsWrittenAsRf64) {
    test::TempDir dir;
    std::vector<uint8_t> b;
    put_block(b, BlockType::Voice, with({156, 0}, ramp(3000, 0, 1)));
    // The marker falls between the two Voice blocks, at frame 3000. It gives the file a cue point,
    // the one counted as dropped in the note below.
    put_block(b, BlockType::Marker, {7, 0});
    put_block(b, BlockType::Voice, with({156, 0}, ramp(1000, 5, 1)));
    b.push_back(0);
    const auto file = voice_file(b);
    for (const int bits : {8, 16}) {
        qvtool::ExportOptions options;
        options.bits = bits;
        // The 4000 frames take 4000 bytes at 8 bits and 8000 at 16, so both widths go past this
        // limit.
        options.wav_limit_bytes = 1000;
        qvtool::ExportResult result;
        std::string err;
        const auto out = dir.path() / ("big" + std::to_string(bits) + ".wav");
        ASSERT_TRUE(qvtool::export_voice(file, out, options, result, err)) << err;
        SF_INFO info{};
        SNDFILE* f = sf_open(out.c_str(), SFM_READ, &info);
        ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
        EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_RF64) << bits;
        EXPECT_EQ(info.frames, 4000) << bits;
        ASSERT_EQ(result.notes.size(), 1u);
        EXPECT_NE(result.notes[0].find("keeps no cue points; 1 dropped"), std::string::npos)
            << result.notes[0];
        std::vector<short> s(4000);
        EXPECT_EQ(sf_readf_short(f, s.data(), 4000), 4000);
        sf_close(f);
        // The first and last samples of both blocks are checked, so a slip at the join would show.
        // The ramps wrap at 256: sample 2999 is byte 183, and the last is 5 + 999 = 1004, or byte
        // 236. The same values hold for both widths because libsndfile widens 8-bit samples when
        // it reads them as shorts.
        EXPECT_EQ(s[0], card_to_16(0));
        EXPECT_EQ(s[2999], card_to_16(static_cast<uint8_t>(2999)));
        EXPECT_EQ(s[3000], card_to_16(5));
        EXPECT_EQ(s[3999], card_to_16(static_cast<uint8_t>(1004)));

        // Under the limit it stays a WAV file.
        options.wav_limit_bytes = 0;
        // A limit of 0 does not mean that zero bytes are allowed: with it the same 4000 or 8000
        // bytes of samples are written as plain WAV.
        const auto small = dir.path() / ("small" + std::to_string(bits) + ".wav");
        ASSERT_TRUE(qvtool::export_voice(file, small, options, result, err)) << err;
        f = sf_open(small.c_str(), SFM_READ, &info);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_WAV);
        sf_close(f);
    }
}

}  // namespace

namespace {

// An input that shrinks under one conversion keeps that conversion's output from being put
// in place, and no other's: the files converted beside it on other threads are written.
TEST(ExportSideBySide, AShrunkInputHoldsBackOnlyItsOwnOutput) {
    test::TempDir dir;
    dir.write("SHRINKS.VOC", voice(20000));
    dir.write("WHOLE.VOC", voice(3000));
    qvtool::FileBytes shrinking;
    std::string err;
    ASSERT_TRUE(qvtool::load_voice_file((dir.path() / "SHRINKS.VOC").string(), shrinking, err))
        << err;
    // The file has to shrink after it was loaded, so that `shrinking` still stands for the longer
    // file while 100 bytes are left on disk.
    std::filesystem::resize_file(dir.path() / "SHRINKS.VOC", 100);
    ASSERT_TRUE(shrinking.shrank());

    bool written = false;
    // The other thread reports into its own string; `err` belongs to this thread.
    std::string other_err;
    std::thread other([&] {
        qvtool::FileBytes file;
        qvtool::ExportResult result;
        // The export runs only if the load succeeded, so on failure other_err holds the message of
        // the step that went wrong.
        written = qvtool::load_voice_file((dir.path() / "WHOLE.VOC").string(), file, other_err) &&
                  qvtool::export_voice(file.bytes(), (dir.path() / "whole.wav").string(), {},
                                       result, other_err);
    });
    // `written` and other_err are plain variables filled by the other thread, so they may be read
    // only after the join.
    other.join();
    EXPECT_TRUE(written) << other_err;
    EXPECT_EQ(frames_of(dir.path() / "whole.wav"), 3000);

    // On its own thread the shrunk input's export is refused and writes nothing.
    qvtool::ExportResult result;
    EXPECT_FALSE(qvtool::export_voice(shrinking.bytes(), (dir.path() / "shrunk.wav").string(), {},
                                      result, err));
    // The reason must be the shrinking itself, not some complaint about the voice data.
    EXPECT_EQ(err, qvtool::FileBytes::ShrankReason);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "shrunk.wav"));
}

}  // namespace
