#include "format/adpcm.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using voc::PackType;

TEST(Adpcm, CodesFollowTheEncoderTables) {
    struct Case {
        PackType pack;
        std::vector<uint8_t> samples;  // reference byte first
        uint8_t after;
        std::vector<uint8_t> data;  // reference byte and codes
        std::vector<uint8_t> decoded;
        voc::AdpcmState end;
    };
    const Case cases[] = {
        // Equal sample: code 0, predictor stays. Distance 4t: code 4, +9t/2. Far below:
        // code 15 (-15t/2) and the step doubles each time.
        {PackType::Adpcm4,
         {100, 100, 104, 80, 81},
         0,
         {100, 0x04, 0xFF},
         {100, 100, 104, 97, 82},
         {82, 4}},
        // 3, 3 and 2 bits: 7t/2 up with doubling, 7t/2 down with doubling, 3t/2 up and
        // the step kept.
        {PackType::Adpcm26, {50, 60, 40, 50}, 0, {50, 0x7D}, {50, 53, 46, 52}, {52, 4}},
        // A rising ramp: every code overshoots by 3t/2 and doubles the step.
        {PackType::Adpcm2,
         {100, 110, 120, 130, 140},
         150,
         {100, 0x55},
         {100, 101, 104, 110, 122},
         {122, 16}},
        // The next sample back below the overshoot: magnitude 0, the step halved.
        {PackType::Adpcm2,
         {128, 140, 120, 128, 128},
         128,
         {128, 0x20},
         {128, 128, 128, 128, 128},
         {128, 1}},
        // Silence packs to zero codes.
        {PackType::Adpcm2, std::vector<uint8_t>(9, 128), 128, {128, 0, 0}, {}, {128, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.pack));
        voc::AdpcmState state;
        EXPECT_EQ(voc::pack_voice_data(c.pack, c.samples, state, c.after), c.data);
        EXPECT_EQ(state.predictor, c.end.predictor);
        EXPECT_EQ(state.step, c.end.step);
        voc::AdpcmState played;
        std::vector<uint8_t> out;
        voc::unpack_voice_data(c.pack, c.data, played, out);
        if (!c.decoded.empty()) {
            EXPECT_EQ(out, c.decoded);
        }
        EXPECT_EQ(played.predictor, state.predictor);
        EXPECT_EQ(played.step, state.step);
    }
}

TEST(Adpcm, DataLengthsOfVoiceBlocks) {
    const std::vector<uint8_t> samples(1001, 90);
    voc::AdpcmState state;
    // Payload = time constant + pack type + data.
    EXPECT_EQ(voc::pack_voice_data(PackType::Adpcm4, samples, state, 0).size() + 2, 503u);
    EXPECT_EQ(
        voc::pack_voice_data(PackType::Adpcm4, std::span(samples).first(1000), state, 0).size() + 2,
        502u);
    EXPECT_EQ(voc::pack_voice_data(PackType::Adpcm26, samples, state, 0).size(), 1u + 333u);
    EXPECT_EQ(voc::pack_voice_data(PackType::Adpcm2, samples, state, 0).size(), 1u + 250u);
}

// The decoder reproduces exactly the predictor the encoder tracked after every sample, also
// across a Subsequence block, for noisy input that reaches every code and both step bounds.
TEST(Adpcm, DecoderIsTheExactInverseAcrossSubsequences) {
    std::mt19937 random(7);
    // One byte more than is packed: the 2-bit encoder's look-ahead past the last sample.
    std::vector<uint8_t> samples(1 + 120 * 12 + 1);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<uint8_t>(i % 200 < 100 ? random() % 256 : 120 + random() % 16);
    for (const PackType pack : {PackType::Adpcm4, PackType::Adpcm26, PackType::Adpcm2}) {
        SCOPED_TRACE(static_cast<int>(pack));
        const uint32_t per_byte = voc::samples_per_byte(pack);
        // Expected: the encoder's predictor after each whole byte of a continuous run.
        std::vector<int16_t> expected;
        for (size_t n = per_byte; n + 1 < samples.size(); n += per_byte) {
            voc::AdpcmState s;
            voc::pack_voice_data(pack, std::span(samples).first(n + 1), s, samples[n + 1]);
            expected.push_back(s.predictor);
        }
        // Split: the Voice block takes the first 12 * 30 samples after the reference.
        const size_t split = 1 + 12 * 30;
        voc::AdpcmState packer;
        const auto voice =
            voc::pack_voice_data(pack, std::span(samples).first(split), packer, samples[split]);
        const auto sub = voc::pack_subsequence_data(
            pack, std::span(samples).subspan(split, samples.size() - 1 - split), packer,
            samples.back());
        voc::AdpcmState player;
        std::vector<uint8_t> out;
        voc::unpack_voice_data(pack, voice, player, out);
        voc::unpack_subsequence_data(pack, sub, player, out);
        ASSERT_EQ(out.size(), 1 + expected.size() * per_byte);
        for (size_t b = 0; b < expected.size(); ++b)
            EXPECT_EQ(out[(b + 1) * per_byte], expected[b]) << "byte " << b;
        EXPECT_EQ(player.predictor, packer.predictor);
        EXPECT_EQ(player.step, packer.step);
        EXPECT_EQ(sub[0], samples[split]);  // the lead byte
    }
}

}  // namespace
