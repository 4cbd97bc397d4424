#include "recorder/options.h"

#include <cstdint>
#include <optional>

#include "card/driver_abi.h"
#include "format/command_line.h"

namespace recorder {

namespace {

constexpr uint32_t MaxBufferSize = 32;
constexpr uint16_t MinRate = 4000;
constexpr uint16_t MaxRate = 44100;
constexpr uint32_t MaxTimerSeconds = 65535;
constexpr uint16_t MaxLineVolume = 15;

// The recorder refuses (or, for /B, corrects) a value out of its range rather than take
// what is left of it after a cut to 16 or 32 bits, which would record at another rate,
// length or level than asked. The value within [low, high], else nullopt.
std::optional<uint32_t> in_range(std::string_view text, uint32_t low, uint32_t high) {
    const auto value = voc::read_decimal_exact(text);
    if (!value || *value < low || *value > high) return std::nullopt;
    return value;
}

// The index of `value` among `choices`, or -1.
int choice(std::string_view value, std::initializer_list<std::string_view> choices) {
    int index = 0;
    for (const auto c : choices) {
        if (value == c) return index;
        ++index;
    }
    return -1;
}

// One switch; false when it is refused.
bool parse_switch(std::string_view arg, std::string_view as_typed, RecorderSettings& settings,
                  RecorderConsole& console, OptionActions& actions) {
    const char letter = arg.size() > 1 ? arg[1] : '\0';
    const bool has_colon = arg.size() > 2 && arg[2] == ':';
    const std::string_view value = arg.size() > 3 ? arg.substr(3) : std::string_view{};
    switch (letter) {
        case 'Q':
            settings.quiet = true;
            return true;
        case '$':
            settings.show_dos_errors = true;
            return true;
        case 'X':
            if (arg.size() < 3 || arg[2] != '=') {
                console.error(Message::BadCommandLine);
                return false;
            }
            // The command keeps the case it was typed in: the host's commands and file names
            // are case-sensitive, so an upper-cased command line would name other programs.
            settings.command = std::string(as_typed.substr(3));
            settings.command_given = true;
            return true;
        case 'B':
        case 'S':
        case 'T':
        case 'M':
        case 'A':
        case 'F':
        case 'L':
            if (!has_colon) break;
            switch (letter) {
                case 'B': {
                    const std::optional<uint32_t> size = voc::read_decimal_exact(value);
                    if (size == 0u) {
                        console.error(Message::BufferTooSmall, arg);
                        return false;
                    }
                    if (!size || *size > MaxBufferSize) {
                        // The one refusal that only corrects the value.
                        console.error(Message::BufferTooBig, arg);
                        settings.buffer_size = MaxBufferSize;
                        return true;
                    }
                    settings.buffer_size = static_cast<uint16_t>(*size);
                    return true;
                }
                case 'S': {
                    // Checked before any cut: 70000 is no 4464.
                    const auto rate = in_range(value, MinRate, MaxRate);
                    if (!rate) {
                        console.error(Message::InvalidRate, arg);
                        return false;
                    }
                    settings.sampling_rate = static_cast<uint16_t>(*rate);
                    return true;
                }
                case 'T': {
                    const auto seconds = in_range(value, 1, MaxTimerSeconds);
                    if (!seconds) {
                        console.error(Message::InvalidTimer, arg);
                        return false;
                    }
                    settings.time_limit_ms = *seconds * 1000;
                    settings.time_limit_set = true;
                    return true;
                }
                case 'M': {
                    const int mode = choice(value, {"MONO", "STEREO"});
                    if (mode < 0) {
                        console.error(Message::InvalidMode, arg);
                        return false;
                    }
                    settings.stereo = static_cast<uint16_t>(mode);
                    actions.driver_function(card::DriverStereo, settings.stereo);
                    return true;
                }
                case 'A': {
                    static constexpr uint16_t Sources[] = {0, 1, 3};
                    const int source = choice(value, {"MIC", "CD", "LINE"});
                    if (source < 0) {
                        console.error(Message::InvalidSource, arg);
                        return false;
                    }
                    actions.driver_function(card::DriverInputSource, Sources[source]);
                    return true;
                }
                case 'F': {
                    const int filter = choice(value, {"LOW", "HIGH"});
                    if (filter < 0) {
                        console.error(Message::InvalidFilter, arg);
                        return false;
                    }
                    actions.driver_function(card::DriverInputFilter, static_cast<uint16_t>(filter));
                    return true;
                }
                default: {  // 'L'
                    const auto level = in_range(value, 0, MaxLineVolume);
                    if (!level) {
                        console.error(Message::InvalidLineVolume, arg);
                        return false;
                    }
                    actions.set_line_volume(static_cast<uint8_t>(*level));
                    return true;
                }
            }
        default:
            break;
    }
    console.error(Message::UnknownSwitch, arg);
    return false;
}

}  // namespace

bool parse_options(std::span<const std::string_view> args, RecorderSettings& settings,
                   RecorderConsole& console, OptionActions& actions) {
    bool ok = true;
    for (const std::string_view raw : args) {
        const std::string arg = voc::upper_case(raw);
        if (arg.empty() || arg.front() != '/') {
            settings.file_name = arg;
            continue;
        }
        if (!parse_switch(arg, raw, settings, console, actions)) ok = false;
    }
    return ok;
}

}  // namespace recorder
