// The exact devices: a sink that writes every sample byte the card played, in order, with
// a log of the stream format beside it, and a source that feeds a file's samples.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "host/audio/audio_device.h"

namespace host::audio {

// The log gets one line per change, at the byte offset in the data file where it takes
// effect: "<offset> rate <bytes per second> channels <n>" before the first sample of a
// new format, "<offset> direct" before a byte written directly to the converter. Levels
// are not applied: the bytes are the card's own.
class FileSink final : public OutputDevice {
public:
    // Opens (truncating) `data_path` and `data_path` + ".log"; null when either
    // cannot be created.
    static std::unique_ptr<FileSink> open(const std::filesystem::path& data_path);
    ~FileSink() override;

    void play(std::span<const uint8_t> samples, StreamFormat format) override;
    void play_direct(uint8_t sample) override;

private:
    FileSink(std::FILE* data, std::FILE* log) : data_(data), log_(log) {}

    std::FILE* data_;
    std::FILE* log_;
    uint64_t offset_ = 0;
    std::optional<StreamFormat> logged_format_;
};

// A sound as a file holds it: unsigned 8-bit samples, `channels` interleaved (left first),
// `rate_hz` frames a second; rate 0 when the file does not say (raw bytes).
struct SourceSound {
    std::vector<uint8_t> samples;
    uint32_t rate_hz = 0;
    unsigned channels = 1;
};

struct Resampler;

// The microphone and the line input fed from a sound file of any format the sound-file
// library reads (8-bit samples as they are, 16-bit ones by their high byte made unsigned,
// compressed data decoded to 16 bits first; wider samples are refused) or from a raw
// unsigned 8-bit file; after its end, silence. The CD input stays silent.
//
// A sound file stands for what a microphone or a line would deliver: its sound goes by at
// its own rate, and the card samples it at the card's, which the format of each capture
// tells (a recording may change it). Where the rates and channels agree the bytes pass
// exactly; otherwise a stereo card gets a mono file on both sides and a mono card the mean
// of the file's channels, and a different rate is converted as the sound streams, through
// a buffer of a few thousand frames. A raw file has no rate: its bytes go one for one at
// whatever rate the card runs.
class FileSource final : public InputDevice {
public:
    // The bytes of the file, channels interleaved as stored; nullopt when it cannot be read.
    static std::optional<std::vector<uint8_t>> load_samples(const std::filesystem::path& path);
    // The same with the file's rate and channels.
    static std::optional<SourceSound> load(const std::filesystem::path& path);
    // Bytes without a rate, fed one for one.
    explicit FileSource(std::vector<uint8_t> samples);
    explicit FileSource(SourceSound sound);
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    void capture(std::span<uint8_t> samples, StreamFormat format, InputSource source) override;
    uint8_t current_sample(InputSource source) override;

private:
    void change_format(StreamFormat format);
    void refill();
    // The frames of the file from position_ on, in the card's channels.
    size_t take_frames(size_t frames, std::vector<uint8_t>& out);

    SourceSound sound_;
    size_t frames_ = 0;    // frames in the file
    size_t position_ = 0;  // the next frame of the file to take
    std::optional<StreamFormat> format_;
    unsigned card_channels_ = 1;
    std::unique_ptr<Resampler> resampler_;  // null: the rates agree (or the file has none)
    // Bytes ready for the card, in its channels and at its rate, from pending_at_ on.
    std::vector<uint8_t> pending_;
    size_t pending_at_ = 0;
};

}  // namespace host::audio
