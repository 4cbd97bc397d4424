// Input scripts: keys, pointer moves and button changes, waits and screenshots, one command
// a line, replayed as the keyboard and the mouse.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace host::input {

enum class ScriptOp { Key, Pointer, Wait, Shot, Quit };

struct ScriptCommand {
    ScriptOp op = ScriptOp::Quit;
    int line = 0;        // 1-based line of the script
    uint16_t key = 0;    // Key: the key code
    bool moves = false;  // Pointer: the position changes to x, y
    int16_t x = 0;
    int16_t y = 0;
    uint16_t buttons_on = 0;    // Pointer: buttons pressed ...
    uint16_t buttons_off = 0;   // ... and released by this change
    uint32_t milliseconds = 0;  // Wait
    std::string file;           // Shot
};

struct ScriptParse {
    std::vector<ScriptCommand> commands;
    std::string error;  // "line N: ..." for the first line that is wrong; empty when all are fine
};

// `type` and `click` become one command per key and per button change.
ScriptParse parse_input_script(std::string_view text);

}  // namespace host::input
