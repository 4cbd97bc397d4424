// The sound card: a DSP of version 3.02 (reset, identification, test interrupt, time
// constant, direct and DMA input and output in single-cycle, auto-initialising and
// high-speed modes, speaker), the FM chip's timers as detection reads them, and the
// mixer. Its samples go to an output device and come from an input device.
//
// Threads: every member runs under the PC's bus lock; port handlers already hold it, and
// advance() takes it. The card raises its line at the interrupt controllers; the caller
// of advance() delivers the interrupt afterwards, outside the lock.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <vector>

#include "host/api/card_ports.h"
#include "host/audio/audio_device.h"
#include "host/card/card_settings.h"
#include "host/pc/pc.h"

namespace host::card {

// The ports, commands and registers the card answers to.
using namespace host::card_ports;

inline constexpr uint8_t DspVersionMajor = 3;
inline constexpr uint8_t DspVersionMinor = 2;

// The DSP's time constant: 1 MHz divided by (256 - constant) bytes a second.
constexpr uint32_t byte_rate_from_time_constant(uint8_t time_constant) {
    return 1'000'000u / (256u - time_constant);
}

enum class Direction : uint8_t { None, Output, Input };

class Card {
public:
    // `cd` is the CD drive's audio as the CD input records it; null: silence.
    Card(pc::Pc& pc, CardSettings settings, audio::OutputDevice& output, audio::InputDevice& input,
         audio::InputDevice* cd = nullptr);
    ~Card();
    Card(const Card&) = delete;
    Card& operator=(const Card&) = delete;

    const CardSettings& settings() const { return settings_; }

    // The DMA stream running now and the length of one byte period in it.
    struct Stream {
        Direction direction = Direction::None;
        std::chrono::nanoseconds byte_period{0};
    };
    Stream stream();

    // Runs up to `bytes` byte periods of the stream: moves one byte a period by DMA
    // between memory and the devices, stopping early at the end of a block, where the
    // card raises its interrupt. Returns the periods run. Takes the bus lock.
    size_t advance(size_t bytes);

    // Called (under the bus lock) when a stream starts, so the clock can wake up.
    void on_stream_start(std::function<void()> wake) { wake_ = std::move(wake); }

    uint8_t mixer_register(uint8_t index) const { return mixer_[index]; }

private:
    struct Transfer {
        Direction direction = Direction::None;
        bool auto_initialise = false;
        bool high_speed = false;
        bool halted = false;
        bool exit_after_block = false;
        uint32_t block_length = 0;  // bytes
        uint32_t remaining = 0;
    };

    // The FM control register (04h): bit 7 clears the timer flags; bits 6 and 5 mask
    // timers 1 and 2; bits 0 and 1 start them.
    struct FmControl {
        uint8_t value;
        bool clears_flags() const { return value & 0x80; }
        bool masks(int timer) const { return value & (timer == 0 ? 0x40 : 0x20); }
        bool starts(int timer) const { return value & (timer == 0 ? 0x01 : 0x02); }
    };

    // Port handlers, one a port and direction.
    uint8_t read_mixer_port(uint16_t port) const;
    void write_mixer_port(uint16_t port, uint8_t value);
    void write_reset_port(uint8_t value);
    uint8_t read_fm_port(uint16_t port);
    void write_fm_port(uint16_t port, uint8_t value);
    uint8_t read_data_port();
    uint8_t read_write_status_port() const;

    void reset_dsp();
    void reset_mixer();
    void write_command(uint8_t value);
    void run_command();
    void start_transfer(Direction direction, bool auto_initialise, bool high_speed,
                        uint32_t length);
    void end_block();
    void queue_byte(uint8_t value);
    void raise_interrupt();
    uint8_t read_status_port();
    void write_mixer(uint8_t value);
    void update_levels();
    audio::StreamFormat output_format() const;
    audio::StreamFormat input_format() const;
    audio::InputSource input_source() const;
    audio::InputDevice& input_device();
    void apply_input_level(std::span<uint8_t> samples, uint8_t channels);
    uint8_t take_direct_sample();
    uint8_t read_fm_status();
    void write_fm(FmControl control);

    pc::Pc& pc_;
    CardSettings settings_;
    audio::OutputDevice& output_;
    audio::InputDevice& input_;
    audio::InputDevice* cd_;
    std::function<void()> wake_;

    // DSP.
    bool reset_line_ = false;
    std::deque<uint8_t> read_queue_;
    uint8_t last_read_ = DspReadyByte;
    std::array<uint8_t, 3> command_{};  // the command byte and its arguments so far
    size_t command_bytes_ = 0;
    uint8_t time_constant_ = 0x83;  // about 8 kHz until a program sets one
    uint16_t block_size_ = 0x7FF;   // length - 1, as 48h sets it
    bool speaker_on_ = false;
    bool stereo_input_ = false;
    bool input_on_right_ = false;  // the next recorded byte of a stereo input is a right one
    uint8_t test_register_ = 0;
    bool interrupt_line_ = false;
    Transfer transfer_;
    std::vector<uint8_t> buffer_;  // the bytes of one advance() or one direct read
    // Direct input: whether the converter runs for direct reads, when the sample it holds
    // was due, and that sample (also the last one a DMA input took).
    bool direct_running_ = false;
    std::chrono::steady_clock::time_point direct_due_{};
    uint8_t direct_sample_ = audio::SilenceSample;

    // Mixer.
    uint8_t mixer_index_ = 0;
    std::array<uint8_t, 256> mixer_{};
    audio::OutputLevels levels_sent_;

    // FM timers.
    uint8_t fm_index_ = 0;
    bool fm_flags_[2] = {false, false};  // timers 1 and 2 have run out
    bool fm_timer_armed_[2] = {false, false};

    std::vector<pc::PortRegistration> ports_;
};

}  // namespace host::card
