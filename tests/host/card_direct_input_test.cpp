// The DSP's direct input: a program that reads it in a loop (as the editor's input scan
// does) sees the input go by at the converter's rate, as a DMA input would take it.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "host/audio/file_devices.h"
#include "host/card/machine.h"
#include "tests/host/card_probe.h"

namespace {

using Clock = std::chrono::steady_clock;

TEST(CardDirectInput, SuccessiveReadsFollowTheInputAtTheConvertersRate) {
    // A slow ramp: each value lasts 16 samples, so a value tells how far the input has gone.
    std::vector<uint8_t> ramp(16 * 256);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<uint8_t>(i / 16);
    std::vector<uint8_t> memory(0x10000);
    host::card::Machine::Options options;
    options.physical_memory = memory;
    options.input = std::make_unique<host::audio::FileSource>(ramp);
    options.run_clock = false;
    host::card::Machine machine(std::move(options));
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

}  // namespace
