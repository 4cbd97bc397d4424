// CUE sheets: the text that lays the audio tracks of a disc image out over its files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace host::cdrom {

inline constexpr uint32_t FramesPerSecond = 75;
inline constexpr uint32_t FramesPerMinute = 60 * FramesPerSecond;
inline constexpr uint32_t BytesPerFrame = 2352;   // one sector of raw CD audio
inline constexpr uint32_t SamplesPerFrame = 588;  // stereo samples of 16 bits in a sector
inline constexpr uint32_t SampleRateHz = 44100;

struct CueTrack {
    uint8_t number = 0;
    size_t file = 0;            // index into CueSheet::files
    uint32_t index1_frame = 0;  // INDEX 01, in frames from the start of its file
};

struct CueSheet {
    std::vector<std::string> files;  // as the FILE lines name them
    std::vector<CueTrack> tracks;
};

// Reads a sheet of audio tracks. Tracks must be numbered upwards by one and each needs an
// INDEX 01 that lies behind the previous track's in the same file. On failure the result
// is false and `error` says what and on which line.
bool parse_cue(std::string_view text, CueSheet& sheet, std::string& error);

}  // namespace host::cdrom
