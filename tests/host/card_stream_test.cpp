#include <gtest/gtest.h>

#include <chrono>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "host/audio/file_devices.h"
#include "host/card/machine.h"
#include "tests/host/card_probe.h"
#include "tests/support/temp_dir.h"

namespace {

using host::card::Machine;
using std::chrono::milliseconds;
using std::chrono::seconds;

std::string read_text(const std::filesystem::path& path) {
    const std::vector<uint8_t> bytes = test::read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

// Stands in for the CD drive's audio: plays its bytes on the CD input only.
struct CdDrive final : host::audio::InputDevice {
    explicit CdDrive(std::vector<uint8_t> bytes) : bytes(std::move(bytes)) {}
    void capture(std::span<uint8_t> samples, host::audio::StreamFormat,
                 host::audio::InputSource source) override {
        for (uint8_t& sample : samples) {
            sample =
                source == host::audio::InputSource::Cd && at < bytes.size() ? bytes[at++] : 0x80;
        }
    }
    uint8_t current_sample(host::audio::InputSource) override { return 0x80; }
    std::vector<uint8_t> bytes;
    size_t at = 0;
};

// A machine whose card clock the test moves by hand, with the exact file devices.
class CardStreamTest : public ::testing::Test {
protected:
    void build(std::vector<uint8_t> input_samples = {}, bool run_clock = false,
               std::vector<uint8_t> cd_samples = {}) {
        Machine::Options options;
        options.physical_memory = memory;
        options.output = host::audio::FileSink::open(dir / "out.raw");
        options.input = std::make_unique<host::audio::FileSource>(std::move(input_samples));
        options.cd = std::make_unique<CdDrive>(std::move(cd_samples));
        options.run_clock = run_clock;
        machine = std::make_unique<Machine>(std::move(options));
        dsp = std::make_unique<test::DspProbe>(test::DspProbe{*machine});
        interrupt.ports = machine.get();
        interrupt.install();
        ASSERT_TRUE(dsp->reset());
        start = std::chrono::steady_clock::now();
        elapsed = {};
    }
    // Moves the card's clock on by `step`.
    void run_for(std::chrono::nanoseconds step) {
        machine->clock().run_until(start + elapsed);
        elapsed += step;
        machine->clock().run_until(start + elapsed);
    }
    std::vector<uint8_t> played() { return test::read_file(dir / "out.raw"); }
    void write_mixer(uint8_t index, uint8_t value) {
        machine->port_out(0x224, index);
        machine->port_out(0x225, value);
    }
    // Records two bytes at 10000 Hz into memory at `address` and gives them back.
    std::vector<uint8_t> record_two_bytes(uint32_t address) {
        test::program_dma(*machine, 1, address, 1, 0x44);
        dsp->write_all({0x40, 0x9C, 0x24, 0x01, 0x00});
        run_for(seconds(1));
        return {memory.begin() + address, memory.begin() + address + 2};
    }
    std::string log() { return read_text(dir / "out.raw.log"); }

    test::TempDir dir;
    std::vector<uint8_t> memory = std::vector<uint8_t>(0x30000);
    std::unique_ptr<Machine> machine;
    std::unique_ptr<test::DspProbe> dsp;
    test::CardInterrupt interrupt;
    std::chrono::steady_clock::time_point start;
    std::chrono::nanoseconds elapsed{};
};

TEST_F(CardStreamTest, SingleCycleInputFillsMemoryFromTheFileThenSilence) {
    build({1, 2, 3, 4, 5});
    test::program_dma(*machine, 1, 0x12340, 7, 0x44);
    dsp->write_all({0x40, 0xA6, 0x24, 0x07, 0x00});  // 11111 Hz, 8 bytes
    run_for(std::chrono::microseconds(500));         // 5 byte periods
    EXPECT_EQ(interrupt.count, 0);
    EXPECT_EQ(machine->pc().dma().channel(1).count, 2);
    run_for(seconds(1));
    EXPECT_EQ(interrupt.count, 1);
    EXPECT_EQ(std::vector<uint8_t>(memory.begin() + 0x12340, memory.begin() + 0x12349),
              (std::vector<uint8_t>{1, 2, 3, 4, 5, 0x80, 0x80, 0x80, 0}));
    EXPECT_TRUE(machine->pc().dma().channel(1).masked);
    EXPECT_EQ(machine->pc().dma().channel(1).count, 0xFFFF);
    // Nothing more happens once the block is done.
    run_for(seconds(1));
    EXPECT_EQ(interrupt.count, 1);
}

TEST_F(CardStreamTest, MixerInputSourceChoosesWhatIsRecorded) {
    build({1, 2, 3, 4}, false, {0xC1, 0xC2, 0xC3, 0xC4});
    const struct {
        uint8_t input_control;
        std::vector<uint8_t> expected;
    } cases[] = {{0x02, {0xC1, 0xC2}}, {0x06, {1, 2}}, {0x00, {3, 4}}, {0x0A, {0xC3, 0xC4}}};
    // Full CD and line levels, so that the bytes arrive as the sources give them.
    for (const uint8_t level : {0x28, 0x2E}) write_mixer(level, 0xFF);
    uint32_t address = 0x100;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "input control " << int{c.input_control});
        write_mixer(0x0C, c.input_control);
        EXPECT_EQ(record_two_bytes(address), c.expected);
        address += 2;
    }
}

// The CD and line inputs pass through their mixer levels, each channel its own nibble and a
// mono recording their mean; the microphone is recorded as it comes whatever its level.
TEST_F(CardStreamTest, CdAndLineLevelsScaleWhatIsRecorded) {
    build({0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF}, false,
          {0xFF, 0x00, 0xFF, 0x00});
    const struct {
        uint8_t input_control, level_register, level;
        bool stereo;
        std::vector<uint8_t> expected;
    } cases[] = {
        {0x02, 0x28, 0x00, false, {0x80, 0x80}},  // CD at 0: silence
        {0x02, 0x28, 0xF0, true, {0xFF, 0x80}},   // left full, right off
        {0x06, 0x2E, 0x55, false, {0x56, 0xAA}},  // line at a third: 128 -/+ 42
        {0x06, 0x2E, 0xA0, false, {0x56, 0xAA}},  // mono: the mean of 10 and 0
        {0x06, 0x2E, 0x0F, true, {0x80, 0xFF}},   // right only
        {0x00, 0x0A, 0x00, false, {0x00, 0xFF}},  // microphone: fixed gain
    };
    uint32_t address = 0x100;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "input control " << int{c.input_control} << ", level " << int{c.level});
        write_mixer(0x0C, c.input_control);
        write_mixer(c.level_register, c.level);
        dsp->write(c.stereo ? 0xA8 : 0xA0);
        EXPECT_EQ(record_two_bytes(address), c.expected);
        address += 2;
    }
}

TEST_F(CardStreamTest, InputRunsAtTheTimeConstantsRate) {
    build(std::vector<uint8_t>(100, 7));
    test::program_dma(*machine, 1, 0x1000, 99, 0x44);
    dsp->write_all({0x40, 0x9C, 0x24, 99, 0x00});  // 256 - 156 = 100: 10000 bytes a second
    run_for(milliseconds(5));                      // 50 byte periods
    EXPECT_EQ(machine->pc().dma().channel(1).count, 49);
    EXPECT_EQ(interrupt.count, 0);
    run_for(milliseconds(5));
    EXPECT_EQ(interrupt.count, 1);
}

TEST_F(CardStreamTest, SingleCycleOutputPlaysExactBytesWithTheirRates) {
    build();
    std::iota(memory.begin() + 0x20000, memory.begin() + 0x20010, uint8_t{0x40});
    dsp->write_all({0xD1, 0x10, 0x7F});  // one direct sample first
    test::program_dma(*machine, 1, 0x20000, 9, 0x48);
    dsp->write_all({0x40, 0xA6, 0x14, 0x09, 0x00});
    run_for(seconds(1));
    ASSERT_EQ(interrupt.count, 1);
    test::program_dma(*machine, 1, 0x2000A, 5, 0x48);
    dsp->write_all({0x40, 0x83, 0x14, 0x05, 0x00});
    run_for(seconds(1));
    ASSERT_EQ(interrupt.count, 2);
    std::vector<uint8_t> expected = {0x7F};
    for (uint8_t b = 0x40; b < 0x50; ++b) expected.push_back(b);
    EXPECT_EQ(played(), expected);
    EXPECT_EQ(log(), "0 direct\n1 rate 11111 channels 1\n11 rate 8000 channels 1\n");
}

TEST_F(CardStreamTest, AutoInitialisedOutputLoopsUntilExitAfterBlock) {
    build();
    std::iota(memory.begin() + 0x100, memory.begin() + 0x108, uint8_t{1});
    test::program_dma(*machine, 1, 0x100, 7, 0x58);        // auto-initialise, out of memory
    dsp->write_all({0x40, 0x9C, 0x48, 0x03, 0x00, 0x1C});  // blocks of 4 bytes
    run_for(std::chrono::microseconds(100 * 10));          // 10 byte periods
    EXPECT_EQ(interrupt.count, 2);
    dsp->write(0xDA);
    run_for(std::chrono::microseconds(100 * 20));
    EXPECT_EQ(interrupt.count, 3);
    EXPECT_EQ(played(), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4}));
}

TEST_F(CardStreamTest, HighSpeedStereoOutputIgnoresCommandsUntilReset) {
    build();
    std::iota(memory.begin() + 0x100, memory.begin() + 0x110, uint8_t{1});
    machine->port_out(0x224, 0x0E);
    machine->port_out(0x225, 0x02);  // stereo
    test::program_dma(*machine, 1, 0x100, 15, 0x58);
    dsp->write_all({0x40, 0xE9, 0x48, 0x07, 0x00, 0x90});  // 256 - 233 = 23: 43478 a second
    dsp->write_all({0x40, 0x00});                          // ignored in high speed
    run_for(std::chrono::microseconds(23 * 12));
    EXPECT_EQ(interrupt.count, 1);
    ASSERT_TRUE(dsp->reset());
    run_for(seconds(1));
    EXPECT_EQ(interrupt.count, 1);
    EXPECT_EQ(played(), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(log(), "0 rate 43478 channels 2\n");
}

TEST_F(CardStreamTest, HaltedTransferMovesNothingUntilContinued) {
    build({9, 9, 9, 9});
    test::program_dma(*machine, 1, 0x100, 3, 0x44);
    dsp->write_all({0x40, 0x9C, 0x24, 0x03, 0x00, 0xD0});
    run_for(seconds(1));
    EXPECT_EQ(machine->pc().dma().channel(1).count, 3);
    dsp->write(0xD4);
    run_for(seconds(1));
    EXPECT_EQ(interrupt.count, 1);
    EXPECT_EQ(memory[0x103], 9);
}

// A device with its own clock, as the real speakers are: it reports what it holds.
struct QueueDevice final : host::audio::OutputDevice {
    void play(std::span<const uint8_t> samples, host::audio::StreamFormat format) override {
        played += samples.size();
        held += std::chrono::nanoseconds(1'000'000'000 / format.byte_rate_hz) *
                static_cast<int64_t>(samples.size());
    }
    void play_direct(uint8_t) override {}
    std::chrono::nanoseconds lead() const override { return milliseconds(10); }
    std::optional<std::chrono::nanoseconds> buffered() const override { return held; }
    size_t played = 0;
    std::chrono::nanoseconds held{};
};

// A machine whose card clock the test runs by hand, on the given devices.
std::unique_ptr<Machine> hand_clocked(std::vector<uint8_t>& memory,
                                      std::unique_ptr<host::audio::OutputDevice> output,
                                      std::unique_ptr<host::audio::InputDevice> input) {
    Machine::Options options;
    options.physical_memory = memory;
    options.output = std::move(output);
    options.input = std::move(input);
    options.run_clock = false;
    return std::make_unique<Machine>(std::move(options));
}

TEST(CardClockTest, RealDeviceIsKeptFilledToItsLead) {
    std::vector<uint8_t> memory(0x10000);
    auto queue = std::make_unique<QueueDevice>();
    QueueDevice& device = *queue;
    const auto owned = hand_clocked(memory, std::move(queue), nullptr);
    Machine& machine = *owned;
    test::DspProbe dsp{machine};
    ASSERT_TRUE(dsp.reset());
    test::program_dma(machine, 1, 0x100, 999, 0x48);
    dsp.write_all({0x40, 0x9C, 0x14, 0xE7, 0x03});  // 10000 bytes a second, 1000 bytes
    const auto now = std::chrono::steady_clock::now();
    device.held = milliseconds(4);
    machine.clock().run_until(now);
    EXPECT_EQ(device.played, 60u);  // 6 ms of room at 100 microseconds a byte
    device.held = milliseconds(10);
    machine.clock().run_until(now + seconds(5));  // the steady clock does not matter
    EXPECT_EQ(device.played, 60u);
    device.held = milliseconds(9);
    machine.clock().run_until(now);
    EXPECT_EQ(device.played, 70u);
}

// A microphone with its own clock that gives nothing at first, as a sound server may for
// a while after a capture starts: it reports what it holds and what the card skipped.
struct LateMicrophone final : host::audio::InputDevice {
    void capture(std::span<uint8_t> samples, host::audio::StreamFormat format,
                 host::audio::InputSource) override {
        const auto period = std::chrono::nanoseconds(1'000'000'000 / format.byte_rate_hz);
        for (uint8_t& s : samples) {
            s = held > std::chrono::nanoseconds{} ? 0x55 : 0x80;  // the last value: silence
            held = std::max(held - period, std::chrono::nanoseconds{});
        }
    }
    uint8_t current_sample(host::audio::InputSource) override { return 0x80; }
    std::chrono::nanoseconds lag() const override { return milliseconds(5); }
    std::optional<std::chrono::nanoseconds> buffered() const override { return held; }
    void skip(std::chrono::nanoseconds time) override { skipped += time; }
    std::chrono::nanoseconds held{};
    std::chrono::nanoseconds skipped{};
};

// The card's converter runs whether or not the device delivers: a device that gives
// nothing for a while is stood in for by silence (so the card check at start-up passes),
// and the card follows the device again once it delivers.
TEST(CardClockTest, StalledMicrophoneDoesNotHoldUpTheCard) {
    std::vector<uint8_t> memory(0x10000);
    auto late = std::make_unique<LateMicrophone>();
    LateMicrophone& device = *late;
    const auto owned = hand_clocked(memory, nullptr, std::move(late));
    Machine& machine = *owned;
    test::DspProbe dsp{machine};
    test::CardInterrupt interrupt;
    interrupt.ports = &machine;
    interrupt.install();
    ASSERT_TRUE(dsp.reset());
    constexpr auto Period = std::chrono::nanoseconds(90'000);  // 11111 bytes a second

    // One byte, as the card check records it.
    memory[0x100] = 1;
    test::program_dma(machine, 1, 0x100, 0, 0x44);
    dsp.write_all({0x40, 0xA6, 0x24, 0x00, 0x00});
    const auto start = std::chrono::steady_clock::now();
    machine.clock().run_until(start);
    machine.clock().run_until(start + milliseconds(30));
    EXPECT_EQ(interrupt.count, 0);  // not given up on yet
    machine.clock().run_until(start + milliseconds(60));
    EXPECT_EQ(interrupt.count, 1);
    EXPECT_EQ(memory[0x100], 0x80);
    EXPECT_EQ(device.skipped, Period);

    // 1000 bytes: the device's 30 ms less its lag first, then nothing comes for a while.
    const auto second = start + milliseconds(100);
    test::program_dma(machine, 1, 0x1000, 999, 0x44);
    dsp.write_all({0x24, 0xE7, 0x03});
    device.held = milliseconds(30);
    machine.clock().run_until(second);
    EXPECT_EQ(machine.pc().dma().channel(1).count, 999 - 277);  // 25 ms at 90 us a byte
    EXPECT_EQ(device.skipped, Period);
    machine.clock().run_until(second + milliseconds(40));
    EXPECT_EQ(machine.pc().dma().channel(1).count, 999 - 277);  // still within the margin
    machine.clock().run_until(second + milliseconds(200));
    EXPECT_EQ(interrupt.count, 2);
    EXPECT_EQ(device.skipped, Period * (1 + 1000 - 277));
    EXPECT_EQ(memory[0x1000], 0x55);
    EXPECT_EQ(memory[0x1000 + 276], 0x55);
    EXPECT_EQ(memory[0x1000 + 999], 0x80);
}

// The drivers play block after block from the card's interrupt, on the card's clock
// thread; the bytes arrive in order and the program sees the end through a flag.
struct BlockChain {
    Machine* machine = nullptr;
    int blocks_left = 0;
    std::atomic<bool> done{false};
};

TEST_F(CardStreamTest, BlocksChainedFromTheInterruptPlayInOrder) {
    build({}, true);
    for (size_t i = 0; i < 0x300; ++i) memory[0x1000 + i] = static_cast<uint8_t>(i * 7);
    BlockChain chain;
    chain.machine = machine.get();
    chain.blocks_left = 2;
    interrupt.user = &chain;
    interrupt.after = [](test::CardInterrupt& self) {
        auto* state = static_cast<BlockChain*>(self.user);
        if (state->blocks_left == 0) {
            state->done = true;
            return;
        }
        const uint32_t address = 0x1000 + 0x100 * static_cast<uint32_t>(3 - state->blocks_left);
        --state->blocks_left;
        test::DspProbe dsp{*state->machine};
        test::program_dma(*state->machine, 1, address, 0xFF, 0x48);
        dsp.write_all({0x14, 0xFF, 0x00});
    };
    test::program_dma(*machine, 1, 0x1000, 0xFF, 0x48);
    dsp->write_all({0x40, 0xE9, 0x14, 0xFF, 0x00});  // 43478 a second: 6 ms a block
    const auto deadline = std::chrono::steady_clock::now() + seconds(10);
    while (!chain.done && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(1));
    }
    ASSERT_TRUE(chain.done);
    EXPECT_EQ(interrupt.count, 3);
    EXPECT_EQ(played(), std::vector<uint8_t>(memory.begin() + 0x1000, memory.begin() + 0x1300));
}

}  // namespace
