// qvtool export against the voice driver: the exported samples are the bytes the disk
// driver plays into the card's exact file sink, and a peer program reads the same.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "format/adpcm.h"
#include "format/voice_format.h"
#include "tests/drivers/machine_rig.h"
#include "tests/drivers/voice_blocks.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using test::put_block;
using test::ramp;
using test::with;
using voc::BlockType;

// 20000 Hz mono; the stereo pair plays 40000 bytes a second, 20000 frames.
constexpr uint8_t MonoConstant = 206;
// A 16-bit time constant, 65536 - 256000000 / bytes per second: 231 * 256 = 59136 leaves 6400, and
// 256000000 / 6400 = 40000. The 8-bit one works alike: 1000000 / (256 - 206) = 20000.
constexpr uint16_t StereoConstant = 231 << 8;
// Bytes in one pass of the endless loop, which is also the stride at which the driver's extra
// output is compared.
constexpr size_t EndlessBody = 50;

// Puts the header in front only; the blocks have to bring their own terminator.
std::vector<uint8_t> voice_file(const std::vector<uint8_t>& blocks) {
    std::vector<uint8_t> file(voc::VoiceHeader.begin(), voc::VoiceHeader.end());
    file.insert(file.end(), blocks.begin(), blocks.end());
    return file;
}

// A sine of amplitude 90 around the unsigned midpoint 128, so values stay within 38 to 218 and the
// cast cannot wrap.
std::vector<uint8_t> wave(size_t n, double step) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(128 + std::lround(90 * std::sin(double(i) * step)));
    return v;
}

// Every block type at one frame rate, ending in an endless loop.
std::vector<uint8_t> every_block_type() {
    std::vector<uint8_t> b;
    put_block(b, BlockType::ASCII, {'i', 'n', 't', 'r', 'o', 0});
    put_block(b, BlockType::Voice, with({MonoConstant, 0}, wave(2000, 0.05)));
    put_block(b, BlockType::Marker, {5, 0});
    for (const voc::PackType pack :
         {voc::PackType::Adpcm4, voc::PackType::Adpcm26, voc::PackType::Adpcm2}) {
        // One reference sample, 480 to pack, and one more that serves only as the look-ahead of
        // the last call. 24 divides by 2, 3 and 4, the samples per byte of the three packings, so
        // both pieces end on whole bytes.
        const auto samples = wave(1 + 24 * 20 + 1, 0.11);
        const size_t split = 1 + 24 * 8;
        // Shared by both calls below: the tail has to be packed from the state the head left,
        // because a decoder carries its state on into the Subsequence block.
        voc::AdpcmState packer;
        const auto head =
            voc::pack_voice_data(pack, std::span(samples).first(split), packer, samples[split]);
        // Takes samples 193 to 480, 288 in all; sample 481 is passed as the one that follows.
        const auto tail = voc::pack_subsequence_data(
            pack, std::span(samples).subspan(split, samples.size() - 1 - split), packer,
            samples.back());
        put_block(b, BlockType::Voice, with({MonoConstant, static_cast<uint8_t>(pack)}, head));
        // No time constant or packing goes in front here: the block continues the Voice block
        // before it.
        put_block(b, BlockType::Subsequence, tail);
    }
    // The length field is stored low byte first: 0x012C is 300.
    put_block(b, BlockType::Silence, {0x2C, 0x01, MonoConstant});
    put_block(b, BlockType::ASCII, {'m', 'i', 'd', 0});
    put_block(b, BlockType::Repeat, {3, 0});
    put_block(b, BlockType::Voice, with({MonoConstant, 0}, ramp(100, 20, 2)));
    put_block(b, BlockType::EndRepeat, {});
    // Low byte first, 0 then 231, followed by packing 0 and mode 1, which is stereo.
    put_block(b, BlockType::Extended,
              {uint8_t(StereoConstant), uint8_t(StereoConstant >> 8), 0, 1});
    // The Extended block supplies rate and channels for this block, so its own time constant of 0
    // does not count. The 400 bytes are 200 stereo frames.
    put_block(b, BlockType::Voice, with({0, 0}, ramp(400, 240, -1)));
    // The Extended block holds for one Voice block only, so this one is mono again and starts the
    // third exported part.
    put_block(b, BlockType::Voice, with({MonoConstant, 0}, ramp(100, 50, 1)));
    // A count of 0xFFFF repeats without end, so the terminator below is not reached in playback.
    put_block(b, BlockType::Repeat, {0xFF, 0xFF});
    put_block(b, BlockType::Voice, with({MonoConstant, 0}, ramp(EndlessBody, 100, 3)));
    put_block(b, BlockType::EndRepeat, {});
    b.push_back(0);
    return voice_file(b);
}

// What the disk driver plays of `file` into the card's file sink: at least `least` bytes
// (it is stopped there when it plays on), or all of it.
std::vector<uint8_t> played_by_the_driver(const std::vector<uint8_t>& file, size_t least) {
    test::MachineRig rig;
    rig.dir.write("T.VOC", file);
    auto driver = rig.start(card::DiskDriverFile, card::DiskDriverId, 16);
    EXPECT_TRUE(driver);
    // EXPECT_TRUE does not leave the function, and ASSERT_TRUE cannot be used in one that returns
    // a value.
    if (!driver) return {};
    host::FileHandle handle = 0;
    EXPECT_EQ(rig.dos.open("D:\\T.VOC", host::OpenMode::Read, handle), host::DosError::None);
    driver->call(card::DriverSpeaker, 1);
    EXPECT_EQ(driver->call(card::DriverPlay, handle), 0);
    const auto until = std::chrono::steady_clock::now() + 20s;
    // Polls the growing sink file. A sound that ends short of `least` bytes stays here until the
    // time limit passes.
    while (std::filesystem::file_size(rig.dir / "out.raw") < least &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(2ms);
    // An endless loop ends only by this call, so it has to come before the wait for the end.
    driver->call(card::DriverStop);
    EXPECT_TRUE(test::wait_for_end(rig.status, 10s));
    driver->call(card::DriverEndOfUse);
    rig.dos.close(handle);
    rig.machine.reset();  // the sink's last bytes reach the file
    return rig.played();
}

struct Sound {
    int rate = 0;
    int channels = 0;
    std::vector<uint8_t> bytes;  // 8-bit unsigned data as stored
};

// On a failed open the result is an empty Sound with rate and channels 0, and the test is marked
// as failed.
Sound read_u8_wav(const std::filesystem::path& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_NE(f, nullptr) << path;
    if (!f) return {};
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_U8);
    // One byte per sample, so the data size is frames times channels.
    Sound s{info.samplerate, info.channels,
            std::vector<uint8_t>(size_t(info.frames * info.channels))};
    // The raw read counts bytes and converts nothing, so the stored values can be compared
    // directly.
    EXPECT_EQ(sf_read_raw(f, s.bytes.data(), sf_count_t(s.bytes.size())),
              sf_count_t(s.bytes.size()));
    sf_close(f);
    return s;
}

// Runs in `dir`, so relative names in `args` are looked up and written there.
test::ProgramRun qvtool(const std::vector<std::string>& args, const test::TempDir& dir) {
    test::ProgramOptions options;
    options.working_directory = dir.path();
    return test::run_program(test::built_program("qvtool"), args, options);
}

// Exports and plays one file anew for each test; a failed ASSERT in SetUp keeps the test body from
// running.
class ExportAgainstPlayback : public ::testing::Test {
protected:
    void SetUp() override {
        file = every_block_type();
        dir.write("T.VOC", file);
        const auto r = qvtool({"export", "--bits", "8", "--split", "T.VOC", "T.wav"}, dir);
        ASSERT_EQ(r.exit_status, 0) << r.output;
        EXPECT_NE(r.output.find("1 endless loop(s) played once"), std::string::npos) << r.output;
        // The channel count changes twice, which makes three parts; they are joined in this order
        // to give the whole sound.
        for (const char* name : {"T-1.wav", "T-2.wav", "T-3.wav"}) parts.push_back(dir / name);
        EXPECT_FALSE(dir.exists("T-4.wav"));
        for (const auto& p : parts) {
            const Sound s = read_u8_wav(p);
            exported.insert(exported.end(), s.bytes.begin(), s.bytes.end());
            formats.emplace_back(s.rate, s.channels);
        }
        // Three loop passes beyond the export, 150 bytes, give the comparison of the endless loop
        // something to check.
        played = played_by_the_driver(file, exported.size() + 3 * EndlessBody);
    }
    test::TempDir dir;
    std::vector<uint8_t> file;
    std::vector<std::filesystem::path> parts;
    std::vector<uint8_t> exported;
    std::vector<std::pair<int, int>> formats;
    std::vector<uint8_t> played;
};

TEST_F(ExportAgainstPlayback, ExportedSamplesAreTheBytesTheDriverPlays) {
    // Mono, the stereo pair, mono again: one rate, runs of one channel count each.
    EXPECT_EQ(formats, (std::vector<std::pair<int, int>>{{20000, 1}, {20000, 2}, {20000, 1}}));
    ASSERT_GT(played.size(), exported.size());
    EXPECT_EQ(std::vector<uint8_t>(played.begin(), played.begin() + long(exported.size())),
              exported);
    // The driver goes on with the endless loop that the export played once.
    const std::vector<uint8_t> body(exported.end() - EndlessBody, exported.end());
    // Only whole passes are compared, since the stop can fall in the middle of one.
    for (size_t at = exported.size(); at + EndlessBody <= played.size(); at += EndlessBody)
        EXPECT_EQ(std::vector<uint8_t>(played.begin() + long(at),
                                       played.begin() + long(at + EndlessBody)),
                  body)
            << at;
}

TEST_F(ExportAgainstPlayback, SoxReadsTheSameSamples) {
    if (std::system("command -v sox >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
    std::vector<uint8_t> seen;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string raw = (dir / ("part" + std::to_string(i) + ".raw")).string();
        // The shell takes the two paths as $0 and $1, so they need no quoting of their own. The
        // output has no header, just 8-bit unsigned samples like those in `exported`.
        const auto r = test::run_program(
            "/bin/sh", {"-c", "sox \"$0\" -t raw -e unsigned -b 8 \"$1\"", parts[i].string(), raw});
        ASSERT_EQ(r.exit_status, 0) << r.output;
        const auto bytes = test::read_file(raw);
        seen.insert(seen.end(), bytes.begin(), bytes.end());
    }
    EXPECT_EQ(seen, exported);
}

}  // namespace
