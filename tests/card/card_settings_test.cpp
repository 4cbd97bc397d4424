/*
 * Checks how card settings are parsed from the text of the MARBELON variable, how that variable is
 * found in a DOS environment block, and which ports, vectors and mask bits follow from an
 * interrupt number. The parsing and search tests run from tables, and each row starts with a fresh
 * settings object, so a field that was not read shows its default.
 */
#include "card/card_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<uint8_t> environment(std::initializer_list<std::string> entries) {
    std::vector<uint8_t> block;
    for (const std::string& e : entries) {
        block.insert(block.end(), e.begin(), e.end());
        block.push_back(0);
    }
    // The empty string that ends the block. An empty entry in the list puts such an end in the
    // middle, which one search case relies on.
    block.push_back(0);
    return block;
}

TEST(ReadCardSettings, ValuesAndPartialResults) {
    struct Case {
        const char* value;
        card::SettingsResult result;
        uint16_t port;
        int16_t irq;
        int16_t dma;
        uint16_t type;
    };
    using R = card::SettingsResult;
    // Defaults before the parse: 220h, IRQ 0, channel 1, type 1.
    const Case cases[] = {
        {"A220 I5 D1 T3", R::Read, 0x220, 5, 1, 3},
        {"a220 i5 d1", R::Read, 0x220, 5, 1, 1},
        {"A240 I10 D3 T2", R::Read, 0x240, 10, 3, 2},
        {"A220 I5", R::BadDma, 0x220, 5, 1, 1},
        {"A280 I5 D1", R::BadPort, 0x220, 0, 1, 1},
        {"A210 I5 D1", R::BadPort, 0x220, 0, 1, 1},
        {"A220 I1 D1", R::BadIrq, 0x220, 0, 1, 1},
        {"A260 I5 D4", R::BadDma, 0x260, 5, 1, 1},
        {"A220 I5 D1 T7", R::Read, 0x220, 5, 1, 1},
        {"A220 I5 D1 T", R::Read, 0x220, 5, 1, 1},
        {"A22F I5 D1", R::Read, 0x220, 5, 1, 1},
        {"A 220 I5 D1", R::BadPort, 0x220, 0, 1, 1},
        {"A220,I5", R::BadPort, 0x220, 0, 1, 1},
        {"A22D I5 D1", R::BadDma, 0x220, 5, 1, 1},    // the first D ends in a blank
        {"A10250 I5 D1", R::Read, 0x250, 5, 1, 1},    // only the last four hex digits count
        {"A250 I65541 D2", R::Read, 0x250, 5, 2, 1},  // 16-bit wrap: 65541 is 5
        {"I5 D1", R::BadPort, 0x220, 0, 1, 1},
        {"", R::BadPort, 0x220, 0, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        card::CardSettings s;
        // The result names the first field that fails, in the order port, IRQ, DMA. Fields read
        // before it keep their new values: "A260 I5 D4" leaves 260h and IRQ 5 but the default
        // channel 1. A bad or absent type is no failure and leaves type 1.
        EXPECT_EQ(card::parse_card_settings(c.value, s), c.result);
        EXPECT_EQ(s.base_port, c.port);
        EXPECT_EQ(s.irq, c.irq);
        EXPECT_EQ(s.dma_channel, c.dma);
        EXPECT_EQ(s.card_type, c.type);
    }
}

TEST(ReadCardSettings, FindsTheVariableByItsExactName) {
    struct Case {
        std::vector<uint8_t> block;
        card::SettingsResult result;
    };
    using R = card::SettingsResult;
    // Blanks between the name and the equals sign are accepted; lower case, or an extra letter at
    // either end, makes it another name.
    const Case cases[] = {
        {environment({"PATH=C:\\", "MARBELON=A230 I7 D0"}), R::Read},
        {environment({"MARBELON  =A230 I7 D0"}), R::Read},
        {environment({"marbelon=A230 I7 D0"}), R::Missing},
        {environment({"MARBELONX=A230 I7 D0"}), R::Missing},
        {environment({"XMARBELON=A230 I7 D0"}), R::Missing},
        {environment({}), R::Missing},
        // Nothing after the empty string that ends the block is read.
        {environment({"PATH=C:\\", "", "MARBELON=A230 I7 D0"}), R::Missing},
    };
    for (const Case& c : cases) {
        card::CardSettings s;
        EXPECT_EQ(card::read_card_settings(c.block, s), c.result);
        // A missing variable has no values to compare, so only the result counts there.
        if (c.result == R::Read) {
            EXPECT_EQ(s.base_port, 0x230);
            EXPECT_EQ(s.irq, 7);
            EXPECT_EQ(s.dma_channel, 0);
        }
    }
}

TEST(DerivedFields, InterruptLines) {
    // First controller: vector 8 + 5 = 0Dh, mask bit 1 << 5 = 20h.
    const card::IrqFields irq5 = card::irq_fields(5);
    EXPECT_EQ(irq5.pic_mask_port, 0x21);
    EXPECT_EQ(irq5.vector_number, 0x0D);
    EXPECT_EQ(irq5.pic_mask_bit, 0x20);
    const card::IrqFields irq10 = card::irq_fields(10);
    EXPECT_EQ(irq10.pic_mask_port, 0xA1);
    EXPECT_EQ(irq10.vector_number, 0x72);
    EXPECT_EQ(irq10.pic_mask_bit, 0x04);
}

}  // namespace
