#include "host/audio/sdl_devices.h"

#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <cmath>

namespace host::audio {

namespace {

// About 170 ms of queue at the device rate: far more than the margin the card keeps, so
// a late clock thread can catch up without losing samples.
constexpr size_t QueueFrames = 8192;

int64_t steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The mixer's steps are 2 dB apart from full level down; level 0 is off.
float level_gain(uint8_t level) {
    if (level == 0) return 0.0f;
    return std::pow(10.0f, -2.0f * static_cast<float>(15 - std::min<uint8_t>(level, 15)) / 20.0f);
}

int16_t to_device(uint8_t sample, float gain) {
    return static_cast<int16_t>(std::lround((static_cast<int>(sample) - 128) * 256 * gain));
}

std::chrono::nanoseconds frames_duration(size_t frames) {
    return std::chrono::nanoseconds(static_cast<int64_t>(frames) * 1'000'000'000 / DeviceRateHz);
}

void no_report(const char*, int, const char*, int, const char*, ...) {}

// On a machine without a sound card the sound library's probe prints a dozen lines of its
// own diagnostics to the terminal; a missing device is an ordinary case here (the card then
// plays into nothing), so those lines are turned off before the probe. The library stays
// loaded, and the audio layer opens this same copy.
void quiet_sound_library() {
    static const bool done = [] {
        void* library = dlopen("libasound.so.2", RTLD_LAZY | RTLD_GLOBAL);
        if (library == nullptr) return true;
        using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
        using SetHandler = int (*)(Handler);
        if (auto set = reinterpret_cast<SetHandler>(dlsym(library, "snd_lib_error_set_handler")))
            set(&no_report);
        return true;
    }();
    (void)done;
}

bool start_audio() {
    quiet_sound_library();
    return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

// Opens and starts a device of 16-bit samples at the device rate; 0 when there is none.
uint32_t open_device(bool capture, uint8_t channels, SDL_AudioCallback callback, void* user) {
    SDL_AudioSpec wanted{};
    wanted.freq = static_cast<int>(DeviceRateHz);
    wanted.format = AUDIO_S16SYS;
    wanted.channels = channels;
    wanted.samples = DeviceBufferFrames;
    wanted.callback = callback;
    wanted.userdata = user;
    SDL_AudioSpec obtained{};
    const uint32_t device = SDL_OpenAudioDevice(nullptr, capture ? 1 : 0, &wanted, &obtained, 0);
    if (device != 0) SDL_PauseAudioDevice(device, 0);
    return device;
}

}  // namespace

std::unique_ptr<SdlOutput> SdlOutput::open() {
    if (!start_audio()) return nullptr;
    std::unique_ptr<SdlOutput> output(new SdlOutput(0));
    output->device_ = open_device(false, 2, &SdlOutput::callback, output.get());
    if (output->device_ == 0) return nullptr;  // the destructor ends the subsystem
    return output;
}

SdlOutput::SdlOutput(uint32_t device) : device_(device), queue_(QueueFrames) {}

SdlOutput::~SdlOutput() {
    if (device_ != 0) SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlOutput::set_levels(const OutputLevels& levels) {
    const float speaker = levels.speaker_on ? 1.0f : 0.0f;
    gain_left_ = speaker * level_gain(levels.master_left) * level_gain(levels.voice_left);
    gain_right_ = speaker * level_gain(levels.master_right) * level_gain(levels.voice_right);
}

void SdlOutput::emit(uint8_t left, uint8_t right, uint32_t frame_rate) {
    const Frame frame{to_device(left, gain_left_), to_device(right, gain_right_)};
    // Each card frame is held for as many device frames as fall into its period.
    rate_accumulator_ += DeviceRateHz;
    while (rate_accumulator_ >= frame_rate) {
        rate_accumulator_ -= frame_rate;
        if (!queue_.push(frame)) overruns_.fetch_add(1, std::memory_order_relaxed);
    }
}

void SdlOutput::play(std::span<const uint8_t> samples, StreamFormat format) {
    if (samples.empty() || format.byte_rate_hz == 0) return;
    if (!streaming_.load()) {
        stream_first_frame_.store(queue_.pushed());
        stream_start_ns_.store(steady_ns());
        awaiting_first_frame_.store(true);
        streaming_.store(true);
    }
    const uint32_t frame_rate = std::max<uint32_t>(1, format.byte_rate_hz / format.channels);
    for (const uint8_t sample : samples) {
        if (format.channels == 1) {
            emit(sample, sample, frame_rate);
        } else if (pending_left_ < 0) {
            pending_left_ = sample;
        } else {
            emit(static_cast<uint8_t>(pending_left_), sample, frame_rate);
            pending_left_ = -1;
        }
    }
}

void SdlOutput::stream_idle() {
    streaming_.store(false);
    pending_left_ = -1;
}

void SdlOutput::callback(void* self, uint8_t* stream, int length) {
    auto* output = static_cast<SdlOutput*>(self);
    output->fill(reinterpret_cast<Frame*>(stream), static_cast<size_t>(length) / sizeof(Frame));
}

void SdlOutput::fill(Frame* frames, size_t count) {
    size_t filled = 0;
    while (filled < count && queue_.pop(frames[filled])) ++filled;
    if (filled < count && streaming_.load()) underruns_.fetch_add(1, std::memory_order_relaxed);
    std::fill(frames + filled, frames + count, Frame{});
    if (awaiting_first_frame_.load() && queue_.popped() > stream_first_frame_.load()) {
        awaiting_first_frame_.store(false);
        // The frame is now in the device's buffer and reaches the speaker when the
        // buffer ahead of it has played out.
        const int64_t buffer_ns = int64_t{DeviceBufferFrames} * 1'000'000'000 / DeviceRateHz;
        const int64_t sound_ns = steady_ns() + buffer_ns;
        first_sound_ns_.store(sound_ns);
        start_latency_us_.store((sound_ns - stream_start_ns_.load()) / 1000);
    }
}

std::optional<std::chrono::nanoseconds> SdlOutput::buffered() const {
    return frames_duration(queue_.size());
}

DeviceCounters SdlOutput::counters() const {
    return {
        underruns_.load(), overruns_.load(), std::chrono::microseconds(start_latency_us_.load()),
        std::chrono::steady_clock::time_point(std::chrono::nanoseconds(first_sound_ns_.load()))};
}

std::unique_ptr<SdlInput> SdlInput::open() {
    if (!start_audio()) return nullptr;
    std::unique_ptr<SdlInput> input(new SdlInput(0));
    input->device_ = open_device(true, 1, &SdlInput::callback, input.get());
    if (input->device_ == 0) return nullptr;
    return input;
}

SdlInput::SdlInput(uint32_t device) : device_(device), queue_(QueueFrames) {}

SdlInput::~SdlInput() {
    if (device_ != 0) SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlInput::callback(void* self, uint8_t* stream, int length) {
    auto* input = static_cast<SdlInput*>(self);
    const auto* samples = reinterpret_cast<const int16_t*>(stream);
    const size_t count = static_cast<size_t>(length) / sizeof(int16_t);
    if (count > 0) input->latest_.store(samples[count - 1]);
    if (!input->capturing_.load()) return;
    bool lost = false;
    for (size_t i = 0; i < count; ++i) lost |= !input->queue_.push(samples[i]);
    if (lost) input->overruns_.fetch_add(1, std::memory_order_relaxed);
}

void SdlInput::begin_capture() {
    int16_t dropped = 0;
    while (queue_.pop(dropped)) {
    }
    rate_accumulator_ = 0;
    skip_frames_ = 0;
    capturing_.store(true);
}

void SdlInput::end_capture() {
    capturing_.store(false);
}

void SdlInput::capture(std::span<uint8_t> samples, StreamFormat format, InputSource source) {
    if (source == InputSource::Cd || format.byte_rate_hz == 0) {
        std::ranges::fill(samples, SilenceSample);
        return;
    }
    int16_t dropped = 0;
    while (skip_frames_ > 0 && queue_.pop(dropped)) --skip_frames_;
    const uint32_t frame_rate = std::max<uint32_t>(1, format.byte_rate_hz / format.channels);
    bool short_of_samples = false;
    for (size_t i = 0; i < samples.size(); i += format.channels) {
        // Each card frame takes the device frames that fall into its period; the last
        // one taken is its value.
        rate_accumulator_ += DeviceRateHz;
        while (rate_accumulator_ >= frame_rate) {
            rate_accumulator_ -= frame_rate;
            short_of_samples |= !queue_.pop(last_taken_);
        }
        const auto sample = static_cast<uint8_t>((last_taken_ >> 8) ^ 0x80);
        for (size_t c = i; c < std::min(samples.size(), i + format.channels); ++c)
            samples[c] = sample;
    }
    if (short_of_samples) underruns_.fetch_add(1, std::memory_order_relaxed);
}

uint8_t SdlInput::current_sample(InputSource source) {
    if (source == InputSource::Cd) return SilenceSample;
    return static_cast<uint8_t>((latest_.load() >> 8) ^ 0x80);
}

std::optional<std::chrono::nanoseconds> SdlInput::buffered() const {
    const size_t held = queue_.size();
    return frames_duration(held > skip_frames_ ? held - static_cast<size_t>(skip_frames_) : 0);
}

void SdlInput::skip(std::chrono::nanoseconds time) {
    skip_frames_ += static_cast<uint64_t>(time.count()) * DeviceRateHz / 1'000'000'000;
}

DeviceCounters SdlInput::counters() const {
    return {underruns_.load(), overruns_.load(), {}};
}

}  // namespace host::audio
