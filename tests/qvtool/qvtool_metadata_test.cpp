// What import says it changed, how it mixes many channels down, and the titles, artists,
// dates and comments that go through import and export.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "format/voice_format.h"
#include "qvtool/containers.h"
#include "qvtool/export.h"
#include "qvtool/import/import.h"
#include "tests/drivers/voice_blocks.h"
#include "tests/support/temp_dir.h"

namespace {

using voc::BlockType;

struct Block {
    uint8_t type;
    std::vector<uint8_t> payload;
};

std::vector<Block> read_blocks(const std::vector<uint8_t>& file) {
    std::vector<Block> blocks;
    size_t at = voc::HeaderSize;
    while (at + 4 <= file.size() && file[at] != 0) {
        const uint32_t length = voc::block_length(file, static_cast<uint32_t>(at));
        if (at + 4 + length > file.size()) {
            ADD_FAILURE() << "block at " << at << " runs past the end";
            break;
        }
        blocks.push_back({file[at],
                          {file.begin() + static_cast<std::ptrdiff_t>(at + 4),
                           file.begin() + static_cast<std::ptrdiff_t>(at + 4 + length)}});
        at += 4 + length;
    }
    return blocks;
}

// The unpacked samples of all voice blocks, channels interleaved as stored.
std::vector<uint8_t> voice_samples(const std::vector<Block>& blocks) {
    std::vector<uint8_t> out;
    for (const Block& b : blocks) {
        if (b.type == static_cast<uint8_t>(BlockType::Voice))
            out.insert(out.end(), b.payload.begin() + 2, b.payload.end());
        else if (b.type == static_cast<uint8_t>(BlockType::Subsequence))
            out.insert(out.end(), b.payload.begin(), b.payload.end());
    }
    return out;
}

// The loudest sample of one channel, as a fraction of full scale.
double peak(const std::vector<uint8_t>& samples, size_t channels, size_t channel) {
    double p = 0;
    for (size_t i = channel; i < samples.size(); i += channels)
        p = std::max(p, std::abs(samples[i] - 128.0) / 128.0);
    return p;
}

// A 16-bit WAV file of a 0.5 sine of 500 Hz in the channel `loud` only.
void write_tone(const std::filesystem::path& path, int rate, int channels, int loud) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    const int frames = rate / 5;
    std::vector<short> data(static_cast<size_t>(frames * channels), 0);
    for (int i = 0; i < frames; ++i)
        data[static_cast<size_t>(i * channels + loud)] = static_cast<short>(
            std::lrint(16384.0 * std::sin(2 * std::numbers::pi * 500.0 * i / rate)));
    ASSERT_EQ(sf_writef_short(f, data.data(), frames), frames);
    sf_close(f);
}

// 8-bit mono WAV at 8000 Hz, a rate the card plays, with these texts.
void write_plain(const std::filesystem::path& path,
                 const std::vector<std::pair<int, std::string>>& strings) {
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_U8;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    for (const auto& [type, text] : strings) sf_set_string(f, type, text.c_str());
    std::vector<short> data(800, 1024);
    ASSERT_EQ(sf_writef_short(f, data.data(), 800), 800);
    sf_close(f);
}

struct Imported {
    std::string err;
    std::vector<std::string> notes;
    std::vector<Block> blocks;
};

Imported import(const test::TempDir& dir, const std::string& in,
                const qvtool::ImportOptions& options = {}) {
    Imported r;
    if (!qvtool::import_file((dir / in).string(), (dir / "out.voc").string(), options, r.err,
                             &r.notes))
        return r;
    r.blocks = read_blocks(dir.read("out.voc"));
    return r;
}

bool has_note(const std::vector<std::string>& notes, const std::string& part) {
    return std::any_of(notes.begin(), notes.end(),
                       [&](const std::string& n) { return n.find(part) != std::string::npos; });
}

std::string all(const std::vector<std::string>& notes) {
    std::string s;
    for (const auto& n : notes) s += n + "\n";
    return s;
}

constexpr double MinusThreeDb = 0.70710678;

// More than two channels become a stereo pair by the usual downmix, in the order WAV files
// give their channels; with --mono the pair is then averaged.
TEST(ImportDownmixTest, ManyChannelsMixDownToStereoWithTheUsualWeights) {
    const struct {
        int channels;
        int loud;
        bool mono;
        double left, right;  // the tone's level in each output channel
        const char* what;
    } cases[] = {
        {6, 0, false, 1, 0, "5.1 front left"},
        {6, 1, false, 0, 1, "5.1 front right"},
        {6, 2, false, MinusThreeDb, MinusThreeDb, "5.1 centre"},
        {6, 3, false, 0, 0, "5.1 low frequencies"},
        {6, 4, false, MinusThreeDb, 0, "5.1 rear left"},
        {6, 5, false, 0, MinusThreeDb, "5.1 rear right"},
        {8, 7, false, 0, MinusThreeDb, "7.1 side right"},
        {3, 2, false, MinusThreeDb, MinusThreeDb, "3 channels, centre"},
        {6, 2, true, MinusThreeDb, MinusThreeDb, "5.1 centre to mono"},
        {6, 0, true, 0.5, 0.5, "5.1 front left to mono"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        write_tone(dir / "in.wav", 11111, c.channels, c.loud);
        qvtool::ImportOptions options;
        options.mono = c.mono;
        options.dither = false;
        const Imported r = import(dir, "in.wav", options);
        ASSERT_EQ(r.err, "");
        ASSERT_FALSE(r.blocks.empty());
        const size_t out = c.mono ? 1 : 2;
        EXPECT_EQ(r.blocks[0].type,
                  static_cast<uint8_t>(c.mono ? BlockType::Voice : BlockType::Extended));
        const std::vector<uint8_t> samples = voice_samples(r.blocks);
        ASSERT_GT(samples.size(), 1000u);
        const double step = 1.5 / 128;  // a rounding step either way
        EXPECT_NEAR(peak(samples, out, 0), 0.5 * c.left, step);
        if (!c.mono) {
            EXPECT_NEAR(peak(samples, out, 1), 0.5 * c.right, step);
        }
        EXPECT_TRUE(has_note(r.notes, std::to_string(c.channels) + " channels mixed down to " +
                                          (c.mono ? "mono" : "stereo")))
            << all(r.notes);
    }
}

// Every change the import makes to the sound is said: the rate and why, the mixing, the
// dither; a file taken over as it is brings no note.
TEST(ImportNotesTest, SaysTheRateTheChannelsAndTheDither) {
    const struct {
        int rate, channels;
        bool dither;
        std::vector<std::string> said;
        int pack = 0;
    } cases[] = {
        {48000,
         1,
         true,
         {"from 48000 Hz to 45454 Hz: the card's highest rate for mono", "with triangular dither"}},
        {44100,
         2,
         false,
         {"from 44100 Hz to 22727 Hz a channel: the card's highest rate for stereo",
          "without dither"}},
        {11025, 1, true, {"from 11025 Hz to 10989 Hz: the nearest rate the card plays"}},
        {11111, 6, true, {"6 channels mixed down to stereo", "low-frequency channel left out"}},
        {8000, 6, true, {"6 channels mixed down to mono"}, 2},  // packing takes mono only
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz x" + std::to_string(c.channels));
        test::TempDir dir;
        write_tone(dir / "in.wav", c.rate, c.channels, 0);
        qvtool::ImportOptions options;
        options.dither = c.dither;
        options.pack = c.pack;
        const Imported r = import(dir, "in.wav", options);
        ASSERT_EQ(r.err, "");
        for (const std::string& s : c.said) EXPECT_TRUE(has_note(r.notes, s)) << all(r.notes);
    }

    // 8-bit data at a rate the card plays goes in as it is.
    test::TempDir dir;
    write_plain(dir / "plain.wav", {});
    const Imported r = import(dir, "plain.wav");
    ASSERT_EQ(r.err, "");
    EXPECT_TRUE(r.notes.empty()) << all(r.notes);
}

std::string text_of(const Block& b) {
    if (b.type != static_cast<uint8_t>(BlockType::ASCII) || b.payload.empty()) return "(no text)";
    return std::string(b.payload.begin(), b.payload.end() - 1);
}

// The source's title, artist, date and comment become texts before the sound, in the PC's
// code page; what the voice file has no place for is named.
TEST(ImportMetadataTest, TitleArtistDateAndCommentBecomeTexts) {
    test::TempDir dir;
    write_plain(dir / "in.wav", {{SF_STR_TITLE, "Caf\xC3\xA9 news"},
                                 {SF_STR_ARTIST, "A. Reader"},
                                 {SF_STR_DATE, "2026-12-30"},
                                 {SF_STR_COMMENT, "take two"},
                                 {SF_STR_COPYRIGHT, "none"}});

    const Imported r = import(dir, "in.wav");
    ASSERT_EQ(r.err, "");
    ASSERT_GE(r.blocks.size(), 5u);
    EXPECT_EQ(text_of(r.blocks[0]), "Title: Caf\x82 news");
    EXPECT_EQ(text_of(r.blocks[1]), "Artist: A. Reader");
    EXPECT_EQ(text_of(r.blocks[2]), "Date: 2026-12-30");
    EXPECT_EQ(text_of(r.blocks[3]), "take two");
    EXPECT_EQ(r.blocks[4].type, static_cast<uint8_t>(BlockType::Voice));
    EXPECT_TRUE(has_note(r.notes, "title, artist, date and comment kept as texts before the sound"))
        << all(r.notes);
    EXPECT_TRUE(has_note(r.notes, "copyright not kept")) << all(r.notes);
}

// Those texts come back as each format's own fields where it has them, the other texts
// before the sound as the comment, and importing the export gives the same blocks back.
TEST(ExportMetadataTest, TextsBeforeTheSoundBecomeTheFormatsFields) {
    std::vector<uint8_t> b;
    const std::vector<std::string> texts = {"Title: Caf\x82", "Artist: Someone", "Date: 1994",
                                            "first words"};
    for (const std::string& t : texts) {
        std::vector<uint8_t> z(t.begin(), t.end());
        z.push_back(0);
        test::put_block(b, BlockType::ASCII, z);
    }
    test::put_block(b, BlockType::Voice, test::with({156, 0}, test::ramp(2000, 0, 1)));
    b.push_back(0);
    std::vector<uint8_t> file(voc::VoiceHeader.begin(), voc::VoiceHeader.end());
    file.insert(file.end(), b.begin(), b.end());

    for (const qvtool::Container& c : qvtool::containers()) {
        SCOPED_TRACE(std::string(c.name));
        test::TempDir dir;
        const std::string out = (dir / ("out." + std::string(c.name))).string();
        qvtool::ExportOptions options;
        options.bits = 8;
        qvtool::ExportResult result;
        std::string err;
        ASSERT_TRUE(qvtool::export_voice(file, out, options, result, err)) << err;
        SF_INFO info{};
        SNDFILE* f = sf_open(out.c_str(), SFM_READ, &info);
        ASSERT_NE(f, nullptr);
        auto field = [&](int type) {
            const char* s = sf_get_string(f, type);
            return std::string(s ? s : "(none)");
        };
        EXPECT_EQ(field(SF_STR_TITLE), "Caf\xC3\xA9");
        EXPECT_EQ(field(SF_STR_ARTIST), "Someone");
        EXPECT_EQ(field(SF_STR_DATE), c.date ? "1994" : "(none)");
        EXPECT_EQ(field(SF_STR_COMMENT), "first words");
        sf_close(f);
        EXPECT_EQ(has_note(result.notes, "keep no date; \"Date: 1994\" dropped"), !c.date)
            << all(result.notes);
        if (c.name == "wav") {
            std::string e;
            qvtool::ImportOptions back;
            ASSERT_TRUE(qvtool::import_file(out, (dir / "back.voc").string(), back, e)) << e;
            EXPECT_EQ(dir.read("back.voc"), file);
        }
    }
}

}  // namespace
