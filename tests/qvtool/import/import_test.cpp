/*
 * Makes small sound files with the sound-file library, imports them and checks the resulting voice
 * file block by block. A Source describes the input; write_source turns it into a WAV file,
 * run_import converts that, and read_blocks splits the result into blocks, from which
 * voice_samples and tone_hz recover what would be heard. Each test works in its own temporary
 * folder. Expected rates come from nearest_card_rate, which has a table test of its own, so a
 * fault there shows up by itself as well as in the import tests.
 */
#include "qvtool/import/import.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "format/voice_format.h"
#include "qvtool/import/card_rate.h"
#include "tests/support/temp_dir.h"

namespace {

using voc::BlockType;

// A label that reads as a number becomes a Marker with that value, other text becomes an ASCII
// block, and an empty label falls back to a Marker with the id. The id also ties a label chunk to
// its cue point.
struct Cue {
    uint32_t id;
    uint32_t frame;
    std::string label;  // empty: no label
};

// end is the first frame after the loop: {200, 400, 4} puts the Repeat before frame 200 and the
// EndRepeat before frame 400. play_count counts passes, so 4 is stored as three repeats, and 0
// means without end.
struct Loop {
    uint32_t start, end, play_count;
};

// The defaults give silent 8-bit mono at 8000 Hz, a rate the card plays exactly (1000000 / 125),
// so a test sets just what it is about. frames starts at 0 and has to be set for any data.
struct Source {
    int rate = 8000;
    int channels = 1;
    int format = SF_FORMAT_WAV | SF_FORMAT_PCM_U8;
    sf_count_t frames = 0;
    // Sample of frame i, channel c, in -1..1.
    std::function<double(sf_count_t, int)> sample = [](sf_count_t, int) { return 0.0; };
    std::vector<Cue> cues;
    std::vector<Loop> loops;
    std::string comment;
};

// RIFF fields are stored low byte first: 0x01020304 goes out as 04 03 02 01.
void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The sound-file library writes cue points but not their labels: those go into a list
// chunk appended here, as other programs write them.
void append_labels(const std::filesystem::path& path, const std::vector<Cue>& cues) {
    std::vector<uint8_t> adtl = {'a', 'd', 't', 'l'};
    for (const Cue& c : cues) {
        if (c.label.empty()) continue;
        // Counts the id, the text and its closing zero, but not the eight bytes of chunk name and
        // size: "hello" gives 4 + 5 + 1 = 10.
        const auto size = static_cast<uint32_t>(4 + c.label.size() + 1);
        adtl.insert(adtl.end(), {'l', 'a', 'b', 'l'});
        put32(adtl, size);
        put32(adtl, c.id);
        adtl.insert(adtl.end(), c.label.begin(), c.label.end());
        adtl.push_back(0);
        // Chunks start at even offsets, and the pad byte is not part of the stated size. The label
        // "-1" has size 7 and gets one; as each label is evened out here, the list as a whole
        // needs none.
        if (size & 1) adtl.push_back(0);
    }
    // Nothing but the list type is there, so no cue had a label and the file stays as the library
    // wrote it.
    if (adtl.size() == 4) return;
    std::vector<uint8_t> file = test::read_file(path);
    file.insert(file.end(), {'L', 'I', 'S', 'T'});
    put32(file, static_cast<uint32_t>(adtl.size()));
    file.insert(file.end(), adtl.begin(), adtl.end());
    // The size at offset 4 covers everything after the first eight bytes. Left at its old value,
    // it would put the appended list outside the RIFF chunk, where a reader need not look.
    const auto riff = static_cast<uint32_t>(file.size() - 8);
    std::memcpy(&file[4], &riff, 4);
    test::write_file(path, file);
}

// The ASSERT macros need a function that returns void, and they leave this function alone: the
// test that called it runs on, with the failure recorded.
void write_source(const std::filesystem::path& path, const Source& s) {
    SF_INFO info{};
    info.samplerate = s.rate;
    info.channels = s.channels;
    info.format = s.format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    if (!s.cues.empty()) {
        // SF_CUES declares a fixed array, so the memory is sized by the cues in use: the count and
        // one point more than needed. The vector starts out zeroed, which leaves fields not set
        // below, such as the name, at zero.
        std::vector<uint8_t> storage(sizeof(uint32_t) + (s.cues.size() + 1) * sizeof(SF_CUE_POINT));
        auto* cues = reinterpret_cast<SF_CUES*>(storage.data());
        cues->cue_count = static_cast<uint32_t>(s.cues.size());
        for (size_t i = 0; i < s.cues.size(); ++i) {
            SF_CUE_POINT& p = cues->cue_points[i];
            p.indx = static_cast<int32_t>(s.cues[i].id);
            p.position = p.sample_offset = s.cues[i].frame;
            std::memcpy(&p.fcc_chunk, "data", 4);
        }
        // Cue points, loops and the comment are handed over before the first sample, as the
        // library writes the header ahead of the data.
        ASSERT_EQ(sf_command(f, SFC_SET_CUE, cues, static_cast<int>(storage.size())), SF_TRUE);
    }
    if (!s.loops.empty()) {
        // The library's struct has room for 16 loops, so a Source must not hold more.
        SF_INSTRUMENT instrument{};
        instrument.loop_count = static_cast<int>(s.loops.size());
        for (size_t i = 0; i < s.loops.size(); ++i) {
            instrument.loops[i] = {SF_LOOP_FORWARD, s.loops[i].start, s.loops[i].end,
                                   s.loops[i].play_count};
        }
        ASSERT_EQ(sf_command(f, SFC_SET_INSTRUMENT, &instrument, sizeof instrument), SF_TRUE);
    }
    if (!s.comment.empty()) sf_set_string(f, SF_STR_COMMENT, s.comment.c_str());
    // Written as 16-bit values, which the library narrows to 8 bits exactly: (v - 128) * 256.
    std::vector<short> frames;
    // Goes in runs of up to 65536 frames, so the test with over 16 million frames does not need
    // them in memory at once. The sample function gets the frame number in the whole file, done +
    // i. A sample of 1.0 would scale to 32768, one more than a short holds, hence the clamp.
    for (sf_count_t done = 0; done < s.frames;) {
        const sf_count_t n = std::min<sf_count_t>(65536, s.frames - done);
        frames.resize(static_cast<size_t>(n * s.channels));
        for (sf_count_t i = 0; i < n; ++i)
            for (int c = 0; c < s.channels; ++c)
                frames[static_cast<size_t>(i * s.channels + c)] = static_cast<short>(
                    std::clamp(std::lrint(s.sample(done + i, c) * 32768.0), -32768L, 32767L));
        ASSERT_EQ(sf_writef_short(f, frames.data(), n), n);
        done += n;
    }
    sf_close(f);
    // Has to follow sf_close, which completes the file on disk; the labels are added to those
    // bytes and the size in the header is corrected.
    append_labels(path, s.cues);
}

// The payload leaves out the four bytes of type and length. In a Voice block its first two bytes
// are the time constant and the packing, and the samples follow.
struct Block {
    uint8_t type;
    std::vector<uint8_t> payload;
};

// Returns the blocks before the Terminator. As it returns a value it cannot use ASSERT, so each
// bounds EXPECT is paired with a plain test that stops the walk before reading past the end; the
// blocks found so far are still returned.
std::vector<Block> read_blocks(const std::filesystem::path& path) {
    const std::vector<uint8_t> file = test::read_file(path);
    std::vector<Block> blocks;
    EXPECT_GE(file.size(), voc::HeaderSize + 1);
    if (file.size() < voc::HeaderSize + 1) return blocks;
    EXPECT_TRUE(std::equal(voc::VoiceHeader.begin(), voc::VoiceHeader.end(), file.begin()));
    size_t at = voc::HeaderSize;
    while (at < file.size() && file[at] != 0) {
        EXPECT_LE(at + 4, file.size());
        if (at + 4 > file.size()) break;
        const uint32_t length = voc::block_length(file, static_cast<uint32_t>(at));
        EXPECT_LE(at + 4 + length, file.size()) << "block at " << at << " runs past the end";
        if (at + 4 + length > file.size()) break;
        blocks.push_back({file[at],
                          {file.begin() + static_cast<std::ptrdiff_t>(at + 4),
                           file.begin() + static_cast<std::ptrdiff_t>(at + 4 + length)}});
        at += 4 + length;
    }
    // Fails both ways: without a Terminator, at equals the file size, and with bytes after it, at
    // + 1 is less than the size.
    EXPECT_EQ(at + 1, file.size()) << "one Terminator ends the file";
    return blocks;
}

// Block types are compared as the raw byte read from the file.
uint8_t type(BlockType t) {
    return static_cast<uint8_t>(t);
}

// The unpacked samples of all voice blocks, channels interleaved as stored.
std::vector<uint8_t> voice_samples(const std::vector<Block>& blocks) {
    std::vector<uint8_t> out;
    for (const Block& b : blocks) {
        // A Voice block starts with two bytes that are no samples, while a Subsequence carries on
        // the data from its first byte. Other blocks add nothing, so silence blocks leave a gap in
        // the result.
        if (b.type == type(BlockType::Voice)) {
            EXPECT_EQ(b.payload.at(1), 0) << "unpacked";
            out.insert(out.end(), b.payload.begin() + 2, b.payload.end());
        } else if (b.type == type(BlockType::Subsequence)) {
            out.insert(out.end(), b.payload.begin(), b.payload.end());
        }
    }
    return out;
}

// Frequency of a tone in one channel by its rising zero crossings, interpolated between
// samples; `rate_hz` is the rate the samples play at.
double tone_hz(const std::vector<uint8_t>& samples, int channels, int channel, double rate_hz) {
    // Times of the first and last crossing in seconds; -1 means none seen yet, which no real
    // crossing can give.
    double first = -1, last = -1;
    int crossings = 0;
    const size_t frames = samples.size() / static_cast<size_t>(channels);
    auto at = [&](size_t i) {
        return samples[i * static_cast<size_t>(channels) + static_cast<size_t>(channel)] - 128.0;
    };
    for (size_t i = 1; i < frames; ++i) {
        const double a = at(i - 1), b = at(i);
        if (a < 0 && b >= 0) {
            // The straight line from a to b meets zero at a / (a - b) of the step: from -3 to 1
            // that is 0.75 of a sample after i - 1. The condition above makes a - b negative, so
            // there is no division by zero.
            const double t = (static_cast<double>(i - 1) + a / (a - b)) / rate_hz;
            if (first < 0) first = t;
            last = t;
            ++crossings;
        }
    }
    // n crossings enclose n - 1 periods, so a frequency takes at least two; 0 then fails the
    // comparison with the tone.
    if (crossings < 2) return 0;
    return (crossings - 1) / (last - first);
}

// An empty string means success. A failure that left no message comes back as "?", so it cannot
// pass for one.
std::string run_import(const std::filesystem::path& in, const std::filesystem::path& out,
                       const qvtool::ImportOptions& options = {}) {
    std::string err;
    if (!qvtool::import_file(in.string(), out.string(), options, err))
        return err.empty() ? "?" : err;
    return "";
}

// A constant c plays 1000000 / (256 - c) samples a second, shared by the channels. For 11025 Hz
// the divisor would be 90.7: 91 gives 10989 Hz, 36 Hz off, and 90 gives 11111 Hz, 86 Hz off, so c
// is 256 - 91 = 165.
TEST(CardRateTest, PicksTheNearestTimeConstant) {
    const struct {
        double rate;
        unsigned channels;
        uint8_t time_constant;
        uint32_t stated;
    } cases[] = {
        {8000, 1, 131, 8000},
        {11025, 1, 165, 10989},  // 10989 Hz is nearer than the truncated constant's 11111 Hz
        {44100, 1, 233, 43478},  // 45454 Hz is farther
        {22050, 2, 233, 21739},
        {1000, 1, 0, 3906},       // slower than the card: its slowest rate
        {100000, 1, 234, 45454},  // faster: its fastest
    };
    for (const auto& c : cases) {
        const qvtool::CardRate r = qvtool::nearest_card_rate(c.rate, c.channels);
        EXPECT_EQ(r.time_constant, c.time_constant) << c.rate << " Hz x" << c.channels;
        EXPECT_EQ(r.stated_hz, c.stated) << c.rate << " Hz x" << c.channels;
        // rate_hz keeps the fraction that stated_hz cuts off: two channels at constant 233 play
        // 1000000 / 23 / 2 = 21739.13 Hz, stated as 21739.
        EXPECT_NEAR(r.rate_hz, 1e6 / (256 - c.time_constant) / c.channels, 1e-9);
    }
}

// A tone in 16-bit audio at a rate the card cannot play comes out at the card's nearest
// rate with its length and pitch, as a stereo pair or mixed down.
TEST(ImportTest, ResamplesToTheCardRateKeepingLengthAndPitch) {
    const struct {
        int rate;
        int channels;
        bool mono;
        int aim = 0;  // the rate asked for
    } cases[] = {{44100, 2, false},
                 {44100, 2, true},
                 {11025, 1, false},
                 {11025, 1, false, 8000},
                 {44100, 4, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " channels" +
                     (c.mono ? ", mixed down" : "") +
                     (c.aim ? ", to " + std::to_string(c.aim) : ""));
        test::TempDir dir;
        const double seconds = 2.0;
        Source s;
        s.rate = c.rate;
        s.channels = c.channels;
        s.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        s.frames = static_cast<sf_count_t>(seconds * c.rate);
        s.sample = [&](sf_count_t i, int ch) {
            // Different tones for the first channel and the rest, so swapped or merged channels
            // show up as a wrong pitch.
            const double hz = ch == 0 ? 440.0 : 1000.0;
            return 0.5 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / c.rate);
        };
        write_source(dir / "in.wav", s);
        qvtool::ImportOptions options;
        options.mono = c.mono;
        options.rate = c.aim;
        ASSERT_EQ(run_import(dir / "in.wav", dir / "out.voc", options), "");

        const auto blocks = read_blocks(dir / "out.voc");
        const int channels = (c.mono || c.channels == 1) ? 1 : 2;  // more mixed to two
        // The rate is chosen for the channels written, not those read: a stereo source mixed down
        // is looked up as mono.
        const qvtool::CardRate card =
            qvtool::nearest_card_rate(c.aim ? c.aim : c.rate, static_cast<unsigned>(channels));
        ASSERT_GE(blocks.size(), channels == 2 ? 2u : 1u);
        size_t voice = 0;
        if (channels == 2) {
            ASSERT_EQ(blocks[0].type, type(BlockType::Extended));
            const auto& e = blocks[0].payload;
            // The Extended block holds a 16-bit constant, low byte first. Its high byte must be
            // the constant of the Voice block and its low byte 0, so that both state the same
            // rate.
            EXPECT_EQ(e[0] | e[1] << 8, card.time_constant << 8);
            EXPECT_EQ(e[3] & 1, 1) << "stereo";
            voice = 1;
        }
        ASSERT_EQ(blocks[voice].type, type(BlockType::Voice));
        EXPECT_EQ(blocks[voice].payload[0], card.time_constant);

        const std::vector<uint8_t> samples = voice_samples(blocks);
        ASSERT_EQ(samples.size() % static_cast<size_t>(channels), 0u);
        const double frames = static_cast<double>(samples.size() / static_cast<size_t>(channels));
        // Two seconds at the exact card rate, to within one frame. Using stated_hz here would add
        // its own rounding error.
        EXPECT_NEAR(frames / card.rate_hz, seconds, 1.0 / card.rate_hz) << "duration";
        if (channels != c.channels) {
            // Both tones are in the mix, whose zero crossings follow neither: only the length
            // is measured here.
            continue;
        }
        // A tolerance of 0.1 percent is tight enough to catch data passed on without resampling:
        // 11025 Hz samples played at 10989 Hz would sound at 438.6 Hz instead of 440.
        EXPECT_NEAR(tone_hz(samples, channels, 0, card.rate_hz), 440.0, 0.44);
        if (channels == 2) {
            EXPECT_NEAR(tone_hz(samples, channels, 1, card.rate_hz), 1000.0, 1.0);
        }
    }
}

// 8-bit data at a rate the card plays is taken over byte for byte, also widened to 16 bits
// and with dither on, and cue points, loops and the comment become the blocks between the
// voice data.
TEST(ImportTest, CuesLoopsAndCommentBecomeBlocksAroundTheData) {
    for (int format : {SF_FORMAT_PCM_U8, SF_FORMAT_PCM_16}) {
        SCOPED_TRACE(format == SF_FORMAT_PCM_U8 ? "8-bit" : "16-bit");
        test::TempDir dir;
        Source s;
        s.format = SF_FORMAT_WAV | format;
        s.frames = 1000;
        // The values are whole steps of 1/128, from -100 to 99, so they become the bytes 28 to 227
        // with nothing to round.
        s.sample = [](sf_count_t i, int) { return static_cast<double>(i % 200 - 100) / 128.0; };
        // The last two cues sit at frame 1000, one past the last sample, and have to come out
        // after the final voice block in the order of the list.
        s.cues = {
            {1, 100, "7"}, {2, 300, "hello"}, {3, 500, ""}, {4, 1000, "end"}, {5, 1000, "-1"}};
        // With the cues these cut the data at 100, 200, 300, 400, 500, 600 and 800, which gives
        // the voice blocks of 100, 100, 100, 100, 100, 100, 200 and 200 samples listed in want.
        s.loops = {{200, 400, 4}, {600, 800, 0}};
        s.comment = "a comment";
        write_source(dir / "in.wav", s);
        ASSERT_EQ(run_import(dir / "in.wav", dir / "out.voc"), "");

        const auto blocks = read_blocks(dir / "out.voc");
        std::vector<uint8_t> expected_samples;
        for (sf_count_t i = 0; i < s.frames; ++i)
            expected_samples.push_back(static_cast<uint8_t>(i % 200 - 100 + 128));
        EXPECT_EQ(voice_samples(blocks), expected_samples) << "samples on a step are not dithered";

        // An ASCII block stores its text with a closing zero.
        auto text = [](const char* t) {
            std::vector<uint8_t> v(t, t + std::strlen(t));
            v.push_back(0);
            return Block{type(BlockType::ASCII), v};
        };
        const uint8_t voice = type(BlockType::Voice);
        // Type and payload of the non-voice blocks; the voice blocks by their sample count.
        struct Want {
            uint8_t type;
            std::vector<uint8_t> payload;  // for voice: empty, `frames` counts
            int frames = 0;
        };
        std::vector<Want> want = {
            {text("a comment").type, text("a comment").payload},
            {voice, {}, 100},
            {type(BlockType::Marker), {7, 0}},
            {voice, {}, 100},
            {type(BlockType::Repeat), {3, 0}},  // played four times: three repeats
            {voice, {}, 100},
            {text("hello").type, text("hello").payload},
            {voice, {}, 100},
            {type(BlockType::EndRepeat), {}},
            {voice, {}, 100},
            {type(BlockType::Marker), {3, 0}},  // no label: the cue's own number
            {voice, {}, 100},
            {type(BlockType::Repeat), {0xFF, 0xFF}},  // without end
            {voice, {}, 200},
            {type(BlockType::EndRepeat), {}},
            {voice, {}, 200},
            {text("end").type, text("end").payload},
            {type(BlockType::Marker), {0xFF, 0xFF}},  // "-1"
        };
        // Fatal, because the loop after it uses the same index for both lists.
        ASSERT_EQ(blocks.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(blocks[i].type, want[i].type) << "block " << i;
            if (want[i].type == type(BlockType::Voice)) {
                EXPECT_EQ(blocks[i].payload.size(), static_cast<size_t>(want[i].frames) + 2)
                    << "block " << i;
                EXPECT_EQ(blocks[i].payload[0], 131) << "8000 Hz";
            } else {
                EXPECT_EQ(blocks[i].payload, want[i].payload) << "block " << i;
            }
        }
    }
}

// Loops are moved to the card's rate with the data; one too short to hold a frame there is
// left out whole rather than written as an EndRepeat before its Repeat.
TEST(ImportTest, LoopsFollowTheDataToTheCardRate) {
    test::TempDir dir;
    Source s;
    s.rate = 44100;
    s.frames = 44100;
    // 4000 Hz is constant 6 exactly, so positions shrink by 4000 / 44100. Frames 1000 and 1001
    // become 90.70 and 90.79, which leaves the first loop empty, while 2000 and 30000 become about
    // 181 and 2721.
    s.loops = {{1000, 1001, 2}, {2000, 30000, 3}};
    write_source(dir / "in.wav", s);
    qvtool::ImportOptions options;
    options.rate = 4000;
    ASSERT_EQ(run_import(dir / "in.wav", dir / "out.voc", options), "");
    const auto blocks = read_blocks(dir / "out.voc");
    const double ratio = qvtool::nearest_card_rate(4000, 1).rate_hz / 44100;
    std::vector<std::pair<uint8_t, size_t>> loop_blocks;  // type and the frame it sits at
    size_t frame = 0;
    for (const Block& b : blocks) {
        // Adding up the samples of the voice blocks gives the position in the data at which a
        // block without samples sits.
        if (b.type == type(BlockType::Voice)) frame += b.payload.size() - 2;
        if (b.type == type(BlockType::Repeat) || b.type == type(BlockType::EndRepeat))
            loop_blocks.emplace_back(b.type, frame);
    }
    ASSERT_EQ(loop_blocks.size(), 2u);
    EXPECT_EQ(loop_blocks[0].first, type(BlockType::Repeat));
    EXPECT_NEAR(static_cast<double>(loop_blocks[0].second), 2000 * ratio, 1.0);
    EXPECT_EQ(loop_blocks[1].first, type(BlockType::EndRepeat));
    EXPECT_NEAR(static_cast<double>(loop_blocks[1].second), 30000 * ratio, 1.0);
}

// More data than a 24-bit length holds goes on in Subsequence blocks of whole frames.
TEST(ImportTest, LongDataContinuesInSubsequenceBlocks) {
    for (int channels : {1, 2}) {
        SCOPED_TRACE(std::to_string(channels) + " channels");
        test::TempDir dir;
        Source s;
        s.channels = channels;
        // Rates the card plays exactly as stated: 8000 Hz mono, 4000 Hz a channel in stereo.
        s.rate = channels == 1 ? 8000 : 4000;
        // Enough to fill one block and spill over into a second, but not a third. In stereo the
        // sum is halved, since each frame takes two bytes.
        s.frames = (int64_t{voc::MaxBlockLength} + 1000) / channels + 7;
        // Adjoining frames differ by 7 and the channels by 3, modulo 256, so a frame dropped or
        // doubled where the blocks meet puts the samples after it out of step.
        s.sample = [](sf_count_t i, int c) {
            return static_cast<double>((i * 7 + c * 3) % 256 - 128) / 128.0;
        };
        write_source(dir / "in.wav", s);
        ASSERT_EQ(run_import(dir / "in.wav", dir / "out.voc"), "");
        const auto blocks = read_blocks(dir / "out.voc");
        const size_t first = channels == 2 ? 1 : 0;
        ASSERT_EQ(blocks.size(), first + 2);
        EXPECT_EQ(blocks[first].type, type(BlockType::Voice));
        EXPECT_EQ(blocks[first + 1].type, type(BlockType::Subsequence));
        // The largest length is odd, 16777215, and two bytes of it are the header. That leaves
        // 16777213 for samples, so a stereo block stops one byte short to end on a whole frame,
        // and a mono block fills up.
        EXPECT_GE(blocks[first].payload.size(), voc::MaxBlockLength - 1)
            << "the first block is full";
        for (size_t i = first; i < blocks.size(); ++i) {
            const size_t data = blocks[i].payload.size() - (i == first ? 2 : 0);
            EXPECT_EQ(data % static_cast<size_t>(channels), 0u) << "block " << i;
        }
        const std::vector<uint8_t> samples = voice_samples(blocks);
        ASSERT_EQ(samples.size(), static_cast<size_t>(s.frames * channels));
        for (size_t i = 0; i < samples.size(); ++i) {
            const auto frame = static_cast<sf_count_t>(i / static_cast<size_t>(channels));
            const int c = static_cast<int>(i % static_cast<size_t>(channels));
            if (samples[i] != static_cast<uint8_t>((frame * 7 + c * 3) % 256)) {
                // FAIL leaves the test at the first wrong sample, where an EXPECT could print
                // millions of messages.
                FAIL() << "sample " << i << " is " << int{samples[i]};
            }
        }
    }
}

// Dither turns a level between two steps into noise whose mean is that level; without it
// every sample rounds to the same step.
TEST(ImportTest, DitherKeepsLevelsBetweenSteps) {
    test::TempDir dir;
    Source s;
    s.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    s.frames = 40000;
    // As a 16-bit value this is 64, a quarter of the 256 that make one 8-bit step, so the level is
    // 128.25 on the byte scale.
    s.sample = [](sf_count_t, int) { return 0.25 / 128.0; };  // a quarter step above 128
    write_source(dir / "in.wav", s);
    for (bool dither : {false, true}) {
        qvtool::ImportOptions options;
        options.dither = dither;
        ASSERT_EQ(run_import(dir / "in.wav", dir / "out.voc", options), "");
        const std::vector<uint8_t> samples = voice_samples(read_blocks(dir / "out.voc"));
        ASSERT_EQ(samples.size(), 40000u);
        double sum = 0;
        for (uint8_t v : samples) {
            EXPECT_TRUE(v >= 127 && v <= 129) << int{v};
            if (!dither) {
                EXPECT_EQ(v, 128);
            }
            sum += v;
        }
        if (dither) {
            // With values kept to 127 to 129, independent noise puts the mean of 40000 samples off
            // by about 0.005 at most, so 0.02 leaves room for chance yet tells 128.25 from 128.
            EXPECT_NEAR(sum / static_cast<double>(samples.size()), 128.25, 0.02);
        }
    }
}

// Packing and silence suppression are the editor's passes over the imported blocks.
TEST(ImportTest, PacksAndSuppressesSilence) {
    test::TempDir dir;
    Source s;
    // One sample more than a multiple of four: the packing tested below stores the first one as
    // its reference byte and the other 3000 four to a byte.
    s.frames = 3001;
    // A tone, 1000 samples of silence, the tone again.
    s.sample = [](sf_count_t i, int) {
        if (i >= 1000 && i < 2000) return 0.0;
        return 0.5 * std::sin(2 * std::numbers::pi * 400.0 * static_cast<double>(i) / 8000.0);
    };
    write_source(dir / "in.wav", s);

    qvtool::ImportOptions silence;
    silence.silence = true;
    silence.silence_level = 3;
    silence.silence_min = 150;
    ASSERT_EQ(run_import(dir / "in.wav", dir / "silence.voc", silence), "");
    std::vector<Block> blocks = read_blocks(dir / "silence.voc");
    // Sums the lengths of the silence blocks, however many there are. The range allows for tone
    // samples near the edges that also lie within the level, and for a length stored off by one.
    uint32_t periods = 0;
    for (const Block& b : blocks)
        if (b.type == type(BlockType::Silence)) {
            periods += b.payload[0] | b.payload[1] << 8;
            EXPECT_EQ(b.payload[2], 131);
        }
    EXPECT_GE(periods, 990u);
    EXPECT_LE(periods, 1010u);

    qvtool::ImportOptions pack;
    pack.pack = 4;
    ASSERT_EQ(run_import(dir / "in.wav", dir / "pack.voc", pack), "");
    blocks = read_blocks(dir / "pack.voc");
    // Silence suppression is off in this run, so the quiet middle is packed with the rest into one
    // block.
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].type, type(BlockType::Voice));
    EXPECT_EQ(blocks[0].payload[1], static_cast<uint8_t>(voc::PackType::Adpcm2));
    // The reference byte and 3000 samples in 750 code bytes.
    EXPECT_EQ(blocks[0].payload.size(), 2u + 1u + 750u);
}

TEST(ImportTest, RefusesWhatItCannotDoAndWritesNothing) {
    test::TempDir dir;
    Source mono8k;
    mono8k.frames = 1000;
    write_source(dir / "mono.wav", mono8k);
    Source stereo = mono8k;
    stereo.channels = 2;
    write_source(dir / "stereo.wav", stereo);
    Source fast = mono8k;
    fast.rate = 44100;
    write_source(dir / "fast.wav", fast);
    // Begins like a sound file but ends inside the header, so it has to fail on opening.
    dir.write("noise.wav", {'R', 'I', 'F', 'F', 1, 2, 3});
    // At 1 Hz, 600 KB of samples would be 2.3 G at the card's lowest rate.
    Source slow = mono8k;
    slow.rate = 1;
    slow.frames = 600000;
    write_source(dir / "slow.wav", slow);

    // Builds changed options in the middle of an expression, so each row of the table states just
    // what differs from the defaults.
    auto with = [](auto change) {
        qvtool::ImportOptions o;
        change(o);
        return o;
    };
    const struct {
        const char* in;
        qvtool::ImportOptions options;
    } cases[] = {
        {"missing.wav", {}},
        {"noise.wav", {}},
        {"slow.wav", {}},
        {"mono.wav", with([](auto& o) { o.pack = 5; })},
        {"fast.wav", with([](auto& o) { o.pack = 2; })},    // faster than packing takes
        {"stereo.wav", with([](auto& o) { o.pack = 3; })},  // stereo is never packed
        {"mono.wav", with([](auto& o) {
             // This row and the next each change one value of the pair 3 and 150 that the silence
             // test above imports with, so the refusal is due to that value.
             o.silence = true;
             o.silence_level = 0;
             o.silence_min = 150;
         })},
        {"mono.wav", with([](auto& o) {
             o.silence = true;
             o.silence_level = 3;
             o.silence_min = 99;
         })},
    };
    for (const auto& c : cases) {
        const std::string err = run_import(dir / c.in, dir / "out.voc", c.options);
        EXPECT_NE(err, "") << c.in;
        // Checked after each case, since a target left by one would hide which case wrote it.
        EXPECT_FALSE(dir.exists("out.voc")) << c.in;
    }
    // Nothing left beside the target either.
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path()))
        ++files;
    // mono, stereo, fast, noise and slow; missing.wav was never made. A temporary output left
    // behind under another name would raise the count.
    EXPECT_EQ(files, 5u);
}

}  // namespace
