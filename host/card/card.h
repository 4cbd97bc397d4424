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

#include "host/audio/audio_device.h"
#include "host/card/card_settings.h"
#include "host/pc/pc.h"

namespace host::card {

// Port offsets from the base port.
inline constexpr uint16_t MixerIndexPort = 0x4;
inline constexpr uint16_t MixerDataPort = 0x5;
inline constexpr uint16_t DspResetPort = 0x6;
inline constexpr uint16_t FmIndexStatusPort = 0x8;
inline constexpr uint16_t FmDataPort = 0x9;
inline constexpr uint16_t DspReadDataPort = 0xA;
inline constexpr uint16_t DspCommandStatusPort = 0xC;
inline constexpr uint16_t DspReadStatusPort = 0xE;

inline constexpr uint8_t DspReadyByte = 0xAA;
inline constexpr uint8_t DspVersionMajor = 3;
inline constexpr uint8_t DspVersionMinor = 2;

inline constexpr uint8_t DspCommandDirectOutput = 0x10;
inline constexpr uint8_t DspCommandDmaOutput = 0x14;
inline constexpr uint8_t DspCommandAutoOutput = 0x1C;
inline constexpr uint8_t DspCommandDirectInput = 0x20;
inline constexpr uint8_t DspCommandDmaInput = 0x24;
inline constexpr uint8_t DspCommandAutoInput = 0x2C;
inline constexpr uint8_t DspCommandTimeConstant = 0x40;
inline constexpr uint8_t DspCommandBlockSize = 0x48;
inline constexpr uint8_t DspCommandHighSpeedAutoOutput = 0x90;
inline constexpr uint8_t DspCommandHighSpeedOutput = 0x91;
inline constexpr uint8_t DspCommandHighSpeedAutoInput = 0x98;
inline constexpr uint8_t DspCommandHighSpeedInput = 0x99;
inline constexpr uint8_t DspCommandMonoInput = 0xA0;
inline constexpr uint8_t DspCommandStereoInput = 0xA8;
inline constexpr uint8_t DspCommandHaltDma = 0xD0;
inline constexpr uint8_t DspCommandSpeakerOn = 0xD1;
inline constexpr uint8_t DspCommandSpeakerOff = 0xD3;
inline constexpr uint8_t DspCommandContinueDma = 0xD4;
inline constexpr uint8_t DspCommandSpeakerStatus = 0xD8;
inline constexpr uint8_t DspCommandExitAutoInit = 0xDA;
inline constexpr uint8_t DspCommandIdentify = 0xE0;
inline constexpr uint8_t DspCommandVersion = 0xE1;
inline constexpr uint8_t DspCommandWriteTest = 0xE4;
inline constexpr uint8_t DspCommandReadTest = 0xE8;
inline constexpr uint8_t DspCommandRaiseInterrupt = 0xF2;

// Mixer registers: levels are two nibbles, left in bits 7-4 and right in bits 3-0.
inline constexpr uint8_t MixerReset = 0x00;
inline constexpr uint8_t MixerVoiceLevel = 0x04;
inline constexpr uint8_t MixerMicLevel = 0x0A;
inline constexpr uint8_t MixerInputControl = 0x0C;   // bits 2-1 source, bit 3 high filter
inline constexpr uint8_t MixerOutputControl = 0x0E;  // bit 1 stereo
inline constexpr uint8_t MixerMasterLevel = 0x22;
inline constexpr uint8_t MixerFmLevel = 0x26;
inline constexpr uint8_t MixerCdLevel = 0x28;
inline constexpr uint8_t MixerLineLevel = 0x2E;
inline constexpr uint8_t MixerStereoFlag = 0x02;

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
    void write_fm(uint8_t value);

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
    uint8_t fm_flags_ = 0;
    bool fm_timer_armed_[2] = {false, false};

    std::vector<pc::PortRegistration> ports_;
};

}  // namespace host::card
