// What the card plays into and records from. The card calls these under its bus lock,
// from the thread that runs its clock (or, for direct samples, from the thread writing
// its command port), so a device sees one caller at a time; a device with a thread of
// its own hands samples across through a bounded queue.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

namespace host::audio {

inline constexpr uint8_t SilenceSample = 0x80;  // the middle of unsigned 8-bit samples

// Bytes a second as the DSP moves them, and how many channels they interleave (left
// first), so a frame lasts channels bytes.
struct StreamFormat {
    uint32_t byte_rate_hz = 0;
    uint8_t channels = 1;
    bool operator==(const StreamFormat&) const = default;
};

// Levels 0..15 as the mixer holds them, and the DSP's speaker switch.
struct OutputLevels {
    uint8_t master_left = 15;
    uint8_t master_right = 15;
    uint8_t voice_left = 15;
    uint8_t voice_right = 15;
    bool speaker_on = true;
    bool operator==(const OutputLevels&) const = default;
};

enum class InputSource : uint8_t { Microphone, Cd, Line };

// Underruns: the device needed samples that were not there in time. Overruns: samples
// were lost because the queue was full.
struct DeviceCounters {
    uint64_t underruns = 0;
    uint64_t overruns = 0;
    // Play, for the most recent stream: from its first samples being handed over to
    // their reaching the speaker (0 until measured), and the moment they reach it.
    std::chrono::microseconds start_latency{0};
    std::chrono::steady_clock::time_point first_sound{};
};

class OutputDevice {
public:
    virtual ~OutputDevice() = default;
    virtual void play(std::span<const uint8_t> samples, StreamFormat format) = 0;
    // A sample written straight to the converter, outside any stream.
    virtual void play_direct(uint8_t sample) = 0;
    // The card stopped streaming; an empty queue is no longer an underrun.
    virtual void stream_idle() {}
    virtual void set_levels(const OutputLevels& /*levels*/) {}
    // How far ahead of real time the card should run to keep the device fed.
    virtual std::chrono::nanoseconds lead() const { return {}; }
    // A device with its own clock: how much it holds that has not been played yet. The
    // card then keeps it filled to lead() instead of following the steady clock, so the
    // two clocks may drift apart without a dropout. Nullopt for a device without a clock.
    virtual std::optional<std::chrono::nanoseconds> buffered() const { return std::nullopt; }
    virtual DeviceCounters counters() const { return {}; }
};

class InputDevice {
public:
    virtual ~InputDevice() = default;
    virtual void begin_capture() {}
    // Fills `samples` with the next samples of `source` in `format`.
    virtual void capture(std::span<uint8_t> samples, StreamFormat format, InputSource source) = 0;
    virtual void end_capture() {}
    // The level at the input now, for a direct read; takes nothing from the stream.
    virtual uint8_t current_sample(InputSource source) = 0;
    // How far behind real time the card should record so that the samples are there.
    virtual std::chrono::nanoseconds lag() const { return {}; }
    // A device with its own clock: how much it has captured that the card has not taken;
    // the card then takes what lies beyond lag(). Nullopt for a device without a clock.
    virtual std::optional<std::chrono::nanoseconds> buffered() const { return std::nullopt; }
    // The card recorded this long while a device with its own clock gave nothing: the
    // device drops as much of what it captures late, so the recording keeps to real time.
    virtual void skip(std::chrono::nanoseconds) {}
    virtual DeviceCounters counters() const { return {}; }
};

}  // namespace host::audio
