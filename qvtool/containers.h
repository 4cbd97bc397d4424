// The audio file formats `export` writes, one record each: everything the command line,
// the export and its limits know about a format is read from here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qvtool {

struct Container {
    std::string_view name;   // as `--type` takes it, and the extension given in a directory
    std::string_view title;  // in messages
    std::array<std::string_view, 2> extensions;  // lower case with the dot; "" unused
    int major = 0;                               // the sound-file library's format
    std::array<int, 3> subformats{};             // for 8, 16 and 24 bits a sample
    bool cues = false;                           // keeps cue points
    bool cue_labels_after_data = false;          // their labels go in a list behind the data
    bool loops = false;                          // keeps sampler loops
    bool comment = true;                         // keeps the comment
    bool titles = true;                          // keeps a title and an artist
    bool date = true;                            // keeps a date
    bool empty = true;                           // a file of no samples reads back as such
    // 8-bit samples are the card's bytes and 16-bit ones the machine's little-endian
    // shorts, one run after the header: they can be written past the library.
    bool plain_data = false;
    // Bytes of samples the format's 32-bit sizes can count; 0 when it has no such limit.
    uint64_t max_data_bytes = 0;
    // The library's format that takes more than that, with the same subformats; 0 none.
    int large_major = 0;
    // The header that the library writes ahead of the samples holds at most this many bytes;
    // its cue points and comment must fit in it (0: no such limit).
    size_t header_bytes = 0;
    size_t cue_header_bytes = 0;  // header bytes of one cue point, its label not counted
    size_t max_cues = 0;          // cue points the library reads back
    size_t max_label = 0;         // bytes of a cue label kept
    size_t max_comment = 0;       // bytes of the comment kept; 0 no limit

    int format(int bits) const { return major | subformats[bits == 8 ? 0 : bits == 24 ? 2 : 1]; }
    // Header bytes a cue point with this label takes.
    size_t cue_bytes(size_t label) const;
};

std::span<const Container> containers();

// The container a file name asks for by its extension, any case; null when none.
const Container* container_for(const std::string& path);
// The container of a `--type` name; null when none.
const Container* container_named(std::string_view name);
// "wav, flac, aiff, ogg": the names for messages and help.
std::string container_names();

}  // namespace qvtool
