/*
 * Exercises the emulated sound card from the program's side: most tests build a machine, write to
 * its ports and check the bytes, interrupt requests or output levels that come back. The machines
 * run without the card's clock, so no test here waits for time to pass. DSP commands go through a
 * probe that writes a byte and reads an optional answer, where no value means that nothing was
 * waiting. Interrupt, FM timer and mixer tests build their own machine; the last test checks the
 * settings parser without one.
 */
#include <gtest/gtest.h>

#include <vector>

#include "host/audio/null_devices.h"
#include "host/card/machine.h"
#include "tests/host/card_probe.h"

namespace {

using host::card::CardSettings;
using host::card::Machine;

std::unique_ptr<Machine> make(CardSettings settings, std::vector<uint8_t>& memory,
                              std::unique_ptr<host::audio::OutputDevice> output = nullptr) {
    Machine::Options options;
    options.physical_memory = memory;
    options.card = settings;
    options.output = std::move(output);
    options.run_clock = false;
    return std::make_unique<Machine>(std::move(options));
}

// The order of the members matters: the machine is built on the memory and the probe on the
// machine, and they are destroyed in reverse.
class CardDspTest : public ::testing::Test {
protected:
    std::vector<uint8_t> memory = std::vector<uint8_t>(0x10000);
    std::unique_ptr<Machine> machine = make({}, memory);
    test::DspProbe dsp{*machine};
};

TEST_F(CardDspTest, ResetAnswersThenVersionAndIdentification) {
    ASSERT_TRUE(dsp.reset());
    dsp.write(0xE1);
    EXPECT_EQ(dsp.read(), 0x03);
    EXPECT_EQ(dsp.read(), 0x02);
    EXPECT_EQ(dsp.read(), std::nullopt);
    // The answer is the bitwise complement, so 0xC6 comes back as 0x39. The cast is needed because
    // ~ promotes to int and would give a negative number.
    for (const uint8_t value : {0x00, 0xC6, 0x5A, 0xFF}) {
        dsp.write(0xE0);
        dsp.write(value);
        EXPECT_EQ(dsp.read(), static_cast<uint8_t>(~value)) << int{value};
    }
}

TEST_F(CardDspTest, ResetHeldHighGivesNoAnswerAndDropsWaitingBytes) {
    dsp.write(0xE1);
    // The two version bytes are still waiting here. Raising the reset line discards them, and
    // lowering it leaves the 0xAA answer alone in the queue.
    machine->port_out(0x226, 1);
    EXPECT_EQ(dsp.read(), std::nullopt);
    machine->port_out(0x226, 0);
    EXPECT_EQ(dsp.read(), 0xAA);
    EXPECT_EQ(dsp.read(), std::nullopt);
}

TEST_F(CardDspTest, AbsentCardTimesOutEveryPollOfEveryResetAttempt) {
    for (const uint16_t base : {0x230, 0x240, 0x260}) {
        test::DspProbe absent{*machine, base};
        EXPECT_FALSE(absent.reset());
        // The exact product shows that no attempt gives up early. Each base gets a fresh probe, so
        // the polls of one don't add to the next.
        EXPECT_EQ(absent.status_polls, test::ResetAttempts * test::PollLimit);
    }
    // The card at its own port answers all the same.
    EXPECT_TRUE(dsp.reset());
}

TEST_F(CardDspTest, SpeakerStatusAndTestRegister) {
    ASSERT_TRUE(dsp.reset());
    dsp.write_all({0xD8});
    EXPECT_EQ(dsp.read(), 0x00);
    dsp.write_all({0xD1, 0xD8});
    EXPECT_EQ(dsp.read(), 0xFF);
    dsp.write_all({0xE4, 0x5C, 0xE8});
    EXPECT_EQ(dsp.read(), 0x5C);
    // The speaker is on at this point, so the 0x00 read afterwards shows that a reset switches it
    // off.
    ASSERT_TRUE(dsp.reset());
    dsp.write_all({0xD8});
    EXPECT_EQ(dsp.read(), 0x00);
}

TEST_F(CardDspTest, DirectInputReturnsOneSilentSample) {
    ASSERT_TRUE(dsp.reset());
    dsp.write(0x20);
    EXPECT_EQ(dsp.read(), 0x80);
    EXPECT_EQ(dsp.read(), std::nullopt);
}

TEST(CardInterruptTest, TestInterruptReachesTheVectorOfTheCardsLine) {
    const struct {
        int irq;
        uint16_t base;
    } cases[] = {{5, 0x220}, {7, 0x240}, {10, 0x220}, {2, 0x260}, {15, 0x230}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "I" << c.irq << " A" << std::hex << c.base);
        std::vector<uint8_t> memory(0x100);
        auto machine = make({c.base, c.irq, 1, 3}, memory);
        test::DspProbe dsp{*machine, c.base};
        test::CardInterrupt interrupt;
        interrupt.ports = machine.get();
        interrupt.base = c.base;
        interrupt.irq = c.irq;
        interrupt.install();
        ASSERT_TRUE(dsp.reset());
        EXPECT_EQ(interrupt.count, 0);
        dsp.write(0xF2);
        EXPECT_EQ(interrupt.count, 1);
        // A second count needs the first interrupt to have been acknowledged; otherwise the two
        // would merge into one request.
        dsp.write(0xF2);
        EXPECT_EQ(interrupt.count, 2);
    }
}

TEST(CardInterruptTest, StatusReadWithdrawsAndAcknowledgesTheInterrupt) {
    std::vector<uint8_t> memory(0x100);
    auto machine = make({}, memory);
    test::DspProbe dsp{*machine};
    ASSERT_TRUE(dsp.reset());
    // With the line still masked the request waits; reading the status port withdraws it.
    dsp.write(0xF2);
    EXPECT_EQ(machine->pc().interrupt_controllers().requests(0) & 0x20, 0x20);
    machine->port_in(0x22E);
    EXPECT_EQ(machine->pc().interrupt_controllers().requests(0) & 0x20, 0);
    // Two interrupts without an acknowledgement between them make one request.
    dsp.write(0xF2);
    dsp.write(0xF2);
    test::CardInterrupt interrupt;
    interrupt.ports = machine.get();
    // Installing the handler lets the waiting request through at once, so the count is already 1
    // before another command.
    interrupt.install();
    EXPECT_EQ(interrupt.count, 1);
    dsp.write(0xF2);
    EXPECT_EQ(interrupt.count, 2);
}

TEST(CardFmTest, TimerStatusAsDetectionReadsIt) {
    std::vector<uint8_t> memory(0x100);
    auto machine = make({}, memory);
    auto fm_write = [&](uint8_t reg, uint8_t value) {
        machine->port_out(0x228, reg);
        machine->port_out(0x229, value);
    };
    // Only the top three bits count: 0x80 for either timer, 0x40 for timer 1 and 0x20 for timer 2.
    auto status = [&] { return static_cast<uint8_t>(machine->port_in(0x228) & 0xE0); };
    fm_write(0x01, 0x00);
    // Masks both timers, then clears their flags, so the status starts from zero.
    fm_write(0x04, 0x60);
    fm_write(0x04, 0x80);
    EXPECT_EQ(status(), 0x00);
    // A count of 0xFF overflows at the next step. 0x21 then starts timer 1 with timer 2 masked,
    // giving 0x80 + 0x40 = 0xC0.
    fm_write(0x02, 0xFF);
    fm_write(0x04, 0x21);
    EXPECT_EQ(status(), 0xC0);
    EXPECT_EQ(status(), 0xC0);  // the flag stays until cleared
    fm_write(0x04, 0x60);
    fm_write(0x04, 0x80);
    EXPECT_EQ(status(), 0x00);
    // A masked timer never raises its flag; timer 2 has its own.
    fm_write(0x04, 0x41);
    EXPECT_EQ(status(), 0x00);
    fm_write(0x04, 0x02);
    EXPECT_EQ(status(), 0xA0);
    // Where no card sits, the status never shows a flag.
    EXPECT_EQ(machine->port_in(0x238) & 0xE0, 0);
}

// Records what the card tells its output device about levels.
struct LevelRecorder final : host::audio::OutputDevice {
    host::audio::OutputLevels levels;
    void play(std::span<const uint8_t>, host::audio::StreamFormat) override {}
    void play_direct(uint8_t) override {}
    void set_levels(const host::audio::OutputLevels& given) override { levels = given; }
};

TEST(CardMixerTest, RegistersReadBackAndLevelsReachTheDevice) {
    std::vector<uint8_t> memory(0x100);
    auto recorder = std::make_unique<LevelRecorder>();
    // Taken before the move, since the machine then owns the recorder; the reference is good only
    // while the machine lives.
    LevelRecorder& device = *recorder;
    auto machine = make({}, memory, std::move(recorder));
    auto write = [&](uint8_t index, uint8_t value) {
        machine->port_out(0x224, index);
        machine->port_out(0x225, value);
    };
    auto read = [&](uint8_t index) {
        machine->port_out(0x224, index);
        return machine->port_in(0x225);
    };
    const struct {
        uint8_t index;
        uint8_t value;
    } cases[] = {{0x22, 0xF0}, {0x04, 0x3C}, {0x28, 0x77},
                 {0x2E, 0xAA}, {0x0C, 0x06}, {0x0E, 0x02}};
    // All registers are written before any is read, so a write that spoiled another register would
    // show. The high four bits are the left level: 0x3C gives 3 left and 12 right.
    for (const auto& c : cases) write(c.index, c.value);
    for (const auto& c : cases) EXPECT_EQ(read(c.index), c.value) << std::hex << int{c.index};
    EXPECT_EQ(machine->port_in(0x224), 0x0E);  // the index port reads back the index
    EXPECT_EQ(device.levels.master_left, 15);
    EXPECT_EQ(device.levels.master_right, 0);
    EXPECT_EQ(device.levels.voice_left, 3);
    EXPECT_EQ(device.levels.voice_right, 12);
    EXPECT_FALSE(device.levels.speaker_on);
    test::DspProbe dsp{*machine};
    dsp.write(0xD1);
    EXPECT_TRUE(device.levels.speaker_on);

    // Zeroed first, so the 0x99 read below can only come from the reset.
    write(0x2E, 0x00);
    write(0x00, 0x00);  // reset: every level back at 9 but the microphone's
    EXPECT_EQ(read(0x2E), 0x99);
    EXPECT_EQ(read(0x28), 0x99);
    EXPECT_EQ(read(0x0A), 0x00);
    EXPECT_EQ(read(0x22), 0x99);
    EXPECT_EQ(read(0x04), 0x99);
    EXPECT_EQ(device.levels.master_right, 9);
}

TEST(CardSettingsTest, ParsesTheCardSetting) {
    using host::card::parse_card_settings;
    // Parts may come in any order and either case, and a missing one takes its default. One bad
    // part refuses the whole text: "A228 I5" fails although I5 is valid.
    const struct {
        const char* text;
        std::optional<CardSettings> expected;
    } cases[] = {
        {"A220 I5 D1 T3", CardSettings{0x220, 5, 1, 3}},
        {"a240 i10 d3 t1", CardSettings{0x240, 10, 3, 1}},
        {"D0  A260", CardSettings{0x260, 5, 0, 3}},
        {"", CardSettings{}},
        {"A228 I5", std::nullopt},
        {"A300", std::nullopt},
        {"I1", std::nullopt},
        {"D4", std::nullopt},
        {"T0", std::nullopt},
        {"A22G", std::nullopt},
        {"X5", std::nullopt},
        {"A", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_card_settings(c.text), c.expected) << c.text;
}

}  // namespace
