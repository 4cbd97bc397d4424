/*
 * Turns two environment variables into a pool size and a drive list, stopping at the first bad
 * value with a message for the user. The readers at the end fetch the text and treat an absent
 * variable as success; the parsers above them do the checking and take plain text, so they work
 * without the environment.
 */
#include "host/dos/settings.h"

#include <sys/stat.h>

#include <charconv>
#include <cstdlib>

#include "host/dos/memory_pool.h"

namespace host::dos {

bool parse_memory_size(std::string_view text, uint32_t& bytes, std::string& message) {
    const std::string shown(text);
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    std::string_view suffix(end, static_cast<size_t>(text.data() + text.size() - end));
    uint64_t unit = 1;
    if (suffix == "K" || suffix == "k")
        unit = 1024;
    else if (suffix == "M" || suffix == "m")
        unit = 1024 * 1024;
    else if (!suffix.empty())
        unit = 0;
    // Three failures meet here: a number too large for 64 bits sets error, an unknown suffix
    // leaves unit at 0, and text without leading digits leaves end at its start.
    if (error != std::errc{} || unit == 0 || end == text.data()) {
        message = "PC_MEMORY: \"" + shown +
                  "\" is not a size (a byte count, optionally followed by K or M)";
        return false;
    }
    // Testing value alone first keeps the product from overflowing 64 bits. "640K" gives 640 *
    // 1024 = 655360, which is in range.
    if (value > MaximumMemoryBytes || value * unit > MaximumMemoryBytes ||
        value * unit < MinimumMemoryBytes) {
        message = "PC_MEMORY: \"" + shown + "\" is outside 64K to 16M";
        return false;
    }
    bytes = static_cast<uint32_t>(value * unit);
    return true;
}

bool parse_drive_mappings(std::string_view text, std::vector<DriveMapping>& drives,
                          std::string& message) {
    // Kept apart from drives, so an entry may replace a drive that was there before but not one
    // from this same text.
    std::string given;  // letters this setting has mapped so far
    size_t start = 0;
    // After the last entry start is one past the size, which ends the loop; empty entries, as from
    // a trailing ";", are skipped.
    while (start <= text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view entry = text.substr(start, end - start);
        start = end + 1;
        if (entry.empty()) continue;
        const std::string shown(entry);
        char letter = entry[0];
        // Upper case is settled before the duplicate check, so "d=/a;D=/b" counts as one drive
        // given twice.
        if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
        if (entry.size() < 3 || letter < 'A' || letter > 'Z' || entry[1] != '=') {
            message = "PC_DRIVES: \"" + shown + "\" is not of the form letter=directory";
            return false;
        }
        const std::string directory(entry.substr(2));
        struct stat st {};
        if (::stat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            message = "PC_DRIVES: " + directory + " is not a directory";
            return false;
        }
        if (given.find(letter) != std::string::npos) {
            message = std::string("PC_DRIVES: drive ") + letter + " is given twice";
            return false;
        }
        given += letter;
        bool replaced = false;
        for (auto& drive : drives) {
            if (drive.letter == letter) {
                drive.root = directory;
                replaced = true;
            }
        }
        // Entries take effect as they are read, so a later failure leaves the earlier ones in
        // drives.
        if (!replaced) drives.push_back({letter, directory});
    }
    return true;
}

bool memory_size_from_settings(uint32_t& bytes, std::string& message) {
    bytes = DefaultMemoryBytes;
    const char* text = std::getenv("PC_MEMORY");
    // An empty value counts as unset. The parser writes bytes only on success, so a bad value
    // leaves the default in place.
    return text == nullptr || *text == '\0' || parse_memory_size(text, bytes, message);
}

bool dos_options_from_settings(DosOptions& options, std::string& message) {
    const char* text = std::getenv("PC_DRIVES");
    return text == nullptr || parse_drive_mappings(text, options.drives, message);
}

bool dos_settings_from_environment(DosOptions& options, uint32_t& memory_bytes,
                                   std::string& message) {
    // Drives come first: if both settings are bad, the message is about PC_DRIVES and memory_bytes
    // stays untouched.
    return dos_options_from_settings(options, message) &&
           memory_size_from_settings(memory_bytes, message);
}

}  // namespace host::dos
