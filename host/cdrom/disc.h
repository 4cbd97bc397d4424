// A disc in the virtual drive: its audio tracks laid out in frames, and where their
// samples lie in the host's files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "host/cdrom/cue_sheet.h"

namespace host::cdrom {

// The first track starts behind the two-second lead-in, as on a pressed disc.
inline constexpr uint32_t FirstTrackFrame = 2 * FramesPerSecond;

struct DiscTrack {
    uint8_t number = 0;
    uint32_t start_frame = 0;  // on the disc
    uint32_t frames = 0;
    std::filesystem::path file;
    uint64_t file_offset = 0;  // of the track's first sample
    uint64_t data_bytes =
        0;  // samples the file holds for it (the rest of its last frame is silence)
};

struct Disc {
    std::vector<DiscTrack> tracks;
    uint32_t lead_out_frame = FirstTrackFrame;
};

// A description of the disc's own files (a folder's WAV tracks; a CUE sheet and the images it
// names) that changes whenever one of them does, and with nothing else.
std::string disc_identity(const std::filesystem::path& setting);

// Loads a folder of WAV tracks (16-bit stereo 44.1 kHz, in name order) or a CUE sheet with
// its raw audio images. What is wrong goes to `messages`, one line each: tracks that are not
// usable are left out, and a disc without a single good track is no disc (false).
bool load_disc(const std::filesystem::path& setting, Disc& disc,
               std::vector<std::string>& messages);

// Reads the interleaved stereo samples from disc sample `first` on (44100 a second from the
// disc's start); what lies outside every track reads as silence.
void read_samples(const Disc& disc, uint64_t first, std::span<int16_t> stereo);

}  // namespace host::cdrom
