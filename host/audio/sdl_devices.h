// The real speakers and microphone. Each device runs at DeviceRateHz on the sound
// server's own thread, which pulls from (or pushes to) a bounded queue; the card's clock
// thread converts rates and applies the mixer levels on its side of the queue.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "host/audio/audio_device.h"
#include "host/audio/spsc_ring.h"

namespace host::audio {

inline constexpr uint32_t DeviceRateHz = 48000;
inline constexpr uint16_t DeviceBufferFrames = 256;  // 5.3 ms a callback
// The card keeps this much queued for the speakers: a start is heard as soon as the
// device takes its next buffer, whatever the margin, and the margin rides out an
// interrupt routine that is slow (a disk read) or a clock thread that is scheduled late.
inline constexpr std::chrono::milliseconds OutputLead{40};
// Recording takes what the microphone has delivered, leaving this much in its queue.
inline constexpr std::chrono::milliseconds InputLag{5};

class SdlOutput final : public OutputDevice {
public:
    // Null when no sound output device can be opened.
    static std::unique_ptr<SdlOutput> open();
    ~SdlOutput() override;

    void play(std::span<const uint8_t> samples, StreamFormat format) override;
    void play_direct(uint8_t) override {}
    void stream_idle() override;
    void set_levels(const OutputLevels& levels) override;
    std::chrono::nanoseconds lead() const override { return OutputLead; }
    std::optional<std::chrono::nanoseconds> buffered() const override;
    DeviceCounters counters() const override;

private:
    struct Frame {
        int16_t left = 0;
        int16_t right = 0;
    };
    explicit SdlOutput(uint32_t device);
    static void callback(void* self, uint8_t* stream, int length);
    void fill(Frame* frames, size_t count);
    void emit(uint8_t left, uint8_t right, uint32_t frame_rate);

    uint32_t device_ = 0;
    SpscRing<Frame> queue_;
    // Touched only under the card's bus lock.
    float gain_left_ = 1.0f;
    float gain_right_ = 1.0f;
    uint64_t rate_accumulator_ = 0;
    int pending_left_ = -1;  // the left byte of a stereo frame split across calls
    // Shared with the device thread.
    std::atomic<bool> streaming_{false};
    std::atomic<uint64_t> underruns_{0};
    std::atomic<uint64_t> overruns_{0};
    std::atomic<int64_t> stream_start_ns_{0};
    std::atomic<size_t> stream_first_frame_{0};
    std::atomic<bool> awaiting_first_frame_{false};
    std::atomic<int64_t> start_latency_us_{0};
    std::atomic<int64_t> first_sound_ns_{0};
};

class SdlInput final : public InputDevice {
public:
    static std::unique_ptr<SdlInput> open();
    ~SdlInput() override;

    void begin_capture() override;
    void capture(std::span<uint8_t> samples, StreamFormat format, InputSource source) override;
    void end_capture() override;
    uint8_t current_sample(InputSource source) override;
    std::chrono::nanoseconds lag() const override { return InputLag; }
    std::optional<std::chrono::nanoseconds> buffered() const override;
    void skip(std::chrono::nanoseconds time) override;
    DeviceCounters counters() const override;

private:
    explicit SdlInput(uint32_t device);
    static void callback(void* self, uint8_t* stream, int length);

    uint32_t device_ = 0;
    SpscRing<int16_t> queue_;
    uint64_t rate_accumulator_ = 0;  // clock thread only
    int16_t last_taken_ = 0;         // clock thread only
    uint64_t skip_frames_ = 0;       // clock thread only: captured frames still to drop
    std::atomic<bool> capturing_{false};
    std::atomic<int16_t> latest_{0};
    std::atomic<uint64_t> underruns_{0};
    std::atomic<uint64_t> overruns_{0};
};

}  // namespace host::audio
