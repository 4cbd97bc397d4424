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

// Feeds the sample bytes of a sound file of any format the sound-file library reads (8-bit
// as they are, 16-bit reduced to their high byte made unsigned, compressed data decoded to
// 16 bits first; channels interleaved as stored; wider samples are refused) or of a raw
// unsigned 8-bit file as
// the microphone and the line input, one byte per byte the card asks for at whatever
// rate it records, then silence. The CD input stays silent.
class FileSource final : public InputDevice {
  public:
    static std::optional<std::vector<uint8_t>> load_samples(const std::filesystem::path& path);
    explicit FileSource(std::vector<uint8_t> samples) : samples_(std::move(samples)) {}

    void capture(std::span<uint8_t> samples, StreamFormat format, InputSource source) override;
    uint8_t current_sample(InputSource source) override;

  private:
    std::vector<uint8_t> samples_;
    size_t position_ = 0;
};

}  // namespace host::audio
