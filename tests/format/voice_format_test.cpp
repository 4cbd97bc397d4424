/*
 * Pins the voice file format with literal values: the 26-byte header and its check word, the
 * conversions between sample rates and time constants, the walk from block to block, and the
 * names. The tests share no state. Rates are checked in both directions, which also fixes the
 * truncation that makes a round trip inexact.
 */
#include "format/voice_format.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(VoiceHeader, BytesAsWritten) {
    const std::string_view text(reinterpret_cast<const char*>(voc::VoiceHeader.data()), 19);
    EXPECT_EQ(text, "Quorvial Voice File");
    const std::vector<uint8_t> tail(voc::VoiceHeader.begin() + 19, voc::VoiceHeader.end());
    // After one more 1Ah come little-endian words: 001Ah is 26, the header's size, 010Ah the
    // version, and 1129h the check word, ~010Ah + 1234h cut to 16 bits.
    EXPECT_EQ(tail, (std::vector<uint8_t>{0x1A, 0x1A, 0x00, 0x0A, 0x01, 0x29, 0x11}));
    EXPECT_TRUE(voc::header_is_valid(voc::VoiceHeader));
}

TEST(VoiceHeader, OnlyTheCheckWordDecides) {
    // Any text passes when the check word matches its version ...
    voc::Header other{};
    other.fill('x');
    other[22] = 0x34;  // version 1234h
    other[23] = 0x12;
    // The sum is -1 as an int, so the check word is FFFFh.
    const uint16_t check = static_cast<uint16_t>(~0x1234 + 0x1234);
    other[24] = static_cast<uint8_t>(check);
    other[25] = static_cast<uint8_t>(check >> 8);
    EXPECT_TRUE(voc::header_is_valid(other));
    // ... and the right text fails with a wrong one.
    voc::Header broken = voc::VoiceHeader;
    broken[24] ^= 1;
    EXPECT_FALSE(voc::header_is_valid(broken));
}

TEST(RateArithmetic, TimeConstants) {
    struct Case {
        uint32_t rate;
        uint8_t tc;
        uint32_t back;
    };
    // Both directions truncate: 1000000 / 11025 gives 90, so the constant is 256 - 90 = 166, and
    // 1000000 / 90 gives back 11111.
    for (const Case c : {Case{8000, 131, 8000}, Case{5000, 56, 5000}, Case{11025, 166, 11111},
                         Case{22050, 211, 22222}, Case{44100, 234, 45454}}) {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(voc::time_constant_from_rate(c.rate), c.tc);
        EXPECT_EQ(voc::rate_from_time_constant(c.tc), c.back);
    }
    EXPECT_EQ(voc::rate_from_time_constant(0), 3906u);
    EXPECT_EQ(voc::time_constant_from_rate(0), 0);  // no rate: the slowest constant
}

TEST(RateArithmetic, ExtendedConstants) {
    // Stereo doubles the rate first: 256000000 / 44100 is 5804 and 65536 - 5804 = 59732, the same
    // as 44100 mono. Going back, 256000000 / 5804 = 44107, halved to 22053 for stereo.
    EXPECT_EQ(voc::extended_constant_from_rate(22050, true), 59732);
    EXPECT_EQ(voc::rate_from_extended_constant(59732, true), 22053u);
    EXPECT_EQ(voc::extended_constant_from_rate(44100, false), 59732);
    EXPECT_EQ(voc::rate_from_extended_constant(59732, false), 44107u);
    EXPECT_EQ(voc::extended_constant_from_rate(0, true), 0);
}

TEST(BlockReading, WalksAndBounds) {
    // Silence, EndRepeat (length 0 is exactly 4 bytes), Terminator.
    const std::vector<uint8_t> bytes = {3, 3, 0, 0, 0x88, 0x13, 0x38, 7, 0, 0, 0, 0};
    ASSERT_EQ(voc::block_type(bytes, 0), 3);
    EXPECT_EQ(voc::block_length(bytes, 0), 3u);
    EXPECT_EQ(voc::next_block(0, 3), 7u);
    EXPECT_EQ(voc::next_block(7, voc::block_length(bytes, 7)), 11u);
    // The Terminator is a lone type byte with no length field, so it must still read as the
    // buffer's last byte.
    EXPECT_EQ(voc::read_block_header(bytes, 11)->type, 0);
    EXPECT_FALSE(voc::read_block_header(bytes, 12).has_value());
    // A header cut short is not read.
    EXPECT_FALSE(voc::read_block_header(std::span(bytes).first(9), 7).has_value());

    std::vector<uint8_t> big = {1, 0, 0, 0};
    voc::store_block_length(big, 0, 0xABCDEF);
    EXPECT_EQ(voc::block_length(big, 0), 0xABCDEFu);
}

TEST(Names, BlockAndPackTypes) {
    EXPECT_EQ(voc::block_type_name(7), "EndRepeat");
    EXPECT_EQ(voc::block_type_name(9), "");
    EXPECT_EQ(voc::pack_type_name(1), "2 : 1");
    EXPECT_EQ(voc::pack_type_name(3), "4 : 1");
    EXPECT_EQ(voc::pack_type_name(0), "");
}

}  // namespace
