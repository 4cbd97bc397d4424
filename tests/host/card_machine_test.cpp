#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "host/card/machine.h"
#include "host/card/stream_check.h"
#include "tests/editor/cd/cd_discs.h"
#include "tests/host/card_probe.h"
#include "tests/host/card_rig.h"
#include "tests/support/temp_dir.h"

namespace {

using host::card::make_machine;

struct Settings {
    std::map<std::string, std::string> values;
    host::card::SettingReader reader() const {
        return [this](const char* name) -> const char* {
            const auto found = values.find(name);
            return found == values.end() ? nullptr : found->second.c_str();
        };
    }
};

TEST(CardMachineTest, BuildsTheCardAndFileDevicesFromTheSettings) {
    test::TempDir dir;
    dir.write("in.raw", {0x11, 0x22, 0x33});
    Settings settings{{{"PC_CARD", "A240 I10 D3 T2"},
                       {"PC_AUDIO_OUT", "file"},
                       {"PC_AUDIO_OUT_FILE", (dir / "out.raw").string()},
                       {"PC_AUDIO_IN", "FILE"},
                       {"PC_AUDIO_IN_FILE", (dir / "in.raw").string()}}};
    std::vector<uint8_t> memory(0x10000);
    std::string error;
    auto machine = make_machine(memory, nullptr, settings.reader(), error);
    ASSERT_NE(machine, nullptr) << error;
    EXPECT_EQ(machine->card().settings(), (host::card::CardSettings{0x240, 10, 3, 2}));
    test::DspProbe dsp{*machine, 0x240};
    ASSERT_TRUE(dsp.reset());
    dsp.write(0x20);
    EXPECT_EQ(dsp.read(), 0x11);  // the file is the microphone
    // One byte of DMA input on channel 3, as the card check does it; the card's own
    // clock thread moves it and raises line 10.
    test::CardInterrupt interrupt;
    interrupt.ports = machine.get();
    interrupt.base = 0x240;
    interrupt.irq = 10;
    interrupt.install();
    memory[0x8000] = 1;
    test::program_dma(*machine, 3, 0x8000, 0, 0x44);
    dsp.write_all({0x40, 0xA6, 0x24, 0x00, 0x00});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (interrupt.count == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(interrupt.count, 1);
    EXPECT_EQ(memory[0x8000], 0x22);  // the sample after the one read directly
    EXPECT_TRUE(dir.exists("out.raw"));
    EXPECT_TRUE(dir.exists("out.raw.log"));
}

TEST(CardMachineTest, DevicePathsGivenDirectly) {
    test::TempDir dir;
    dir.write("voice.raw", {0x42});
    Settings settings{{{"PC_AUDIO_OUT", (dir / "played.raw").string()},
                       {"PC_AUDIO_IN", (dir / "voice.raw").string()}}};
    std::vector<uint8_t> memory(0x100);
    std::string error;
    auto machine = make_machine(memory, nullptr, settings.reader(), error);
    ASSERT_NE(machine, nullptr) << error;
    test::DspProbe dsp{*machine};
    ASSERT_TRUE(dsp.reset());
    dsp.write(0x20);
    EXPECT_EQ(dsp.read(), 0x42);
    EXPECT_TRUE(dir.exists("played.raw"));
}

TEST(CardMachineTest, RefusesBadSettings) {
    test::TempDir dir;
    const struct {
        const char* name;
        std::string value;
        const char* error_start;
    } cases[] = {
        {"PC_CARD", "A220 I16", "PC_CARD"},
        // A value that names no device is a file path.
        {"PC_AUDIO_OUT", (dir / "none" / "speaker.raw").string(), "PC_AUDIO_OUT"},
        {"PC_AUDIO_IN", (dir / "tape.wav").string(), "PC_AUDIO_IN"},
        {"PC_AUDIO_IN_FILE", (dir / "missing.wav").string(), "PC_AUDIO_IN_FILE"},
        {"PC_AUDIO_OUT_FILE", (dir / "none" / "out.raw").string(), "PC_AUDIO_OUT_FILE"},
    };
    for (const auto& c : cases) {
        Settings settings{{{"PC_AUDIO_OUT", "NONE"}, {"PC_AUDIO_IN", "NONE"}}};
        settings.values[c.name] = c.value;
        if (std::string(c.name) == "PC_AUDIO_IN_FILE") settings.values["PC_AUDIO_IN"] = "FILE";
        if (std::string(c.name) == "PC_AUDIO_OUT_FILE") settings.values["PC_AUDIO_OUT"] = "FILE";
        std::vector<uint8_t> memory(0x100);
        std::string error;
        EXPECT_EQ(make_machine(memory, nullptr, settings.reader(), error), nullptr) << c.name;
        EXPECT_EQ(error.rfind(c.error_start, 0), 0u) << error;
    }
}

TEST(CardMachineTest, DefaultsToTheStandardCardWithoutDevices) {
    Settings settings{{{"PC_AUDIO_OUT", "none"}, {"PC_AUDIO_IN", "none"}}};
    std::vector<uint8_t> memory(0x100);
    std::string error;
    auto machine = make_machine(memory, nullptr, settings.reader(), error);
    ASSERT_NE(machine, nullptr) << error;
    EXPECT_EQ(machine->card().settings(), host::card::CardSettings{});
    test::DspProbe dsp{*machine};
    EXPECT_TRUE(dsp.reset());
}

// A sound file as the microphone goes by at its own rate: a 22050 Hz file recorded at
// 8000 Hz keeps its pitch.
TEST(CardMachineTest, ASoundFileIsRecordedAtItsOwnPitch) {
    test::TempDir dir;
    std::vector<uint8_t> tone(22050);  // a second of 1000 Hz
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] =
            static_cast<uint8_t>(std::lround(128 + 100 * std::sin(2 * M_PI * 1000 * i / 22050.0)));
    dir.write("tone.wav", test::wav_file(tone, 1, 22050, 8));
    Settings settings{{{"PC_AUDIO_OUT", "NONE"}, {"PC_AUDIO_IN", (dir / "tone.wav").string()}}};
    std::vector<uint8_t> memory(0x10000);
    std::string error;
    auto machine = make_machine(memory, nullptr, settings.reader(), error);
    ASSERT_NE(machine, nullptr) << error;
    test::DspProbe dsp{*machine};
    ASSERT_TRUE(dsp.reset());
    test::CardInterrupt interrupt;
    interrupt.ports = machine.get();
    interrupt.install();
    constexpr uint32_t Address = 0x1000;
    constexpr uint16_t Bytes = 1600;  // 0.2 s at 8000 Hz
    test::program_dma(*machine, 1, Address, Bytes - 1, 0x44);
    dsp.write_all({0x40, 131, 0x24, (Bytes - 1) & 0xFF, (Bytes - 1) >> 8});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (interrupt.count == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(interrupt.count, 1);
    int rising = 0;
    for (uint32_t i = Address + 1; i < Address + Bytes; ++i)
        rising += memory[i - 1] < 128 && memory[i] >= 128;
    EXPECT_NEAR(rising, 200, 2) << "1000 Hz for 0.2 s";
}

// The card check streams on the channel and line the card's jumpers name, whichever they are.
TEST(CardMachineTest, TheCardCheckStreamsOnTheCardsOwnChannel) {
    for (const char* jumpers :
         {"A220 I5 D0 T3", "A220 I5 D1 T3", "A220 I7 D2 T3", "A240 I10 D3 T2"}) {
        SCOPED_TRACE(jumpers);
        Settings settings{
            {{"PC_CARD", jumpers}, {"PC_AUDIO_OUT", "NONE"}, {"PC_AUDIO_IN", "NONE"}}};
        std::vector<uint8_t> memory(0x20000);
        std::string error;
        auto machine = make_machine(memory, nullptr, settings.reader(), error);
        ASSERT_NE(machine, nullptr) << error;
        host::card::StreamCheck check(*machine, memory);
        for (const auto direction : {host::card::Direction::Output, host::card::Direction::Input}) {
            check.start(direction);
            // At 22222 bytes a second a block of 2048 ends about every 92 ms.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (check.blocks() < 3 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            check.stop();
            EXPECT_GE(check.blocks(), 3u)
                << (direction == host::card::Direction::Output ? "play" : "record");
        }
    }
}

// The BIOS lets the host sleep on a read of an unchanged tick, taking it for a program
// waiting for the next one. A program that samples the input directly until the tick changes
// is not waiting: within one tick it must see the whole input of that tick.
TEST(CardMachineTest, SamplingUntilTheTickChangesSeesTheWholeTick) {
    const auto start = std::chrono::steady_clock::now();
    uint32_t last_tick = 0;
    const auto bios_ticks = [start, &last_tick] {
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        const auto tick = static_cast<uint32_t>(elapsed.count() * host::TicksPerSecond);
        if (tick == last_tick) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        last_tick = tick;
        return tick;
    };
    std::vector<uint8_t> memory(0x10000);
    const auto owned = test::machine_fed_by(test::ramp(8000 * 5), memory, bios_ticks);
    host::card::Machine& machine = *owned;
    test::DspProbe dsp{machine};
    ASSERT_TRUE(dsp.reset());
    dsp.write_all({0x40, 131});  // 8000 samples a second: 439 a tick, the ramp's 256 and more
    // Columns start where a tick starts.
    const uint16_t before = machine.bios_ticks();
    while (machine.bios_ticks() == before) {
    }
    // A column that the host held up for long near its end hands its last samples to the
    // next one and may come out short; only columns read without such a hold-up count.
    constexpr auto HoldUp = std::chrono::milliseconds(10);
    int counted = 0;
    auto last_read = std::chrono::steady_clock::now();
    for (int column = 0; column < 40 && counted < 3; ++column) {
        SCOPED_TRACE(column);
        uint8_t low = 0xFF;
        uint8_t high = 0;
        std::chrono::steady_clock::duration longest_gap{};
        const uint16_t tick = machine.bios_ticks();
        do {
            dsp.write(0x20);
            const uint8_t sample = dsp.read().value_or(0x80);
            low = std::min(low, sample);
            high = std::max(high, sample);
            const auto now = std::chrono::steady_clock::now();
            longest_gap = std::max(longest_gap, now - last_read);
            last_read = now;
        } while (machine.bios_ticks() == tick);
        if (longest_gap > HoldUp) continue;
        ++counted;
        EXPECT_EQ(low, 0);
        EXPECT_EQ(high, 255);
    }
    EXPECT_EQ(counted, 3) << "the host held up every column";
}

}  // namespace
