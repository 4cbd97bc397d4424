#include "host/card/card.h"

#include <algorithm>

namespace host::card {

namespace {

// Both DSP status ports carry one flag in bit 7 (busy on the write port, data waiting on
// the read port) and ones in the other bits.
struct DspStatus {
    bool flag;
    uint8_t byte() const { return static_cast<uint8_t>((flag ? 0x80 : 0) | 0x7F); }
};
constexpr size_t ReadQueueLimit = 64;
// Direct reads further apart than this find the converter stopped.
constexpr std::chrono::milliseconds DirectInputPause{500};
// A reader the host held up gets the samples it missed, one a read, as far back as this;
// older ones are gone, so a reader slower than the converter stays this close to real time.
constexpr std::chrono::milliseconds DirectInputBacklog{100};

// How many argument bytes follow each command byte.
size_t arguments_of(uint8_t command) {
    switch (command) {
        case DspCommandDirectOutput:
        case DspCommandTimeConstant:
        case DspCommandIdentify:
        case DspCommandWriteTest:
            return 1;
        case DspCommandDmaOutput:
        case DspCommandDmaInput:
        case DspCommandBlockSize:
            return 2;
        default:
            return 0;
    }
}

constexpr uint8_t FmControlRegister = 0x04;

// The FM status byte: bit 6 timer 1's flag, bit 5 timer 2's, bit 7 either.
struct FmStatus {
    bool timer1 = false;
    bool timer2 = false;
    uint8_t byte() const {
        return static_cast<uint8_t>((timer1 || timer2 ? 0x80 : 0) | (timer1 ? 0x40 : 0) |
                                    (timer2 ? 0x20 : 0));
    }
};

}  // namespace

Card::Card(pc::Pc& pc, CardSettings settings, audio::OutputDevice& output,
           audio::InputDevice& input, audio::InputDevice* cd)
    : pc_(pc), settings_(settings), output_(output), input_(input), cd_(cd) {
    const uint16_t base = settings_.base_port;
    auto lock = pc_.lock_bus();
    pc::PortBus& bus = pc_.bus();
    auto claim = [&](uint16_t offset, uint16_t count, pc::PortHandler handlers) {
        ports_.push_back(
            bus.claim(static_cast<uint16_t>(base + offset), count, std::move(handlers)));
    };
    claim(MixerIndexPort, 2,
          {[this](uint16_t port) { return read_mixer_port(port); },
           [this](uint16_t port, uint8_t value) { write_mixer_port(port, value); }});
    claim(DspResetPort, 1, {nullptr, [this](uint16_t, uint8_t value) { write_reset_port(value); }});
    claim(FmIndexStatusPort, 2,
          {[this](uint16_t port) { return read_fm_port(port); },
           [this](uint16_t port, uint8_t value) { write_fm_port(port, value); }});
    claim(DspReadDataPort, 1, {[this](uint16_t) { return read_data_port(); }, nullptr});
    claim(DspWritePort, 1,
          {[this](uint16_t) { return read_write_status_port(); },
           [this](uint16_t, uint8_t value) { write_command(value); }});
    claim(DspReadStatusPort, 1, {[this](uint16_t) { return read_status_port(); }, nullptr});
    reset_mixer();
    update_levels();
}

Card::~Card() {
    auto lock = pc_.lock_bus();
    ports_.clear();
}

uint8_t Card::read_mixer_port(uint16_t port) const {
    return (port & 1) ? mixer_[mixer_index_] : mixer_index_;
}

void Card::write_mixer_port(uint16_t port, uint8_t value) {
    if (port & 1) {
        write_mixer(value);
    } else {
        mixer_index_ = value;
    }
}

void Card::write_reset_port(uint8_t value) {
    const bool line = value & 1;
    if (line && !reset_line_) {
        transfer_ = Transfer{};
        read_queue_.clear();
    }
    // The DSP comes out of reset when the line falls.
    if (!line && reset_line_) reset_dsp();
    reset_line_ = line;
}

uint8_t Card::read_fm_port(uint16_t port) {
    return (port & 1) ? pc::PortBus::OpenBusValue : read_fm_status();
}

void Card::write_fm_port(uint16_t port, uint8_t value) {
    if (!(port & 1)) {
        fm_index_ = value;
    } else if (fm_index_ == FmControlRegister) {
        write_fm(FmControl{value});
    }
}

uint8_t Card::read_data_port() {
    if (!read_queue_.empty()) {
        last_read_ = read_queue_.front();
        read_queue_.pop_front();
    }
    return last_read_;
}

// The DSP takes bytes as fast as they come, so the busy bit never shows.
uint8_t Card::read_write_status_port() const {
    return DspStatus{false}.byte();
}

void Card::reset_dsp() {
    transfer_ = Transfer{};
    read_queue_.clear();
    command_bytes_ = 0;
    speaker_on_ = false;
    stereo_input_ = false;
    direct_running_ = false;
    if (interrupt_line_) {
        interrupt_line_ = false;
        pc_.interrupt_controllers().lower(settings_.irq);
    }
    queue_byte(DspReadyByte);
    update_levels();
}

void Card::queue_byte(uint8_t value) {
    if (read_queue_.size() < ReadQueueLimit) read_queue_.push_back(value);
}

uint8_t Card::read_status_port() {
    // Reading this port is also how a program acknowledges the DSP's interrupt.
    if (interrupt_line_) {
        interrupt_line_ = false;
        pc_.interrupt_controllers().lower(settings_.irq);
    }
    return DspStatus{!read_queue_.empty()}.byte();
}

void Card::raise_interrupt() {
    if (interrupt_line_) return;  // no new edge until the last one was acknowledged
    interrupt_line_ = true;
    pc_.interrupt_controllers().raise(settings_.irq);
}

void Card::write_command(uint8_t value) {
    if (reset_line_) return;
    // In high-speed mode the DSP listens to nothing but a reset.
    if (transfer_.direction != Direction::None && transfer_.high_speed) return;
    command_[command_bytes_++] = value;
    if (command_bytes_ == 1 + arguments_of(command_[0])) {
        run_command();
        command_bytes_ = 0;
    }
}

void Card::run_command() {
    const uint32_t length = uint32_t{command_[1]} + (uint32_t{command_[2]} << 8) + 1;
    const uint32_t block = uint32_t{block_size_} + 1;
    switch (command_[0]) {
        case DspCommandDirectOutput:
            output_.play_direct(command_[1]);
            break;
        case DspCommandDmaOutput:
            start_transfer(Direction::Output, false, false, length);
            break;
        case DspCommandAutoOutput:
            start_transfer(Direction::Output, true, false, block);
            break;
        case DspCommandDirectInput:
            queue_byte(take_direct_sample());
            break;
        case DspCommandDmaInput:
            start_transfer(Direction::Input, false, false, length);
            break;
        case DspCommandAutoInput:
            start_transfer(Direction::Input, true, false, block);
            break;
        case DspCommandTimeConstant:
            time_constant_ = command_[1];
            break;
        case DspCommandBlockSize:
            block_size_ = static_cast<uint16_t>(length - 1);
            break;
        case DspCommandHighSpeedAutoOutput:
            start_transfer(Direction::Output, true, true, block);
            break;
        case DspCommandHighSpeedOutput:
            start_transfer(Direction::Output, false, true, block);
            break;
        case DspCommandHighSpeedAutoInput:
            start_transfer(Direction::Input, true, true, block);
            break;
        case DspCommandHighSpeedInput:
            start_transfer(Direction::Input, false, true, block);
            break;
        case DspCommandMonoInput:
            stereo_input_ = false;
            break;
        case DspCommandStereoInput:
            stereo_input_ = true;
            break;
        case DspCommandHaltDma:
            transfer_.halted = true;
            break;
        case DspCommandContinueDma:
            transfer_.halted = false;
            break;
        case DspCommandSpeakerOn:
            speaker_on_ = true;
            update_levels();
            break;
        case DspCommandSpeakerOff:
            speaker_on_ = false;
            update_levels();
            break;
        case DspCommandSpeakerStatus:
            queue_byte(speaker_on_ ? 0xFF : 0x00);
            break;
        case DspCommandExitAutoInit:
            transfer_.exit_after_block = true;
            break;
        case DspCommandIdentify:
            queue_byte(static_cast<uint8_t>(~command_[1]));
            break;
        case DspCommandVersion:
            queue_byte(DspVersionMajor);
            queue_byte(DspVersionMinor);
            break;
        case DspCommandWriteTest:
            test_register_ = command_[1];
            break;
        case DspCommandReadTest:
            queue_byte(test_register_);
            break;
        case DspCommandRaiseInterrupt:
            raise_interrupt();
            break;
        default:
            break;  // commands this DSP does not know are dropped
    }
}

// The converter runs at the time constant's rate while a program reads it directly, so
// successive reads take successive samples of the input, as a DMA input would, and a read
// before the next sample is due gets the one the converter holds. A program on the real
// machine reads far faster than any rate; here the host may hold it up for a while, so a
// read that comes late takes the oldest sample it missed, and the ones after it go to the
// reads that follow: a program sampling the input until the tick changes sees every sample.
// A device with its own clock sets the pace itself: a read takes what it holds beyond its
// lag. After a pause in the reads (a program that stopped looking) the input starts afresh
// instead of catching up.
uint8_t Card::take_direct_sample() {
    using std::chrono::steady_clock;
    // A DMA input owns the converter; a direct read sees what it took last.
    if (transfer_.direction == Direction::Input) return direct_sample_;
    audio::InputDevice& device = input_device();
    const steady_clock::time_point now = steady_clock::now();
    const uint32_t rate = byte_rate_from_time_constant(time_constant_);
    const auto period = std::chrono::nanoseconds(1'000'000'000 / rate);
    const bool starting = !direct_running_ || now - direct_due_ > DirectInputPause;
    if (starting) {
        device.begin_capture();
        direct_running_ = true;
    }
    size_t due = 0;
    if (const auto held = device.buffered()) {
        if (*held > device.lag()) due = static_cast<size_t>((*held - device.lag()) / period);
        if (due > 0 || starting) direct_due_ = now;
    } else if (starting) {
        due = 1;
        direct_due_ = now;
    } else {
        const auto behind = static_cast<size_t>((now - direct_due_) / period);
        const auto backlog = std::max<size_t>(1, static_cast<size_t>(DirectInputBacklog / period));
        // One sample, after those that have fallen out of the backlog.
        due = behind == 0 ? 0 : 1 + (behind > backlog ? behind - backlog : 0);
        direct_due_ += period * static_cast<int64_t>(due);
    }
    if (due == 0) return direct_sample_;
    buffer_.resize(due);
    device.capture(buffer_, {rate, 1}, input_source());
    apply_input_level(buffer_, 1);
    direct_sample_ = buffer_.back();
    return direct_sample_;
}

void Card::start_transfer(Direction direction, bool auto_initialise, bool high_speed,
                          uint32_t length) {
    // The stream's own capture takes over the input; direct reads start afresh after it.
    if (direction == Direction::Input) direct_running_ = false;
    transfer_ = Transfer{direction, auto_initialise, high_speed, false, false, length, length};
    input_on_right_ = false;
    if (wake_) wake_();
}

Card::Stream Card::stream() {
    auto lock = pc_.lock_bus();
    const auto period =
        std::chrono::nanoseconds(1'000'000'000 / byte_rate_from_time_constant(time_constant_));
    return {transfer_.direction, period};
}

size_t Card::advance(size_t bytes) {
    auto lock = pc_.lock_bus();
    if (transfer_.direction == Direction::None || bytes == 0) return 0;
    // A halted DSP lets the time pass without moving a byte.
    if (transfer_.halted) return bytes;
    const size_t count = std::min<size_t>(bytes, transfer_.remaining);
    buffer_.resize(count);
    const int channel = settings_.dma_channel;
    size_t moved = 0;
    if (transfer_.direction == Direction::Output) {
        moved = pc_.dma().read_from_memory(channel, buffer_);
        output_.play(std::span(buffer_).first(moved), output_format());
    } else {
        input_device().capture(buffer_, input_format(), input_source());
        apply_input_level(buffer_, input_format().channels);
        if (!buffer_.empty()) direct_sample_ = buffer_.back();
        moved = pc_.dma().write_to_memory(channel, buffer_);
    }
    transfer_.remaining -= static_cast<uint32_t>(moved);
    if (transfer_.remaining == 0) end_block();
    return count;
}

void Card::end_block() {
    raise_interrupt();
    if (transfer_.auto_initialise && !transfer_.exit_after_block) {
        transfer_.remaining = transfer_.block_length;
    } else {
        transfer_ = Transfer{};
    }
}

audio::StreamFormat Card::output_format() const {
    return {byte_rate_from_time_constant(time_constant_),
            static_cast<uint8_t>((mixer_[MixerOutputControl] & MixerStereoFlag) ? 2 : 1)};
}

audio::StreamFormat Card::input_format() const {
    return {byte_rate_from_time_constant(time_constant_),
            static_cast<uint8_t>(stereo_input_ ? 2 : 1)};
}

audio::InputDevice& Card::input_device() {
    return input_source() == audio::InputSource::Cd && cd_ ? *cd_ : input_;
}

audio::InputSource Card::input_source() const {
    switch ((mixer_[MixerInputControl] >> 1) & 3) {
        case 1:
            return audio::InputSource::Cd;
        case 3:
            return audio::InputSource::Line;
        default:
            return audio::InputSource::Microphone;
    }
}

void Card::reset_mixer() {
    mixer_.fill(0);
    // The CD and line inputs start at the outputs' level, so that a program that never
    // touches the mixer still hears and records them.
    for (const uint8_t level :
         {MixerMasterLevel, MixerVoiceLevel, MixerFmLevel, MixerCdLevel, MixerLineLevel}) {
        mixer_[level] = 0x99;
    }
}

// The CD and line inputs pass through their mixer levels (left nibble for the left channel,
// right for the right; a mono recording takes their mean) before they reach the converter;
// the microphone has a fixed gain.
void Card::apply_input_level(std::span<uint8_t> samples, uint8_t channels) {
    const bool right_first = channels == 2 && input_on_right_;
    if (channels == 2 && samples.size() % 2) input_on_right_ = !input_on_right_;
    const audio::InputSource source = input_source();
    if (source == audio::InputSource::Microphone) return;
    const uint8_t levels = mixer_[source == audio::InputSource::Cd ? MixerCdLevel : MixerLineLevel];
    const int left = levels >> 4, right = levels & 0xF;
    const int gains[2] = {channels == 2 ? left : (left + right) / 2, right};
    if (gains[0] == 15 && (channels == 1 || gains[1] == 15)) return;
    for (size_t i = 0; i < samples.size(); ++i) {
        const int gain = gains[channels == 2 ? (i + right_first) % 2 : 0];
        samples[i] = static_cast<uint8_t>(128 + (int{samples[i]} - 128) * gain / 15);
    }
}

void Card::write_mixer(uint8_t value) {
    if (mixer_index_ == MixerReset) {
        reset_mixer();
    } else {
        mixer_[mixer_index_] = value;
    }
    update_levels();
}

void Card::update_levels() {
    const audio::OutputLevels levels{static_cast<uint8_t>(mixer_[MixerMasterLevel] >> 4),
                                     static_cast<uint8_t>(mixer_[MixerMasterLevel] & 0xF),
                                     static_cast<uint8_t>(mixer_[MixerVoiceLevel] >> 4),
                                     static_cast<uint8_t>(mixer_[MixerVoiceLevel] & 0xF),
                                     speaker_on_};
    if (levels == levels_sent_) return;
    levels_sent_ = levels;
    output_.set_levels(levels);
}

// The timers are not clocked: a started timer has overflowed by the next status read,
// since a program always waits longer than the shortest period (80 microseconds) on
// the hardware before it looks.
uint8_t Card::read_fm_status() {
    fm_flags_[0] = fm_flags_[0] || fm_timer_armed_[0];
    fm_flags_[1] = fm_flags_[1] || fm_timer_armed_[1];
    fm_timer_armed_[0] = fm_timer_armed_[1] = false;
    return FmStatus{fm_flags_[0], fm_flags_[1]}.byte();
}

void Card::write_fm(FmControl control) {
    if (control.clears_flags()) {
        fm_flags_[0] = fm_flags_[1] = false;
        return;
    }
    for (int timer = 0; timer < 2; ++timer)
        fm_timer_armed_[timer] = control.starts(timer) && !control.masks(timer);
}

}  // namespace host::card
