/*
 * Turns a folder of WAV files or a CUE sheet with raw images into tracks laid end to end in disc
 * frames, and reads samples back by disc position. load_disc() empties the disc and picks
 * load_folder() or load_cue(); both pass byte ranges to add_track(), which moves the lead-out on,
 * so the order of its calls is the order on the disc. The audio stays in the host's files, and
 * read_samples() opens them when samples are asked for. disc_identity() looks at the same files
 * through the same helpers and gives a text to compare, so that a change can be noticed.
 */
#include "host/cdrom/disc.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <sstream>
#include <system_error>

namespace host::cdrom {
namespace fs = std::filesystem;
namespace {

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

uint32_t little32(const uint8_t* bytes) {
    // The top byte is made unsigned before its shift: promoted to int, a byte of 0x80 or more
    // would be shifted into the sign bit.
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}
uint16_t little16(const uint8_t* bytes) {
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

struct WavData {
    uint64_t offset = 0;
    uint64_t bytes = 0;
};

// Finds the samples of a RIFF WAVE file of 16-bit stereo PCM at 44.1 kHz.
bool read_wav(const fs::path& path, WavData& data, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    std::array<uint8_t, 12> head{};
    if (!in.read(reinterpret_cast<char*>(head.data()), head.size()) ||
        std::string(head.begin(), head.begin() + 4) != "RIFF" ||
        std::string(head.begin() + 8, head.end()) != "WAVE") {
        error = "not a WAV file";
        return false;
    }
    std::error_code code;
    const uint64_t size = fs::file_size(path, code);
    bool format_ok = false;
    // Chunks start behind the 12-byte RIFF header. Going from one to the next by length passes
    // over the kinds not handled here.
    uint64_t at = 12;
    while (at + 8 <= size) {
        std::array<uint8_t, 8> chunk{};
        in.seekg(static_cast<std::streamoff>(at));
        if (!in.read(reinterpret_cast<char*>(chunk.data()), chunk.size())) break;
        const std::string id(chunk.begin(), chunk.begin() + 4);
        const uint64_t length = little32(chunk.data() + 4);
        if (id == "fmt ") {
            std::array<uint8_t, 16> format{};
            if (length < format.size() ||
                !in.read(reinterpret_cast<char*>(format.data()), format.size())) {
                error = "bad format chunk";
                return false;
            }
            const uint16_t tag = little16(format.data());
            const uint16_t channels = little16(format.data() + 2);
            const uint32_t rate = little32(format.data() + 4);
            const uint16_t bits = little16(format.data() + 14);
            if (tag != 1 || channels != 2 || rate != SampleRateHz || bits != 16) {
                error = "not 16-bit stereo PCM at 44100 Hz";
                return false;
            }
            format_ok = true;
        } else if (id == "data") {
            if (!format_ok) {
                error = "data before the format chunk";
                return false;
            }
            data.offset = at + 8;
            // The length is cut to what the file really holds, then down to whole stereo samples
            // of 4 bytes: 1003 bytes give 1000.
            data.bytes = std::min(length, size - data.offset) / 4 * 4;
            if (data.bytes == 0) {
                error = "no samples";
                return false;
            }
            return true;
        }
        // RIFF pads a chunk of odd length with one byte that the length leaves out: behind a chunk
        // of 5 bytes at 12, the next is at 12 + 8 + 5 + 1 = 26.
        at += 8 + length + (length & 1);
    }
    error = format_ok ? "no data chunk" : "no format chunk";
    return false;
}

// Appends a track at the present lead-out and moves the lead-out behind it. Numbers follow from
// the place in the list, so they run from 1 without a gap, which the drive relies on to find a
// track by its number.
void add_track(Disc& disc, const fs::path& file, uint64_t offset, uint64_t bytes) {
    DiscTrack track;
    track.number = static_cast<uint8_t>(disc.tracks.size() + 1);
    track.start_frame = disc.lead_out_frame;
    // Rounded up, so a partly filled last sector gets a frame of its own: 2353 bytes take 2
    // frames.
    track.frames = static_cast<uint32_t>((bytes + BytesPerFrame - 1) / BytesPerFrame);
    track.file = file;
    track.file_offset = offset;
    track.data_bytes = bytes;
    disc.tracks.push_back(track);
    disc.lead_out_frame += track.frames;
}

// The folder a file lies in; "." for a bare name.
fs::path folder_of(const fs::path& file) {
    return file.has_parent_path() ? file.parent_path() : fs::path(".");
}

// The file named, or one whose name differs only in case.
fs::path find_file(const fs::path& directory, const std::string& name) {
    const fs::path exact = directory / name;
    std::error_code code;
    if (fs::is_regular_file(exact, code)) return exact;
    // Takes the first match in whatever order the system lists the folder. A folder that cannot be
    // opened gives no entries, and so an empty path.
    for (const auto& entry : fs::directory_iterator(directory, code)) {
        if (lower(entry.path().filename().string()) == lower(name)) return entry.path();
    }
    return {};
}

// A file of a folder disc: a WAV track.
bool is_track_file(const fs::path& path) {
    std::error_code code;
    return fs::is_regular_file(path, code) && lower(path.extension().string()) == ".wav";
}

bool load_folder(const fs::path& folder, Disc& disc, std::vector<std::string>& messages) {
    std::vector<fs::path> names;
    std::error_code code;
    for (const auto& entry : fs::directory_iterator(folder, code)) {
        if (is_track_file(entry.path())) names.push_back(entry.path());
    }
    // Directory order is unspecified, so the sort fixes the track order. Names compare character
    // by character: 10.wav comes before 2.wav, but 02.wav before 10.wav.
    std::sort(names.begin(), names.end());
    for (const fs::path& name : names) {
        // The count is of tracks taken, so an unusable file uses up no number.
        if (disc.tracks.size() == 99) {
            messages.push_back(name.string() + ": more than 99 tracks, left out");
            continue;
        }
        WavData data;
        std::string error;
        if (read_wav(name, data, error)) {
            add_track(disc, name, data.offset, data.bytes);
        } else {
            messages.push_back(name.string() + ": " + error + ", track left out");
        }
    }
    if (names.empty()) messages.push_back(folder.string() + ": no WAV files");
    return !disc.tracks.empty();
}

// The whole text of a file; false when it cannot be read.
bool read_text(const fs::path& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    // An empty file sets the fail bit of `bytes`, not of `in`, and so reads as an empty text; a
    // file that did not open leaves `in` failed.
    bytes << in.rdbuf();
    text = bytes.str();
    return static_cast<bool>(in);
}

bool load_cue(const fs::path& cue, Disc& disc, std::vector<std::string>& messages) {
    std::string text;
    if (!read_text(cue, text)) {
        messages.push_back(cue.string() + ": cannot read");
        return false;
    }
    CueSheet sheet;
    std::string error;
    if (!parse_cue(text, sheet, error)) {
        messages.push_back(cue.string() + ": " + error);
        return false;
    }
    std::vector<fs::path> paths;
    std::vector<uint64_t> sizes;
    for (const std::string& name : sheet.files) {
        const fs::path path = find_file(folder_of(cue), name);
        std::error_code code;
        const uint64_t size = path.empty() ? 0 : fs::file_size(path, code);
        if (path.empty() || code) {
            messages.push_back(cue.string() + ": image " + name + " is missing");
            return false;
        }
        paths.push_back(path);
        sizes.push_back(size);
    }
    for (size_t i = 0; i < sheet.tracks.size(); ++i) {
        const CueTrack& track = sheet.tracks[i];
        const uint64_t offset = uint64_t{track.index1_frame} * BytesPerFrame;
        // A track runs to the next track's INDEX 01 in the same file, or else to the end of the
        // file. With starts at frames 0 and 1000, the first takes the 2352000 bytes between them,
        // a pause before the second included.
        const bool last_in_file =
            i + 1 == sheet.tracks.size() || sheet.tracks[i + 1].file != track.file;
        const uint64_t end = last_in_file
                                 ? sizes[track.file]
                                 : uint64_t{sheet.tracks[i + 1].index1_frame} * BytesPerFrame;
        if (offset >= sizes[track.file] || end <= offset) {
            messages.push_back(cue.string() + ": track " + std::to_string(track.number) +
                               " lies beyond the end of " + sheet.files[track.file]);
            return false;
        }
        // A next track that starts beyond the file cuts this one at the file's end; the next round
        // then refuses the sheet.
        add_track(disc, paths[track.file], offset, std::min(end, sizes[track.file]) - offset);
    }
    return true;
}

}  // namespace

std::string disc_identity(const fs::path& setting) {
    std::ostringstream identity;
    std::error_code code;
    const auto describe = [&](const fs::path& path) {
        std::error_code error;
        const auto time = fs::last_write_time(path, error);
        // For a missing path the size is written as 0 and the time is the fixed value that
        // last_write_time gives on error, so the line stays the same until the file appears.
        identity << path.string() << '|' << (error ? 0 : fs::file_size(path, error)) << '|'
                 << time.time_since_epoch().count() << '\n';
    };
    // Only the files the disc is made of count: a screenshot or a recording written beside
    // them is no new disc, and taking it for one would send the player back to track 1.
    if (fs::is_directory(setting, code)) {
        std::vector<fs::path> names;
        for (const auto& entry : fs::directory_iterator(setting, code)) {
            if (is_track_file(entry.path())) names.push_back(entry.path());
        }
        // Without the sort, the same files listed in another order would pass for a new disc.
        std::sort(names.begin(), names.end());
        for (const fs::path& name : names) describe(name);
    } else {
        describe(setting);
        // The images the sheet names, found as loading finds them; one that is missing is
        // described too, so that its arrival is a change.
        std::string text;
        CueSheet sheet;
        std::string error;
        if (read_text(setting, text) && parse_cue(text, sheet, error)) {
            for (const std::string& name : sheet.files) {
                const fs::path image = find_file(folder_of(setting), name);
                describe(image.empty() ? folder_of(setting) / name : image);
            }
        }
    }
    return identity.str();
}

bool load_disc(const fs::path& setting, Disc& disc, std::vector<std::string>& messages) {
    // Clears what an earlier load left, the lead-out included, since add_track() builds on both.
    disc = {};
    std::error_code code;
    if (fs::is_directory(setting, code)) return load_folder(setting, disc, messages);
    if (!fs::is_regular_file(setting, code)) {
        messages.push_back(setting.string() + ": no such folder or CUE sheet");
        return false;
    }
    if (lower(setting.extension().string()) != ".cue") {
        messages.push_back(setting.string() + ": neither a folder nor a CUE sheet");
        return false;
    }
    return load_cue(setting, disc, messages);
}

// `first` and `count` are in stereo pairs of 4 bytes. The buffer is silenced first, then each
// track copies in its overlap with the request, so a read across a track boundary is filled from
// both tracks.
void read_samples(const Disc& disc, uint64_t first, std::span<int16_t> stereo) {
    std::fill(stereo.begin(), stereo.end(), int16_t{0});
    const uint64_t count = stereo.size() / 2;
    for (const DiscTrack& track : disc.tracks) {
        const uint64_t track_first = uint64_t{track.start_frame} * SamplesPerFrame;
        const uint64_t track_samples = track.data_bytes / 4;
        const uint64_t begin = std::max(first, track_first);
        const uint64_t end = std::min(first + count, track_first + track_samples);
        if (begin >= end) continue;
        std::ifstream in(track.file, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(track.file_offset + (begin - track_first) * 4));
        std::vector<uint8_t> bytes((end - begin) * 4);
        in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // Counts the 16-bit values actually read, so a file that has shrunk or vanished since
        // loading leaves silence.
        const size_t got = static_cast<size_t>(in.gcount()) / 2;
        for (size_t i = 0; i < got; ++i) {
            stereo[(begin - first) * 2 + i] =
                static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
        }
    }
}

}  // namespace host::cdrom
