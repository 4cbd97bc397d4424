// The editor's command line: the program name, then at most the disk buffer switch /B:kk.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "editor/core/error_report.h"

namespace editor {

inline constexpr uint16_t DefaultDiskBuffer = 16;
inline constexpr uint16_t MinimumDiskBuffer = 1;
inline constexpr uint16_t MaximumDiskBuffer = 32;

struct CommandLine {
    uint16_t disk_buffer_kk = DefaultDiskBuffer;
    int error = 0;             // 0, or the error code to report (1, 2 or 26)
    char error_character = 0;  // the character the error names
};

// What --help shows: the command line and the settings, for a user of the host.
extern const std::string_view HelpText;

// Only the first argument after the program name is looked at, in upper case.
CommandLine parse_command_line(std::span<const std::string_view> args);

// The program's own directory: its path up to and including the last backslash (or slash,
// which DOS paths accept as well); empty when the path names no directory.
std::string program_directory(std::string_view program_path);

}  // namespace editor
