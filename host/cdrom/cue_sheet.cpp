/*
 * Reads a cue sheet line by line into a list of files and a list of audio tracks, each tied to its
 * file and to the frame where its INDEX 01 lies. Lines are split into words, and the first word
 * chooses the rule for the rest. The one state carried between lines, besides the sheet itself, is
 * whether the newest track still waits for its INDEX 01. The first broken rule ends the parse with
 * a message that names the line.
 */
#include "host/cdrom/cue_sheet.h"

#include <cctype>
#include <optional>

namespace host::cdrom {
namespace {

std::string upper(std::string_view word) {
    std::string result(word);
    for (char& c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return result;
}

// Splits a line into words; a word in double quotes may hold spaces.
std::vector<std::string> split_words(std::string_view line) {
    std::vector<std::string> words;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && std::isspace(static_cast<unsigned char>(line[at]))) ++at;
        if (at == line.size()) break;
        if (line[at] == '"') {
            // A missing closing quote lets the word run to the end of the line. Quotes count only
            // at the start of a word, and "" gives an empty word, which the FILE rule then
            // rejects.
            const size_t end = line.find('"', at + 1);
            const size_t stop = end == std::string_view::npos ? line.size() : end;
            words.emplace_back(line.substr(at + 1, stop - at - 1));
            at = stop == line.size() ? stop : stop + 1;
        } else {
            const size_t begin = at;
            while (at < line.size() && !std::isspace(static_cast<unsigned char>(line[at]))) ++at;
            words.emplace_back(line.substr(begin, at - begin));
        }
    }
    return words;
}

std::optional<uint32_t> parse_number(std::string_view text, uint32_t limit) {
    // Three digits at most, so the sum cannot overflow; leading zeros are allowed, as in "01".
    if (text.empty() || text.size() > 3) return std::nullopt;
    uint32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    if (value > limit) return std::nullopt;
    return value;
}

// mm:ss:ff in frames.
std::optional<uint32_t> parse_time(std::string_view text) {
    const size_t first = text.find(':');
    const size_t second = first == std::string_view::npos ? first : text.find(':', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    const auto minute = parse_number(text.substr(0, first), 999);
    const auto sec = parse_number(text.substr(first + 1, second - first - 1), 59);
    // This part runs to the end of the text, so a third colon lands in it and fails as a
    // non-digit.
    const auto frame = parse_number(text.substr(second + 1), FramesPerSecond - 1);
    if (!minute || !sec || !frame) return std::nullopt;
    // At 75 frames a second, 02:10:05 is 2 * 4500 + 10 * 75 + 5 = 9755.
    return *minute * FramesPerMinute + *sec * FramesPerSecond + *frame;
}

}  // namespace

bool parse_cue(std::string_view text, CueSheet& sheet, std::string& error) {
    // The sheet is cleared first and filled as lines are read, so after a failure it may hold the
    // part read so far; use it only when the result is true.
    sheet = {};
    bool track_open = false;  // a TRACK line whose INDEX 01 has not come yet
    size_t line_number = 0;
    const auto fail = [&](const std::string& what) {
        error = "line " + std::to_string(line_number) + ": " + what;
        return false;
    };
    size_t at = 0;
    // With `<=`, empty text still counts as one blank line; the step past `end` finishes the loop
    // after the last line.
    while (at <= text.size()) {
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        ++line_number;
        const std::vector<std::string> words = split_words(line);
        if (words.empty()) continue;
        const std::string keyword = upper(words[0]);
        if (keyword == "FILE") {
            // The open track is already tied to the earlier file, so a new FILE may not come
            // between TRACK and its INDEX 01.
            if (track_open) return fail("track without INDEX 01");
            if (words.size() != 3 || words[1].empty()) return fail("FILE needs a name and a type");
            if (upper(words[2]) != "BINARY") return fail("only BINARY files are supported");
            sheet.files.push_back(words[1]);
        } else if (keyword == "TRACK") {
            if (track_open) return fail("track without INDEX 01");
            if (sheet.files.empty()) return fail("TRACK before any FILE");
            if (words.size() != 3) return fail("TRACK needs a number and a mode");
            const auto number = parse_number(words[1], 99);
            if (!number || *number == 0) return fail("bad track number");
            if (upper(words[2]) != "AUDIO") return fail("only AUDIO tracks are supported");
            // The first track may have any number from 1 to 99; each later one must be exactly one
            // higher.
            if (!sheet.tracks.empty() && *number != sheet.tracks.back().number + 1u) {
                return fail("tracks out of order");
            }
            // The start frame of 0 is a placeholder until INDEX 01 sets it.
            sheet.tracks.push_back({static_cast<uint8_t>(*number), sheet.files.size() - 1, 0});
            track_open = true;
        } else if (keyword == "INDEX") {
            if (sheet.tracks.empty()) return fail("INDEX outside a track");
            if (words.size() != 3) return fail("INDEX needs a number and a time");
            const auto index = parse_number(words[1], 99);
            const auto frame = parse_time(words[2]);
            if (!index || !frame) return fail("bad INDEX");
            // Other indexes, such as the 00 of a pregap, must be well formed but are not stored.
            if (*index != 1) continue;
            if (!track_open) return fail("second INDEX 01 in a track");
            CueTrack& track = sheet.tracks.back();
            if (sheet.tracks.size() > 1) {
                const CueTrack& previous = sheet.tracks[sheet.tracks.size() - 2];
                // Times count from the start of each file, so only neighbours in the same file are
                // compared. An equal frame fails too, as the earlier track would have no length.
                if (previous.file == track.file && *frame <= previous.index1_frame) {
                    return fail("tracks out of order");
                }
            }
            track.index1_frame = *frame;
            track_open = false;
        } else if (keyword == "REM" || keyword == "TITLE" || keyword == "PERFORMER" ||
                   keyword == "SONGWRITER" || keyword == "CATALOG" || keyword == "ISRC" ||
                   keyword == "FLAGS" || keyword == "PREGAP" || keyword == "POSTGAP" ||
                   keyword == "CDTEXTFILE") {
            // These lines are accepted by keyword alone; their remaining words are not checked or
            // kept.
            continue;
        } else {
            return fail("unknown keyword " + words[0]);
        }
    }
    // No later line exposes a last track without its INDEX 01, so it is caught here.
    if (track_open) return fail("track without INDEX 01");
    if (sheet.tracks.empty()) return fail("no tracks");
    return true;
}

}  // namespace host::cdrom
