// The recorder's command line: the target name and the switches, read left to right.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "recorder/console.h"

namespace recorder {

struct RecorderSettings {
    std::string file_name;  // as given (upper case), without the extension replaced
    uint16_t buffer_size = 16;
    uint16_t sampling_rate = 8000;
    uint16_t stereo = 0;
    uint32_t time_limit_ms = 0;
    bool time_limit_set = false;
    bool quiet = false;
    bool show_dos_errors = false;
    std::string command;  // as typed: not upper-cased
    bool command_given = false;
};

// What reading a switch does at once, besides changing the settings.
class OptionActions {
public:
    virtual ~OptionActions() = default;
    virtual void driver_function(uint16_t function, uint16_t ax) = 0;
    // Writes the line-in level of both channels to the card's mixer.
    virtual void set_line_volume(uint8_t level) = 0;
};

// Reads every argument (after the program name). Returns false when a switch was refused;
// the refusal's message has been printed, and the remaining arguments were still read.
bool parse_options(std::span<const std::string_view> args, RecorderSettings& settings,
                   RecorderConsole& console, OptionActions& actions);

}  // namespace recorder
