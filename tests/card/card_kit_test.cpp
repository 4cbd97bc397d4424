/*
 * Runs the card kit and the two startup routines against a simulated PC, where the card's jumpers
 * and the MARBELON settings are chosen separately so that a test can make them disagree on one
 * point. Results are checked together with what the kit leaves in the machine: interrupt masks,
 * vectors and the log of port writes. Where a test uses both, the interrupt test runs before the
 * DMA test, and the log is cleared between them when the DMA test's own writes matter.
 */
#include "card/card_kit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/fake_pc.h"

namespace {

// The first zero ends the entry; the second is the empty string that ends the block.
std::vector<uint8_t> environment(const std::string& marbelon) {
    std::vector<uint8_t> block(marbelon.begin(), marbelon.end());
    block.push_back(0);
    block.push_back(0);
    return block;
}

// One PC with a card set by its jumpers, and the kit configured from a MARBELON value.
struct Rig {
    explicit Rig(fake::CardJumpers jumpers = {}, const char* marbelon = "A220 I5 D1 T3")
        : pc(memory, jumpers), kit(pc, memory, settings) {
        card::parse_card_settings(marbelon, settings);
    }
    // Declaration order is construction order: the PC needs the memory, and the kit needs all
    // three. The kit refers to these settings, so it sees the values parsed after it was built,
    // and its tests can change them.
    fake::Memory memory;
    fake::Pc pc;
    card::CardSettings settings;
    card::CardKit kit;
};

TEST(CardKit, DefaultCardAnswersEveryTest) {
    Rig rig;
    EXPECT_EQ(rig.kit.dsp_reset(), 0);
    EXPECT_EQ(rig.kit.detect_card(), card::DetectedDsp | card::DetectedFm);
    EXPECT_EQ(rig.kit.dsp_version(), 0x0302);
    EXPECT_EQ(rig.kit.test_irq(), 5);
    EXPECT_EQ(rig.kit.test_dma(), 1);
    // The tests leave the controllers and vectors as they found them.
    EXPECT_EQ(rig.pc.pic_mask(0), 0xFF);
    // IRQ 5 arrives through vector 8 + 5 = 0Dh.
    EXPECT_EQ(rig.pc.get_vector(0x0D), host::InterruptVector{});
    EXPECT_TRUE(rig.pc.interrupts_enabled());
}

TEST(CardKit, CardWithoutFmChip) {
    fake::CardJumpers jumpers;
    jumpers.fm_chip = false;
    Rig rig(jumpers);
    EXPECT_EQ(rig.kit.detect_card(), card::DetectedDsp);
}

TEST(CardKit, NoCardAtThePortIsNotDetected) {
    fake::CardJumpers jumpers;
    jumpers.base_port = 0x240;
    Rig rig(jumpers);
    EXPECT_EQ(rig.kit.dsp_reset(), 1);
    EXPECT_EQ(rig.kit.dsp_read(), std::nullopt);
    // Either the write fails or no reply follows; the test accepts both.
    EXPECT_FALSE(rig.kit.dsp_write(0xE1) && rig.kit.dsp_read());
    EXPECT_EQ(rig.kit.detect_card(), 0);
}

TEST(CardKit, InterruptTestFailsOnTheWrongLine) {
    fake::CardJumpers jumpers;
    jumpers.irq = 7;
    Rig rig(jumpers);
    EXPECT_EQ(rig.kit.test_irq(), 0);
    // A failed test also clears the IRQ in the shared settings.
    EXPECT_EQ(rig.settings.irq, 0);
    EXPECT_EQ(rig.pc.pic_mask(0), 0xFF);
    EXPECT_EQ(rig.pc.get_vector(0x0D), host::InterruptVector{});
}

TEST(CardKit, InterruptRaisedBeforeTheTestCommandFails) {
    Rig rig;
    rig.pc.raise_line(5);  // another device, masked until the test opens the line
    EXPECT_EQ(rig.kit.test_irq(), 0);
    // The test command was never sent.
    const bool sent = std::any_of(rig.pc.writes.begin(), rig.pc.writes.end(),
                                  [](auto w) { return w.first == 0x22C && w.second == 0xF2; });
    EXPECT_FALSE(sent);
}

TEST(CardKit, InterruptOnTheSecondControllerAcknowledgesBoth) {
    fake::CardJumpers jumpers;
    jumpers.irq = 10;
    Rig rig(jumpers, "A220 I10 D1");
    EXPECT_EQ(rig.kit.test_irq(), 10);
    EXPECT_EQ(rig.pc.end_of_interrupts(1), 1);
    EXPECT_EQ(rig.pc.end_of_interrupts(0), 1);
    EXPECT_EQ(rig.pc.pic_mask(1), 0xFF);
    EXPECT_EQ(rig.pc.get_vector(0x72), host::InterruptVector{});
}

TEST(CardKit, DmaTestFailsOnTheWrongChannelAndResetsTheDsp) {
    fake::CardJumpers jumpers;
    jumpers.dma_channel = 3;
    Rig rig(jumpers);
    ASSERT_EQ(rig.kit.test_irq(), 5);
    rig.pc.writes.clear();
    // Failure is -1 here, not 0 as in the interrupt test, because channel 0 is a real channel.
    EXPECT_EQ(rig.kit.test_dma(), -1);
    EXPECT_EQ(rig.settings.dma_channel, -1);
    // A DSP reset begins with a 1 written to base + 6, or 226h.
    const auto reset = std::find(rig.pc.writes.begin(), rig.pc.writes.end(),
                                 std::pair<uint16_t, uint8_t>{0x226, 1});
    EXPECT_NE(reset, rig.pc.writes.end());
    EXPECT_EQ(rig.pc.pic_mask(0), 0xFF);
}

TEST(CardKit, DmaChannelThreeUsesItsOwnPorts) {
    fake::CardJumpers jumpers;
    jumpers.dma_channel = 3;
    Rig rig(jumpers, "A220 I5 D3");
    rig.pc.input_samples = {0x5A};
    ASSERT_EQ(rig.kit.test_irq(), 5);
    rig.pc.writes.clear();
    EXPECT_EQ(rig.kit.test_dma(), 3);
    using W = std::pair<uint16_t, uint8_t>;
    // Keeps the first DMA controller's ports, below 10h, and the page registers at 81h to 87h;
    // writes to the card and the interrupt controllers are left out.
    std::vector<W> dma;
    for (const W& w : rig.pc.writes)
        if (w.first < 0x10 || (w.first >= 0x81 && w.first <= 0x87)) dma.push_back(w);
    // Mask, clear the flip-flop, mode, page, address low and high, count low and high,
    // unmask; after the transfer the channel is masked again.
    ASSERT_EQ(dma.size(), 10u);
    // In the mask register bit 2 sets the mask and the low bits name the channel: 4 + 3 = 7 masks
    // channel 3, and a plain 3 opens it.
    EXPECT_EQ(dma[0], (W{0x0A, 7}));
    EXPECT_EQ(dma[1], (W{0x0C, 0}));
    // 40h is single transfer, 04h is device to memory, and 3 is the channel.
    EXPECT_EQ(dma[2], (W{0x0B, 0x47}));
    // The buffer's address depends on the fake memory, so only the ports are checked for page and
    // address.
    EXPECT_EQ(dma[3].first, 0x82);
    EXPECT_EQ(dma[4].first, 0x06);
    EXPECT_EQ(dma[5].first, 0x06);
    // The controller counts one less than the length, so a count of 0 moves a single byte.
    EXPECT_EQ(dma[6], (W{0x07, 0}));
    EXPECT_EQ(dma[7], (W{0x07, 0}));
    EXPECT_EQ(dma[8], (W{0x0A, 3}));
    EXPECT_EQ(dma[9], (W{0x0A, 7}));
}

TEST(CardKit, IrqTwoStaysUnmaskedAfterTheDmaTest) {
    fake::CardJumpers jumpers;
    jumpers.irq = 2;
    Rig rig(jumpers, "A220 I2 D1");
    ASSERT_EQ(rig.kit.test_irq(), 2);
    EXPECT_EQ(rig.kit.test_dma(), 1);
    EXPECT_EQ(rig.pc.pic_mask(0), 0xFF & ~0x04);
}

TEST(CardKit, InputLevelHalvesTheExtremes) {
    Rig rig;
    rig.pc.input_samples = {0x90, 0x40, 0xF0, 0x80};
    const auto [low, high] = rig.kit.sample_input_level(0x220, 10);
    // The extremes are 40h and F0h: 64 / 2 + 10 = 42 and 240 / 2 + 10 = 130. The samples between
    // them change nothing.
    EXPECT_EQ(low, 0x40 / 2 + 10);
    EXPECT_EQ(high, 0xF0 / 2 + 10);
}

TEST(CardKit, WaitTicksWaitsAtLeastThatManyTicks) {
    Rig rig;
    const uint16_t start = rig.kit.bios_ticks();
    rig.kit.wait_ticks(4);
    // The 16-bit cast keeps the difference right when the counter wraps: from FFFEh to 2 is 4
    // ticks.
    EXPECT_GE(static_cast<uint16_t>(rig.kit.bios_ticks() - start), 4);
}

struct Reported {
    std::vector<int> errors;
    static void report(void* context, int error) {
        static_cast<Reported*>(context)->errors.push_back(error);
    }
};

TEST(CardStartup, FirstFailingStepIsReported) {
    struct Case {
        const char* marbelon;  // nullptr: no variable
        fake::CardJumpers jumpers;
        int editor_error;  // 0: starts
        int recorder_error;
    };
    fake::CardJumpers other_port;
    other_port.base_port = 0x260;
    fake::CardJumpers other_irq;
    other_irq.irq = 7;
    fake::CardJumpers other_dma;
    other_dma.dma_channel = 0;
    // Each failing row breaks one step, and the editor and the recorder report the same step under
    // different numbers.
    const Case cases[] = {
        {"A220 I5 D1 T3", {}, 0, 0},
        {nullptr, {}, 31, 26},
        {"A220 I5", {}, 31, 26},
        {"A220 I5 D1 T3", other_port, 10, 7},
        {"A220 I5 D1 T3", other_irq, 11, 8},
        {"A220 I5 D1 T3", other_dma, 32, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.marbelon ? c.marbelon : "(none)");
        const auto block = c.marbelon ? environment(std::string("MARBELON=") + c.marbelon)
                                      : environment("PATH=C:\\");
        {
            Rig rig(c.jumpers);
            // The Rig has already parsed its default value; clearing it makes the block the only
            // source of settings.
            rig.settings = {};
            Reported reported;
            const uint16_t type = card::card_startup(rig.kit, block, card::EditorStartupErrors,
                                                     &Reported::report, &reported);
            if (c.editor_error == 0) {
                EXPECT_EQ(type, 3);
                EXPECT_TRUE(reported.errors.empty());
            } else {
                EXPECT_EQ(type, 0);
                EXPECT_EQ(reported.errors, std::vector<int>{c.editor_error});
            }
        }
        {
            Rig rig(c.jumpers);
            rig.settings = {};
            Reported reported;
            // Success is 1 here, whereas card_startup() returns the card type; both return 0 on
            // failure.
            const int ok =
                card::recorder_card_startup(rig.kit, block, &Reported::report, &reported);
            EXPECT_EQ(ok, c.recorder_error == 0 ? 1 : 0);
            if (c.recorder_error) {
                EXPECT_EQ(reported.errors, std::vector<int>{c.recorder_error});
            }
        }
    }
}

}  // namespace
