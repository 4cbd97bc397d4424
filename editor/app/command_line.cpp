/*
 * Turns the first program argument into a disk buffer size or an error, and cuts a program path
 * down to its directory. Parsing runs from left to right and returns at the first fault, so a
 * result with an error still carries the default buffer size. The help text is plain data,
 * separate from the parser.
 */
#include "editor/app/command_line.h"

#include <algorithm>

#include "format/command_line.h"

namespace editor {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

const std::string_view HelpText =
    "Usage: kaldo2 [/B:kk]\n"
    "  or:  kaldo2 --help | --version\n"
    "Full-screen editor for voice files (.VOC): load, record, edit, play and save them\n"
    "on a simulated sound card, in a desktop window or headless with an input script.\n"
    "\n"
    "  /B:kk      the disk voice driver's buffer, 1 to 32 (default 16)\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Settings: MARBELON, SOUND, PC_DISPLAY, PC_SCRIPT, PC_CARD, PC_AUDIO_IN, PC_AUDIO_OUT,\n"
    "PC_CDROM, PC_MEMORY and PC_DRIVES; the README describes them.\n";

CommandLine parse_command_line(std::span<const std::string_view> args) {
    CommandLine result;
    // No argument, or an empty one, gives the default of 16 without an error. The test also makes
    // arg[0] below a valid read.
    if (args.empty() || args[0].empty()) return result;
    const std::string arg = voc::upper_case(args[0]);
    if (arg[0] != '/') {
        result.error = static_cast<int>(ErrorCode::InvalidParameter);
        result.error_character = arg[0];
        return result;
    }
    if (arg.size() < 2 || arg[1] != 'B') {
        result.error = static_cast<int>(ErrorCode::UnknownSwitch);
        result.error_character = arg.size() < 2 ? ' ' : arg[1];
        return result;
    }
    // Position 2 is just past "/B". The colon is optional, so /B8 and /b:8 both give 8.
    size_t at = 2;
    const bool colon = at < arg.size() && arg[at] == ':';
    if (colon) ++at;
    if (at >= arg.size() || !is_digit(arg[at])) {
        result.error = static_cast<int>(ErrorCode::NumberExpected);
        // Names the last character before the missing number: "/B:" reports ':' and "/Bx" reports
        // 'B'.
        result.error_character = colon ? ':' : 'B';
        return result;
    }
    // Digits beyond what 32 needs are read with saturation, so that /B:99999 is 32 and not
    // a wrapped small number.
    uint32_t value = 0;
    for (; at < arg.size() && is_digit(arg[at]); ++at) {
        value = std::min<uint32_t>(value * 10 + static_cast<uint32_t>(arg[at] - '0'), 1000);
    }
    // Out of range is no error: /B:0 becomes 1 and /B:40 becomes 32. Text after the digits is not
    // looked at, so /B:8x gives 8.
    result.disk_buffer_kk =
        static_cast<uint16_t>(std::clamp<uint32_t>(value, MinimumDiskBuffer, MaximumDiskBuffer));
    return result;
}

std::string program_directory(std::string_view program_path) {
    // The separator stays in the result, so a file name can be added directly.
    const size_t last = program_path.find_last_of("\\/");
    if (last == std::string_view::npos) return {};
    return std::string(program_path.substr(0, last + 1));
}

}  // namespace editor
