// Audio CDs through the CD-ROM extensions: Red Book arithmetic, the device request records,
// the drive's state and the player operations the CD panel and recording use.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "host/api/cdrom_services.h"
#include "ui/toolkit.h"

namespace editor::cd {

inline constexpr uint32_t FramesPerSecond = 75;
inline constexpr uint32_t FramesPerMinute = 4500;
inline constexpr uint8_t MaxTracks = 99;

// A Red Book address as it lies in memory: frame, second, minute, reserved.
struct RedBook {
    uint8_t frame = 0;
    uint8_t second = 0;
    uint8_t minute = 0;
    uint8_t reserved = 0;
    bool operator==(const RedBook&) const = default;
};

uint32_t msf_to_frames(uint8_t minute, uint8_t second, uint8_t frame);
uint32_t msf_to_frames(const RedBook& address);
RedBook frames_to_msf(uint32_t frames);
uint8_t bcd_to_binary(uint8_t bcd);

// Device request commands and IOCTL control codes.
inline constexpr uint8_t CommandIoctlInput = 0x03;
inline constexpr uint8_t CommandInputFlush = 0x07;
inline constexpr uint8_t CommandIoctlOutput = 0x0C;
inline constexpr uint8_t CommandPlayAudio = 0x84;
inline constexpr uint8_t CommandStopAudio = 0x85;
inline constexpr uint8_t CommandResumeAudio = 0x88;
inline constexpr uint8_t ControlResetDrive = 0x02;
inline constexpr uint8_t ControlMediaChanged = 0x09;
inline constexpr uint8_t ControlDiskInfo = 0x0A;
inline constexpr uint8_t ControlTrackInfo = 0x0B;
inline constexpr uint8_t ControlQChannel = 0x0C;
inline constexpr uint8_t ControlAudioStatus = 0x0F;

// The request records, byte for byte as the extensions read them.
using PlayRequest = std::array<uint8_t, 0x16>;
using ShortRequest = std::array<uint8_t, 0x0D>;
using IoctlRequest = std::array<uint8_t, 0x1A>;

PlayRequest play_request(uint8_t subunit, RedBook start, uint32_t frame_count);
ShortRequest short_request(uint8_t subunit, uint8_t command);
IoctlRequest ioctl_request(uint8_t subunit, uint8_t command, uint16_t transfer_length);

// One entry of the track table: control code, track number, start, control byte.
struct TrackEntry {
    uint8_t code = 0;
    uint8_t number = 0;
    RedBook start{};
    uint8_t control = 0;
};

struct CdState {
    host::CdromServices* services = nullptr;  // null: no extensions at all
    uint16_t drive_count = 0;
    uint16_t drive_letter = 0;
    std::array<uint8_t, 5 * 26> drive_list{};
    uint8_t subunit = 0;
    uint8_t lowest_track = 0;
    uint8_t highest_track = 0;
    // An entry per track from the lowest on, and behind the highest the lead-out.
    std::array<TrackEntry, MaxTracks + 1> tracks{};
    RedBook play_start{};
    RedBook play_end{};
    uint8_t current_track = 1;
    uint16_t paused = 0;
    uint16_t step = 10;  // seconds moved by fast forward and rewind
    std::array<uint8_t, 11> q_channel{};
    std::array<uint8_t, 11> audio_status{};
};

// The state the editor's panel and its recordings share, a part of the program's state
// that the toolkit is attached to; the program's main names the drive once with cd_attach.
CdState& cd_state(ui::Toolkit& tk);
void cd_attach(ui::Toolkit& tk, host::CdromServices* services);

// 0 when a drive is usable (its count, first letter and list are kept), else 1.
uint16_t cd_startup(CdState& cd);

// Each request operation returns 0, or the status word when bit 15 says it failed.
uint16_t cd_stop(CdState& cd);
uint16_t cd_resume(CdState& cd);
uint16_t cd_flush(CdState& cd);
uint16_t cd_reset_drive(CdState& cd);
uint16_t cd_play(CdState& cd, RedBook start, uint32_t frame_count, uint8_t mode = 1);
// The drive's answer (1 not changed, 0 unknown, FFh changed), or the failed status word.
uint16_t cd_media_changed(CdState& cd);
uint16_t cd_read_tracks(CdState& cd);
uint16_t cd_read_q(CdState& cd);
uint16_t cd_read_status(CdState& cd);
uint16_t cd_play_track_to_end(CdState& cd, uint8_t index);

// The player.
uint16_t cd_refresh_disc_state(CdState& cd);
uint16_t cd_start(CdState& cd);
uint16_t cd_halt(CdState& cd);
uint16_t cd_pause_toggle(CdState& cd);
uint16_t cd_next(CdState& cd);
uint16_t cd_last(CdState& cd);
uint16_t cd_forward(CdState& cd);
uint16_t cd_rewind(CdState& cd);
uint16_t cd_reset(CdState& cd);
uint16_t cd_check_disc(CdState& cd);

struct CdPosition {
    uint8_t track = 0;
    uint8_t minute = 0;  // within the track
    uint8_t second = 0;
};
uint16_t cd_position(CdState& cd, CdPosition& position);

// Around a recording: a disc the player paused plays while the "CD Mixer" source records
// it, and is paused again afterwards. True when it was resumed.
bool cd_resume_for_recording(CdState& cd, bool cd_mixer_source);
void cd_pause_after_recording(CdState& cd, bool resumed);

}  // namespace editor::cd
