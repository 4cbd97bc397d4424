// The card kit against the simulated card, which sits where its jumpers (PC_CARD) put it
// while the kit looks where MARBELON says.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "card/card_kit.h"
#include "host/card/machine.h"
#include "tests/support/fake_pc.h"

namespace {

// Gathers the codes card_startup reports, in order. The callback is static and has no object of
// its own, so the Reported travels as the context pointer and must outlive the call.
struct Reported {
    std::vector<int> errors;
    static void report(void* context, int error) {
        static_cast<Reported*>(context)->errors.push_back(error);
    }
};

// The first zero byte ends the string and the second ends the block, as in a DOS environment,
// which makes MARBELON its single entry.
std::vector<uint8_t> environment(const std::string& marbelon) {
    std::string entry = "MARBELON=" + marbelon;
    std::vector<uint8_t> block(entry.begin(), entry.end());
    block.push_back(0);
    block.push_back(0);
    return block;
}

std::unique_ptr<host::card::Machine> machine_with(fake::Memory& memory,
                                                  host::card::CardSettings jumpers) {
    host::card::Machine::Options options;
    options.physical_memory = memory.arena();
    options.card = jumpers;
    return std::make_unique<host::card::Machine>(std::move(options));
}

TEST(KitOnTheMachine, StartupAgreesOrFailsWhereTheSettingsDisagree) {
    struct Case {
        host::card::CardSettings jumpers;
        const char* marbelon;
        int error;  // 0: the card starts
    };
    // Each failing row differs from MARBELON in one setting: port 240 against 220 gives 10,
    // interrupt 7 against 5 gives 11, DMA channel 3 against 1 gives 32.
    const Case cases[] = {
        {{0x220, 5, 1, 3}, "A220 I5 D1 T3", 0},  {{0x240, 10, 3, 2}, "A240 I10 D3 T2", 0},
        {{0x240, 5, 1, 3}, "A220 I5 D1 T3", 10}, {{0x220, 7, 1, 3}, "A220 I5 D1 T3", 11},
        {{0x220, 5, 3, 3}, "A220 I5 D1 T3", 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.marbelon);
        fake::Memory memory;
        auto machine = machine_with(memory, c.jumpers);
        card::CardSettings settings;
        card::CardKit kit(*machine, memory, settings);
        Reported reported;
        const uint16_t type = card::card_startup(
            kit, environment(c.marbelon), card::EditorStartupErrors, &Reported::report, &reported);
        if (c.error == 0) {
            EXPECT_EQ(type, c.jumpers.type);
            EXPECT_TRUE(reported.errors.empty());
            EXPECT_EQ(kit.dsp_version(), 0x0302);
            EXPECT_EQ(kit.detect_card(), card::DetectedDsp | card::DetectedFm);
        } else {
            EXPECT_EQ(type, 0);
            EXPECT_EQ(reported.errors, std::vector<int>{c.error});
        }
        // After a DMA mismatch the channel must end as -1, although MARBELON named channel 1.
        if (c.error == 32) {
            EXPECT_EQ(settings.dma_channel, -1);
        }
    }
}

TEST(KitOnTheMachine, LineRaisedBeforeTheTestCommandFailsTheInterruptTest) {
    fake::Memory memory;
    auto machine = machine_with(memory, {0x220, 5, 1, 3});
    card::CardSettings settings{0x220, 5, 1, 3};
    card::CardKit kit(*machine, memory, settings);
    // Settings and jumpers agree here, so the early interrupt alone must make the result 0: a line
    // raised before the command proves nothing about the card.
    machine->pc().raise_irq(5);
    EXPECT_EQ(kit.test_irq(), 0);
}

}  // namespace
