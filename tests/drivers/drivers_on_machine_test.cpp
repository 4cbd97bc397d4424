// The drivers on the simulated card, playing into the exact file sink and recording from
// the file source.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "card/driver_binding.h"
#include "drivers/loader/dl_driver_loader.h"
#include "host/audio/file_devices.h"
#include "host/card/machine.h"
#include "host/dos/host_dos.h"
#include "tests/drivers/machine_rig.h"
#include "tests/drivers/voice_blocks.h"
#include "tests/support/fake_pc.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using namespace test;

TEST(DriversOnTheMachine, PlayEveryBlockTypeIntoTheFileSink) {
    MachineRig rig;
    auto driver = rig.start(card::MemoryDriverFile, card::MemoryDriverId, 0);
    ASSERT_TRUE(driver);
    const BlockSequence sequence = every_block_type();
    uint32_t segment = 0;
    ASSERT_EQ(rig.memory.allocate(static_cast<uint32_t>(sequence.blocks.size() / 16 + 1), segment),
              host::DosError::None);
    std::copy(sequence.blocks.begin(), sequence.blocks.end(), rig.memory.address(segment));
    driver->call(card::DriverSpeaker, 1);
    card::DriverRegisters play;
    play.es_di = rig.memory.address(segment);
    ASSERT_EQ(driver->call(card::DriverPlay, play), 0);
    ASSERT_TRUE(wait_for_end(rig.status, 10s));
    EXPECT_EQ(driver->call(card::DriverErrorCode), 0);
    driver->call(card::DriverEndOfUse);
    EXPECT_EQ(rig.played(), sequence.expected);
    // Each block at its own rate; the Extended pair in stereo at twice its rate.
    const auto log = rig.dir.read("out.raw.log");
    EXPECT_EQ(std::string(log.begin(), log.end()),
              "0 rate 8000 channels 1\n"
              "3000 rate 43478 channels 2\n"
              "3040 rate 5000 channels 1\n"
              "3340 rate 11111 channels 1\n"
              "4783 rate 17857 channels 1\n");
}

TEST(DriversOnTheMachine, RecordFromTheFileSourceIntoMemoryAndIntoAFile) {
    const std::vector<uint8_t> input = ramp(6000, 7, 13);
    {
        MachineRig rig(input);
        auto driver = rig.start(card::MemoryDriverFile, card::MemoryDriverId, 0);
        ASSERT_TRUE(driver);
        std::vector<uint8_t> buffer(4000 + 6 + 1);
        card::DriverRegisters record;
        record.es_di = buffer.data();
        record.cx = static_cast<uint16_t>(buffer.size());
        record.ax = 22050;
        ASSERT_EQ(driver->call(card::DriverRecord, record), 0);
        ASSERT_TRUE(wait_for_end(rig.status, 10s));
        driver->call(card::DriverEndOfUse);
        ASSERT_EQ(buffer[0], 1);
        ASSERT_EQ(voc::block_length(buffer, 0), 4002u);
        EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + 6, buffer.end() - 1),
                  std::vector<uint8_t>(input.begin(), input.begin() + 4000));
        EXPECT_EQ(buffer.back(), 0);
    }
    {
        MachineRig rig(input);
        auto driver = rig.start(card::DiskDriverFile, card::DiskDriverId, 1);
        ASSERT_TRUE(driver);
        host::FileHandle handle = 0;
        ASSERT_EQ(rig.dos.create("D:\\TAKE.VOC", 0, handle), host::DosError::None);
        card::DriverRegisters record;
        record.ax = handle;
        record.dx = 22050;
        ASSERT_EQ(driver->call(card::DriverRecord, record), 0);
        // 6000 samples last 0.27 s; the source gives silence after them. Once the file holds
        // them, all are recorded.
        EXPECT_TRUE(wait_for_file_size(rig.dir / "TAKE.VOC", voc::HeaderSize + 6 + 6000));
        driver->call(card::DriverStop);
        EXPECT_EQ(std::atomic_ref<uint16_t>(rig.status).load(), 0);
        EXPECT_EQ(driver->call(card::DriverErrorCode), 0);
        rig.dos.close(handle);
        driver->call(card::DriverEndOfUse);
        const auto samples = recorded_samples(rig.dir.read("TAKE.VOC"));
        ASSERT_GE(samples.size(), input.size());
        EXPECT_EQ(std::vector<uint8_t>(samples.begin(), samples.begin() + 6000), input);
    }
}

// The card's clock stands still but for the test's steps of 2 ms, so the samples a
// recording holds are those of the time it ran. The driver's handler starts each DMA block
// as the one before ends; only where the driver's thread starts the card afresh, about
// every quarter second, may the rest of a clock step go by unrecorded. One second, stopped
// in the middle of a block, holds the input of that second but for those moments, and the
// part of the last block.
TEST(DriversOnTheMachine, ARecordingStoppedAfterASecondHoldsASecond) {
    // A different byte at every step, so that a sample out of place shows.
    std::vector<uint8_t> input(60000);
    uint32_t x = 1;
    for (uint8_t& sample : input)
        sample = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 16);
    struct Case {
        uint16_t rate;
        size_t samples;  // in one second at the rate its time constant gives
    };
    for (const Case c : {Case{44100, 45454}, Case{22222, 22222}, Case{8000, 8000}}) {
        for (const bool disk : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << c.rate << (disk ? " Hz into a file" : " Hz into memory"));
            MachineRig rig(input, false);
            auto driver = disk ? rig.start(card::DiskDriverFile, card::DiskDriverId, 16)
                               : rig.start(card::MemoryDriverFile, card::MemoryDriverId, 0);
            ASSERT_TRUE(driver);
            std::vector<uint8_t> buffer(100000);
            host::FileHandle handle = 0;
            card::DriverRegisters record;
            if (disk) {
                ASSERT_EQ(rig.dos.create("D:\\TAKE.VOC", 0, handle), host::DosError::None);
                record.ax = handle;
                record.dx = c.rate;
            } else {
                record.es_di = buffer.data();
                record.dx = static_cast<uint16_t>(buffer.size() >> 16);
                record.cx = static_cast<uint16_t>(buffer.size());
                record.ax = c.rate;
            }
            ASSERT_EQ(driver->call(card::DriverRecord, record), 0);
            // The driver's thread starts the card; the clock waits for it.
            const auto streaming = [&] {
                const auto until = std::chrono::steady_clock::now() + 5s;
                while (rig.machine->card().stream().direction != host::card::Direction::Input &&
                       std::chrono::steady_clock::now() < until)
                    std::this_thread::yield();
                return rig.machine->card().stream().direction == host::card::Direction::Input;
            };
            ASSERT_TRUE(streaming());
            const auto start = std::chrono::steady_clock::now();
            for (int tick = 0; tick <= 500; ++tick) {
                const auto now = start + tick * 2ms;
                rig.machine->clock().run_until(now);
                if (tick == 500 ||
                    rig.machine->card().stream().direction == host::card::Direction::Input)
                    continue;
                // A run ended: the card's own clock wakes when the driver starts it again.
                ASSERT_TRUE(streaming()) << "at " << tick * 2 << " ms";
                rig.machine->clock().run_until(now);
            }
            driver->call(card::DriverStop);
            EXPECT_EQ(std::atomic_ref<uint16_t>(rig.status).load(), 0);
            EXPECT_EQ(driver->call(card::DriverErrorCode), 0);
            driver->call(card::DriverEndOfUse);
            std::vector<uint8_t> samples;
            if (disk) {
                rig.dos.close(handle);
                samples = recorded_samples(rig.dir.read("TAKE.VOC"));
            } else {
                ASSERT_EQ(buffer[0], 1);
                const uint32_t length = voc::block_length(buffer, 0);
                ASSERT_GE(length, 2u);
                EXPECT_EQ(buffer[4 + length], 0);
                samples.assign(buffer.begin() + 6, buffer.begin() + 4 + length);
            }
            // At most one step of 2 ms in each quarter second and the first block.
            EXPECT_LE(samples.size(), c.samples);
            EXPECT_GE(samples.size(), c.samples - c.samples * 2 * 6 / 1000);
            const size_t common = std::min(samples.size(), input.size());
            EXPECT_TRUE(std::equal(samples.begin(), samples.begin() + static_cast<long>(common),
                                   input.begin()));
        }
    }
}

}  // namespace

namespace {

// What the recorder saves, the disk driver plays back byte for byte.
TEST(DriversOnTheMachine, PlaysBackWhatTheRecorderSaved) {
    MachineRig rig;
    std::vector<uint8_t> microphone(20000);
    for (size_t i = 0; i < microphone.size(); ++i) microphone[i] = static_cast<uint8_t>(i * 37 / 5);
    rig.dir.write("mic.raw", microphone);
    test::ProgramOptions options;
    options.working_directory = rig.dir.path();
    options.environment = {{"MARBELON", "A220 I5 D1 T3"},
                           {"SOUND", sound_directory()},
                           {"PC_AUDIO_IN", "mic.raw"},
                           {"PC_AUDIO_OUT", "none"},
                           {"PC_DISPLAY", "headless"}};
    options.unset = {"PC_SCRIPT", "MURL_SHELL"};
    const auto run =
        test::run_program(test::built_program("MURL"), {"TAKE", "/T:1", "/Q"}, options);
    ASSERT_EQ(run.exit_status, 0) << run.output;
    const std::vector<uint8_t> file = rig.dir.read("TAKE.VOC");
    ASSERT_GT(file.size(), 32u);
    // Header, one Voice block (time constant, pack type, samples), Terminator.
    const std::vector<uint8_t> recorded(file.begin() + 32, file.end() - 1);
    ASSERT_GT(recorded.size(), 7000u);

    auto driver = rig.start(card::DiskDriverFile, card::DiskDriverId, 16);
    ASSERT_TRUE(driver);
    host::FileHandle handle = 0;
    ASSERT_EQ(rig.dos.open("D:\\TAKE.VOC", host::OpenMode::Read, handle), host::DosError::None);
    driver->call(card::DriverSpeaker, 1);
    ASSERT_EQ(driver->call(card::DriverPlay, handle), 0);
    ASSERT_TRUE(wait_for_end(rig.status, 10s));
    EXPECT_EQ(driver->call(card::DriverErrorCode), 0);
    driver->call(card::DriverEndOfUse);
    rig.dos.close(handle);
    EXPECT_EQ(rig.played(), recorded);
}

}  // namespace

namespace {

// The editor starts both drivers on the one interrupt line; the memory driver, installed
// first, must still hear the end of its own blocks.
TEST(DriversOnTheMachine, TheFirstDriverHearsItsInterruptsWithTheSecondInstalled) {
    MachineRig rig;
    auto memory_driver = rig.start(card::MemoryDriverFile, card::MemoryDriverId, 0);
    auto disk_driver = rig.start(card::DiskDriverFile, card::DiskDriverId, 16);
    ASSERT_TRUE(memory_driver && disk_driver);
    // A Voice block of 800 samples at 8000 Hz, a tenth of a second.
    std::vector<uint8_t> blocks = {1, 0x22, 0x03, 0, 131, 0};
    for (int i = 0; i < 800; ++i) blocks.push_back(static_cast<uint8_t>(i));
    blocks.push_back(0);
    uint32_t segment = 0;
    ASSERT_EQ(rig.memory.allocate(static_cast<uint32_t>(blocks.size() / 16 + 1), segment),
              host::DosError::None);
    std::copy(blocks.begin(), blocks.end(), rig.memory.address(segment));
    memory_driver->call(card::DriverSpeaker, 1);
    card::DriverRegisters play;
    play.es_di = rig.memory.address(segment);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(memory_driver->call(card::DriverPlay, play), 0);
    ASSERT_TRUE(wait_for_end(rig.status, 10s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);  // no interrupt time-out
    EXPECT_EQ(memory_driver->call(card::DriverErrorCode), 0);
    disk_driver->call(card::DriverEndOfUse);
    memory_driver->call(card::DriverEndOfUse);
    EXPECT_EQ(rig.played(), std::vector<uint8_t>(blocks.begin() + 6, blocks.end() - 1));
}

}  // namespace
