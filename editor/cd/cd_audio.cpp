/*
 * Plays audio CDs by building driver request blocks byte by byte and handing them to the CD-ROM
 * services held in CdState. Requests pass through one sender, which returns 0 for success or the
 * driver's status word with its failure bit. The player's moves stop the disc, read the Q-channel
 * for the position, then play from a new start to play_end, so they depend on the track table and
 * play range already being loaded. cd_startup has to find a drive first, and cd_read_tracks or a
 * call that includes it has to fill the table before a track can be played.
 */
#include "editor/cd/cd_audio.h"

#include <algorithm>

namespace editor::cd {
namespace {

// Bit 15 of the status word. NoDrive carries it too, so callers can test for either failure in the
// same way.
constexpr uint16_t StatusFailed = 0x8000;
// What an operation reports when there is no drive to ask: general failure.
constexpr uint16_t NoDrive = 0x810C;

void put32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

void put_address(uint8_t* at, RedBook address) {
    at[0] = address.frame;
    at[1] = address.second;
    at[2] = address.minute;
    at[3] = address.reserved;
}

RedBook get_address(const uint8_t* at) {
    return {at[0], at[1], at[2], at[3]};
}

uint16_t send(CdState& cd, std::span<uint8_t> request, std::span<uint8_t> control_block = {}) {
    if (!cd.services || cd.drive_count == 0) return NoDrive;
    cd.services->send_request(cd.drive_letter, request, control_block);
    // The driver answers inside the request itself, low byte at 3 and high byte at 4. Without the
    // failure bit the other status bits are dropped, so callers can treat nonzero as failure.
    const auto status = static_cast<uint16_t>(request[3] | request[4] << 8);
    return (status & StatusFailed) ? status : 0;
}

uint16_t send_short(CdState& cd, uint8_t command) {
    ShortRequest request = short_request(cd.subunit, command);
    return send(cd, request);
}

uint16_t ioctl(CdState& cd, uint8_t command, std::span<uint8_t> block) {
    IoctlRequest request = ioctl_request(cd.subunit, command, static_cast<uint16_t>(block.size()));
    return send(cd, request, block);
}

// Fills `block` by IOCTL input; its first byte is the control code.
uint16_t ioctl_input(CdState& cd, uint8_t code, std::span<uint8_t> block) {
    block[0] = code;
    return ioctl(cd, CommandIoctlInput, block);
}

uint8_t track_count(const CdState& cd) {
    return static_cast<uint8_t>(cd.highest_track - cd.lowest_track + 1);
}

uint32_t q_disc_frames(const CdState& cd) {
    return msf_to_frames(cd.q_channel[8], cd.q_channel[9], cd.q_channel[10]);
}

// current_track is a disc track number while the table counts from 0: with tracks 3 to 9, track 5
// is index 2. A number below the lowest wraps to a large index, which cd_play_track_to_end
// refuses.
uint16_t play_current_track(CdState& cd) {
    return cd_play_track_to_end(cd, static_cast<uint8_t>(cd.current_track - cd.lowest_track));
}

// Plays from disc frame `from` to the play end.
uint16_t play_to_end_from(CdState& cd, uint32_t from) {
    cd.play_start = frames_to_msf(from);
    // The subtraction is unsigned, so `from` must not lie beyond play_end.
    return cd_play(cd, cd.play_start, msf_to_frames(cd.play_end) - from);
}

// Stops the disc and reads where it stopped, as every move of the player begins.
uint16_t stop_and_locate(CdState& cd) {
    cd.paused = 0;
    // Stopping comes before the Q-channel read so that the position no longer moves. The stop's
    // own status is ignored; the result is that of the read.
    cd_stop(cd);
    return cd_read_q(cd);
}

// Next and Last: the track after or before the one under the laser, round the disc.
uint16_t play_neighbour(CdState& cd, bool next) {
    if (const uint16_t status = stop_and_locate(cd)) return status;
    // The Q-channel gives the track in BCD, so it must be converted before it is compared with the
    // binary track bounds.
    const uint8_t t = bcd_to_binary(cd.q_channel[2]);
    if (next) {
        cd.current_track = t < cd.highest_track ? static_cast<uint8_t>(t + 1) : cd.lowest_track;
    } else {
        cd.current_track = t > cd.lowest_track ? static_cast<uint8_t>(t - 1) : cd.highest_track;
    }
    return play_current_track(cd);
}

}  // namespace

uint32_t msf_to_frames(uint8_t minute, uint8_t second, uint8_t frame) {
    return uint32_t{minute} * FramesPerMinute + uint32_t{second} * FramesPerSecond + frame;
}

uint32_t msf_to_frames(const RedBook& address) {
    return msf_to_frames(address.minute, address.second, address.frame);
}

// Inverse of msf_to_frames. With Red Book's 75 frames a second, 10000 frames give minute 2 (9000),
// second 13 (975) and frame 25.
RedBook frames_to_msf(uint32_t frames) {
    return {static_cast<uint8_t>(frames % FramesPerSecond),
            static_cast<uint8_t>(frames % FramesPerMinute / FramesPerSecond),
            static_cast<uint8_t>(frames / FramesPerMinute), 0};
}

uint8_t bcd_to_binary(uint8_t bcd) {
    // For example 0x45 is 69: 69 / 16 x 10 + 69 % 16 = 45.
    return static_cast<uint8_t>(bcd / 16 * 10 + bcd % 16);
}

PlayRequest play_request(uint8_t subunit, RedBook start, uint32_t frame_count) {
    PlayRequest r{};
    r[0] = static_cast<uint8_t>(r.size());
    r[1] = subunit;
    // Some drivers take a play of no frames for a play to the end; a stop is what is meant.
    r[2] = frame_count == 0 ? CommandStopAudio : CommandPlayAudio;
    r[0x0D] = 1;  // Red Book addressing
    put_address(&r[0x0E], start);
    put32(&r[0x12], frame_count);
    return r;
}

ShortRequest short_request(uint8_t subunit, uint8_t command) {
    ShortRequest r{};
    r[0] = static_cast<uint8_t>(r.size());
    r[1] = subunit;
    r[2] = command;
    return r;
}

IoctlRequest ioctl_request(uint8_t subunit, uint8_t command, uint16_t transfer_length) {
    IoctlRequest r{};
    r[0] = static_cast<uint8_t>(r.size());
    r[1] = subunit;
    r[2] = command;
    // Media descriptor 0 at 0Dh; the control block travels beside the request, so its far
    // address at 0Eh stays 0; starting sector and volume identifier are 0.
    r[0x12] = static_cast<uint8_t>(transfer_length);
    r[0x13] = static_cast<uint8_t>(transfer_length >> 8);
    return r;
}

CdState& cd_state(ui::Toolkit& tk) {
    return tk.context->part<CdState>();
}

void cd_attach(ui::Toolkit& tk, host::CdromServices* services) {
    // Assigning a fresh CdState puts everything but the services back to its defaults, so
    // cd_startup has to run afterwards.
    cd_state(tk) = CdState{.services = services};
}

uint16_t cd_startup(CdState& cd) {
    if (!cd.services) return 1;
    const host::CdromServices::DriveCheck check = cd.services->drive_check();
    cd.drive_count = check.count;
    cd.drive_letter = check.first_letter;
    if (cd.drive_count == 0) return 1;
    // The drive list takes five bytes per drive; the span is cut to the buffer's size however many
    // drives are reported.
    const size_t bytes = std::min<size_t>(cd.drive_list.size(), size_t{5} * cd.drive_count);
    if (!cd.services->drive_list(std::span<uint8_t>(cd.drive_list).first(bytes))) {
        // A zero count makes send refuse later requests with NoDrive, so a failed startup leaves
        // the other functions callable.
        cd.drive_count = 0;
        return 1;
    }
    // The first byte of the first entry is the subunit, which goes into each request built from
    // here on.
    cd.subunit = cd.drive_list[0];
    return 0;
}

uint16_t cd_stop(CdState& cd) {
    return send_short(cd, CommandStopAudio);
}
uint16_t cd_resume(CdState& cd) {
    return send_short(cd, CommandResumeAudio);
}
uint16_t cd_flush(CdState& cd) {
    return send_short(cd, CommandInputFlush);
}

uint16_t cd_reset_drive(CdState& cd) {
    std::array<uint8_t, 1> block = {ControlResetDrive};
    return ioctl(cd, CommandIoctlOutput, block);
}

uint16_t cd_play(CdState& cd, RedBook start, uint32_t frame_count, uint8_t mode) {
    PlayRequest request = play_request(cd.subunit, start, frame_count);
    // Replaces the Red Book addressing mode that play_request has put there, so this must follow
    // the builder.
    request[0x0D] = mode;
    return send(cd, request);
}

uint16_t cd_media_changed(CdState& cd) {
    std::array<uint8_t, 2> block{};
    const uint16_t status = ioctl_input(cd, ControlMediaChanged, block);
    // The media byte is at most 255 and a failure has bit 15 set, so the two can share one return
    // value.
    return status ? status : block[1];
}

uint16_t cd_read_tracks(CdState& cd) {
    std::array<uint8_t, 7> info{};
    if (const uint16_t status = ioctl_input(cd, ControlDiskInfo, info)) return status;
    // A table the drive cannot mean is not taken, so no entry lies outside the table.
    if (info[1] == 0 || info[2] < info[1] || info[2] > MaxTracks) return NoDrive;
    // Both bounds must be stored before the table is filled, because track_count is computed from
    // them.
    cd.lowest_track = info[1];
    cd.highest_track = info[2];
    // The lead-out address goes one entry behind the last track: for tracks 1 to 12, indexes 0 to
    // 11 hold tracks and 12 the lead-out. It serves as the end of the disc when playing.
    cd.tracks[track_count(cd)] = {ControlDiskInfo, 0, get_address(&info[3]), 0};
    for (uint8_t i = 0; i < track_count(cd); ++i) {
        std::array<uint8_t, 7> entry{};
        // The track number is an input here: the driver reads it from byte 1 and fills in the
        // bytes behind it.
        entry[1] = static_cast<uint8_t>(cd.lowest_track + i);
        if (const uint16_t status = ioctl_input(cd, ControlTrackInfo, entry)) return status;
        cd.tracks[i] = {entry[0], entry[1], get_address(&entry[2]), entry[6]};
    }
    return 0;
}

uint16_t cd_read_q(CdState& cd) {
    return ioctl_input(cd, ControlQChannel, cd.q_channel);
}

uint16_t cd_read_status(CdState& cd) {
    return ioctl_input(cd, ControlAudioStatus, cd.audio_status);
}

uint16_t cd_play_track_to_end(CdState& cd, uint8_t index) {
    // The first test keeps track_count from wrapping when the bounds are reversed.
    if (cd.highest_track < cd.lowest_track || index >= track_count(cd)) return NoDrive;
    cd.play_start = cd.tracks[index].start;
    // The end is the lead-out, not the next track, so play runs on through the rest of the disc.
    cd.play_end = cd.tracks[track_count(cd)].start;
    return cd_play(cd, cd.play_start, msf_to_frames(cd.play_end) - msf_to_frames(cd.play_start));
}

uint16_t cd_refresh_disc_state(CdState& cd) {
    // All four reads run in this order even when one fails, and the first failure is returned at
    // the end. The media byte is reduced to 0 because its ordinary nonzero values are not errors.
    const uint16_t results[] = {cd_media_changed(cd) & 0x8000 ? uint16_t{NoDrive} : uint16_t{0},
                                cd_read_tracks(cd), cd_read_q(cd), cd_read_status(cd)};
    if (cd.audio_status[1] & 1) {
        cd.current_track = 1;
    } else {
        cd.play_start = get_address(&cd.audio_status[3]);
        cd.play_end = get_address(&cd.audio_status[7]);
        // The track after the one under the laser (the Q-channel gives it in BCD). From the
        // highest track it wraps to the lowest, as Next does, so Start never asks for a
        // track the disc does not have (a one-track disc would otherwise never play).
        const uint8_t t = bcd_to_binary(cd.q_channel[2]);
        cd.current_track = t < cd.highest_track ? static_cast<uint8_t>(t + 1) : cd.lowest_track;
    }
    cd.paused = 0;
    for (const uint16_t result : results) {
        if (result) return result;
    }
    return 0;
}

uint16_t cd_start(CdState& cd) {
    cd.paused = 0;
    cd_stop(cd);
    return play_current_track(cd);
}

uint16_t cd_halt(CdState& cd) {
    return stop_and_locate(cd);
}

uint16_t cd_pause_toggle(CdState& cd) {
    // Stop doubles as pause, since the driver keeps the position for a following resume.
    const uint16_t status = cd.paused ? cd_resume(cd) : cd_stop(cd);
    cd.paused ^= 1;
    return status;
}

uint16_t cd_next(CdState& cd) {
    return play_neighbour(cd, true);
}
uint16_t cd_last(CdState& cd) {
    return play_neighbour(cd, false);
}

uint16_t cd_forward(CdState& cd) {
    if (const uint16_t status = stop_and_locate(cd)) return status;
    const uint32_t p = q_disc_frames(cd);
    const uint32_t step_frames = uint32_t{cd.step} * FramesPerSecond;
    // Also keeps the frame count in play_to_end_from above zero. current_track is left alone, so a
    // later Start still begins at the track chosen before.
    if (p + step_frames >= msf_to_frames(cd.play_end)) return 0;  // stays stopped
    return play_to_end_from(cd, p + step_frames);
}

uint16_t cd_rewind(CdState& cd) {
    if (const uint16_t status = stop_and_locate(cd)) return status;
    const uint32_t p = q_disc_frames(cd);
    const uint32_t step_frames = uint32_t{cd.step} * FramesPerSecond;
    // Tested before subtracting, as the unsigned difference would wrap. With a step of 10 seconds
    // (750 frames), position 500 restarts at track 1 and position 2000 goes back to 1250.
    if (p < step_frames) {
        cd.current_track = 1;
        return play_current_track(cd);
    }
    return play_to_end_from(cd, p - step_frames);
}

uint16_t cd_reset(CdState& cd) {
    cd_halt(cd);
    cd_refresh_disc_state(cd);
    // Has to follow the refresh, which may choose the track after the one under the laser.
    cd.current_track = 1;
    return cd_start(cd);
}

uint16_t cd_check_disc(CdState& cd) {
    const uint16_t changed = cd_media_changed(cd);
    // 0xFF (changed) and 0 (unknown) lead to reading the tracks again. Otherwise the value is
    // passed on, so a result of 1 means an unchanged disc, not a failure.
    if (changed != 0xFF && changed != 0) return changed;
    const uint16_t status = cd_read_tracks(cd);
    cd.current_track = 1;
    return status;
}

uint16_t cd_position(CdState& cd, CdPosition& position) {
    if (const uint16_t status = cd_read_q(cd)) return status;
    // Only the track is BCD; the minute and second within it are taken as they are. On a failed
    // read `position` keeps its old value.
    position = {bcd_to_binary(cd.q_channel[2]), cd.q_channel[4], cd.q_channel[5]};
    return 0;
}

bool cd_resume_for_recording(CdState& cd, bool cd_mixer_source) {
    if (!cd_mixer_source || cd.drive_count == 0 || !cd.paused) return false;
    cd_pause_toggle(cd);
    // The caller hands this result to cd_pause_after_recording, so that the disc is paused again
    // only if it was resumed here.
    return true;
}

void cd_pause_after_recording(CdState& cd, bool resumed) {
    if (resumed) cd_pause_toggle(cd);
}

}  // namespace editor::cd
