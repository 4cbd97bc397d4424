// Keys typed at the terminal the program was started from, while no window takes them: the
// bytes a terminal sends (characters, control characters and escape sequences) as key codes.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace host::input {

// Appends the keys of bytes read from a terminal or a pipe. A lone Esc at the end of the
// bytes is the Esc key; Esc before a character is Alt with that character.
void keys_from_terminal_bytes(std::string_view bytes, std::vector<uint16_t>& keys);

// Reads standard input without waiting. A terminal is switched to character-at-a-time input
// without echo at the first read and back when the reader is done or the process exits.
class TerminalKeyboard {
public:
    TerminalKeyboard() = default;
    ~TerminalKeyboard() { release(); }
    TerminalKeyboard(const TerminalKeyboard&) = delete;
    TerminalKeyboard& operator=(const TerminalKeyboard&) = delete;

    void read(std::vector<uint16_t>& keys);
    // Gives the terminal back its own settings (for a window, or at the end).
    void release();

private:
    bool ended_ = false;  // standard input reached its end
    bool raw_ = false;
};

}  // namespace host::input
