// qvtool and the voice files that other programs write: sound data blocks of 8 or 16 bits
// read by info, check, export and import, and voice files imported by qvtool's own reader.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include "format/voice_format.h"
#include "tests/drivers/voice_blocks.h"
#include "tests/qvtool/qvtool_run.h"

namespace {

namespace fs = std::filesystem;
using voc::BlockType;

// Appends one block: the type byte, the payload's length in three bytes, low byte first, then the
// payload. The type is a bare number, so a test can write 9, the sound data block, as easily as a
// made-up one. A payload of 3013 bytes gets the length C5 0B 00.
void put_raw_block(std::vector<uint8_t>& out, uint8_t type, const std::vector<uint8_t>& payload) {
    out.push_back(type);
    const auto n = static_cast<uint32_t>(payload.size());
    out.insert(out.end(), {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16)});
    out.insert(out.end(), payload.begin(), payload.end());
}

// The twelve bytes that open a sound data block's payload, with the samples to follow straight
// after. Rate takes four bytes and codec two, both low byte first, so 44100 becomes 44 AC 00 00;
// the last four bytes stay zero.
std::vector<uint8_t> sound_fields(uint32_t rate, uint8_t bits, uint8_t channels, uint16_t codec) {
    return {uint8_t(rate),
            uint8_t(rate >> 8),
            uint8_t(rate >> 16),
            uint8_t(rate >> 24),
            bits,
            channels,
            uint8_t(codec),
            uint8_t(codec >> 8),
            0,
            0,
            0,
            0};
}

// A sine of `hz` as 16-bit samples, every channel alike.
std::vector<int16_t> sine(double hz, uint32_t rate, size_t frames, int channels) {
    // Channel c sits 37 * c above the first, so stereo channels swapped on the way show up when
    // 16-bit samples are compared. The peak of 20037 stays well inside the 16-bit range.
    std::vector<int16_t> v;
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            v.push_back(static_cast<int16_t>(
                std::lround(20000 * std::sin(2 * M_PI * hz * double(i) / rate) + 37 * c)));
    return v;
}

// Eight-bit voice data is unsigned around 0x80, so the high byte is kept with its top bit flipped:
// 0 becomes 0x80 and -256 becomes 0x7F. The low byte is lost, and a caller that compares samples
// afterwards has to clear it first. 16-bit samples go low byte first.
std::vector<uint8_t> sample_bytes(const std::vector<int16_t>& samples, int bits) {
    std::vector<uint8_t> b;
    for (const int16_t s : samples) {
        if (bits == 8) {
            b.push_back(static_cast<uint8_t>((static_cast<uint16_t>(s) >> 8) ^ 0x80));
        } else {
            b.push_back(static_cast<uint8_t>(s));
            b.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
        }
    }
    return b;
}

// A voice file of one sound data block whose data a Subsequence block continues from
// byte `split` on (an odd split cuts a 16-bit sample in two).
std::vector<uint8_t> sound_file(const std::vector<int16_t>& samples, uint32_t rate, int bits,
                                int channels, size_t split) {
    // `split` counts sample bytes, not the twelve field bytes in front of them, and must not
    // exceed the size of `data`, since both blocks are cut from it at that offset.
    const std::vector<uint8_t> data = sample_bytes(samples, bits);
    std::vector<uint8_t> payload =
        sound_fields(rate, uint8_t(bits), uint8_t(channels), bits == 8 ? 0 : 4);
    payload.insert(payload.end(), data.begin(), data.begin() + long(split));
    std::vector<uint8_t> blocks;
    put_raw_block(blocks, 9, payload);
    // The Subsequence payload is bare sample data; rate, width and channels carry over from the
    // block before it.
    put_raw_block(blocks, uint8_t(BlockType::Subsequence),
                  std::vector<uint8_t>(data.begin() + long(split), data.end()));
    // The terminator is a lone zero type byte with no length after it.
    blocks.push_back(0);
    return test::voice_file(blocks);
}

// The stream is a temporary, closed by the end of the statement, so a qvtool run started next sees
// the whole file. A file of the same name is replaced, which lets the loops below reuse in.voc.
void write_bytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A file that cannot be opened gives an empty vector; card_sound then returns rate 0 and no
// samples, and the caller's comparisons fail.
std::vector<uint8_t> read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct Sound {
    int rate = 0;
    int channels = 0;
    // Interleaved: a stereo frame takes two entries, left then right.
    std::vector<short> samples;
};

// The ASSERT macros return without a value and cannot stand in a function that returns one, so a
// failed open is reported with EXPECT and an empty Sound goes back. libsndfile scales to 16 bits
// on reading: an 8-bit WAV sample arrives in the high byte.
Sound read_sound(const fs::path& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_NE(f, nullptr) << path << ": " << sf_strerror(nullptr);
    Sound s;
    if (f == nullptr) return s;
    s.rate = info.samplerate;
    s.channels = info.channels;
    s.samples.resize(static_cast<size_t>(info.frames * info.channels));
    sf_readf_short(f, s.samples.data(), info.frames);
    sf_close(f);
    return s;
}

// The 8-bit samples of an unpacked voice file and the card's frame rate, from its blocks.
struct CardSound {
    // Stays 0 until a block states a rate; card_sound tests for that.
    uint32_t rate = 0;
    int channels = 1;
    std::vector<uint8_t> bytes;
};

// Walks the blocks after the header and joins the samples of Voice and Subsequence blocks in file
// order. The rate comes from an Extended block where one stands in front, otherwise from the first
// Voice block.
CardSound card_sound(const std::vector<uint8_t>& file) {
    CardSound s;
    size_t pos = voc::HeaderSize;
    // The size test comes first, so the type byte and the three length bytes are read only when
    // they lie inside the file.
    while (pos + 4 <= file.size() && file[pos] != 0) {
        const uint32_t length = file[pos + 1] | file[pos + 2] << 8 | uint32_t{file[pos + 3]} << 16;
        const uint8_t* p = file.data() + pos + 4;
        switch (static_cast<BlockType>(file[pos])) {
            case BlockType::Extended:
                // The channel count has to be settled before the rate, because the constant covers
                // both channels together: 0xD300 means 22222 frames a second in mono but 11111 in
                // stereo.
                s.channels = (p[3] & 1) ? 2 : 1;
                s.rate =
                    voc::rate_from_extended_constant(uint16_t(p[0] | p[1] << 8), s.channels == 2);
                break;
            case BlockType::Voice:
                // A Voice payload opens with its time constant and codec, hence p + 2 for the
                // samples. An Extended block's rate takes precedence over this constant, which as
                // a single byte is coarser: 211 gives 1000000 / (256 - 211) = 22222.
                if (s.rate == 0) s.rate = voc::rate_from_time_constant(p[0]);
                s.bytes.insert(s.bytes.end(), p + 2, p + length);
                break;
            case BlockType::Subsequence:
                s.bytes.insert(s.bytes.end(), p, p + length);
                break;
            default:
                break;
        }
        pos += 4 + length;
    }
    return s;
}

// Rising crossings of the zero line in one channel: their spacing in frames.
std::vector<size_t> periods(const std::vector<uint8_t>& bytes, int channels) {
    // Steps by whole frames and compares each byte with the same channel one frame earlier, so
    // only the first channel is looked at. 128 is the zero line of unsigned samples. Crossings are
    // byte indices until the division below turns them into frames; fewer than two crossings give
    // an empty result.
    std::vector<size_t> crossings;
    for (size_t i = size_t(channels); i < bytes.size(); i += size_t(channels))
        if (bytes[i - size_t(channels)] < 128 && bytes[i] >= 128) crossings.push_back(i);
    std::vector<size_t> out;
    for (size_t k = 1; k < crossings.size(); ++k)
        out.push_back((crossings[k] - crossings[k - 1]) / size_t(channels));
    return out;
}

using Archive = test::QvtoolRun;

// One file for each pairing of width and channel count. The splits fall in awkward places: 3001
// cuts a 16-bit sample in two, and 4002 and 1001 part left from right within a stereo frame.
TEST_F(Archive, SoundDataBlocksOfEightAndSixteenBitsExportAsStored) {
    struct Case {
        int bits;
        int channels;
        uint32_t rate;
        size_t split;  // data bytes in the first block
    };
    for (const Case c : {Case{16, 1, 44100, 3001}, Case{16, 2, 48000, 4002}, Case{8, 1, 11025, 777},
                         Case{8, 2, 22050, 1001}}) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits, " + std::to_string(c.channels) + " ch");
        std::vector<int16_t> samples = sine(440, c.rate, 3000, c.channels);
        // sample_bytes keeps only the high byte at 8 bits, so the low byte is cleared here to make
        // the final comparison exact: 0x1234 becomes 0x1200, is stored as 0x92 and comes back as
        // 0x1200.
        if (c.bits == 8)
            for (int16_t& s : samples) s = static_cast<int16_t>(s & 0xFF00);
        write_bytes(dir.path() / "in.voc",
                    sound_file(samples, c.rate, c.bits, c.channels, c.split));

        const auto info = run({"info", "in.voc"});
        EXPECT_EQ(info.exit_status, 0) << info.output;
        EXPECT_NE(info.output.find("Sound data"), std::string::npos) << info.output;
        const auto check = run({"check", "in.voc"});
        EXPECT_EQ(check.exit_status, 0) << check.output;
        EXPECT_NE(check.output.find("ok"), std::string::npos) << check.output;

        const auto exported = run({"export", "in.voc", "out.wav"});
        ASSERT_EQ(exported.exit_status, 0) << exported.output;
        const Sound out = read_sound(dir.path() / "out.wav");
        EXPECT_EQ(out.rate, int(c.rate));
        EXPECT_EQ(out.channels, c.channels);
        EXPECT_EQ(std::vector<int16_t>(out.samples.begin(), out.samples.end()), samples);
    }
}

// Both commands must fail and name the codec, including a number that stands for none qvtool
// knows.
TEST_F(Archive, OtherCodecsAreNamedAndRefused) {
    struct Case {
        uint16_t codec;
        uint8_t bits;
        const char* name;
    };
    for (const Case c : {Case{6, 8, "a-law"}, Case{7, 8, "mu-law"}, Case{1, 4, "4-bit ADPCM"},
                         Case{0x200, 4, "IMA ADPCM"}, Case{0x1234, 8, "unknown codec"}}) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> payload = sound_fields(8000, c.bits, 1, c.codec);
        payload.resize(payload.size() + 100, 0x55);
        std::vector<uint8_t> blocks;
        put_raw_block(blocks, 9, payload);
        blocks.push_back(0);
        write_bytes(dir.path() / "in.voc", test::voice_file(blocks));
        for (const char* command : {"check", "export"}) {
            const auto r = command == std::string("check") ? run({"check", "in.voc"})
                                                           : run({"export", "in.voc", "out.wav"});
            EXPECT_NE(r.exit_status, 0) << command << ": " << r.output;
            EXPECT_NE(r.output.find(c.name), std::string::npos) << command << ": " << r.output;
        }
        // No case in this test may produce out.wav, so one look after both commands is enough.
        EXPECT_FALSE(fs::exists(dir.path() / "out.wav"));
    }
}

// A 440 Hz tone of 16-bit sound data becomes 8-bit card blocks at the nearest card rate,
// as long as it was and at its pitch, every period alike.
TEST_F(Archive, ImportOfSoundDataKeepsPitchAndLength) {
    // An 8-bit time constant cannot state 22050 Hz: 211 gives 22222 and 210 gives 21739. The
    // nearest is 22222, so one second of tone has to grow from 22050 samples to about 22222.
    const uint32_t rate = 22050;
    const auto samples = sine(440, rate, rate, 1);
    write_bytes(dir.path() / "in.voc", sound_file(samples, rate, 16, 1, 20001));
    // Dither is noise, which could shift zero crossings and blur the period check below.
    const auto r = run({"import", "--no-dither", "in.voc", "out.voc"});
    ASSERT_EQ(r.exit_status, 0) << r.output;
    const CardSound card = card_sound(read_bytes(dir.path() / "out.voc"));
    ASSERT_EQ(card.rate, 22222u);
    EXPECT_NEAR(double(card.bytes.size()), 22222.0, 2.0);
    const auto p = periods(card.bytes, 1);
    // One second at 440 Hz gives close to 440 periods. This check also keeps the division and the
    // minimum and maximum below from working on an empty list.
    ASSERT_GT(p.size(), 400u);
    const double hz = double(card.rate) * double(p.size()) /
                      double(std::accumulate(p.begin(), p.end(), size_t{0}));
    EXPECT_NEAR(hz, 440.0, 0.5);
    const auto [low, high] = std::minmax_element(p.begin(), p.end());
    // A period lasts 22222 / 440 = 50.5 frames, so whole-frame spacings are 50 or 51. A wider
    // spread would point to samples dropped or repeated, for instance where the two blocks join.
    EXPECT_LE(*high - *low, 1u);
}

// Card blocks as another program writes them (a Voice block and Subsequence blocks, an
// Extended block for stereo) import to the same samples.
TEST_F(Archive, ImportOfCardBlocksKeepsTheirSamples) {
    for (const bool stereo : {false, true}) {
        SCOPED_TRACE(stereo ? "stereo" : "mono");
        const std::vector<uint8_t> data = test::ramp(6000, 0, 7);
        std::vector<uint8_t> blocks;
        if (stereo) {
            // A rate the card plays as stated: the constant's low byte is the card's.
            const uint16_t constant = 211 << 8;
            // The Extended block has to stand before the Voice block it describes. Its constant
            // goes low byte first, 00 D3, and the lowest bit of the last byte marks stereo.
            test::put_block(blocks, BlockType::Extended,
                            {uint8_t(constant), uint8_t(constant >> 8), 0, 1});
        }
        test::put_block(
            blocks, BlockType::Voice,
            test::with({211, 0}, std::vector<uint8_t>(data.begin(), data.begin() + 4000)));
        test::put_block(blocks, BlockType::Subsequence,
                        std::vector<uint8_t>(data.begin() + 4000, data.end()));
        blocks.push_back(0);
        write_bytes(dir.path() / "in.voc", test::voice_file(blocks));
        // --no-dither is not given: samples that are already 8 bits at a card rate must come
        // through unchanged even so.
        const auto r = run({"import", "in.voc", "out.voc"});
        ASSERT_EQ(r.exit_status, 0) << r.output;
        const CardSound card = card_sound(read_bytes(dir.path() / "out.voc"));
        EXPECT_EQ(card.channels, stereo ? 2 : 1);
        EXPECT_EQ(card.bytes, data);
    }
}

// The file the other program writes by default, where it is installed.
TEST_F(Archive, FfmpegsDefaultVoiceFileExportsAndImports) {
    // A shell that cannot find the program returns non-zero too, and the test is then skipped, not
    // failed.
    if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ffmpeg";
    const std::string make = "cd '" + dir.path().string() +
                             "' && ffmpeg -loglevel error -f lavfi -i sine=frequency=440:"
                             "sample_rate=22050:duration=1 -y tone.voc";
    ASSERT_EQ(std::system(make.c_str()), 0);
    const auto exported = run({"export", "tone.voc", "tone.wav"});
    ASSERT_EQ(exported.exit_status, 0) << exported.output;
    const Sound s = read_sound(dir.path() / "tone.wav");
    EXPECT_EQ(s.rate, 22050);
    // ffmpeg's sine source is mono, so samples and frames count the same: one second is 22050.
    EXPECT_EQ(s.samples.size(), 22050u);
    const auto imported = run({"import", "--no-dither", "tone.voc", "out.voc"});
    ASSERT_EQ(imported.exit_status, 0) << imported.output;
    const CardSound card = card_sound(read_bytes(dir.path() / "out.voc"));
    EXPECT_EQ(card.rate, 22222u);
    EXPECT_NEAR(double(card.bytes.size()), 22222.0, 2.0);
}

// Three Voice blocks of distinct samples at one rate, and where each block begins.
struct ThreeBlocks {
    std::vector<uint8_t> file;
    std::vector<size_t> starts;  // of the blocks and of the Terminator
    std::vector<std::vector<uint8_t>> data;
};

// A block takes 4 header bytes, 2 for time constant and codec, and 3000 samples. After the 26-byte
// file header the starts are therefore 26, 3032 and 6038, with the Terminator at 9044 and a file
// size of 9045.
ThreeBlocks three_blocks() {
    ThreeBlocks t;
    t.file.assign(voc::VoiceHeader.begin(), voc::VoiceHeader.end());
    for (int k = 0; k < 3; ++k) {
        t.starts.push_back(t.file.size());
        // Start value and step differ from block to block, so a block lost, repeated or out of
        // order changes the exported samples.
        t.data.push_back(test::ramp(3000, uint8_t(40 * k), k + 1));
        test::put_block(t.file, BlockType::Voice, test::with({156, 0}, t.data.back()));
    }
    t.starts.push_back(t.file.size());
    t.file.push_back(0);
    return t;
}

// The exported 8-bit samples, as the card's bytes.
std::vector<uint8_t> exported_bytes(const fs::path& path) {
    // Undoes the widening to 16 bits: -32768 becomes 0, and 0 becomes 128.
    const Sound s = read_sound(path);
    std::vector<uint8_t> bytes;
    for (const short v : s.samples) bytes.push_back(static_cast<uint8_t>((v >> 8) + 128));
    return bytes;
}

std::vector<uint8_t> joined(const std::vector<std::vector<uint8_t>>& parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A damaged file exports what is whole, says what it skipped and fails; check --json maps
// the same stretches.
TEST_F(Archive, SalvageWritesTheWholeBlocksAroundTheDamage) {
    const ThreeBlocks t = three_blocks();
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        std::vector<uint8_t> played;
        std::string map;
    };
    auto damaged_header = t.file;
    damaged_header[t.starts[1]] = 0xEE;  // the middle block's type
    auto bad_length = t.file;
    // This is the top byte of the 24-bit length, so 3002 turns into 8326074 in a file of 9045
    // bytes.
    bad_length[t.starts[1] + 3] = 0x7F;  // its length now runs past the end
    // The third block keeps its 4 header bytes and 996 of its 3002 payload bytes.
    const std::vector<uint8_t> cut(t.file.begin(), t.file.begin() + long(t.starts[2] + 1000));
    // The closing brace is left off, so the last entry of an expected map matches whatever follows
    // its "whole" member.
    const auto span = [](size_t from, size_t to, bool whole) {
        return "{\"from\": " + std::to_string(from) + ", \"to\": " + std::to_string(to) +
               ", \"whole\": " + (whole ? "true" : "false");
    };
    // With the middle block damaged, the expected map runs 26 to 3032 whole, then 3032 to 6038
    // not, and the third block still has to be found and played. In the cut file the first two
    // blocks count as one whole stretch, 26 to 6038, followed by the damaged 6038 to 7038.
    const std::vector<Case> cases = {
        {"unknown type", damaged_header, joined({t.data[0], t.data[2]}),
         span(26, t.starts[1], true) + "}, " + span(t.starts[1], t.starts[2], false)},
        {"length past the end", bad_length, joined({t.data[0], t.data[2]}),
         span(26, t.starts[1], true) + "}, " + span(t.starts[1], t.starts[2], false)},
        {"cut short", cut, joined({t.data[0], t.data[1]}),
         span(26, t.starts[2], true) + "}, " + span(t.starts[2], cut.size(), false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_bytes(dir.path() / "in.voc", c.file);
        // A name of its own, because out.wav may be left over from the case before and would spoil
        // the check that nothing was written.
        const auto plain = run({"export", "in.voc", "plain.wav"});
        EXPECT_EQ(plain.exit_status, 1) << plain.output;
        EXPECT_FALSE(fs::exists(dir.path() / "plain.wav"));

        const auto salvaged = run({"export", "--salvage", "in.voc", "out.wav"});
        // The status is 1 although out.wav is written, so a script can tell a salvaged file from a
        // complete one.
        EXPECT_EQ(salvaged.exit_status, 1) << salvaged.output;
        EXPECT_NE(
            salvaged.output.find(
                "skipped bytes " +
                std::to_string(c.name == std::string("cut short") ? t.starts[2] : t.starts[1])),
            std::string::npos)
            << salvaged.output;
        EXPECT_EQ(exported_bytes(dir.path() / "out.wav"), c.played);

        const auto check = run({"check", "--json", "in.voc"});
        EXPECT_EQ(check.exit_status, 1) << check.output;
        EXPECT_NE(check.output.find("\"map\": [" + c.map), std::string::npos) << check.output;
    }
}

TEST_F(Archive, SalvageOfAWholeFileIsAPlainExport) {
    const ThreeBlocks t = three_blocks();
    write_bytes(dir.path() / "in.voc", t.file);
    const auto r = run({"export", "--salvage", "in.voc", "out.wav"});
    EXPECT_EQ(r.exit_status, 0) << r.output;
    EXPECT_EQ(r.output.find("skipped"), std::string::npos) << r.output;
    EXPECT_EQ(exported_bytes(dir.path() / "out.wav"), joined(t.data));
    const auto check = run({"check", "--json", "in.voc"});
    EXPECT_EQ(check.exit_status, 0) << check.output;
    // One stretch covers the file from the end of the header to 9045, with the Terminator byte
    // counted in.
    EXPECT_NE(check.output.find("\"map\": [{\"from\": 26, \"to\": " +
                                std::to_string(t.file.size()) + ", \"whole\": true}]"),
              std::string::npos)
        << check.output;
}

}  // namespace
