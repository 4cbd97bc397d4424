// The DSP's direct input: a program that reads it in a loop (as the editor's input scan
// does) sees the input go by at the converter's rate, as a DMA input would take it.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "host/audio/file_devices.h"
#include "host/card/machine.h"
#include "tests/host/card_probe.h"
#include "tests/host/card_rig.h"

namespace {

using Clock = std::chrono::steady_clock;

TEST(CardDirectInput, SuccessiveReadsFollowTheInputAtTheConvertersRate) {
    // A slow ramp: each value lasts 16 samples.
    std::vector<uint8_t> memory(0x10000);
    const auto owned = test::machine_fed_by(test::ramp(16 * 256, 16), memory);
    host::card::Machine& machine = *owned;
    test::DspProbe dsp{machine};
    ASSERT_TRUE(dsp.reset());
    dsp.write_all({0x40, 0x00});  // time constant 0: 1000000 / 256 = 3906 samples a second
    constexpr double Rate = 1'000'000.0 / 256;

    const auto read = [&] {
        dsp.write(0x20);
        const auto sample = dsp.read();
        EXPECT_TRUE(sample.has_value());
        return sample.value_or(0);
    };
    const Clock::time_point before_first = Clock::now();
    uint8_t last = read();
    EXPECT_EQ(last, 0);
    int reads = 1;
    const Clock::time_point deadline = before_first + std::chrono::seconds(10);
    constexpr uint8_t Goal = 20;
    while (last < Goal && Clock::now() < deadline) {
        const uint8_t sample = read();
        ASSERT_GE(sample, last) << "the input went backwards at read " << reads;
        last = sample;
        ++reads;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - before_first).count();
    ASSERT_GE(last, Goal) << "the direct input does not follow the input";
    // Not one sample a read but the converter's pace: value 20 comes after the 320 samples
    // before it, which last 82 ms at this rate.
    EXPECT_GE(seconds, 16.0 * Goal / Rate);
}

TEST(CardDirectInput, AReaderHeldUpGetsTheSamplesItMissedInOrder) {
    std::vector<uint8_t> memory(0x10000);
    const auto owned = test::machine_fed_by(test::ramp(4096), memory);
    host::card::Machine& machine = *owned;
    test::DspProbe dsp{machine};
    ASSERT_TRUE(dsp.reset());
    dsp.write_all({0x40, 0x00});  // 3906 samples a second: one every 256 us
    const auto read = [&] {
        dsp.write(0x20);
        return dsp.read().value_or(0);
    };
    const Clock::time_point first = Clock::now();
    uint8_t last = read();
    EXPECT_EQ(last, 0);
    // Held up for 10 ms (about 39 samples), the reader then reads as fast as it can. Within
    // the converter's backlog of 100 ms no sample may be passed over.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    constexpr auto Checked = std::chrono::milliseconds(90);
    while (Clock::now() - first < Checked && last < 200) {
        const uint8_t sample = read();
        if (Clock::now() - first >= Checked) break;
        ASSERT_LE(sample - last, 1) << "a sample was passed over after " << int{last};
        ASSERT_GE(sample, last);
        last = sample;
    }
    EXPECT_GE(last, 30) << "the samples of the hold-up were not taken";
}

// A microphone with its own clock: it holds what it has captured and counts its starts.
struct ClockedMicrophone final : host::audio::InputDevice {
    static constexpr std::chrono::nanoseconds Lag = std::chrono::milliseconds(5);
    void begin_capture() override { ++starts; }
    void capture(std::span<uint8_t> samples, host::audio::StreamFormat format,
                 host::audio::InputSource) override {
        const auto period = std::chrono::nanoseconds(1'000'000'000 / format.byte_rate_hz);
        for (uint8_t& s : samples) {
            s = next++;
            held -= period;
        }
    }
    uint8_t current_sample(host::audio::InputSource) override { return 0x80; }
    std::chrono::nanoseconds lag() const override { return Lag; }
    std::optional<std::chrono::nanoseconds> buffered() const override { return held; }
    std::chrono::nanoseconds held{};
    uint8_t next = 0;
    int starts = 0;
};

TEST(CardDirectInput, AMicrophoneWithItsOwnClockSetsThePace) {
    std::vector<uint8_t> memory(0x10000);
    auto owned = std::make_unique<ClockedMicrophone>();
    ClockedMicrophone& mic = *owned;
    host::card::Machine::Options options;
    options.physical_memory = memory;
    options.input = std::move(owned);
    options.run_clock = false;
    host::card::Machine machine(std::move(options));
    test::DspProbe dsp{machine};
    ASSERT_TRUE(dsp.reset());
    dsp.write_all({0x40, 156});  // 10000 samples a second
    constexpr auto Period = std::chrono::microseconds(100);
    const auto read = [&] {
        dsp.write(0x20);
        return dsp.read();
    };
    // Nothing captured yet: the converter holds silence, and the capture has started.
    EXPECT_EQ(read(), 0x80);
    EXPECT_EQ(mic.starts, 1);
    // Ten samples beyond the lag: a read takes them all and gives the newest.
    mic.held = ClockedMicrophone::Lag + 10 * Period;
    EXPECT_EQ(read(), 9);
    EXPECT_EQ(read(), 9) << "nothing new since";
    mic.held += 3 * Period;
    EXPECT_EQ(read(), 12);
    EXPECT_EQ(mic.starts, 1);
}

}  // namespace
