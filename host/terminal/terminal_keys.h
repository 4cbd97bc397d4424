// Keys from the terminal a console program runs in, read without waiting and without echo.
//
// While keys are being read the terminal is in raw mode; it is put back before a child
// program runs (suspend/resume) and on every way out, Ctrl+C included. When standard input
// is not a terminal, its bytes count as keys.
#pragma once

#include <termios.h>

#include <cstdint>
#include <deque>
#include <optional>

namespace host::terminal {

class TerminalKeys {
public:
    explicit TerminalKeys(int fd = 0);
    ~TerminalKeys();
    TerminalKeys(const TerminalKeys&) = delete;
    TerminalKeys& operator=(const TerminalKeys&) = delete;

    // Switches to raw, non-blocking input (a terminal only).
    void start();
    // Puts the terminal back as it was, e.g. before a child program runs; start() resumes.
    void suspend();

    bool key_ready();
    // The next key as scan code x 256 + character, or 0 when none is waiting.
    uint16_t read_key();

    bool is_terminal() const { return is_terminal_; }

private:
    void pump();

    int fd_;
    bool is_terminal_;
    bool raw_ = false;
    bool at_end_ = false;
    termios saved_{};
    std::deque<uint8_t> bytes_;
    std::deque<uint16_t> keys_;
};

// The key code of a character typed on a terminal (scan code x 256 + character).
uint16_t key_code_of_char(uint8_t c);

}  // namespace host::terminal
