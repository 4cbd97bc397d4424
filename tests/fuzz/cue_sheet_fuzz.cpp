// Arbitrary bytes as a CUE sheet: the reader must not fault, and a sheet it accepts must
// hold what the drive relies on: tracks numbered upwards by one, each in a named file, and
// in one file each track behind the one before.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/cdrom/cue_sheet.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    host::cdrom::CueSheet sheet;
    std::string error;
    if (!host::cdrom::parse_cue(text, sheet, error)) {
        require(!error.empty());
        return 0;
    }
    require(!sheet.tracks.empty());
    for (size_t i = 0; i < sheet.tracks.size(); ++i) {
        const host::cdrom::CueTrack& track = sheet.tracks[i];
        require(track.file < sheet.files.size());
        require(track.number >= 1 && track.number <= 99);
        if (i == 0) continue;
        const host::cdrom::CueTrack& previous = sheet.tracks[i - 1];
        require(track.number == previous.number + 1);
        require(track.file >= previous.file);
        if (track.file == previous.file) require(track.index1_frame > previous.index1_frame);
    }
    return 0;
}
