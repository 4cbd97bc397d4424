/*
 * Runs the sample effects on short buffers of unsigned 8-bit samples, in which 128 is silence, and
 * checks the bytes they leave. A percentage first becomes a fixed-point factor with 8 fraction
 * bits; amplifying, fading and panning scale the distance from 128 by it, so those tests build
 * their expected bytes from the same rule. Echo works apart from this, adding an earlier byte
 * found by a distance that comes from the rate byte. The tests share no state.
 */
#include "editor/effects/effects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using editor::effects::ByteRange;
namespace fx = editor::effects;

// The factor is percent * 256 / 100 with the fraction dropped: 33 gives 84.48 and so 84, 99 gives
// 253.44 and so 253.
TEST(GainFactor, FixedPointOfPercentages) {
    const struct {
        uint32_t percent;
        uint16_t factor;
    } cases[] = {{100, 256}, {150, 384}, {33, 84}, {200, 512}, {0, 0}, {1, 2}, {99, 253}};
    for (const auto& c : cases) EXPECT_EQ(fx::gain_factor(c.percent, 100), c.factor) << c.percent;
    // The integer part is kept in 8 bits.
    EXPECT_EQ(fx::gain_factor(25600, 100), 0);
}

// The distance from 128 is scaled, rounded and clipped: 33 % of 228 is (100 * 84 + 128) >> 8 = 33,
// giving 161, while 200 % of 192 would be 256 and stops at 255.
TEST(Amplify, ScalesRoundsAndClips) {
    const struct {
        uint32_t percent;
        uint8_t in, out;
    } cases[] = {{200, 192, 255}, {200, 64, 0},    {150, 100, 86},  {33, 228, 161},
                 {100, 17, 17},   {100, 255, 255}, {200, 128, 128}, {150, 129, 130}};
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes{c.in};
        fx::amplify_range(bytes, {0, 1}, c.percent);
        EXPECT_EQ(bytes[0], c.out) << c.percent << "% of " << int(c.in);
    }
}

TEST(Amplify, LeavesTheByteBehindTheRangeAndCrossesPieces) {
    // The range is longer than 65535 bytes, so a count kept in 16 bits would leave the later
    // positions at 160.
    std::vector<uint8_t> bytes(70000, 160);
    fx::amplify_range(bytes, {0, 69999}, 200);
    EXPECT_EQ(bytes[0], 192);
    EXPECT_EQ(bytes[65520], 192);
    EXPECT_EQ(bytes[69998], 192);
    EXPECT_EQ(bytes[69999], 160);
}

// Every byte value, in runs long enough for the wide path and the tail, against the rule
// written out in 32 bits.
TEST(ScaleBytes, EveryValueAndFactorMatchesTheRule) {
    for (uint32_t factor : {0u, 2u, 84u, 253u, 256u, 384u, 512u, 1000u, 32639u, 32767u, 65535u}) {
        std::vector<uint8_t> bytes(256 * 3 + 5);
        // Steps of 7 pass through all 256 values before repeating, because 7 is odd.
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7);
        const auto before = bytes;
        fx::scale_bytes(bytes, 0, uint32_t(bytes.size()), uint16_t(factor), false);
        for (size_t i = 0; i < bytes.size(); ++i) {
            const int32_t s = int32_t(before[i]) - 128;
            // The magnitude is rounded before the sign returns, so both sides of 128 behave alike:
            // with factor 384, 129 becomes 130 and 127 becomes 126.
            const int64_t r = (int64_t(s < 0 ? -s : s) * factor + 128) >> 8;
            const int64_t out = s < 0 ? 128 - r : 128 + r;
            ASSERT_EQ(bytes[i], uint8_t(std::clamp<int64_t>(out, 0, 255)))
                << "factor " << factor << " byte " << int(before[i]);
        }
    }
}

TEST(ScaleBytes, EveryOtherByteScalesHalfTheCount) {
    std::vector<uint8_t> bytes(7, 192);
    // Half of 7 is 3, so bytes 0, 2 and 4 are scaled and byte 6 stays, although its index is even.
    fx::scale_bytes(bytes, 0, 7, 512, true);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{255, 192, 255, 192, 255, 192, 192}));
}

TEST(Echo, QuarterSecondAtEightKilohertzOverSilence) {
    // Rate byte 131 means 1000000 / (256 - 131) = 8000 Hz, or 8 bytes a millisecond; 250 ms make
    // 2000.
    EXPECT_EQ(fx::echo_distance(131, 250), 2000u);
    std::vector<uint8_t> bytes(6000, 128);
    ASSERT_TRUE(fx::echo_range(bytes, {0, 6000}, 2000, 50));
    for (uint32_t i = 0; i < 2000; ++i) ASSERT_EQ(bytes[i], 128) << i;
    // Mixing silence with silence lands on 129, and the second repeat, from 4000 on, does not
    // climb further.
    for (uint32_t i = 2000; i < 6000; ++i) ASSERT_EQ(bytes[i], 129) << i;
}

TEST(Echo, RepeatsAndFadesAndRaisesAnOddDistance) {
    // 1000000 / 100 = 10000 Hz: 10 bytes a millisecond.
    EXPECT_EQ(fx::echo_distance(156, 1), 10u);
    // 1000000 / 250 = 4000 Hz: 4 bytes a millisecond.
    EXPECT_EQ(fx::echo_distance(6, 1), 4u);
    std::vector<uint8_t> bytes(9, 128);
    bytes[0] = 228;
    ASSERT_TRUE(fx::echo_range(bytes, {0, 9}, 4, 100));
    // v = b + (src * 128 >> 7) - 127: 128 + 228 - 127 = 229, then 128 + 229 - 127 = 230.
    EXPECT_EQ(bytes[4], 229);
    // Byte 8 echoes byte 4 after that has changed, which is how one sound repeats.
    EXPECT_EQ(bytes[8], 230);
    EXPECT_EQ(bytes[1], 128);
}

TEST(Echo, DelayNotShorterThanTheRangeChangesNothing) {
    std::vector<uint8_t> bytes(100, 200);
    const auto before = bytes;
    // A delay equal to the range length is already refused.
    EXPECT_FALSE(fx::echo_range(bytes, {10, 50}, 50, 50));
    EXPECT_FALSE(fx::echo_range(bytes, {10, 50}, 60, 50));
    EXPECT_EQ(bytes, before);
}

TEST(Fade, InOverAThousandSamplesInGroupsOfTen) {
    std::vector<uint8_t> bytes(1000, 228);
    fx::fade_in(bytes, {0, 1000});
    for (uint32_t i = 0; i < 1000; ++i) {
        // The percentage is the group number, so the fade runs from 0 to 99 and does not reach
        // 100.
        const uint32_t percent = i / 10;
        const uint32_t r = (100 * fx::gain_factor(percent, 100) + 128) >> 8;
        ASSERT_EQ(bytes[i], 128 + r) << i;
    }
    EXPECT_EQ(bytes[9], 128);
}

TEST(Fade, UnevenGroupsPutTheLongerOnesFirst) {
    // 250 samples: q = 2, r = 50, so groups 0-49 hold 3 samples and 50-99 hold 2.
    std::vector<uint8_t> bytes(250, 0);
    fx::fade_out(bytes, {0, 250});
    EXPECT_EQ(bytes[0], 0);  // 100 %
    EXPECT_EQ(bytes[2], 0);
    EXPECT_EQ(bytes[3], 1);  // 99 %: 128 * 253 / 256 = 126.5 -> 127
    // The 50 long groups end at byte 149; 150 and 151 share 50 %, and 152 starts 49 %.
    EXPECT_EQ(bytes[150], bytes[151]);
    EXPECT_NE(bytes[151], bytes[152]);
}

TEST(Fade, OutOverFiftySamplesStepsByTwoPercent) {
    std::vector<uint8_t> bytes(50, 228);
    fx::fade_out(bytes, {0, 50});
    for (uint32_t j = 0; j < 50; ++j) {
        // With fewer than 100 samples each has a group of its own, and the percentage falls by 100
        // / 50 = 2.
        const uint32_t r = (100 * fx::gain_factor(100 - 2 * j, 100) + 128) >> 8;
        ASSERT_EQ(bytes[j], 128 + r) << j;
    }
    EXPECT_EQ(bytes[49], 128 + 2);
}

TEST(Pan, LeftRightFadesLeftOutAndRightIn) {
    std::vector<uint8_t> bytes(402, 228);
    fx::pan_left_right(bytes, {0, 400});
    // 200 left samples in 100 groups of 2 falling; 199 right samples: groups of 2 then 1.
    EXPECT_EQ(bytes[0], 228);
    EXPECT_EQ(bytes[2], 228);
    // Left samples stand at even indexes; byte 398 is left sample 199, in group 99, at 1 %.
    EXPECT_EQ(bytes[398], 128 + ((100 * fx::gain_factor(1, 100) + 128) >> 8));
    EXPECT_EQ(bytes[1], 128);
    EXPECT_EQ(bytes[3], 128);
    // Byte 5 is right sample 2, the first of group 1.
    EXPECT_EQ(bytes[5], 128 + ((100 * fx::gain_factor(1, 100) + 128) >> 8));
    EXPECT_EQ(bytes[397], 128 + ((100 * fx::gain_factor(99, 100) + 128) >> 8));
    // The 400th byte (odd) is outside the 199 right samples; bytes behind the range stay.
    EXPECT_EQ(bytes[399], 228);
    EXPECT_EQ(bytes[400], 228);
    EXPECT_EQ(bytes[401], 228);
}

TEST(Pan, RightLeftIsTheMirror) {
    std::vector<uint8_t> bytes(400, 228);
    fx::pan_right_left(bytes, {0, 400});
    EXPECT_EQ(bytes[0], 128);
    EXPECT_EQ(bytes[1], 228);
}

TEST(Effects, NeverWriteOutsideTheBytes) {
    std::vector<uint8_t> bytes(10, 200);
    // The range reaches past the five-byte span; the vector behind it is longer, so a stray write
    // would show.
    fx::amplify_range(std::span(bytes).first(5), {3, 100}, 200);
    fx::fade_in(std::span(bytes).first(5), {3, 1000});
    EXPECT_EQ(bytes[5], 200);
    EXPECT_EQ(bytes[9], 200);
}

}  // namespace
