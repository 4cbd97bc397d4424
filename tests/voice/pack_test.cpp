#include "voice/pack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "format/adpcm.h"
#include "tests/voice/store_blocks.h"
#include "voice/block_player.h"

namespace {

using voc::PackType;
using voice::DataStart;
using namespace pack_test;
// The helper, not the library's namespace of the same name.
using pack_test::voice;

// The encoders written out sample by sample from their code tables, as the oracle for the
// table-driven packer.
struct Reference {
    PackType pack;
    int p;
    int t;
    std::vector<int> predictors;  // after every sample

    int max_step() const {
        return pack == PackType::Adpcm4 ? 8 : pack == PackType::Adpcm26 ? 16 : 32;
    }

    void bound() {
        p = std::clamp(p, 0, 255);
        t = std::clamp(t, 1, max_step());
        predictors.push_back(p);
    }

    // A code of `bits` bits with magnitudes up to `top`, doubling from `doubling`.
    int code(int s, int bits, int top, int doubling) {
        const bool negative = s < p;
        const int d = std::abs(s - p);
        const int k = std::min(d / t, top);
        const int change = k == 0 ? t >> 1 : ((2 * k + 1) * t) / 2;
        p += negative ? -change : change;
        if (k == 0)
            t >>= 1;
        else if (k >= doubling)
            t *= 2;
        bound();
        return (negative ? 1 << (bits - 1) : 0) | k;
    }

    int code2(int s, int n) {
        const bool negative = s < p;
        const int d = std::abs(s - p);
        int k = 0;
        if (d < t) {
            p += negative ? -(t >> 1) : t >> 1;
            t >>= 1;
        } else {
            p += negative ? -(3 * t) / 2 : (3 * t) / 2;
            if (negative ? n > p : n < p) {
                p += negative ? t : -t;
                t >>= 1;
            } else {
                t *= 2;
                k = 1;
            }
        }
        bound();
        return (negative ? 2 : 0) | k;
    }

    // Codes for whole bytes of `s`; `after` is the byte behind them.
    std::vector<uint8_t> encode(const std::vector<uint8_t>& s, uint8_t after) {
        std::vector<uint8_t> out;
        const size_t per = voc::samples_per_byte(pack);
        for (size_t i = 0; i + per <= s.size(); i += per) {
            int byte = 0;
            if (pack == PackType::Adpcm4) {
                byte = code(s[i], 4, 7, 5) << 4;
                byte |= code(s[i + 1], 4, 7, 5);
            } else if (pack == PackType::Adpcm26) {
                byte = code(s[i], 3, 3, 3) << 5;
                byte |= code(s[i + 1], 3, 3, 3) << 2;
                byte |= code(s[i + 2], 2, 1, 99);
            } else {
                for (size_t j = 0; j < 4; ++j)
                    byte = byte << 2 | code2(s[i + j], i + j + 1 < s.size() ? s[i + j + 1] : after);
            }
            out.push_back(static_cast<uint8_t>(byte));
        }
        return out;
    }
};

constexpr PackType AllPacks[] = {PackType::Adpcm4, PackType::Adpcm26, PackType::Adpcm2};

// The packer matches the tables code for code and state for state, from fresh and carried
// states, on voice-like data, noise that reaches every code and the clamps, and lengths that
// leave samples over.
TEST(Packers, FollowTheCodeTablesExactly) {
    std::mt19937 random(11);
    std::vector<std::vector<uint8_t>> inputs = {voice_like(4001, 1), voice_like(1000, 2)};
    std::vector<uint8_t> noise(3003);
    for (auto& b : noise)
        b = static_cast<uint8_t>(random() % 4 == 0 ? (random() % 2) * 255 : random());
    inputs.push_back(noise);
    for (const PackType pack : AllPacks) {
        for (const auto& input : inputs) {
            for (const DataStart start : {DataStart::Reference, DataStart::Continued}) {
                SCOPED_TRACE(testing::Message()
                             << "pack " << int(pack) << " size " << input.size() << " continued "
                             << (start == DataStart::Continued));
                std::vector<uint8_t> bytes = input;
                bytes.push_back(77);  // the byte behind the data
                voc::AdpcmState state{200, 3};
                Reference ref{pack, 200, 3, {}};
                std::vector<uint8_t> samples = input;
                if (start == DataStart::Reference) {
                    ref.p = input[0];
                    ref.t = 1;
                    samples.erase(samples.begin());
                }
                const auto codes = ref.encode(samples, 77);
                const uint32_t n =
                    voice::pack_data(pack, bytes, 0, uint32_t(input.size()), state, start);
                ASSERT_EQ(n, 1 + codes.size());
                EXPECT_EQ(bytes[0], input[0]);  // reference or lead byte
                EXPECT_TRUE(std::equal(codes.begin(), codes.end(), bytes.begin() + 1));
                const size_t used = codes.size() * voc::samples_per_byte(pack);
                EXPECT_EQ(state.predictor, ref.predictors[used - 1]);
                EXPECT_EQ(state.step, ref.t);
            }
        }
    }
}

// A store over `blocks` with room to spare.
struct Store {
    explicit Store(const std::vector<uint8_t>& blocks, size_t spare = 64)
        : buffer(blocks.size() + spare, 0xEE), store(buffer, nullptr) {
        std::copy(blocks.begin(), blocks.end(), buffer.begin());
    }
    std::vector<uint8_t> data(uint32_t length) const {
        return {buffer.begin(), buffer.begin() + length};
    }
    std::vector<uint8_t> buffer;
    voice::BlockBuffer store;
};

TEST(PackStore, LengthsAndFirstCodes) {
    struct Case {
        const char* name;
        PackType pack;
        std::vector<uint8_t> data;
        uint32_t length;  // of the Voice block afterwards
        int code_bits;
    };
    std::vector<uint8_t> ramp(1001);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = uint8_t(100 + i % 3);
    ramp[1] = ramp[0];
    const Case cases[] = {
        // The reference byte stays and 1000 samples make 500 code bytes.
        {"1001 bytes 2:1", PackType::Adpcm4, ramp, 503, 4},
        // 999 samples after the reference: the last one is dropped.
        {"1000 bytes 2:1", PackType::Adpcm4,
         std::vector<uint8_t>(ramp.begin(), ramp.begin() + 1000), 502, 4},
        {"silence 4:1", PackType::Adpcm2, std::vector<uint8_t>(1001, 128), 2 + 1 + 250, 2},
        {"3:1", PackType::Adpcm26, ramp, 2 + 1 + 333, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> blocks;
        voice(blocks, 131, 0, c.data);
        blocks.push_back(0);
        Store s(blocks);
        const auto r = voice::pack_store(s.store, 0, c.pack);
        EXPECT_EQ(r.error, voice::StoreError::None);
        EXPECT_EQ(r.length, 4 + c.length + 1);
        EXPECT_EQ(voc::block_length(s.buffer, 0), c.length);
        EXPECT_EQ(s.buffer[5], uint8_t(c.pack));
        EXPECT_EQ(s.buffer[6], c.data[0]);
        // Second sample equal to the first: code 0 and the predictor stays.
        EXPECT_EQ(s.buffer[7] >> (8 - c.code_bits), 0);
        EXPECT_EQ(s.buffer[4 + c.length], 0);
        if (c.data[2] == 128) {
            EXPECT_TRUE(std::all_of(s.buffer.begin() + 7, s.buffer.begin() + 4 + c.length,
                                    [](uint8_t b) { return b == 0; }));
        }
    }
}

TEST(PackStore, IneligibleBlocksStayAsTheyAre) {
    const auto data = voice_like(500, 3);
    struct Case {
        const char* name;
        std::vector<uint8_t> blocks;
    };
    std::vector<Case> cases;
    {
        Case c{"22222 Hz", {}};
        voice(c.blocks, 211, 0, data);
        subsequence(c.blocks, data);
        cases.push_back(c);
    }
    {
        Case c{"already packed", {}};
        voice(c.blocks, 131, 1, data);
        subsequence(c.blocks, data);
        cases.push_back(c);
    }
    {
        Case c{"extended", {}};
        extended(c.blocks, voc::extended_constant_from_rate(8000, false), 0, 0);
        voice(c.blocks, 131, 0, data);
        marker(c.blocks, 4);
        subsequence(c.blocks, data);
        cases.push_back(c);
    }
    {
        Case c{"no voice data", {}};
        silence(c.blocks, 800, 131);
        marker(c.blocks, 1);
        voice(c.blocks, 131, 0, {});
        cases.push_back(c);
    }
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.blocks.push_back(0);
        Store s(c.blocks);
        for (const PackType pack : AllPacks) {
            const auto r = voice::pack_store(s.store, 0, pack);
            EXPECT_EQ(r.length, c.blocks.size());
            EXPECT_EQ(s.data(uint32_t(c.blocks.size())), c.blocks);
        }
    }
}

// What a player hears: the blocks walked by the drivers' block player.
struct Collect : drivers::SampleSink {
    bool play(std::span<const uint8_t> samples, uint8_t time_constant, bool) override {
        out.insert(out.end(), samples.begin(), samples.end());
        rates.push_back(time_constant);
        return true;
    }
    std::vector<uint8_t> out;
    std::vector<uint8_t> rates;
};

struct MemorySource : drivers::BlockSource {
    explicit MemorySource(std::span<const uint8_t> b) : bytes(b) {}
    bool read(std::span<uint8_t> out) override {
        if (pos + out.size() > bytes.size()) return false;
        std::copy_n(bytes.begin() + long(pos), out.size(), out.begin());
        pos += out.size();
        return true;
    }
    uint64_t position() override { return pos; }
    bool seek(uint64_t p) override {
        pos = p;
        return p <= bytes.size();
    }
    std::span<const uint8_t> bytes;
    uint64_t pos = 0;
};

// A Voice block and its Subsequence blocks, a marker between them, packed and moved together
// in front of the blocks behind them: the player reproduces the packer's predictor after
// every sample, straight across the block borders, and the blocks behind are intact.
TEST(PackStore, PackedChainPlaysBackContinuously) {
    const auto a = voice_like(3001, 4);
    const auto b = voice_like(2002, 5);
    const auto c = voice_like(1003, 6);
    for (const PackType pack : AllPacks) {
        SCOPED_TRACE(int(pack));
        std::vector<uint8_t> blocks;
        voice(blocks, 166, 0, a);
        subsequence(blocks, b);
        marker(blocks, 9);
        subsequence(blocks, c);
        std::vector<uint8_t> tail;
        silence(tail, 1000, 166);
        voice(tail, 211, 0, {1, 2, 3});
        blocks.insert(blocks.end(), tail.begin(), tail.end());
        blocks.push_back(0);
        Store s(blocks);
        const auto r = voice::pack_store(s.store, 0, pack);
        ASSERT_EQ(r.error, voice::StoreError::None);

        // The oracle: the tables over the same samples, each block's last sample looking at
        // the byte that lay behind it (the next block's type byte).
        const size_t per = voc::samples_per_byte(pack);
        Reference ref{pack, a[0], 1, {a[0]}};
        const auto codes_a =
            ref.encode({a.begin() + 1, a.end()}, uint8_t(voc::BlockType::Subsequence));
        const auto codes_b = ref.encode(b, uint8_t(voc::BlockType::Marker));
        const auto codes_c = ref.encode(c, uint8_t(voc::BlockType::Silence));

        const auto packed = s.data(r.length);
        MemorySource source(packed);
        Collect sink;
        EXPECT_EQ(drivers::play_blocks(source, sink), 0);
        const size_t played = 1 + (codes_a.size() + codes_b.size() + codes_c.size()) * per;
        ASSERT_EQ(sink.out.size(), played + 1000 + 3);
        for (size_t i = 0; i < played; ++i)
            ASSERT_EQ(sink.out[i], ref.predictors[i]) << "sample " << i;
        EXPECT_EQ(r.length, 6 + 1 + codes_a.size() + 4 + 1 + codes_b.size() + 6 + 4 + 1 +
                                codes_c.size() + tail.size() + 1);
        EXPECT_TRUE(
            std::equal(tail.begin(), tail.end(), s.buffer.begin() + r.length - 1 - tail.size()));
    }
}

}  // namespace
