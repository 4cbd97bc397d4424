#include "host/audio/file_devices.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

namespace host::audio {

std::unique_ptr<FileSink> FileSink::open(const std::filesystem::path& data_path) {
    std::FILE* data = std::fopen(data_path.c_str(), "wb");
    if (!data) return nullptr;
    std::filesystem::path log_path = data_path;
    log_path += ".log";
    std::FILE* log = std::fopen(log_path.c_str(), "w");
    if (!log) {
        std::fclose(data);
        return nullptr;
    }
    return std::unique_ptr<FileSink>(new FileSink(data, log));
}

FileSink::~FileSink() {
    std::fclose(data_);
    std::fclose(log_);
}

// Both files are flushed after every call so that a reader sees each sample as soon as
// the card has played it.
void FileSink::play(std::span<const uint8_t> samples, StreamFormat format) {
    if (samples.empty()) return;
    if (logged_format_ != format) {
        std::fprintf(log_, "%llu rate %u channels %u\n", static_cast<unsigned long long>(offset_),
                     format.byte_rate_hz, unsigned{format.channels});
        std::fflush(log_);
        logged_format_ = format;
    }
    std::fwrite(samples.data(), 1, samples.size(), data_);
    std::fflush(data_);
    offset_ += samples.size();
}

void FileSink::play_direct(uint8_t sample) {
    std::fprintf(log_, "%llu direct\n", static_cast<unsigned long long>(offset_));
    std::fflush(log_);
    std::fputc(sample, data_);
    std::fflush(data_);
    ++offset_;
}

namespace {

struct SndfileCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};

// This source feeds bytes a test chose, exactly; samples wider than 16 bits have no byte of
// their own to feed, so such files are refused rather than cut down unasked.
bool exact_encoding(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_24:
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
        case SF_FORMAT_DOUBLE:
            return false;
        default:
            return true;
    }
}

// The card bytes of a sound file: every sample read as 16 bits, of which the high byte,
// made unsigned, is the card's. 8-bit samples come out as they are stored and 16-bit ones
// as their high byte; channels stay interleaved as stored. `recognised` tells whether the
// library reads the file at all; nothing comes back when it does not, or when the file's
// encoding is refused or its data cannot be read.
std::optional<std::vector<uint8_t>> sound_file_samples(const std::filesystem::path& path,
                                                       bool& recognised) {
    SF_INFO info{};
    std::unique_ptr<SNDFILE, SndfileCloser> file(sf_open(path.c_str(), SFM_READ, &info));
    recognised = file != nullptr;
    if (!file || !exact_encoding(info.format) || info.channels < 1) return std::nullopt;
    std::vector<uint8_t> samples;
    if (info.frames > 0)
        samples.reserve(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
    const auto channels = static_cast<size_t>(info.channels);
    const size_t part_frames = std::max<size_t>(1, 65536 / channels);
    std::vector<short> part(part_frames * channels);
    for (;;) {
        const sf_count_t frames =
            sf_readf_short(file.get(), part.data(), static_cast<sf_count_t>(part_frames));
        if (frames <= 0) break;
        const auto got = static_cast<sf_count_t>(static_cast<size_t>(frames) * channels);
        for (sf_count_t i = 0; i < got; ++i) {
            const auto sample = static_cast<uint16_t>(part[static_cast<size_t>(i)]);
            samples.push_back(static_cast<uint8_t>((sample >> 8) ^ 0x80));
        }
    }
    if (sf_error(file.get()) != SF_ERR_NO_ERROR) return std::nullopt;
    return samples;
}

}  // namespace

// A file the sound-file library reads is taken as sound, a RIFF file it does not read is a
// broken sound file, and anything else is raw unsigned 8-bit data.
std::optional<std::vector<uint8_t>> FileSource::load_samples(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    char magic[4] = {};
    in.read(magic, 4);
    const bool riff = in.gcount() == 4 && std::memcmp(magic, "RIFF", 4) == 0;
    bool recognised = false;
    auto samples = sound_file_samples(path, recognised);
    if (recognised || riff) return samples;
    in.clear();
    in.seekg(0);
    return std::vector<uint8_t>{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void FileSource::capture(std::span<uint8_t> samples, StreamFormat, InputSource source) {
    size_t filled = 0;
    if (source != InputSource::Cd) {
        filled = std::min(samples.size(), samples_.size() - position_);
        std::copy_n(samples_.begin() + static_cast<std::ptrdiff_t>(position_), filled,
                    samples.begin());
        position_ += filled;
    }
    std::fill(samples.begin() + static_cast<std::ptrdiff_t>(filled), samples.end(), SilenceSample);
}

uint8_t FileSource::current_sample(InputSource source) {
    if (source == InputSource::Cd || position_ >= samples_.size()) return SilenceSample;
    return samples_[position_];
}

}  // namespace host::audio
