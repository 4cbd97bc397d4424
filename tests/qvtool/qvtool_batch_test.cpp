// Many files in one call: converted side by side but told in input order, summed up at the
// end, both ways; and the options that quieten or widen what is said.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "qvtool/batch.h"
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
    put_block(b, BlockType::Voice, with({156, 0}, ramp(frames, 0, 1)));
    b.push_back(0);
    return voice_file(b);
}

sf_count_t frames_of(const std::filesystem::path& p) {
    SF_INFO info{};
    SNDFILE* f = sf_open(p.c_str(), SFM_READ, &info);
    if (f == nullptr) return -1;
    sf_close(f);
    return info.frames;
}

std::string text_of(std::FILE* f) {
    std::rewind(f);
    std::string s;
    for (int c; (c = std::fgetc(f)) != EOF;) s += static_cast<char>(c);
    return s;
}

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
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                while (!last_done && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::yield();
            }
            qvtool::BatchItem item;
            item.ok = i % 2 == 0;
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
    EXPECT_NE(qvtool::summary_line(summary).find("qvtool: 6 files in "), std::string::npos);
    EXPECT_NE(qvtool::summary_line(summary).find(" seconds, 3 failed"), std::string::npos);
}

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
    EXPECT_LT(bad, missing);
    EXPECT_LT(missing, summary);
    EXPECT_NE(r.output.find(" seconds, 2 failed", summary), std::string::npos) << r.output;
    for (int i = 0; i < 12; ++i) {
        const auto out = dir.path() / "out" / ("F" + std::to_string(i) + ".flac");
        if (i == 3)
            EXPECT_FALSE(std::filesystem::exists(out));
        else
            EXPECT_EQ(frames_of(out), 100 + 10 * i) << out;
    }
}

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

    const auto quiet = run({"export", "-q", "-t", "flac", "T.VOC", "U.VOC", "out"});
    ASSERT_EQ(quiet.exit_status, 0) << quiet.output;
    EXPECT_EQ(quiet.output, "");
    const auto quiet_error = run({"-q", "export", "NONE.VOC", "x.wav"});
    EXPECT_EQ(quiet_error.exit_status, 1);
    EXPECT_NE(quiet_error.output.find("NONE.VOC: cannot open"), std::string::npos);

    const auto verbose = run({"export", "-v", "T.VOC", "t.flac"});
    ASSERT_EQ(verbose.exit_status, 0) << verbose.output;
    EXPECT_NE(verbose.output.find("t.flac: FLAC, 10000 Hz, 1 channel(s), 16 bits"),
              std::string::npos)
        << verbose.output;
}

}  // namespace
