#include "qvtool/containers.h"

#include <sndfile.h>

#include <filesystem>

namespace qvtool {

namespace {

// The sound-file library builds a header in memory before it writes it, and a header that
// outgrows its buffer of 64 KiB is written cut short: the file then does not open. Its
// readers take at most 2500 cue points back. The WAV comment is dropped past 2045 bytes;
// an AIFF comment past 8189 bytes spoils the header.
constexpr size_t HeaderBuffer = 65536;
// What else the header holds (format, sampler loops, chunk heads), with room to spare.
constexpr size_t HeaderRest = 2048;
constexpr size_t LibraryCues = 2500;

constexpr Container Table[] = {
    {.name = "wav",
     .title = "WAV",
     .extensions = {".wav", ""},
     .major = SF_FORMAT_WAV,
     .subformats = {SF_FORMAT_PCM_U8, SF_FORMAT_PCM_16, SF_FORMAT_PCM_24},
     .cues = true,
     .cue_labels_after_data = true,
     .loops = true,
     .plain_data = true,
     .max_data_bytes = 0xFFFFFFFFull - (1u << 20),
     .large_major = SF_FORMAT_RF64,
     .header_bytes = HeaderBuffer - HeaderRest,
     .cue_header_bytes = 24,
     .max_cues = LibraryCues,
     .max_label = 255,
     .max_comment = 2045},
    {.name = "flac",
     .title = "FLAC",
     .extensions = {".flac", ""},
     .major = SF_FORMAT_FLAC,
     .subformats = {SF_FORMAT_PCM_S8, SF_FORMAT_PCM_16, SF_FORMAT_PCM_24},
     // A stream of no samples reads back as one of unknown length.
     .empty = false},
    {.name = "aiff",
     .title = "AIFF",
     .extensions = {".aiff", ".aif"},
     .major = SF_FORMAT_AIFF,
     .subformats = {SF_FORMAT_PCM_S8, SF_FORMAT_PCM_16, SF_FORMAT_PCM_24},
     .cues = true,
     .date = false,  // its header names a title and an author, but no date
     .max_data_bytes = 0xFFFFFFFFull - (1u << 20),
     .header_bytes = HeaderBuffer - HeaderRest,
     .cue_header_bytes = 8,  // id, position and the label's count byte, padded
     .max_cues = LibraryCues,
     .max_label = 200,
     .max_comment = 8189},
    {.name = "ogg",
     .title = "Ogg",
     .extensions = {".ogg", ""},
     .major = SF_FORMAT_OGG,
     .subformats = {SF_FORMAT_VORBIS, SF_FORMAT_VORBIS, SF_FORMAT_VORBIS}},
};

}  // namespace

size_t Container::cue_bytes(size_t label) const {
    // The AIFF header keeps each label beside its cue point; a WAV file's go elsewhere.
    return cue_header_bytes + (cue_labels_after_data ? 0 : label);
}

std::span<const Container> containers() {
    return Table;
}

const Container* container_for(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const Container& c : Table)
        for (const std::string_view e : c.extensions)
            if (!e.empty() && e == ext) return &c;
    return nullptr;
}

const Container* container_named(std::string_view name) {
    for (const Container& c : Table)
        if (c.name == name) return &c;
    return nullptr;
}

std::string container_names() {
    std::string names;
    for (const Container& c : Table) {
        if (!names.empty()) names += ", ";
        names += c.name;
    }
    return names;
}

}  // namespace qvtool
