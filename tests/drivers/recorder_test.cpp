// The drivers' recorder on its own: samples from a scripted capture instead of the card,
// written into memory or into a file as the drivers write them.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "card/driver_abi.h"
#include "drivers/recorder.h"
#include "format/voice_format.h"
#include "host/dos/host_dos.h"
#include "tests/drivers/voice_blocks.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr size_t Cycle = 251;

// Hands out `total` samples counting round the cycle, at most `piece` at a time, then ends
// with `error`.
class ScriptedCapture final : public drivers::SampleCapture {
public:
    ScriptedCapture(uint64_t total, uint32_t piece, uint16_t error = 0)
        : total_(total), piece_(piece), error_(error) {}

    uint16_t start_capture(uint8_t time_constant, uint32_t block) override {
        started_with = time_constant;
        block_asked = block;
        return 0;
    }
    Captured take_captured(std::span<uint8_t> out) override {
        if (given_ == total_) return {0, true, error_};
        const auto n =
            static_cast<uint32_t>(std::min<uint64_t>({out.size(), piece_, total_ - given_}));
        for (uint32_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>((given_ + i) % Cycle);
        given_ += n;
        return {n, false, 0};
    }
    uint32_t capture_block_limit() const override { return 2048; }

    uint8_t started_with = 0;
    uint32_t block_asked = 0;

private:
    uint64_t total_;
    uint32_t piece_;
    uint16_t error_;
    uint64_t given_ = 0;
};

struct FileRig {
    // Creates the file, records into it and closes it; the file's bytes.
    std::vector<uint8_t> record(drivers::SampleCapture& capture, drivers::RecordResult& result) {
        drivers::RecordTarget target;
        target.rate = 11025;
        target.staging_size = 65536;
        EXPECT_EQ(dos.create("D:\\TAKE.VOC", 0, target.handle), host::DosError::None);
        result = drivers::start_file_recording(dos, target);
        if (result.error == 0) result = drivers::record_into_file(capture, dos, target);
        dos.close(target.handle);
        return dir.read("TAKE.VOC");
    }

    test::TempDir dir;
    host::dos::HostDos dos{host::dos::DosOptions{{{'C', "/"}, {'D', dir.path()}}, 'C', {}}};
};

// Past the 24-bit length of the Voice block the file goes on in a Subsequence block.
TEST(Recorder, AFileRecordingGoesOnInASubsequenceBlock) {
    const uint64_t total = voc::MaxBlockLength + 5000;
    ScriptedCapture capture(total, 2048);
    FileRig rig;
    drivers::RecordResult result;
    const std::vector<uint8_t> file = rig.record(capture, result);
    EXPECT_EQ(result.error, 0);
    EXPECT_EQ(capture.started_with, voc::time_constant_from_rate(11025));
    EXPECT_EQ(capture.block_asked, 2048u);  // a quarter second is more than the card takes
    ASSERT_GT(file.size(), voc::HeaderSize + 4 + voc::MaxBlockLength);
    EXPECT_EQ(file[voc::HeaderSize], 1);
    EXPECT_EQ(voc::block_length(file, voc::HeaderSize), voc::MaxBlockLength);
    EXPECT_EQ(file[voc::HeaderSize + 4 + voc::MaxBlockLength], 2);
    const std::vector<uint8_t> samples = test::recorded_samples(file);
    EXPECT_EQ(samples.size(), total);
    test::expect_input_order(samples, Cycle);
}

// A capture that ends in a failure hands its code on; what it gave is kept in a valid
// block sequence, in memory and in a file alike.
TEST(Recorder, ACaptureFailureIsReturnedWithTheSamplesKept) {
    {
        ScriptedCapture capture(3000, 700, card::DriverIrqError);
        std::vector<uint8_t> buffer(10000, 0xEE);
        drivers::RecordTarget target;
        target.rate = 8000;
        target.buffer = buffer.data();
        target.capacity = static_cast<uint32_t>(buffer.size());
        const drivers::RecordResult result = drivers::record_into_memory(capture, target);
        EXPECT_EQ(result.error, card::DriverIrqError);
        EXPECT_EQ(result.dos_error, 0);
        ASSERT_EQ(buffer[0], 1);
        EXPECT_EQ(voc::block_length(buffer, 0), 2u + 3000u);
        EXPECT_EQ(buffer[4 + 2 + 3000], 0);
        const std::vector<uint8_t> samples(buffer.begin() + 6, buffer.begin() + 6 + 3000);
        EXPECT_EQ(samples.front(), 0);
        test::expect_input_order(samples, Cycle);
    }
    {
        ScriptedCapture capture(3000, 700, card::DriverIrqError);
        FileRig rig;
        drivers::RecordResult result;
        const std::vector<uint8_t> file = rig.record(capture, result);
        EXPECT_EQ(result.error, card::DriverIrqError);
        const std::vector<uint8_t> samples = test::recorded_samples(file);
        EXPECT_EQ(samples.size(), 3000u);
        test::expect_input_order(samples, Cycle);
    }
}

}  // namespace
