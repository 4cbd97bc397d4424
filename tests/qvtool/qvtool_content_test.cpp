// What qvtool's export puts into each output format besides the samples (comments, cue
// points, loops, rates), where the format or the sound-file library sets a limit, and that
// `info` and `check` read the same blocks the way the drivers play them, in bounded memory.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "format/voice_format.h"
#include "qvtool/containers.h"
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

std::vector<uint8_t> text(const std::string& s) {
    std::vector<uint8_t> t(s.begin(), s.end());
    t.push_back(0);
    return t;
}

std::vector<uint8_t> extended(uint32_t rate, bool stereo) {
    const uint16_t c = voc::extended_constant_from_rate(rate, stereo);
    return {uint8_t(c), uint8_t(c >> 8), 0, uint8_t(stereo ? 1 : 0)};
}

uint32_t le32(const std::vector<uint8_t>& f, size_t at) {
    return uint32_t(f[at]) | uint32_t(f[at + 1]) << 8 | uint32_t(f[at + 2]) << 16 |
           uint32_t(f[at + 3]) << 24;
}

uint32_t be32(const std::vector<uint8_t>& f, size_t at) {
    return uint32_t(f[at + 3]) | uint32_t(f[at + 2]) << 8 | uint32_t(f[at + 1]) << 16 |
           uint32_t(f[at]) << 24;
}

// An output file as the sound-file library reads it back.
struct ReadBack {
    bool opened = false;
    SF_INFO info{};
    std::string comment;
    bool has_comment = false;
    std::vector<std::string> cue_names;
    int loops = -1;  // -1 without a sampler chunk
};

ReadBack read_back(const std::filesystem::path& path) {
    ReadBack r;
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &r.info);
    if (!f) return r;
    r.opened = true;
    if (const char* c = sf_get_string(f, SF_STR_COMMENT)) {
        r.has_comment = true;
        r.comment = c;
    }
    std::vector<uint8_t> cues(sizeof(uint32_t) + 70000 * sizeof(SF_CUE_POINT));
    if (sf_command(f, SFC_GET_CUE, cues.data(), int(cues.size())) == SF_TRUE) {
        uint32_t n = 0;
        std::memcpy(&n, cues.data(), sizeof n);
        const auto* points = reinterpret_cast<const SF_CUE_POINT*>(cues.data() + sizeof n);
        for (uint32_t i = 0; i < n; ++i)
            r.cue_names.emplace_back(points[i].name,
                                     strnlen(points[i].name, sizeof points[i].name));
    }
    SF_INSTRUMENT instrument{};
    if (sf_command(f, SFC_GET_INSTRUMENT, &instrument, sizeof instrument) == SF_TRUE)
        r.loops = instrument.loop_count;
    sf_close(f);
    return r;
}

// The WAV file's cue labels from its associated-data list.
std::vector<std::string> wav_labels(const std::vector<uint8_t>& f) {
    std::vector<std::string> labels;
    for (size_t at = 0; at + 12 <= f.size(); ++at) {
        if (std::memcmp(&f[at], "labl", 4) != 0) continue;
        labels.emplace_back(reinterpret_cast<const char*>(&f[at + 12]));
        at += 7 + le32(f, at + 4);
    }
    return labels;
}

bool has(const std::string& output, const std::string& part) {
    return output.find(part) != std::string::npos;
}

using QvtoolContent = test::QvtoolRun;

// The texts are the PC's code page: é is 82h, ç 87h and Θ E9h. Every format's comment and
// cue labels are UTF-8, and an import gives the bytes back.
TEST_F(QvtoolContent, TextsAreConvertedFromThePcCodePageForEveryFormat) {
    std::vector<uint8_t> b;
    put_block(b, BlockType::ASCII, text("caf\x82 \xE9"));
    put_block(b, BlockType::Voice, with({156, 0}, ramp(1000, 0, 1)));
    put_block(b, BlockType::ASCII, text("gar\x87on"));
    put_block(b, BlockType::Voice, with({156, 0}, ramp(100, 0, 1)));
    b.push_back(0);
    dir.write("T.VOC", voice_file(b));
    const std::string comment = "caf\xC3\xA9 \xCE\x98";
    const std::string label = "gar\xC3\xA7on";
    for (const qvtool::Container& c : qvtool::containers()) {
        const std::string out = "T." + std::string(c.name);
        const auto r = run({"export", "T.VOC", out});
        ASSERT_EQ(r.exit_status, 0) << out << "\n" << r.output;
        const ReadBack back = read_back(dir / out);
        ASSERT_TRUE(back.opened) << out;
        EXPECT_EQ(back.comment, comment) << out;
        if (c.name == "wav") {
            EXPECT_EQ(wav_labels(dir.read(out)), std::vector{label});
        }
        if (c.name == "aiff") {
            EXPECT_EQ(back.cue_names, std::vector{label});
        }
    }
    const auto info = run({"info", "--json", "T.VOC"});
    EXPECT_TRUE(has(info.output, "\"text\": \"caf\\u00e9 \\u0398\"")) << info.output;

    const auto r = run({"export", "--loops=keep", "--bits", "8", "T.VOC", "K.wav"});
    ASSERT_EQ(r.exit_status, 0) << r.output;
    const auto i = run({"import", "K.wav", "K.VOC"});
    ASSERT_EQ(i.exit_status, 0) << i.output;
    const auto k = dir.read("K.VOC");
    for (const std::string t : {"caf\x82 \xE9", "gar\x87on"}) {
        const auto bytes = text(t);
        EXPECT_NE(std::search(k.begin(), k.end(), bytes.begin(), bytes.end()), k.end()) << t;
    }
}

// Cue points up to what the library reads back and its header holds; the rest are counted
// and said, and the file always opens.
TEST_F(QvtoolContent, CuePointsAreKeptUpToWhatTheFormatHolds) {
    auto markers = [](int n) {
        std::vector<uint8_t> b;
        for (int i = 0; i < n; ++i) {
            put_block(b, BlockType::Voice, with({156, 0}, {uint8_t(i), uint8_t(i + 1)}));
            put_block(b, BlockType::Marker, {uint8_t(i), uint8_t(i >> 8)});
        }
        b.push_back(0);
        return voice_file(b);
    };
    std::vector<uint8_t> looped;  // one marker played 9999 times
    put_block(looped, BlockType::Repeat, {0x0F, 0x27});
    put_block(looped, BlockType::Voice, with({156, 0}, {1, 2}));
    put_block(looped, BlockType::Marker, {1, 0});
    put_block(looped, BlockType::EndRepeat, {});
    looped.push_back(0);
    std::vector<uint8_t> long_labels;  // 400 labels of 200 bytes: past the AIFF header
    for (int i = 0; i < 400; ++i) {
        put_block(long_labels, BlockType::Voice, with({156, 0}, {1, 2}));
        put_block(long_labels, BlockType::ASCII, text(std::string(200, char('a' + i % 26))));
    }
    long_labels.push_back(0);
    struct Case {
        const char* out;
        std::vector<uint8_t> file;
        uint64_t frames;
        size_t cues;  // in the played stream
        size_t kept;
    };
    const std::vector<Case> cases = {
        {"A.wav", markers(2500), 5000, 2500, 2500},
        {"B.wav", markers(2501), 5002, 2501, 2500},
        {"C.wav", markers(2730), 5460, 2730, 2500},
        {"D.aiff", markers(2500), 5000, 2500, 2500},
        {"E.aiff", markers(6000), 12000, 6000, 2500},
        {"F.wav", voice_file(looped), 20000, 10000, 2500},
        {"G.aiff", voice_file(looped), 20000, 10000, 2500},
        {"H.aiff", voice_file(long_labels), 800, 400, 305},
        {"I.wav", voice_file(long_labels), 800, 400, 400},
    };
    for (const Case& c : cases) {
        dir.write("M.VOC", c.file);
        const auto r = run({"export", "M.VOC", c.out});
        ASSERT_EQ(r.exit_status, 0) << c.out << "\n" << r.output;
        const ReadBack back = read_back(dir / c.out);
        ASSERT_TRUE(back.opened) << c.out;
        EXPECT_EQ(uint64_t(back.info.frames), c.frames) << c.out;
        EXPECT_EQ(back.cue_names.size(), c.kept) << c.out;
        if (std::string(c.out).ends_with(".wav")) {
            EXPECT_EQ(wav_labels(dir.read(c.out)).size(), c.kept) << c.out;
        }
        const std::string note = std::to_string(c.cues - c.kept) + " cue point(s) past the first " +
                                 std::to_string(c.kept) + " not kept";
        EXPECT_EQ(has(r.output, note), c.kept < c.cues) << c.out << "\n" << r.output;
    }
}

// A file that plays nothing, and a loop around nothing.
TEST_F(QvtoolContent, NothingToPlayGivesAValidFileOrARefusal) {
    std::vector<uint8_t> b;
    put_block(b, BlockType::ASCII, text("only words"));
    b.push_back(0);
    dir.write("E.VOC", voice_file(b));
    for (const qvtool::Container& c : qvtool::containers()) {
        const std::string out = "E." + std::string(c.name);
        const auto r = run({"export", "E.VOC", out});
        if (!c.empty) {
            EXPECT_EQ(r.exit_status, 1) << out << "\n" << r.output;
            EXPECT_TRUE(has(r.output, "E.VOC: the file plays no sound")) << r.output;
            EXPECT_FALSE(dir.exists(out));
            continue;
        }
        ASSERT_EQ(r.exit_status, 0) << out << "\n" << r.output;
        const ReadBack back = read_back(dir / out);
        ASSERT_TRUE(back.opened) << out;
        EXPECT_EQ(back.info.frames, 0) << out;
        EXPECT_EQ(back.comment, "only words") << out;
        // The RIFF and FORM sizes count the whole file behind them.
        const auto bytes = dir.read(out);
        if (c.name == "wav") {
            EXPECT_EQ(le32(bytes, 4), bytes.size() - 8);
        }
        if (c.name == "aiff") {
            EXPECT_EQ(be32(bytes, 4), bytes.size() - 8);
        }
    }

    std::vector<uint8_t> l;
    put_block(l, BlockType::Voice, with({156, 0}, ramp(100, 0, 1)));
    put_block(l, BlockType::Repeat, {3, 0});
    put_block(l, BlockType::Marker, {1, 0});
    put_block(l, BlockType::EndRepeat, {});
    put_block(l, BlockType::Repeat, {2, 0});
    put_block(l, BlockType::Voice, with({156, 0}, ramp(50, 0, 1)));
    put_block(l, BlockType::EndRepeat, {});
    l.push_back(0);
    dir.write("L.VOC", voice_file(l));
    const auto r = run({"export", "--loops=keep", "L.VOC", "L.wav"});
    ASSERT_EQ(r.exit_status, 0) << r.output;
    EXPECT_TRUE(has(r.output, "L.wav: 1 loop(s) around no sound not kept")) << r.output;
    EXPECT_EQ(read_back(dir / "L.wav").loops, 1);

    // Where the rate changes, split into two files, such a loop is still around no sound.
    std::vector<uint8_t> s;
    put_block(s, BlockType::Voice, with({156, 0}, ramp(100, 0, 1)));
    put_block(s, BlockType::Repeat, {3, 0});
    put_block(s, BlockType::EndRepeat, {});
    put_block(s, BlockType::Voice, with({131, 0}, ramp(50, 0, 1)));
    s.push_back(0);
    dir.write("S.VOC", voice_file(s));
    const auto split = run({"export", "--split", "--loops=keep", "S.VOC", "S.wav"});
    ASSERT_EQ(split.exit_status, 0) << split.output;
    EXPECT_TRUE(has(split.output, "1 loop(s) around no sound not kept")) << split.output;
    EXPECT_FALSE(has(split.output, "not kept (across files")) << split.output;
}

// The rate of an Extended block is its 16-bit constant's; the card plays the high byte.
TEST_F(QvtoolContent, ExtendedBlocksPlayAtTheRateTheyState) {
    struct Case {
        uint32_t rate;
        bool stereo;
        int stated;
        int card;
    };
    for (const Case& c : {Case{44100, true, 44107, 41666}, Case{22050, true, 22053, 21739},
                          Case{44100, false, 44107, 43478}}) {
        std::vector<uint8_t> b;
        put_block(b, BlockType::Extended, extended(c.rate, c.stereo));
        put_block(b, BlockType::Voice, with({0, 0}, ramp(400, 0, 1)));
        b.push_back(0);
        dir.write("X.VOC", voice_file(b));
        const std::string name = std::to_string(c.rate) + (c.stereo ? " stereo" : " mono");
        for (const bool card : {false, true}) {
            std::vector<std::string> args = {"export", "X.VOC", "X.wav"};
            if (card) args.insert(args.begin() + 1, "--card-rate");
            const auto r = run(args);
            ASSERT_EQ(r.exit_status, 0) << r.output;
            const ReadBack back = read_back(dir / "X.wav");
            EXPECT_EQ(back.info.samplerate, card ? c.card : c.stated) << name << card;
            EXPECT_EQ(back.info.channels, c.stereo ? 2 : 1) << name;
        }
        const auto j = run({"info", "--json", "X.VOC"});
        EXPECT_TRUE(has(j.output, "\"rate_hz\": " + std::to_string(c.stated))) << j.output;
    }
    // The highest rate a constant states beside the card's lowest: resampling all to the
    // higher would make 20 G samples of 300 K.
    std::vector<uint8_t> b;
    put_block(b, BlockType::Extended, {0xFF, 0xFF, 0, 0});
    put_block(b, BlockType::Voice, with({0, 0}, ramp(50, 0, 1)));
    put_block(b, BlockType::Voice, with({0, 0}, std::vector<uint8_t>(300000, 128)));
    b.push_back(0);
    dir.write("H.VOC", voice_file(b));
    const auto h = run({"export", "H.VOC", "H.flac"});
    EXPECT_EQ(h.exit_status, 1) << h.output;
    EXPECT_TRUE(has(h.output, "samples, more than 4 times the")) << h.output;
    EXPECT_FALSE(dir.exists("H.flac"));
}

// An Extended block holds for the next Voice block whatever lies between, as the drivers
// play it; check and info say the same.
TEST_F(QvtoolContent, CheckAndExportTakeExtendedBlocksAsTheDriversDo) {
    std::vector<uint8_t> b;
    put_block(b, BlockType::Extended, extended(22050, true));
    put_block(b, BlockType::Silence, {100, 0, 156});
    put_block(b, BlockType::Voice, with({156, 0}, ramp(400, 0, 1)));
    b.push_back(0);
    dir.write("S.VOC", voice_file(b));
    const auto c = run({"check", "S.VOC"});
    EXPECT_EQ(c.exit_status, 0) << c.output;
    EXPECT_TRUE(has(c.output, "S.VOC: ok, 3 blocks")) << c.output;
    const auto j = run({"info", "--json", "S.VOC"});
    EXPECT_TRUE(has(j.output,
                    "{\"offset\": 41, \"type\": \"Voice\", \"length\": 402, "
                    "\"extended\": true, \"rate_hz\": 22053, \"packing\": \"\", "
                    "\"channels\": 2"))
        << j.output;
    const auto r = run({"export", "--split", "S.VOC", "S.wav"});
    ASSERT_EQ(r.exit_status, 0) << r.output;
    const ReadBack voice = read_back(dir / "S-2.wav");
    EXPECT_EQ(voice.info.samplerate, 22053);
    EXPECT_EQ(voice.info.channels, 2);
    EXPECT_EQ(voice.info.frames, 200);
}

// Loops nested deeper than the drivers follow, and a file missing only its Terminator.
TEST_F(QvtoolContent, DeepLoopsAndAMissingTerminatorAreSaid) {
    std::vector<uint8_t> b;
    for (int i = 0; i < 17; ++i) put_block(b, BlockType::Repeat, {2, 0});
    put_block(b, BlockType::Voice, with({156, 0}, ramp(100, 0, 1)));
    for (int i = 0; i < 17; ++i) put_block(b, BlockType::EndRepeat, {});
    b.push_back(0);
    dir.write("D.VOC", voice_file(b));
    const auto r = run({"export", "--loops=keep", "D.VOC", "D.wav"});
    ASSERT_EQ(r.exit_status, 0) << r.output;
    EXPECT_TRUE(has(r.output, "D.VOC: 1 loop(s) not kept")) << r.output;
    EXPECT_EQ(read_back(dir / "D.wav").loops, 16);
    // Loops are kept in memory up to a number far past what any file holds, no further.
    std::vector<uint8_t> many;
    put_block(many, BlockType::Voice, with({156, 0}, ramp(100, 0, 1)));
    for (int i = 0; i < 70000; ++i) {
        put_block(many, BlockType::Repeat, {2, 0});
        put_block(many, BlockType::EndRepeat, {});
    }
    many.push_back(0);
    dir.write("N.VOC", voice_file(many));
    const auto n = run({"export", "--loops=keep", "N.VOC", "N.wav"});
    ASSERT_EQ(n.exit_status, 0) << n.output;
    EXPECT_TRUE(has(n.output, "N.VOC: 4464 loop(s) past the first 65536 not kept")) << n.output;

    std::vector<uint8_t> t;
    put_block(t, BlockType::ASCII, text("x"));
    put_block(t, BlockType::Voice, with({156, 0}, ramp(300, 0, 1)));
    put_block(t, BlockType::Marker, {1, 0});
    dir.write("U.VOC", voice_file(t));
    const auto c = run({"check", "U.VOC"});
    EXPECT_TRUE(has(c.output, "the file ends without a Terminator")) << c.output;
    const auto u = run({"export", "U.VOC", "U.wav"});
    ASSERT_EQ(u.exit_status, 0) << u.output;
    EXPECT_TRUE(has(u.output, "U.VOC: the file ends without a Terminator; exported up to its end"))
        << u.output;
    const ReadBack back = read_back(dir / "U.wav");
    EXPECT_EQ(back.info.frames, 300);
    EXPECT_EQ(back.cue_names.size(), 1u);
    // Cut inside a block it is still refused.
    t.resize(t.size() - 1);
    dir.write("V.VOC", voice_file(t));
    const auto v = run({"export", "V.VOC", "V.wav"});
    EXPECT_EQ(v.exit_status, 1) << v.output;
    EXPECT_TRUE(has(v.output, "V.VOC: the file ends inside a block")) << v.output;
}

// The peak memory of a run of qvtool with its output thrown away, in KiB; -1 when it
// cannot be measured. The peak a process reports of itself counts the memory of the
// process that started it (the test's, here) until its exec; GNU time, a small process,
// starts it instead. The address sanitizer's quarantine keeps freed memory for a while,
// which is not what is measured here.
long peak_kib(const std::vector<std::string>& args, const test::TempDir& dir) {
    if (!std::filesystem::exists("/usr/bin/time")) return -1;
    std::vector<std::string> all = {"-f",
                                    "%M",
                                    "-o",
                                    (dir / "peak").string(),
                                    "/bin/sh",
                                    "-c",
                                    "exec \"$0\" \"$@\" >/dev/null 2>&1",
                                    test::built_program("qvtool").string()};
    all.insert(all.end(), args.begin(), args.end());
    test::ProgramOptions options;
    options.working_directory = dir.path();
    const char* asan = std::getenv("ASAN_OPTIONS");
    options.environment.emplace_back(
        "ASAN_OPTIONS", std::string(asan ? asan : "") + (asan ? ":" : "") + "quarantine_size_mb=0");
    const auto r = test::run_program("/usr/bin/time", all, options);
    if (r.exit_status < 0) return -1;
    const auto peak = dir.read("peak");
    return std::atol(std::string(peak.begin(), peak.end()).c_str());
}

// A million blocks cost `info` and `check` no more memory than a few do.
TEST_F(QvtoolContent, InfoAndCheckRunInMemoryThatDoesNotGrowWithTheBlocks) {
    std::vector<uint8_t> b;
    b.reserve(6'000'010);
    for (int i = 0; i < 1'000'000; ++i) put_block(b, BlockType::Marker, {1, 0});
    b.push_back(0);
    dir.write("M.VOC", voice_file(b));
    for (const std::vector<std::string>& args : {std::vector<std::string>{"check", "M.VOC"},
                                                 {"info", "M.VOC"},
                                                 {"info", "--json", "M.VOC"}}) {
        const long kib = peak_kib(args, dir);
        if (kib < 0) GTEST_SKIP() << "GNU time is not installed";
        EXPECT_LT(kib, 120 * 1024) << testing::PrintToString(args);
    }
}

// A text block holds up to 16 MiB and a loop plays it on every pass: the texts kept take
// bounded memory, and reading them for ever is refused like samples without end.
TEST_F(QvtoolContent, TextsPlayedInLoopsTakeBoundedMemoryAndTime) {
    std::vector<uint8_t> b;
    put_block(b, BlockType::Voice, with({156, 0}, ramp(100, 0, 1)));
    put_block(b, BlockType::Repeat, {0xD0, 0x07});  // 2000 more passes
    put_block(b, BlockType::ASCII, text(std::string(100000, 'A')));
    put_block(b, BlockType::Voice, with({156, 0}, ramp(10, 0, 1)));
    put_block(b, BlockType::EndRepeat, {});
    b.push_back(0);
    dir.write("T.VOC", voice_file(b));
    for (const char* out : {"T.flac", "T.wav"}) {
        const long kib = peak_kib({"export", "T.VOC", out}, dir);
        if (kib < 0) GTEST_SKIP() << "GNU time is not installed";
        EXPECT_LT(kib, 120 * 1024) << out;
        ASSERT_TRUE(dir.exists(out)) << out;
    }
    const auto r = run({"export", "T.VOC", "T.wav"});
    EXPECT_EQ(r.exit_status, 0) << r.output;
    EXPECT_TRUE(has(r.output, "2001 text(s) cut: a cue label keeps 1024 bytes")) << r.output;
    const auto labels = wav_labels(dir.read("T.wav"));
    ASSERT_EQ(labels.size(), 2001u);
    EXPECT_EQ(labels.back().size(), 1024u);
    EXPECT_EQ(labels.back().find_first_not_of('A'), std::string::npos);

    std::vector<uint8_t> endless;
    put_block(endless, BlockType::Repeat, {0xFE, 0xFF});
    put_block(endless, BlockType::ASCII, text(std::string(1000000, 'B')));
    put_block(endless, BlockType::EndRepeat, {});
    endless.push_back(0);
    dir.write("E.VOC", voice_file(endless));
    const auto refused = run({"export", "E.VOC", "E.wav"});
    EXPECT_EQ(refused.exit_status, 1) << refused.output;
    EXPECT_TRUE(has(refused.output, "bytes of text; not written")) << refused.output;
    EXPECT_FALSE(dir.exists("E.wav"));
}

// What import makes of a source that is damaged or holds what a voice file cannot.
TEST_F(QvtoolContent, ImportMapsSamplesThatAreNoNumberAndBoundsChunksByTheFile) {
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> samples = {std::nanf(""), inf, -inf, 0.0f, -std::nanf(""), 1e30f};
    for (const bool dither : {true, false}) {
        SF_INFO info{};
        info.samplerate = 8000;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        SNDFILE* f = sf_open((dir / "F.wav").c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr);
        sf_set_string(f, SF_STR_COMMENT, "5 \xE2\x82\xAC");  // the euro sign
        ASSERT_EQ(sf_writef_float(f, samples.data(), sf_count_t(samples.size())),
                  sf_count_t(samples.size()));
        sf_close(f);
        std::vector<std::string> args = {"import", "F.wav", "F.VOC"};
        if (!dither) args.push_back("--no-dither");
        const auto r = run(args);
        ASSERT_EQ(r.exit_status, 0) << r.output;
        EXPECT_TRUE(has(r.output, "F.wav: 1 character(s) of the texts")) << r.output;
        const auto v = dir.read("F.VOC");
        // The comment's ASCII block "5 ?", then the Voice block's data.
        ASSERT_GE(v.size(), 26u + 8 + 6 + samples.size());
        EXPECT_EQ(std::string(v.begin() + 30, v.begin() + 33), "5 ?");
        EXPECT_EQ(std::vector<uint8_t>(v.begin() + 40, v.begin() + 40 + long(samples.size())),
                  (std::vector<uint8_t>{128, 255, 0, 128, 128, 255}))
            << dither;
    }

    // A list chunk that claims 4 GiB in a file of a few KiB.
    std::vector<uint8_t> b;
    put_block(b, BlockType::Voice, with({131, 0}, ramp(2000, 0, 1)));
    put_block(b, BlockType::Marker, {1, 0});
    put_block(b, BlockType::Voice, with({131, 0}, ramp(2000, 0, 1)));
    b.push_back(0);
    dir.write("C.VOC", voice_file(b));
    ASSERT_EQ(run({"export", "--bits", "8", "C.VOC", "C.wav"}).exit_status, 0);
    auto wav = dir.read("C.wav");
    const std::vector<uint8_t> list = {'L',  'I',  'S', 'T', 0xFF, 0xFF,
                                       0xFF, 0xFF, 'a', 'd', 't',  'l'};
    wav.insert(wav.end(), list.begin(), list.end());
    dir.write("C.wav", wav);
    const long kib = peak_kib({"import", "C.wav", "D.VOC"}, dir);
    if (kib >= 0) {
        EXPECT_LT(kib, 120 * 1024);
    }
    EXPECT_TRUE(dir.exists("D.VOC"));
}

}  // namespace
