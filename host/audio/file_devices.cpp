#include "host/audio/file_devices.h"

#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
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
std::optional<SourceSound> sound_file(const std::filesystem::path& path, bool& recognised) {
    SF_INFO info{};
    std::unique_ptr<SNDFILE, SndfileCloser> file(sf_open(path.c_str(), SFM_READ, &info));
    recognised = file != nullptr;
    if (!file || !exact_encoding(info.format) || info.channels < 1 || info.samplerate < 1)
        return std::nullopt;
    SourceSound sound;
    sound.rate_hz = static_cast<uint32_t>(info.samplerate);
    sound.channels = static_cast<unsigned>(info.channels);
    std::vector<uint8_t>& samples = sound.samples;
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
    return sound;
}

// Frames the file gives the card at a time: the bound of what waits for the card.
constexpr size_t ChunkFrames = 2048;
// A converter started in the middle of the file first hears this much of what came before,
// which fills its filter, so the sound goes on without a click.
constexpr size_t HistoryFrames = 1024;

float to_float(uint8_t sample) {
    return (static_cast<float>(sample) - 128.0f) / 128.0f;
}

uint8_t to_byte(float sample) {
    return static_cast<uint8_t>(std::clamp(std::lround(sample * 128.0f + 128.0f), 0L, 255L));
}

}  // namespace

// A file the sound-file library reads is taken as sound, a RIFF file it does not read is a
// broken sound file, and anything else is raw unsigned 8-bit data.
std::optional<SourceSound> FileSource::load(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    char magic[4] = {};
    in.read(magic, 4);
    const bool riff = in.gcount() == 4 && std::memcmp(magic, "RIFF", 4) == 0;
    bool recognised = false;
    auto sound = sound_file(path, recognised);
    if (recognised || riff) return sound;
    in.clear();
    in.seekg(0);
    return SourceSound{
        {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}, 0, 1};
}

std::optional<std::vector<uint8_t>> FileSource::load_samples(const std::filesystem::path& path) {
    auto sound = load(path);
    if (!sound) return std::nullopt;
    return std::move(sound->samples);
}

// The converter between the file's rate and the card's, for the card's channels.
struct Resampler {
    soxr_t soxr = nullptr;
    double ratio = 1;      // card frames per file frame
    size_t chunk = 1;      // file frames given at a time, so that what they make stays small
    bool drained = false;  // the file has ended and the converter has given all it held
    size_t discard = 0;    // bytes of output that stand for the history, not to be heard
    std::vector<uint8_t> frames;
    std::vector<float> in;
    std::vector<float> out;
    ~Resampler() {
        if (soxr) soxr_delete(soxr);
    }
};

FileSource::FileSource(std::vector<uint8_t> samples)
    : FileSource(SourceSound{std::move(samples), 0, 1}) {}

FileSource::FileSource(SourceSound sound) : sound_(std::move(sound)) {
    if (sound_.rate_hz == 0 || sound_.channels == 0) sound_.channels = 1;
    frames_ = sound_.samples.size() / sound_.channels;
}

FileSource::~FileSource() = default;

size_t FileSource::take_frames(size_t frames, std::vector<uint8_t>& out) {
    out.clear();
    const size_t count = std::min(frames, frames_ - position_);
    const unsigned channels = sound_.channels;
    const uint8_t* frame = sound_.samples.data() + position_ * channels;
    if (sound_.rate_hz == 0 || channels == card_channels_) {
        out.assign(frame, frame + count * channels);
    } else {
        for (size_t i = 0; i < count; ++i, frame += channels) {
            if (card_channels_ == 2) {
                out.push_back(frame[0]);
                out.push_back(frame[channels > 1 ? 1 : 0]);
            } else {
                unsigned sum = 0;
                for (unsigned c = 0; c < channels; ++c) sum += frame[c];
                out.push_back(static_cast<uint8_t>((sum + channels / 2) / channels));
            }
        }
    }
    position_ += count;
    return count;
}

// A new rate or channel count: what the old one had not handed to the card yet (waiting
// here or inside the converter) is taken again in the new one, so the sound goes on where
// the card left it.
void FileSource::change_format(StreamFormat format) {
    if (format_) {
        // Raw bytes are frames of their own; a sound's frames are in the card's channels.
        const double waiting = static_cast<double>((pending_.size() - pending_at_) /
                                                   (sound_.rate_hz == 0 ? 1 : card_channels_));
        const double unheard =
            resampler_ ? (waiting + soxr_delay(resampler_->soxr)) / resampler_->ratio : waiting;
        position_ -= std::min(position_, static_cast<size_t>(std::lround(unheard)));
    }
    pending_.clear();
    pending_at_ = 0;
    resampler_.reset();
    format_ = format;
    card_channels_ = format.channels == 2 ? 2 : 1;
    const uint32_t card_rate = format.byte_rate_hz / card_channels_;
    if (sound_.rate_hz == 0 || card_rate == 0 || card_rate == sound_.rate_hz) return;
    auto resampler = std::make_unique<Resampler>();
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_error_t error = nullptr;
    resampler->soxr =
        soxr_create(sound_.rate_hz, card_rate, card_channels_, &error, &io, &quality, nullptr);
    // Without a converter (it refuses only absurd rates) the frames go as they are.
    if (error || !resampler->soxr) return;
    resampler->ratio = static_cast<double>(card_rate) / sound_.rate_hz;
    // A file far slower than the card (a few hertz) makes many card frames of each of its
    // own: it is given a few frames at a time, so the converter's output stays near a chunk.
    resampler->chunk = std::clamp<size_t>(
        static_cast<size_t>(ChunkFrames / std::max(1.0, resampler->ratio)), 1, ChunkFrames);
    resampler->out.resize(
        (static_cast<size_t>(std::ceil(static_cast<double>(resampler->chunk) * resampler->ratio)) +
         64) *
        card_channels_);
    const size_t history = std::min(position_, HistoryFrames);
    position_ -= history;
    resampler->discard =
        static_cast<size_t>(std::lround(static_cast<double>(history) * resampler->ratio)) *
        card_channels_;
    resampler_ = std::move(resampler);
}

void FileSource::refill() {
    pending_.clear();
    pending_at_ = 0;
    if (!resampler_) {
        take_frames(ChunkFrames, pending_);
        return;
    }
    Resampler& r = *resampler_;
    const size_t out_frames = r.out.size() / card_channels_;
    // The converter holds back what its filter still needs; the file's end lets it go.
    while (pending_at_ == pending_.size() && !r.drained) {
        const size_t frames = take_frames(r.chunk, r.frames);
        size_t made = 0;
        if (frames == 0) {
            soxr_process(r.soxr, nullptr, 0, nullptr, r.out.data(), out_frames, &made);
            r.drained = made == 0;
        } else {
            r.in.resize(r.frames.size());
            std::transform(r.frames.begin(), r.frames.end(), r.in.begin(), to_float);
            size_t used = 0;
            soxr_process(r.soxr, r.in.data(), frames, &used, r.out.data(), out_frames, &made);
            position_ -= frames - std::min(used, frames);
        }
        pending_.resize(made * card_channels_);
        std::transform(r.out.begin(), r.out.begin() + static_cast<std::ptrdiff_t>(pending_.size()),
                       pending_.begin(), to_byte);
        pending_at_ = std::min(r.discard, pending_.size());
        r.discard -= pending_at_;
    }
}

void FileSource::capture(std::span<uint8_t> samples, StreamFormat format, InputSource source) {
    size_t filled = 0;
    if (source != InputSource::Cd) {
        if (format_ != format) change_format(format);
        while (filled < samples.size()) {
            if (pending_at_ == pending_.size()) {
                refill();
                if (pending_at_ == pending_.size()) break;
            }
            const size_t count = std::min(samples.size() - filled, pending_.size() - pending_at_);
            std::copy_n(pending_.begin() + static_cast<std::ptrdiff_t>(pending_at_), count,
                        samples.begin() + static_cast<std::ptrdiff_t>(filled));
            pending_at_ += count;
            filled += count;
        }
    }
    std::fill(samples.begin() + static_cast<std::ptrdiff_t>(filled), samples.end(), SilenceSample);
}

uint8_t FileSource::current_sample(InputSource source) {
    if (source == InputSource::Cd) return SilenceSample;
    if (pending_at_ < pending_.size()) return pending_[pending_at_];
    if (position_ >= frames_) return SilenceSample;
    const unsigned channels = sound_.rate_hz == 0 ? 1 : sound_.channels;
    const uint8_t* frame = sound_.samples.data() + position_ * channels;
    unsigned sum = 0;
    for (unsigned c = 0; c < channels; ++c) sum += frame[c];
    return static_cast<uint8_t>((sum + channels / 2) / channels);
}

}  // namespace host::audio
