/*
 * Loads the memory and disk drivers and runs them against a fake PC, checking playing, recording,
 * mixer registers and error codes. DriverRig owns the machine and starts a driver on it; a play or
 * record call then returns at once while the driver works on in the background. The shared status
 * word is nonzero during that work and zero after it, so tests wait for it or call stop before
 * they read the error code and compare samples or files. DiskTest adds a temporary drive D:, and
 * CappedDos stands between driver and files to make writes fail.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "card/driver_binding.h"
#include "drivers/loader/dl_driver_loader.h"
#include "format/adpcm.h"
#include "format/voice_format.h"
#include "host/dos/host_dos.h"
#include "tests/drivers/voice_blocks.h"
#include "tests/support/fake_pc.h"
#include "tests/support/forwarding_dos.h"
#include "tests/support/temp_dir.h"
#include "voice/block_player.h"

namespace {

// The drivers hand the block player's errors on as their own codes.
static_assert(drivers::PlayBadBlock == card::DriverBadBlock);
static_assert(drivers::PlayReadError == card::DriverReadError);
static_assert(drivers::PlayBadVoiceFile == card::DriverBadVoiceFile);

using namespace std::chrono_literals;
using namespace test;

// The machine one driver test runs on. Tests declare the driver after the rig, so the driver is
// destroyed first, while the memory, PC and status word it uses still exist.
struct DriverRig {
    // Files replaces just the DOS the driver itself works with; with null it gets the rig's own.
    // The member order matters: memory, pc and dos are constructed before the loader that receives
    // their addresses.
    explicit DriverRig(fake::CardJumpers jumpers = {}, host::DosServices* files = nullptr)
        : pc(memory, jumpers), loader(drivers::DriverHost{&pc, &memory, files ? files : &dos}) {}

    // Loads a driver the way the editor does, from SOUND\DRV, and starts it.
    std::unique_ptr<card::Driver> start(std::string_view file, std::string_view id,
                                        uint16_t initialise_ax = 0,
                                        uint16_t* init_result = nullptr) {
        // The driver file is read through the rig's own DOS even when the test supplied another,
        // so a capped disk cannot disturb the loading.
        card::LoadResult r = card::load_editor_driver({dos, memory, loader}, sound_directory(), "",
                                                      file, id, settings);
        EXPECT_EQ(r.error, 0);
        if (!r.driver) return nullptr;
        const uint16_t result = card::start_driver(*r.driver, settings, initialise_ax, &status);
        // A test that expects the start to fail passes init_result and judges the value itself;
        // otherwise a nonzero result fails the test. The driver is handed back either way, so its
        // error code can still be asked for.
        if (init_result)
            *init_result = result;
        else
            EXPECT_EQ(result, 0);
        return std::move(r.driver);
    }

    fake::Memory memory;
    fake::Pc pc;
    host::dos::HostDos dos;
    drivers::DlDriverLoader loader;
    card::CardSettings settings{0x220, 5, 1, 3};
    // The driver changes this word while the test runs, which is why tests that look at it
    // directly go through atomic_ref.
    uint16_t status = 0;
};

// Both drivers share one rig, and with it one status word and one set of card settings.
TEST(DriverLoading, BothDriversLoadSideBySide) {
    // Each load is a driver of its own, even when the first stays loaded.
    DriverRig rig;
    auto memory_driver = rig.start(card::MemoryDriverFile, card::MemoryDriverId);
    auto disk_driver = rig.start(card::DiskDriverFile, card::DiskDriverId, 16);
    ASSERT_TRUE(memory_driver);
    ASSERT_TRUE(disk_driver);
    EXPECT_EQ(memory_driver->identification(), card::MemoryDriverId);
    EXPECT_EQ(disk_driver->identification(), card::DiskDriverId);
}

TEST(MemoryDriver, PlaysEveryBlockType) {
    DriverRig rig;
    auto driver = rig.start(card::MemoryDriverFile, card::MemoryDriverId);
    ASSERT_TRUE(driver);

    const BlockSequence sequence = every_block_type();
    const std::vector<uint8_t>& blocks = sequence.blocks;
    const std::vector<uint8_t>& expected = sequence.expected;
    const std::vector<uint8_t>& rates = sequence.rates;
    uint32_t segment = 0;
    // Memory is counted in paragraphs of 16 bytes. Dividing and adding one rounds up: 100 bytes
    // give 6 + 1 = 7 paragraphs, or 112 bytes.
    ASSERT_EQ(rig.memory.allocate(static_cast<uint32_t>(blocks.size() / 16 + 1), segment),
              host::DosError::None);
    std::copy(blocks.begin(), blocks.end(), rig.memory.address(segment));
    card::DriverRegisters play;
    play.es_di = rig.memory.address(segment);
    ASSERT_EQ(driver->call(card::DriverPlay, play), 0);
    ASSERT_TRUE(wait_for_end(rig.status));
    EXPECT_EQ(driver->call(card::DriverErrorCode), 0);

    // A wrong length stops the test here, before the samples and rates are compared one by one.
    ASSERT_EQ(rig.pc.played.size(), expected.size());
    EXPECT_EQ(rig.pc.played, expected);
    std::vector<uint8_t> played_rates;
    // Spreads each pair of time constant and count over its samples, so {131, 3} becomes 131, 131,
    // 131. The comparison then does not depend on how the driver divided the sound into transfers.
    for (const auto& [tc, n] : rig.pc.played_blocks) played_rates.insert(played_rates.end(), n, tc);
    EXPECT_EQ(played_rates, rates);
    // Stereo was switched on for the Extended pair and off again.
    EXPECT_EQ(rig.pc.mixer[0x0E] & 0x02, 0);
    driver->call(card::DriverEndOfUse);
}

TEST(MemoryDriver, EndlessRepeatRunsUntilStopped) {
    DriverRig rig;
    auto driver = rig.start(card::MemoryDriverFile, card::MemoryDriverId);
    ASSERT_TRUE(driver);
    std::vector<uint8_t> blocks;
    // A repeat count of FFFFh means without end. The blocks stay in this vector while the driver
    // plays them, so it has to live until the stop.
    put_block(blocks, voc::BlockType::Repeat, {0xFF, 0xFF});
    put_block(blocks, voc::BlockType::Voice, with({131, 0}, ramp(100, 0, 1)));
    put_block(blocks, voc::BlockType::EndRepeat, {});
    blocks.push_back(0);
    card::DriverRegisters play;
    play.es_di = blocks.data();
    ASSERT_EQ(driver->call(card::DriverPlay, play), 0);
    const auto until = std::chrono::steady_clock::now() + 5s;
    // One pass is 100 samples, so 100000 played means a thousand passes. The count is atomic
    // because playing goes on meanwhile, and the five seconds keep a stalled driver from hanging
    // the test.
    while (rig.pc.played_count.load() < 100000 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(1ms);
    EXPECT_NE(std::atomic_ref<uint16_t>(rig.status).load(), 0);
    // A second process while one runs is refused.
    EXPECT_EQ(driver->call(card::DriverPlay, play), card::DriverBusy);
    driver->call(card::DriverStop);
    // There is no waiting here: the stop call must not return before the process has ended.
    EXPECT_EQ(std::atomic_ref<uint16_t>(rig.status).load(), 0);
    EXPECT_GE(rig.pc.played_count.load(), 100000u);
    driver->call(card::DriverEndOfUse);
}

TEST(MemoryDriver, UnknownBlockTypeEndsPlayingWithCodeEight) {
    DriverRig rig;
    auto driver = rig.start(card::MemoryDriverFile, card::MemoryDriverId);
    ASSERT_TRUE(driver);
    std::vector<uint8_t> blocks;
    put_block(blocks, voc::BlockType::Voice, {131, 0, 1, 2, 3});
    // A well-formed block of the unknown type 9: a length of 1 in three bytes, low byte first,
    // then one data byte. The driver could step over it, but must end there, so 4, 5, 6 stay
    // unplayed.
    blocks.insert(blocks.end(), {9, 1, 0, 0, 0x55});
    put_block(blocks, voc::BlockType::Voice, {131, 0, 4, 5, 6});
    blocks.push_back(0);
    card::DriverRegisters play;
    play.es_di = blocks.data();
    ASSERT_EQ(driver->call(card::DriverPlay, play), 0);
    ASSERT_TRUE(wait_for_end(rig.status));
    EXPECT_EQ(driver->call(card::DriverErrorCode), card::DriverBadBlock);
    EXPECT_EQ(rig.pc.played, (std::vector<uint8_t>{1, 2, 3}));
    // Unloading without end of use still gives the interrupt line back.
    EXPECT_NE(rig.pc.get_vector(0x0D), host::InterruptVector{});
    // Interrupt 5 has vector 0Dh (8 + 5) and mask bit 20h (1 shifted left by 5). A clear bit lets
    // the line through, so it must be clear while the driver is loaded and set again afterwards.
    EXPECT_EQ(rig.pc.pic_mask(0) & 0x20, 0);
    driver.reset();
    EXPECT_EQ(rig.pc.get_vector(0x0D), host::InterruptVector{});
    EXPECT_EQ(rig.pc.pic_mask(0) & 0x20, 0x20);
}

TEST(MemoryDriver, MixerLevelsAndSwitches) {
    DriverRig rig;
    auto driver = rig.start(card::MemoryDriverFile, card::MemoryDriverId);
    ASSERT_TRUE(driver);
    // For the volume calls ax selects the channel, dx the side (1 left, 2 right, 0 both) and cx
    // the level. The result is passed on because DriverGetVolume returns the level in it.
    const auto call = [&](uint16_t function, uint16_t ax, uint16_t dx = 0, uint16_t cx = 0) {
        card::DriverRegisters r;
        r.ax = ax;
        r.dx = dx;
        r.cx = cx;
        return driver->call(function, r);
    };
    call(card::DriverSetVolume, 0, 1, 12);  // master left
    call(card::DriverSetVolume, 0, 2, 5);   // master right
    call(card::DriverSetVolume, 3, 0, 9);   // CD, one value
    call(card::DriverSetVolume, 4, 2, 7);   // line-in right
    call(card::DriverSetVolume, 1, 1, 15);  // voice left
    // Left is the high half of the byte and right the low half: 12 and 5 make C5h. The second call
    // must keep what the first one set.
    EXPECT_EQ(rig.pc.mixer[0x22], 0xC5);
    EXPECT_EQ(rig.pc.mixer[0x28], 0x99);
    // Only the right side of line-in was set, so the left half of the register is left out of the
    // comparison.
    EXPECT_EQ(rig.pc.mixer[0x2E] & 0x0F, 7);
    EXPECT_EQ(rig.pc.mixer[0x04] >> 4, 15);
    call(card::DriverReadVolumes, 0);
    EXPECT_EQ(call(card::DriverGetVolume, 0, 1), 12);
    EXPECT_EQ(call(card::DriverGetVolume, 0, 2), 5);
    EXPECT_EQ(call(card::DriverGetVolume, 3, 0), 9);
    EXPECT_EQ(call(card::DriverGetVolume, 4, 2), 7);

    call(card::DriverInputSource, 3);  // line-in
    call(card::DriverInputFilter, 1);  // high
    // The source sits in bits 1 and 2 (3 shifted left by 1 is 06h) and the filter in bit 3 (08h).
    // Setting the filter must leave the source alone.
    EXPECT_EQ(rig.pc.mixer[0x0C] & 0x0E, 0x06 | 0x08);
    call(card::DriverInputSource, 0);
    EXPECT_EQ(rig.pc.mixer[0x0C] & 0x06, 0);
    // Here ax = 1 picks the filter whose switch is bit 20h, and cx carries the state: the bit is
    // set for cx = 1 and clear for cx = 0.
    call(card::DriverFilterSwitch, 1, 0, 1);
    EXPECT_EQ(rig.pc.mixer[0x0E] & 0x20, 0x20);
    call(card::DriverFilterSwitch, 1, 0, 0);
    EXPECT_EQ(rig.pc.mixer[0x0E] & 0x20, 0);
    call(card::DriverSpeaker, 1);
    EXPECT_TRUE(rig.pc.speaker_on);
    call(card::DriverSpeaker, 0);
    EXPECT_FALSE(rig.pc.speaker_on);
    driver->call(card::DriverEndOfUse);
}

TEST(MemoryDriver, NoCardAtThePortFailsTheStart) {
    fake::CardJumpers elsewhere;
    // The rig's settings keep port 220h, so the driver looks where no card answers.
    elsewhere.base_port = 0x240;
    DriverRig rig(elsewhere);
    uint16_t result = 0;
    auto driver = rig.start(card::MemoryDriverFile, card::MemoryDriverId, 0, &result);
    ASSERT_TRUE(driver);
    EXPECT_NE(result, 0);
    EXPECT_EQ(driver->call(card::DriverErrorCode), card::DriverNoCard);
}

TEST(MemoryDriver, RecordsIntoTheBufferAndNeverPastIt) {
    DriverRig rig;
    // The input counts from 3 to 253 and starts over. A period of 251 is prime, so losing or
    // repeating a block of a round size such as 256 breaks the count.
    rig.pc.input_samples = ramp(251, 3, 1);
    auto driver = rig.start(card::MemoryDriverFile, card::MemoryDriverId);
    ASSERT_TRUE(driver);
    for (const bool stereo : {false, true}) {
        SCOPED_TRACE(stereo);
        const uint32_t capacity = 5000;
        // The 16 bytes after the capacity are a guard: the driver is not told of them, and they
        // must still hold EEh afterwards.
        std::vector<uint8_t> buffer(capacity + 16, 0xEE);
        driver->call(card::DriverStereo, stereo ? 1 : 0);
        card::DriverRegisters record;
        record.es_di = buffer.data();
        record.dx = 0;
        record.cx = capacity;
        // The rate counts the samples of both channels together: 44100 in stereo is 22050 for each
        // channel, the figure the Extended block is computed from below.
        record.ax = stereo ? 44100 : 8000;
        ASSERT_EQ(driver->call(card::DriverRecord, record), 0);
        ASSERT_TRUE(wait_for_end(rig.status));  // ends by itself when the buffer is full
        EXPECT_EQ(driver->call(card::DriverErrorCode), 0);

        size_t pos = 0;
        if (stereo) {
            // A stereo recording opens with an Extended block of 8 bytes: type 8, length 4, the
            // constant low byte first, pack type 0 and mode 1. The Voice block follows at offset
            // 8.
            const uint16_t extended = voc::extended_constant_from_rate(22050, true);
            EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 8),
                      (std::vector<uint8_t>{8, 4, 0, 0, static_cast<uint8_t>(extended),
                                            static_cast<uint8_t>(extended >> 8), 0, 1}));
            pos = 8;
        }
        ASSERT_EQ(buffer[pos], 1);
        const uint32_t length = voc::block_length(buffer, static_cast<uint32_t>(pos));
        EXPECT_EQ(buffer[pos + 4], voc::time_constant_from_rate(stereo ? 44100 : 8000));
        EXPECT_EQ(buffer[pos + 5], 0);
        // The length leaves out the 4 bytes of type and length but counts the time constant and
        // pack type. In mono, end must be 4999, so the length is 4995 and 4993 samples are stored.
        const size_t end = pos + 4 + length;
        EXPECT_EQ(end + 1, capacity);  // filled to the last byte, the Terminator
        EXPECT_EQ(buffer[end], 0);
        for (size_t i = capacity; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xEE);
        // The samples are the input's, in order, continuing across the two recordings.
        const std::vector<uint8_t> data(buffer.begin() + pos + 6, buffer.begin() + end);
        // Taking off the 3 makes the count start at 0, so the wrap checks out too: after 253 comes
        // 3, and (250 + 1) % 251 is 0.
        for (size_t i = 1; i < data.size(); ++i)
            ASSERT_EQ(static_cast<uint8_t>(data[i] - 3), (data[i - 1] - 3 + 1) % 251) << i;
    }
    driver->call(card::DriverEndOfUse);
}

TEST(MemoryDriver, LongRecordingContinuesInSubsequenceBlocks) {
    DriverRig rig;
    rig.pc.input_samples = {0x42};
    auto driver = rig.start(card::MemoryDriverFile, card::MemoryDriverId);
    ASSERT_TRUE(driver);
    // This is more than one block can hold, so the recording has to go on in a second one.
    const uint32_t capacity = voc::MaxBlockLength + 10000;
    std::vector<uint8_t> buffer(capacity);
    card::DriverRegisters record;
    record.es_di = buffer.data();
    // The buffer size goes in as 32 bits, the high half in dx and the low half in cx.
    record.dx = static_cast<uint16_t>(capacity >> 16);
    record.cx = static_cast<uint16_t>(capacity);
    record.ax = 11025;
    ASSERT_EQ(driver->call(card::DriverRecord, record), 0);
    ASSERT_TRUE(wait_for_end(rig.status, 20000ms));
    ASSERT_EQ(buffer[0], 1);
    EXPECT_EQ(voc::block_length(buffer, 0), voc::MaxBlockLength);
    const uint32_t sub = 4 + voc::MaxBlockLength;
    ASSERT_EQ(buffer[sub], 2);
    const uint32_t sub_length = voc::block_length(buffer, sub);
    // The second block gets what is left: 10000 less two block heads of 4 bytes and the
    // Terminator, which is 9991.
    EXPECT_EQ(sub + 4 + sub_length + 1, capacity);
    EXPECT_EQ(buffer[sub + 4 + sub_length], 0);
    // Samples begin right after the head, as a block of type 2 has no time constant or pack type
    // of its own.
    EXPECT_EQ(buffer[sub + 4], 0x42);
    driver->call(card::DriverEndOfUse);
}

}  // namespace

namespace {

// DOS whose files cannot grow past a size, as on a full disk.
class CappedDos : public test::ForwardingDos {
public:
    // `as_error`: a write past the cap fails with a DOS error instead, storing nothing.
    CappedDos(host::DosServices& dos, uint32_t cap, bool as_error = false)
        : ForwardingDos(dos), cap_(cap), as_error_(as_error) {}
    // The cap applies to the position in the file, not to the bytes written so far, so a driver
    // can still go back and rewrite a block length near the start. Seeking by 0 from the current
    // position reads the position without moving it.
    host::DosError write(host::FileHandle h, std::span<const uint8_t> b, uint32_t& d) override {
        uint32_t at = 0;
        inner_.seek(h, 0, host::SeekOrigin::Current, at);
        // With a cap of 20001, five bytes at position 20000 shrink to one. The test for at >= cap_
        // comes first because the unsigned subtraction would wrap around. DOS reports a full disk
        // in this way, by a short count without an error.
        const size_t allowed = at >= cap_ ? 0 : std::min<size_t>(b.size(), cap_ - at);
        if (as_error_ && allowed < b.size()) {
            d = 0;
            return host::DosError::WriteFault;
        }
        return inner_.write(h, b.first(allowed), d);
    }

private:
    uint32_t cap_;
    bool as_error_;
};

// Gives each test its own directory as drive D:. The directory is declared before files because
// its path goes into the drive table.
struct DiskTest : ::testing::Test {
    // Creates the file and starts the driver recording into it; the handle, or 0.
    host::FileHandle start_recording(card::Driver& driver, std::string_view path, uint16_t rate) {
        host::FileHandle handle = 0;
        if (files.create(path, 0, handle) != host::DosError::None) return 0;
        card::DriverRegisters record;
        // The disk driver takes the file handle in ax and the rate in dx, whereas the memory
        // driver takes the rate in ax and the buffer size in dx and cx.
        record.ax = handle;
        record.dx = rate;
        return driver.call(card::DriverRecord, record) == 0 ? handle : 0;
    }

    test::TempDir dir;
    host::dos::HostDos files{host::dos::DosOptions{{{'C', "/"}, {'D', dir.path()}}, 'C', {}}};
};

TEST_F(DiskTest, RecordsIntoAFileAndPlaysItBack) {
    DriverRig rig({}, &files);
    rig.pc.input_samples = ramp(251, 0, 1);
    auto driver = rig.start(card::DiskDriverFile, card::DiskDriverId, 4);
    ASSERT_TRUE(driver);
    const host::FileHandle handle = start_recording(*driver, "D:\\TAKE.VOC", 8000);
    ASSERT_NE(handle, 0);
    const auto until = std::chrono::steady_clock::now() + 5s;
    // 60000 samples at 8000 Hz would last 7.5 seconds, longer than this limit, so the test counts
    // on the fake PC running faster than real time.
    while (std::filesystem::file_size(dir / "TAKE.VOC") < 60000 &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(1ms);
    driver->call(card::DriverStop);
    EXPECT_EQ(std::atomic_ref<uint16_t>(rig.status).load(), 0);
    EXPECT_EQ(driver->call(card::DriverErrorCode), 0);
    files.close(handle);

    const auto file = dir.read("TAKE.VOC");
    EXPECT_EQ(file[voc::HeaderSize + 4], voc::time_constant_from_rate(8000));
    const auto samples = recorded_samples(file);
    // The file has 60000 bytes or more, of which the header, the head of the block and the
    // Terminator are no samples; 40 allows for them.
    EXPECT_GE(samples.size(), 60000u - 40);
    expect_input_order(samples, 251);

    host::FileHandle reading = 0;
    ASSERT_EQ(files.open("D:\\TAKE.VOC", host::OpenMode::Read, reading), host::DosError::None);
    // Forgets anything the PC noted earlier, so that the comparison below sees the playback alone.
    rig.pc.played.clear();
    card::DriverRegisters play;
    play.ax = reading;
    ASSERT_EQ(driver->call(card::DriverPlay, play), 0);
    ASSERT_TRUE(wait_for_end(rig.status));
    EXPECT_EQ(driver->call(card::DriverErrorCode), 0);
    EXPECT_EQ(rig.pc.played, samples);
    files.close(reading);
    driver->call(card::DriverEndOfUse);
}

TEST_F(DiskTest, PlaysEveryBlockTypeFromAFile) {
    DriverRig rig({}, &files);
    auto driver = rig.start(card::DiskDriverFile, card::DiskDriverId, 4);
    ASSERT_TRUE(driver);
    const BlockSequence sequence = every_block_type();
    dir.write("ALL.VOC",
              with(std::vector<uint8_t>(voc::VoiceHeader.begin(), voc::VoiceHeader.end()),
                   sequence.blocks));
    host::FileHandle handle = 0;
    ASSERT_EQ(files.open("D:\\ALL.VOC", host::OpenMode::Read, handle), host::DosError::None);
    card::DriverRegisters play;
    play.ax = handle;
    ASSERT_EQ(driver->call(card::DriverPlay, play), 0);
    ASSERT_TRUE(wait_for_end(rig.status));
    EXPECT_EQ(driver->call(card::DriverErrorCode), 0);
    EXPECT_EQ(rig.pc.played, sequence.expected);
    files.close(handle);
    driver->call(card::DriverEndOfUse);
}

TEST_F(DiskTest, PlayingAFileWithoutHeaderFails) {
    DriverRig rig({}, &files);
    auto driver = rig.start(card::DiskDriverFile, card::DiskDriverId, 4);
    ASSERT_TRUE(driver);
    dir.write("RAW.VOC", std::vector<uint8_t>(100, 0x80));
    host::FileHandle handle = 0;
    ASSERT_EQ(files.open("D:\\RAW.VOC", host::OpenMode::Read, handle), host::DosError::None);
    card::DriverRegisters play;
    play.ax = handle;
    // The play call itself succeeds; the missing header shows up as the error code once the
    // process has ended.
    ASSERT_EQ(driver->call(card::DriverPlay, play), 0);
    ASSERT_TRUE(wait_for_end(rig.status));
    EXPECT_EQ(driver->call(card::DriverErrorCode), card::DriverBadVoiceFile);
    EXPECT_TRUE(rig.pc.played.empty());
    files.close(handle);
}

TEST_F(DiskTest, WriteErrorEndsWithCodeFourAndTheFileAsItWas) {
    CappedDos failing(files, 20001, true);
    DriverRig rig({}, &failing);
    rig.pc.input_samples = ramp(199, 0, 1);
    auto driver = rig.start(card::DiskDriverFile, card::DiskDriverId, 1);
    ASSERT_TRUE(driver);
    const host::FileHandle handle = start_recording(*driver, "D:\\BAD.VOC", 11025);
    ASSERT_NE(handle, 0);
    // Nobody calls stop: the failed write must end the recording by itself.
    ASSERT_TRUE(wait_for_end(rig.status));
    uint16_t dos_error = 0;
    EXPECT_EQ(driver->error_code(dos_error), card::DriverWriteError);
    EXPECT_EQ(dos_error, static_cast<uint16_t>(host::DosError::WriteFault));
    files.close(handle);
    const auto samples = recorded_samples(dir.read("BAD.VOC"));
    EXPECT_GT(samples.size(), 0u);
    // The refused write stored nothing, yet what was written before it must still read as a
    // complete voice file with its samples in order.
    expect_input_order(samples, 199);
    driver->call(card::DriverEndOfUse);
}

TEST_F(DiskTest, FullDiskEndsWithCodeSixAndAValidFile) {
    CappedDos capped(files, 20001);
    DriverRig rig({}, &capped);
    rig.pc.input_samples = ramp(199, 0, 1);
    auto driver = rig.start(card::DiskDriverFile, card::DiskDriverId, 1);
    ASSERT_TRUE(driver);
    // The editor lends its buffer at 7000h:0000h; the driver stages the data there.
    card::DriverRegisters buffer;
    buffer.dx = card::DiskBufferSegment;
    buffer.cx = 1;
    driver->call(card::DriverSetBuffer, buffer);
    uint8_t* const lent = rig.memory.address(card::DiskBufferSegment);
    // EEh is 238, above every input sample (0 to 198), so the first byte shows later whether the
    // driver used this buffer.
    std::fill_n(lent, 4096, 0xEE);
    const host::FileHandle handle = start_recording(*driver, "D:\\FULL.VOC", 11025);
    ASSERT_NE(handle, 0);
    ASSERT_TRUE(wait_for_end(rig.status));
    // Starts out nonzero, so the 0 expected below has to come from the driver.
    uint16_t dos_error = 0xFFFF;
    EXPECT_EQ(driver->error_code(dos_error), card::DriverDiskFull);
    EXPECT_EQ(dos_error, 0);  // a full disk is no DOS error
    files.close(handle);
    const auto file = dir.read("FULL.VOC");
    EXPECT_EQ(file.size(), 20001u);
    const auto samples = recorded_samples(file);
    // The file is filled to the last byte allowed, and the Terminator must still fit: 20001 less
    // the header, 6 bytes of block head, time constant and pack type, and 1 for the Terminator.
    EXPECT_EQ(samples.size(), 20001u - voc::HeaderSize - 6 - 1);
    expect_input_order(samples, 199);
    EXPECT_LT(lent[0], 199);  // input samples, not the fill
    driver->call(card::DriverEndOfUse);
}

TEST_F(DiskTest, RecorderKilledMidwayLeavesAFileThatLoads) {
    // The rig is built in the child, after the fork, because a fork copies the calling thread
    // alone and a driver's thread would be missing there.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The recorder: records in real time until it is killed.
        DriverRig rig({}, &files);
        rig.pc.real_time = true;
        rig.pc.input_samples = ramp(253, 0, 1);
        auto driver = rig.start(card::DiskDriverFile, card::DiskDriverId, 16);
        // _exit runs no destructors, so a child that fails to start leaves the temporary directory
        // to the parent.
        if (!driver || start_recording(*driver, "D:\\KILLED.VOC", 11025) == 0) _exit(1);
        for (;;) std::this_thread::sleep_for(1s);
    }
    // Killed once more than two seconds of samples reached the file. The block's length is
    // written after each piece of its data, so a kill between the two leaves the last piece
    // uncounted; all before it, more than a second, is counted.
    const bool recorded =
        wait_for_file_size(dir / "KILLED.VOC", voc::HeaderSize + 6 + 2 * 11025 + 1);
    // SIGKILL cannot be caught, so the driver gets no chance to finish the file.
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    // A child that gave up with _exit(1) was not ended by a signal and fails here. The wait result
    // is checked after this, so that the child is gone even when the file stayed too short.
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_TRUE(recorded);
    const auto samples = recorded_samples(dir.read("KILLED.VOC"));
    // All but the last piece at most: at least one second of the two is in the file.
    EXPECT_GE(samples.size(), 11025u);
    expect_input_order(samples, 253);
}

}  // namespace
