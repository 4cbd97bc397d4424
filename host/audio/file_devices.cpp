#include "host/audio/file_devices.h"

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

uint32_t little_endian(const uint8_t* bytes, int width) {
    uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = (value << 8) | bytes[i];
    return value;
}

// The samples of a PCM WAV file, or nullopt when the bytes are not one.
std::optional<std::vector<uint8_t>> wav_samples(const std::vector<uint8_t>& file) {
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 ||
        std::memcmp(file.data() + 8, "WAVE", 4) != 0) {
        return std::nullopt;
    }
    uint32_t bits = 0;
    bool pcm = false;
    size_t at = 12;
    while (at + 8 <= file.size()) {
        const uint32_t size = little_endian(&file[at + 4], 4);
        const size_t body = at + 8;
        const size_t available = std::min<size_t>(size, file.size() - body);
        if (std::memcmp(&file[at], "fmt ", 4) == 0 && available >= 16) {
            pcm = little_endian(&file[body], 2) == 1;
            bits = little_endian(&file[body + 14], 2);
        } else if (std::memcmp(&file[at], "data", 4) == 0) {
            if (!pcm || (bits != 8 && bits != 16)) return std::nullopt;
            if (bits == 8)
                return std::vector<uint8_t>(file.begin() + body, file.begin() + body + available);
            std::vector<uint8_t> samples;
            samples.reserve(available / 2);
            for (size_t i = body; i + 1 < body + available; i += 2) {
                samples.push_back(static_cast<uint8_t>(file[i + 1] ^ 0x80));
            }
            return samples;
        }
        at = body + size + (size & 1);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::vector<uint8_t>> FileSource::load_samples(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (file.size() >= 4 && std::memcmp(file.data(), "RIFF", 4) == 0) return wav_samples(file);
    return file;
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
