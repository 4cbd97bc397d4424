/*
 * Answers a program's CD-ROM requests and renders the same play as samples for the card. No thread
 * or timer moves the disc: play() notes a start time, and the position is worked out from the
 * clock when someone asks. A play whose time is up therefore ends when update() next runs, which
 * is why the entries call it before they report on a play. The public entries that use this state
 * take mutex_, and the private helpers expect it held; it is not recursive, so a helper must not
 * call such an entry.
 */
#include "host/cdrom/virtual_drive.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace host::cdrom {
namespace {

constexpr uint8_t CommandIoctlInput = 0x03;
constexpr uint8_t CommandInputFlush = 0x07;
constexpr uint8_t CommandIoctlOutput = 0x0C;
constexpr uint8_t CommandPlayAudio = 0x84;
constexpr uint8_t CommandStopAudio = 0x85;
constexpr uint8_t CommandResumeAudio = 0x88;

constexpr uint8_t ControlMediaChanged = 0x09;
constexpr uint8_t ControlDiskInfo = 0x0A;
constexpr uint8_t ControlTrackInfo = 0x0B;
constexpr uint8_t ControlQChannel = 0x0C;
constexpr uint8_t ControlAudioStatus = 0x0F;
constexpr uint8_t ControlResetDrive = 0x02;

constexpr size_t ShortRequestLength = 13;
constexpr size_t PlayRequestLength = 22;
constexpr size_t IoctlRequestLength = 26;

constexpr uint16_t failure(uint16_t code) {
    return CdStatusError | CdStatusDone | code;
}

uint8_t to_bcd(uint32_t value) {
    // Holds for 0 to 99: 42 gives 4 * 16 + 2, which is 0x42.
    return static_cast<uint8_t>(value / 10 * 16 + value % 10);
}

// Red Book: frame, second, minute, 0.
void put_red_book(uint8_t* at, uint32_t frame) {
    // Frame 10000 is 2 minutes, 13 seconds and 25 frames, written here as 25, 13, 2, 0. put_msf()
    // writes 2, 13, 25; both are plain binary, not BCD.
    at[0] = static_cast<uint8_t>(frame % FramesPerSecond);
    at[1] = static_cast<uint8_t>(frame % FramesPerMinute / FramesPerSecond);
    at[2] = static_cast<uint8_t>(frame / FramesPerMinute);
    at[3] = 0;
}

void put_msf(uint8_t* at, uint32_t frame) {
    at[0] = static_cast<uint8_t>(frame / FramesPerMinute);
    at[1] = static_cast<uint8_t>(frame % FramesPerMinute / FramesPerSecond);
    at[2] = static_cast<uint8_t>(frame % FramesPerSecond);
}

uint32_t read32(const uint8_t* at) {
    return at[0] | at[1] << 8 | at[2] << 16 | static_cast<uint32_t>(at[3]) << 24;
}

uint8_t to_unsigned8(int32_t sample) {
    // Signed 16 bits become unsigned 8 around a middle of 128: -32768 gives 0, 0 gives 128 and
    // 32767 gives 255.
    return static_cast<uint8_t>(std::clamp(sample / 256 + 128, 0, 255));
}

}  // namespace

// Members are initialised in the order the class declares them, so setting_ is ready when
// identity_ is taken from it; the parameter has been moved from by then.
VirtualDrive::VirtualDrive(std::filesystem::path setting, Disc disc, ClockSource now)
    : setting_(std::move(setting)),
      now_(now ? std::move(now) : ClockSource([] { return Clock::now(); })),
      disc_(std::move(disc)),
      identity_(disc_identity(setting_)) {}

CdromServices::DriveCheck VirtualDrive::drive_check() {
    return {1, DriveLetter};
}

bool VirtualDrive::drive_list(std::span<uint8_t> buffer) {
    if (buffer.size() < 5) return false;
    // Subunit 0 and a far address of a device header nobody reads.
    const uint8_t entry[5] = {0, 0x00, 0x00, 0x00, 0xC8};
    std::copy(std::begin(entry), std::end(entry), buffer.begin());
    return true;
}

void VirtualDrive::send_request(uint16_t letter, std::span<uint8_t> request,
                                std::span<uint8_t> control_block) {
    if (request.size() < ShortRequestLength) return;  // no room even for the status word
    std::lock_guard lock(mutex_);
    uint16_t status = letter != DriveLetter || request[1] != 0
                          ? failure(CdErrorUnknownUnit)
                          : run_request(request, control_block);
    // The media-changed request skips update() in run_request(), so without this call a play past
    // its end would still be shown as busy. A failed request carries no busy bit.
    if (!(status & CdStatusError)) {
        update();
        if (state_.playing) status |= CdStatusBusy;
    }
    request[3] = static_cast<uint8_t>(status);
    request[4] = static_cast<uint8_t>(status >> 8);
}

uint16_t VirtualDrive::run_request(std::span<uint8_t> request, std::span<uint8_t> control_block) {
    const uint8_t command = request[2];
    const bool ioctl = command == CommandIoctlInput || command == CommandIoctlOutput;
    if (ioctl && request.size() < IoctlRequestLength) return failure(CdErrorGeneralFailure);
    if (ioctl && control_block.empty()) return failure(CdErrorGeneralFailure);
    // Comes before the test for an empty disc because this request is what reloads the disc: a
    // drive left without tracks could not recover if it were refused.
    if (command == CommandIoctlInput && control_block[0] == ControlMediaChanged) {
        return ioctl_input(control_block);
    }
    if (disc_.tracks.empty()) return failure(CdErrorNotReady);
    update();
    switch (command) {
        case CommandIoctlInput:
            return ioctl_input(control_block);
        case CommandIoctlOutput:
            return ioctl_output(control_block);
        case CommandInputFlush:
            return CdStatusDone;
        case CommandPlayAudio: {
            if (request.size() < PlayRequestLength) return failure(CdErrorGeneralFailure);
            uint32_t start = read32(&request[0x0E]);
            if (request[0x0D] == 1) {
                // Minute, second and frame sit in bits 16, 8 and 0 upwards: 0x00020D19 is 2 * 4500
                // + 13 * 75 + 25 = 10000.
                start = (start >> 16 & 0xFF) * FramesPerMinute +
                        (start >> 8 & 0xFF) * FramesPerSecond + (start & 0xFF);
            } else if (request[0x0D] == 0) {
                // A sum that wraps past 32 bits lands below FirstTrackFrame, and play() refuses
                // it.
                start += FirstTrackFrame;  // sector numbers count from the first track's start
            } else {
                return failure(CdErrorGeneralFailure);
            }
            return play(start, read32(&request[0x12]));
        }
        case CommandStopAudio:
            if (state_.playing) {
                // The position must be taken while `playing` is still set; afterwards sample_now()
                // would answer from the old position.
                state_.position = frame_now();
                state_.playing = false;
                state_.paused = true;
            } else {
                state_.paused = false;  // a second stop forgets where to resume
            }
            return CdStatusDone;
        case CommandResumeAudio:
            if (!state_.paused) return failure(CdErrorGeneralFailure);
            // frame_now() stops at end_frame, so the difference cannot go below zero. The rest
            // becomes a play of its own, with start_frame at the resume point.
            return play(state_.position, state_.end_frame - state_.position);
        default:
            return failure(CdErrorUnknownCommand);
    }
}

// Starts a play of `count` frames in place of the current one. A count of 0 ends the current play
// and just moves the position.
uint16_t VirtualDrive::play(uint32_t start, uint32_t count) {
    if (start < FirstTrackFrame || start >= disc_.lead_out_frame) {
        return failure(CdErrorSectorNotFound);
    }
    state_.paused = false;
    state_.position = start;
    if (count == 0) {
        state_.playing = false;
        return CdStatusDone;
    }
    state_.playing = true;
    state_.start_frame = start;
    // Limiting the count first keeps the sum from overflowing: from 10000 with a lead-out of
    // 12000, a count of 0xFFFFFFFF ends at 12000.
    state_.end_frame = start + std::min(count, disc_.lead_out_frame - start);
    state_.started = now_();
    capture_cursor_.reset();
    return CdStatusDone;
}

// Except for the media check, run_request() has already turned away an empty disc, so front() and
// back() have a track to give.
uint16_t VirtualDrive::ioctl_input(std::span<uint8_t> block) {
    const auto need = [&](size_t bytes) { return block.size() >= bytes; };
    switch (block[0]) {
        case ControlMediaChanged:
            if (!need(2)) return failure(CdErrorGeneralFailure);
            check_media();
            block[1] = media_changed_ ? 0xFF : 0x01;
            // A change is reported once: the next query answers 0x01 unless the files have changed
            // again.
            media_changed_ = false;
            return CdStatusDone;
        case ControlDiskInfo:
            if (!need(7)) return failure(CdErrorGeneralFailure);
            block[1] = disc_.tracks.front().number;
            block[2] = disc_.tracks.back().number;
            put_red_book(&block[3], disc_.lead_out_frame);
            return CdStatusDone;
        case ControlTrackInfo: {
            if (!need(7)) return failure(CdErrorGeneralFailure);
            const uint8_t number = block[1];
            if (number < disc_.tracks.front().number || number > disc_.tracks.back().number) {
                return failure(CdErrorSectorNotFound);
            }
            // Track numbers run without a gap, so the distance from the first is the index.
            const DiscTrack& track = disc_.tracks[number - disc_.tracks.front().number];
            put_red_book(&block[2], track.start_frame);
            block[6] = 0x00;  // two-channel audio, no pre-emphasis, no copy
            return CdStatusDone;
        }
        case ControlQChannel: {
            if (!need(11)) return failure(CdErrorGeneralFailure);
            // Past the end the last frame is shown, as the laser rests there.
            const uint32_t frame =
                std::min(state_.playing ? frame_now() : state_.position, disc_.lead_out_frame - 1);
            const DiscTrack* track = track_at(frame);
            if (!track) track = &disc_.tracks.front();
            // At frame 10000 in a track that starts at 9000 this is 1000, shown as 0:13:25 beside
            // 2:13:25 for the disc.
            const uint32_t within = frame >= track->start_frame ? frame - track->start_frame : 0;
            block[1] = 0x01;  // audio, Q mode 1
            block[2] = to_bcd(track->number);
            block[3] = 0x01;
            put_msf(&block[4], within);
            block[7] = 0;
            put_msf(&block[8], frame);
            return CdStatusDone;
        }
        case ControlAudioStatus:
            if (!need(11)) return failure(CdErrorGeneralFailure);
            block[1] = state_.paused ? 1 : 0;
            block[2] = 0;
            // While paused, the two addresses enclose what is still to be played; otherwise they
            // are those of the current or last play.
            put_red_book(&block[3], state_.paused ? state_.position : state_.start_frame);
            put_red_book(&block[7], state_.end_frame);
            return CdStatusDone;
        default:
            return failure(CdErrorUnknownCommand);
    }
}

uint16_t VirtualDrive::ioctl_output(std::span<uint8_t> block) {
    if (block[0] != ControlResetDrive) return failure(CdErrorUnknownCommand);
    state_ = PlayState{};
    capture_cursor_.reset();
    return CdStatusDone;
}

void VirtualDrive::check_media() {
    std::string identity = disc_identity(setting_);
    if (identity == identity_) return;
    // Kept even if loading then fails, so the same bad files are not loaded again at the next
    // query. The play state is reset further down because its frames belong to the old layout.
    identity_ = std::move(identity);
    std::vector<std::string> messages;
    load_disc(setting_, disc_, messages);
    for (const std::string& message : messages)
        std::fprintf(stderr, "PC_CDROM: %s\n", message.c_str());
    state_ = PlayState{};
    capture_cursor_.reset();
    media_changed_ = true;
}

uint64_t VirtualDrive::sample_unbounded() {
    const auto elapsed = std::max(now_() - state_.started, Clock::duration::zero());
    // In floating point, because nanoseconds times 44100 would overflow a signed 64-bit integer
    // after some 58 hours. 10 ms give 441 samples.
    const auto played = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count() *
        static_cast<long double>(SampleRateHz) / 1e9L);
    return uint64_t{state_.start_frame} * SamplesPerFrame + played;
}

uint64_t VirtualDrive::sample_now() {
    if (!state_.playing) return uint64_t{state_.position} * SamplesPerFrame;
    // Capped at the end, so frame_now() comes to exactly end_frame once the time is up, which is
    // what update() looks for.
    return std::min(sample_unbounded(), uint64_t{state_.end_frame} * SamplesPerFrame);
}

uint32_t VirtualDrive::frame_now() {
    return static_cast<uint32_t>(sample_now() / SamplesPerFrame);
}

void VirtualDrive::update() {
    if (state_.playing && frame_now() >= state_.end_frame) {
        state_.playing = false;
        state_.paused = false;
        state_.position = state_.end_frame;
    }
}

const DiscTrack* VirtualDrive::track_at(uint32_t frame) const {
    const DiscTrack* found = nullptr;
    for (const DiscTrack& track : disc_.tracks) {
        // The last track that starts at or before the frame wins, which needs the list in disc
        // order; a frame behind the lead-out gives the last track.
        if (track.start_frame <= frame) found = &track;
    }
    return found;
}

uint32_t VirtualDrive::position_frame() {
    std::lock_guard lock(mutex_);
    update();
    return state_.playing ? frame_now() : state_.position;
}

bool VirtualDrive::playing() {
    std::lock_guard lock(mutex_);
    update();
    return state_.playing;
}

void VirtualDrive::capture(std::span<uint8_t> samples, audio::StreamFormat format,
                           audio::InputSource source) {
    if (source != audio::InputSource::Cd) {
        std::fill(samples.begin(), samples.end(), audio::SilenceSample);
        return;
    }
    // No lock is taken here: render() takes mutex_ before it looks at the cursor, and locking
    // twice would hang.
    render(capture_cursor_, samples, format);
}

bool VirtualDrive::render(Cursor& cursor, std::span<uint8_t> samples, audio::StreamFormat format) {
    std::lock_guard lock(mutex_);
    const size_t channels = std::max<size_t>(format.channels, 1);
    const size_t frames = samples.size() / channels;
    // One sample is one byte: 22050 bytes a second in stereo are 11025 frames a second.
    const double rate = static_cast<double>(format.byte_rate_hz) / static_cast<double>(channels);
    // Whatever else happens, a play that has reached its end is over.
    const uint64_t end_sample = uint64_t{state_.end_frame} * SamplesPerFrame;
    // Taken before update(), so the buffer in which a play ends still gets its last samples; the
    // next call finds the play over.
    const bool was_playing = state_.playing;
    // Not held at the end of the play, so a capture long after it is not taken for the
    // continuation of the last one.
    const uint64_t now = sample_unbounded();
    update();
    if (rate <= 0 || !was_playing) {
        std::fill(samples.begin(), samples.end(), audio::SilenceSample);
        cursor.reset();
        return false;
    }
    // These samples are the ones the drive played while the card took them, so they end
    // now; the cursor carries on from the last capture unless it has fallen far out of step.
    const double step = SampleRateHz / rate;
    // Held at the start of the play, so a capture just after it began does not reach back into
    // what lies before.
    const double wanted =
        std::max(static_cast<double>(now) - static_cast<double>(frames) * step,
                 static_cast<double>(uint64_t{state_.start_frame} * SamplesPerFrame));
    // Within a tenth of a second, 4410 samples, the old cursor stays, so neighbouring buffers join
    // without a gap or a repeat even when the calls come unevenly.
    if (!cursor || std::fabs(*cursor - wanted) > SampleRateHz / 10.0) cursor = wanted;
    const uint64_t first = static_cast<uint64_t>(*cursor);
    const uint64_t last = static_cast<uint64_t>(*cursor + static_cast<double>(frames) * step) + 1;
    scratch_.resize((last - first) * 2);
    read_samples(disc_, first, scratch_);
    for (uint64_t i = first; i < last; ++i) {
        // A play may end in the middle of a track, where read_samples() still finds music.
        if (i >= end_sample) scratch_[(i - first) * 2] = scratch_[(i - first) * 2 + 1] = 0;
    }
    for (size_t k = 0; k < frames; ++k) {
        // Each sample taken is the mean of the disc's samples in its period.
        const size_t from = static_cast<size_t>(*cursor + static_cast<double>(k) * step) - first;
        // At a step of 5.5125 from a whole cursor, the first period takes samples 0 to 4 and the
        // next 5 to 10. With a step below 1 a period may hold no new sample; taking at least one
        // keeps `n` from being zero.
        const size_t to = std::max(
            from + 1, static_cast<size_t>(*cursor + static_cast<double>(k + 1) * step) - first);
        int64_t left = 0;
        int64_t right = 0;
        for (size_t i = from; i < to && i < last - first; ++i) {
            left += scratch_[i * 2];
            right += scratch_[i * 2 + 1];
        }
        const auto n = static_cast<int64_t>(to - from);
        if (channels == 1) {
            samples[k] = to_unsigned8(static_cast<int32_t>((left + right) / (2 * n)));
        } else {
            samples[k * channels] = to_unsigned8(static_cast<int32_t>(left / n));
            samples[k * channels + 1] = to_unsigned8(static_cast<int32_t>(right / n));
        }
    }
    // Silences the bytes that make no whole frame, such as the last of 5 in stereo.
    std::fill(samples.begin() + static_cast<std::ptrdiff_t>(frames * channels), samples.end(),
              audio::SilenceSample);
    *cursor += static_cast<double>(frames) * step;
    return true;
}

uint8_t VirtualDrive::current_sample(audio::InputSource source) {
    std::lock_guard lock(mutex_);
    update();
    if (source != audio::InputSource::Cd || !state_.playing) return audio::SilenceSample;
    int16_t stereo[2] = {0, 0};
    // A buffer of two values asks for one stereo pair, read from the file at each call.
    read_samples(disc_, sample_now(), stereo);
    return to_unsigned8((stereo[0] + stereo[1]) / 2);
}

namespace {

// The card owns its CD input; the program owns the drive. This hands one to the other.
class CdInput final : public audio::InputDevice {
public:
    explicit CdInput(VirtualDrive& drive) : drive_(drive) {}
    void capture(std::span<uint8_t> samples, audio::StreamFormat format,
                 audio::InputSource source) override {
        drive_.capture(samples, format, source);
    }
    uint8_t current_sample(audio::InputSource source) override {
        return drive_.current_sample(source);
    }

private:
    VirtualDrive& drive_;
};

}  // namespace

std::unique_ptr<audio::InputDevice> make_cd_input(VirtualDrive& drive) {
    return std::make_unique<CdInput>(drive);
}

std::unique_ptr<VirtualDrive> make_virtual_drive(const char* setting,
                                                 std::vector<std::string>& messages,
                                                 ClockSource now) {
    // No setting means no drive and no message; a disc that fails to load leaves its reasons and
    // one closing line.
    if (!setting || !*setting) return nullptr;
    Disc disc;
    if (!load_disc(setting, disc, messages)) {
        messages.push_back(std::string("PC_CDROM: no usable disc in ") + setting +
                           ", no CD-ROM drive");
        return nullptr;
    }
    return std::make_unique<VirtualDrive>(setting, std::move(disc), std::move(now));
}

}  // namespace host::cdrom
