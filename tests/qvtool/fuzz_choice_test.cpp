// The fuzz target's choice byte must name every container of the table as itself, and its
// container bits must leave the other choices alone.
#include <gtest/gtest.h>

#include "qvtool/containers.h"
#include "tests/fuzz/qvtool_choice.h"

namespace {

TEST(FuzzChoice, EveryContainerIsChosenAsItselfWithoutTouchingTheOtherChoices) {
    EXPECT_LE(qvtool::containers().size(), fuzz_qvtool::ChoosableContainers);
    constexpr uint8_t OtherChoices = 0x4F;  // loops, bits, split, card rates
    for (size_t index = 0; index < fuzz_qvtool::ChoosableContainers; ++index) {
        const uint8_t bits = fuzz_qvtool::container_bits(index);
        EXPECT_EQ(bits & OtherChoices, 0) << index;
        for (const uint8_t others : {uint8_t{0}, OtherChoices})
            EXPECT_EQ(fuzz_qvtool::container_index(static_cast<uint8_t>(bits | others)), index)
                << index;
    }
}

}  // namespace
