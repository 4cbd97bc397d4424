#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "host/audio/file_devices.h"
#include "host/audio/sdl_devices.h"
#include "tests/support/temp_dir.h"

namespace {

using host::audio::FileSource;
using host::audio::InputSource;
using host::audio::StreamFormat;

void put16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}
void put_tag(std::vector<uint8_t>& out, const char* tag) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(tag[i]));
}

std::vector<uint8_t> wav(uint16_t format, uint16_t channels, uint16_t bits,
                         const std::vector<uint8_t>& data, bool extra_chunk = false) {
    std::vector<uint8_t> out;
    put_tag(out, "RIFF");
    put32(out, 0);  // readers must not rely on the RIFF size
    put_tag(out, "WAVE");
    put_tag(out, "fmt ");
    put32(out, 16);
    put16(out, format);
    put16(out, channels);
    put32(out, 8000);
    put32(out, 8000u * channels * bits / 8);
    put16(out, static_cast<uint16_t>(channels * bits / 8));
    put16(out, bits);
    if (extra_chunk) {
        put_tag(out, "LIST");
        put32(out, 3);
        out.insert(out.end(), {'a', 'b', 'c', 0});  // odd size, padded
    }
    put_tag(out, "data");
    put32(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

TEST(FileSourceTest, LoadsSampleBytesFromWavAndRawFiles) {
    test::TempDir dir;
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        std::optional<std::vector<uint8_t>> samples;
    } cases[] = {
        {"raw.bin", {0x00, 0x80, 0xFF, 0x10}, std::vector<uint8_t>{0x00, 0x80, 0xFF, 0x10}},
        {"mono8.wav", wav(1, 1, 8, {1, 2, 3}), std::vector<uint8_t>{1, 2, 3}},
        {"chunk.wav", wav(1, 2, 8, {5, 6, 7, 8}, true), std::vector<uint8_t>{5, 6, 7, 8}},
        // 16-bit samples keep their high byte, made unsigned: 0, -32768, 32767, 256.
        {"stereo16.wav", wav(1, 2, 16, {0x00, 0x00, 0x00, 0x80, 0xFF, 0x7F, 0x00, 0x01}),
         std::vector<uint8_t>{0x80, 0x00, 0xFF, 0x81}},
        {"float.wav", wav(3, 1, 32, {0, 0, 0, 0}), std::nullopt},
        {"bits24.wav", wav(1, 1, 24, {0, 0, 0}), std::nullopt},
        {"short.wav", {'R', 'I', 'F', 'F', 0, 0}, std::nullopt},
    };
    for (const auto& c : cases) {
        dir.write(c.name, c.file);
        EXPECT_EQ(FileSource::load_samples(dir / c.name), c.samples) << c.name;
    }
    EXPECT_EQ(FileSource::load_samples(dir / "missing.wav"), std::nullopt);
}

// Any format the sound-file library reads feeds the card the same bytes as a WAV file:
// 8-bit samples as they are, 16-bit ones by their high byte made unsigned.
TEST(FileSourceTest, LoadsSampleBytesFromOtherSoundFormats) {
    test::TempDir dir;
    const std::vector<short> samples = {0, -32768, 32767, 256, -256, 0x1234};
    const std::vector<uint8_t> expected = {0x80, 0x00, 0xFF, 0x81, 0x7F, 0x92};
    const struct {
        const char* name;
        int format;
        int channels;
    } cases[] = {
        {"mono.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1},
        {"stereo.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2},
        {"mono.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1},
    };
    for (const auto& c : cases) {
        SF_INFO info{};
        info.samplerate = 8000;
        info.channels = c.channels;
        info.format = c.format;
        const auto path = dir / c.name;
        SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr) << c.name << ": " << sf_strerror(nullptr);
        ASSERT_EQ(sf_write_short(f, samples.data(), static_cast<sf_count_t>(samples.size())),
                  static_cast<sf_count_t>(samples.size()));
        sf_close(f);
        EXPECT_EQ(FileSource::load_samples(path), expected) << c.name;
    }
    // 8-bit data in another container comes out as stored.
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_S8;
    SNDFILE* f = sf_open((dir / "bytes.flac").c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    const std::vector<short> bytes = {-128 * 256, -1 * 256, 0, 127 * 256};
    sf_write_short(f, bytes.data(), static_cast<sf_count_t>(bytes.size()));
    sf_close(f);
    EXPECT_EQ(FileSource::load_samples(dir / "bytes.flac"),
              (std::vector<uint8_t>{0x00, 0x7F, 0x80, 0xFF}));
    // Wider samples are refused in every format, not taken for raw bytes.
    info.format = SF_FORMAT_AIFF | SF_FORMAT_FLOAT;
    f = sf_open((dir / "float.aiff").c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    sf_write_short(f, bytes.data(), static_cast<sf_count_t>(bytes.size()));
    sf_close(f);
    EXPECT_EQ(FileSource::load_samples(dir / "float.aiff"), std::nullopt);
}

TEST(FileSourceTest, FeedsMicrophoneAndLineThenSilenceAndLeavesTheCdSilent) {
    FileSource source({1, 2, 3, 4, 5});
    const StreamFormat format{8000, 1};
    std::vector<uint8_t> samples(2);
    EXPECT_EQ(source.current_sample(InputSource::Microphone), 1);
    source.capture(samples, format, InputSource::Cd);
    EXPECT_EQ(samples, (std::vector<uint8_t>{0x80, 0x80}));
    source.capture(samples, format, InputSource::Microphone);
    EXPECT_EQ(samples, (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(source.current_sample(InputSource::Line), 3);
    EXPECT_EQ(source.current_sample(InputSource::Line), 3);  // a direct read takes nothing
    samples.resize(5);
    source.capture(samples, format, InputSource::Line);
    EXPECT_EQ(samples, (std::vector<uint8_t>{3, 4, 5, 0x80, 0x80}));
    EXPECT_EQ(source.current_sample(InputSource::Microphone), 0x80);
}

// A tone of `hz` around the middle, `seconds` long, at `rate_hz` frames a second.
host::audio::SourceSound tone(uint32_t rate_hz, double hz, double seconds) {
    host::audio::SourceSound sound{{}, rate_hz, 1};
    const auto frames = static_cast<size_t>(rate_hz * seconds);
    for (size_t i = 0; i < frames; ++i)
        sound.samples.push_back(static_cast<uint8_t>(
            std::lround(128 + 100 * std::sin(2 * M_PI * hz * static_cast<double>(i) / rate_hz))));
    return sound;
}

// Everything the source gives in `format` until its end and some silence after it.
std::vector<uint8_t> take_all(FileSource& source, StreamFormat format, size_t expected) {
    std::vector<uint8_t> taken(expected + expected / 2 + 1000);
    // In pieces of odd sizes, as the card asks for them.
    for (size_t at = 0, piece = 1; at < taken.size(); at += piece, piece = piece * 3 % 1001 + 1) {
        piece = std::min(piece, taken.size() - at);
        source.capture(std::span(taken).subspan(at, piece), format, InputSource::Line);
    }
    return taken;
}

size_t rising_crossings(const std::vector<uint8_t>& samples) {
    size_t crossings = 0;
    for (size_t i = 1; i < samples.size(); ++i)
        crossings += samples[i - 1] < 128 && samples[i] >= 128;
    return crossings;
}

// Where the sound ends: the last sample well away from the middle, plus one.
size_t sound_length(const std::vector<uint8_t>& samples) {
    for (size_t i = samples.size(); i > 0; --i)
        if (std::abs(int{samples[i - 1]} - 128) > 40) return i;
    return 0;
}

// A sound file goes by at its own rate, and the card samples it at the card's: a tone keeps
// its pitch and its length, whatever the two rates.
TEST(FileSourceTest, TheCardSamplesTheFileAtItsOwnRate) {
    const struct {
        uint32_t file_rate;
        StreamFormat card;
    } cases[] = {
        {22050, {8000, 1}}, {8000, {22222, 1}}, {44100, {11111, 1}}, {11025, {2 * 8000, 2}}};
    for (const auto& c : cases) {
        const uint32_t card_rate = c.card.byte_rate_hz / c.card.channels;
        SCOPED_TRACE(testing::Message() << c.file_rate << " Hz to " << card_rate << " Hz, "
                                        << int{c.card.channels} << " channels");
        FileSource source(tone(c.file_rate, 500, 0.5));
        const size_t expected = card_rate / 2;
        const std::vector<uint8_t> taken = take_all(source, c.card, expected * c.card.channels);
        std::vector<uint8_t> left;
        for (size_t i = 0; i < taken.size(); i += c.card.channels) left.push_back(taken[i]);
        EXPECT_NEAR(static_cast<double>(sound_length(left)), static_cast<double>(expected),
                    expected / 100.0 + 2);
        EXPECT_NEAR(static_cast<double>(rising_crossings(left)), 250, 2);
        EXPECT_EQ(taken.back(), 0x80) << "silence after the end";
        if (c.card.channels == 2) {
            for (size_t i = 0; i + 1 < taken.size(); i += 2)
                ASSERT_EQ(taken[i], taken[i + 1]) << "a mono file on both sides, at " << i;
        }
    }
}

// Where the rates agree the bytes are the file's own, only matched to the card's channels.
TEST(FileSourceTest, EqualRatesPassTheBytesExactly) {
    host::audio::SourceSound stereo{{}, 8000, 2};
    std::vector<uint8_t> left_then_mean;
    for (int i = 0; i < 3000; ++i) {
        const auto left = static_cast<uint8_t>(i), right = static_cast<uint8_t>(i / 3);
        stereo.samples.insert(stereo.samples.end(), {left, right});
        left_then_mean.push_back(static_cast<uint8_t>((left + right + 1) / 2));
    }
    {
        FileSource source(stereo);
        std::vector<uint8_t> taken = take_all(source, {16000, 2}, stereo.samples.size());
        taken.resize(stereo.samples.size());
        EXPECT_EQ(taken, stereo.samples);
    }
    {
        FileSource source(stereo);
        std::vector<uint8_t> taken = take_all(source, {8000, 1}, 3000);
        taken.resize(3000);
        EXPECT_EQ(taken, left_then_mean) << "a mono card records the mean of the channels";
    }
    host::audio::SourceSound mono{{}, 8000, 1};
    for (int i = 0; i < 3000; ++i) mono.samples.push_back(static_cast<uint8_t>(i * 7));
    FileSource source(mono);
    std::vector<uint8_t> taken = take_all(source, {16000, 2}, 6000);
    for (size_t i = 0; i < mono.samples.size(); ++i) {
        ASSERT_EQ(taken[2 * i], mono.samples[i]) << i;
        ASSERT_EQ(taken[2 * i + 1], mono.samples[i]) << i;
    }
}

// Each recording may run at another rate: the sound goes on where the last one left it.
TEST(FileSourceTest, ARateChangeGoesOnWhereTheCardLeftOff) {
    host::audio::SourceSound slow{{}, 8000, 1};  // each value for 32 frames
    for (int i = 0; i < 8192; ++i) slow.samples.push_back(static_cast<uint8_t>(i / 32));
    FileSource source(slow);
    std::vector<uint8_t> part(1000);
    source.capture(part, {8000, 1}, InputSource::Microphone);
    EXPECT_EQ(part.back(), 999 / 32);
    part.resize(555);  // 400 frames of the file at 11111 Hz
    source.capture(part, {11111, 1}, InputSource::Microphone);
    EXPECT_NEAR(part.front(), 1000 / 32, 1);
    EXPECT_NEAR(part.back(), 1400 / 32, 1);
    part.resize(100);
    source.capture(part, {8000, 1}, InputSource::Microphone);
    EXPECT_NEAR(part.front(), 1400 / 32, 1);
}

// A file of a few frames a second (nonsense, but a file may say so) costs no more memory
// than any other: its frames go to the converter a few at a time.
TEST(FileSourceTest, AFileFarSlowerThanTheCardTakesLittleMemory) {
    EXPECT_EXIT(
        {
            const auto peak_kib = [] {
                rusage usage{};
                getrusage(RUSAGE_SELF, &usage);
                return usage.ru_maxrss;
            };
            const long before = peak_kib();
            FileSource source(host::audio::SourceSound{std::vector<uint8_t>(10, 0xC0), 1, 1});
            std::vector<uint8_t> taken(45454);  // a second of the first of its 10 seconds
            source.capture(taken, {45454, 1}, InputSource::Microphone);
            const bool heard = std::count(taken.end() - 1000, taken.end(), 0xC0) > 900;
            std::exit(heard && peak_kib() - before < 32 * 1024 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// The end of a file that is converted is heard whole, then silence.
TEST(FileSourceTest, TheEndOfAConvertedFileIsNotHeldBack) {
    FileSource source(host::audio::SourceSound{std::vector<uint8_t>(2205, 0xC0), 22050, 1});
    std::vector<uint8_t> taken(2000);
    source.capture(taken, {8000, 1}, InputSource::Microphone);
    EXPECT_NEAR(static_cast<double>(
                    std::count_if(taken.begin(), taken.end(), [](uint8_t s) { return s >= 0xA0; })),
                800, 4);
    EXPECT_TRUE(std::all_of(taken.begin() + 900, taken.end(), [](uint8_t s) { return s == 0x80; }));
}

TEST(FileSinkTest, LogsAFormatOnlyWhenItChanges) {
    test::TempDir dir;
    {
        auto sink = host::audio::FileSink::open(dir / "out.raw");
        ASSERT_NE(sink, nullptr);
        const std::vector<uint8_t> a = {1, 2}, b = {3};
        sink->play(a, {8000, 1});
        sink->play({}, {22050, 1});  // nothing played, nothing logged
        sink->play(b, {8000, 1});
        sink->play(a, {22050, 2});
        sink->play_direct(0x7F);
        sink->play(b, {22050, 2});
    }
    EXPECT_EQ(dir.read("out.raw"), (std::vector<uint8_t>{1, 2, 3, 1, 2, 0x7F, 3}));
    const std::vector<uint8_t> log = dir.read("out.raw.log");
    EXPECT_EQ(std::string(log.begin(), log.end()),
              "0 rate 8000 channels 1\n3 rate 22050 channels 2\n5 direct\n");
    EXPECT_EQ(host::audio::FileSink::open(dir / "no-such-dir" / "out.raw"), nullptr);
}

// The real device path with the sound library's silent driver: the queue is drained by
// the device thread, and the start of a stream is timed.
TEST(SdlOutputTest, DeviceThreadDrainsTheQueue) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    auto output = host::audio::SdlOutput::open();
    if (!output) GTEST_SKIP() << "no sound library driver";
    output->set_levels({15, 15, 15, 15, true});
    const std::vector<uint8_t> samples(441, 0xC0);  // 20 ms at 22050 Hz
    output->play(samples, {22050, 1});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (output->counters().start_latency.count() == 0 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_GT(output->counters().start_latency.count(), 0);
    EXPECT_EQ(output->counters().overruns, 0u);
    output->stream_idle();
}

}  // namespace
