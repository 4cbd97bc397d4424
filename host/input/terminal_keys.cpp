/*
 * Reads standard input without blocking and turns the bytes a terminal sends into key codes.
 * TerminalKeyboard::read switches a terminal to single keys on first use, fetches what has arrived
 * and hands it to keys_from_terminal_bytes, which separates escape sequences from plain characters
 * and appends the codes. The earlier settings are kept in a global, since the exit and signal
 * handlers that put them back receive no object. Input from a pipe or file takes the same path
 * without the change of settings.
 */
#include "host/input/terminal_keys.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "host/display/cp437.h"
#include "host/input/key_codes.h"

namespace host::input {
namespace {

// The terminal's settings before the first read, put back at exit even when the program
// ends without unwinding (the input script's quit).
struct SavedTerminal {
    // False until the settings have been read, so a restore before that does nothing.
    bool saved = false;
    termios settings{};
};
SavedTerminal saved_terminal;

void restore_terminal() {
    if (saved_terminal.saved) tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal.settings);
}

// Ctrl+C and the other ending signals put the terminal back before the program dies, then
// end it as they would have.
constexpr int EndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction previous_actions[NSIG];

// The signal is blocked while its handler runs, so the raised one stays pending and strikes when
// this returns, by then under the earlier action. Where that is the default, the process ends by
// the signal itself and its parent can see so.
void restore_and_end(int signal_number) {
    restore_terminal();
    ::sigaction(signal_number, &previous_actions[signal_number], nullptr);
    ::raise(signal_number);
}

// Must run once only: a second run would store restore_and_end as its own previous action, and the
// signal would keep coming back to it. The saved flag in read() sees to that.
void restore_on_ending_signals() {
    struct sigaction action {};
    action.sa_handler = restore_and_end;
    sigemptyset(&action.sa_mask);
    for (const int s : EndingSignals) {
        struct sigaction old {};
        ::sigaction(s, nullptr, &old);
        // A signal the program ignores (a background job's SIGINT) stays ignored.
        if (old.sa_handler == SIG_IGN) continue;
        ::sigaction(s, &action, &previous_actions[s]);
    }
}

// A parameter of 5 leaves bits 4, Ctrl; 6 leaves 5, Ctrl with Shift; 0 and 1 mean no modifier.
uint8_t modifiers_of_parameter(int parameter) {
    // Terminals send 1 + (1 shift, 2 alt, 4 ctrl).
    const int bits = parameter > 1 ? parameter - 1 : 0;
    return static_cast<uint8_t>(((bits & 1) ? ModShift : 0) | ((bits & 2) ? ModAlt : 0) |
                                ((bits & 4) ? ModCtrl : 0));
}

std::optional<NamedKey> key_of_final(char final) {
    switch (final) {
        case 'A':
            return NamedKey::Up;
        case 'B':
            return NamedKey::Down;
        case 'C':
            return NamedKey::Right;
        case 'D':
            return NamedKey::Left;
        case 'H':
            return NamedKey::Home;
        case 'F':
            return NamedKey::End;
        case 'P':
            return NamedKey::F1;
        case 'Q':
            return NamedKey::F2;
        case 'R':
            return NamedKey::F3;
        case 'S':
            return NamedKey::F4;
        default:
            return std::nullopt;
    }
}

// Takes the number before a final ~. Home and End each have two, as terminals differ; a number
// with no key here, such as 16, adds nothing.
std::optional<NamedKey> key_of_number(int number) {
    switch (number) {
        case 1:
        case 7:
            return NamedKey::Home;
        case 2:
            return NamedKey::Ins;
        case 3:
            return NamedKey::Del;
        case 4:
        case 8:
            return NamedKey::End;
        case 5:
            return NamedKey::PgUp;
        case 6:
            return NamedKey::PgDn;
        case 11:
            return NamedKey::F1;
        case 12:
            return NamedKey::F2;
        case 13:
            return NamedKey::F3;
        case 14:
            return NamedKey::F4;
        case 15:
            return NamedKey::F5;
        case 17:
            return NamedKey::F6;
        case 18:
            return NamedKey::F7;
        case 19:
            return NamedKey::F8;
        case 20:
            return NamedKey::F9;
        case 21:
            return NamedKey::F10;
        case 23:
            return NamedKey::F11;
        case 24:
            return NamedKey::F12;
        default:
            return std::nullopt;
    }
}

void add(std::vector<uint16_t>& keys, std::optional<uint16_t> code) {
    if (code) keys.push_back(*code);
}

// One byte or UTF-8 character that is not an escape sequence.
void add_character(std::string_view bytes, size_t& at, uint8_t modifiers,
                   std::vector<uint16_t>& keys) {
    // Enter, Backspace and Tab are tested before the other control characters, among which they
    // lie, so Ctrl+H reads as Backspace. Each path has to move at forward, or the caller's loop
    // would not end.
    const auto byte = static_cast<uint8_t>(bytes[at]);
    if (byte == '\r' || byte == '\n') {
        ++at;
        return add(keys, named_key_code(NamedKey::Enter, modifiers));
    }
    if (byte == 0x7F || byte == 0x08) {
        ++at;
        return add(keys, named_key_code(NamedKey::Backspace, modifiers));
    }
    if (byte == '\t') {
        ++at;
        return add(keys, named_key_code(NamedKey::Tab, modifiers));
    }
    if (byte < 0x20) {
        ++at;
        // Ctrl+A to Ctrl+Z and the few others the terminal sends as control characters.
        if (byte == 0) return add(keys, uint16_t{0x0300});
        // Adding 40h gives back the letter: byte 01h becomes A with Ctrl, code 1E01h.
        return add(keys, character_key_code(static_cast<uint8_t>(byte + '@'), modifiers | ModCtrl));
    }
    const auto character = display::next_cp437(bytes, at);
    if (character) add(keys, character_key_code(*character, modifiers));
}

}  // namespace

// An escape byte is the Esc key, the Alt of the next character or the start of a sequence. ESC f
// gives Alt+F, 2100h; ESC [ 1 ; 5 C has the numbers 1 and 5, so Ctrl, and the final C, so Right,
// which makes 7400h.
void keys_from_terminal_bytes(std::string_view bytes, std::vector<uint16_t>& keys) {
    size_t at = 0;
    while (at < bytes.size()) {
        if (bytes[at] != 0x1B) {
            add_character(bytes, at, 0, keys);
            continue;
        }
        ++at;
        // A second escape byte is not consumed here; the loop looks at it again as the start of
        // something new.
        if (at == bytes.size() || bytes[at] == 0x1B) {
            add(keys, named_key_code(NamedKey::Esc, 0));
            continue;
        }
        const char introducer = bytes[at];
        if (introducer != '[' && introducer != 'O') {
            add_character(bytes, at, ModAlt, keys);
            continue;
        }
        // CSI or SS3: numbers separated by ';', then a final character.
        ++at;
        int numbers[2] = {0, 0};
        int count = 0;
        while (at < bytes.size() && ((bytes[at] >= '0' && bytes[at] <= '9') || bytes[at] == ';')) {
            if (bytes[at] == ';') {
                if (count < 1) ++count;
            } else {
                numbers[count] = numbers[count] * 10 + (bytes[at] - '0');
            }
            ++at;
        }
        if (at == bytes.size()) break;
        const char final = bytes[at++];
        const uint8_t modifiers = count > 0 ? modifiers_of_parameter(numbers[1]) : 0;
        if (final == 'Z') {
            add(keys, named_key_code(NamedKey::Tab, ModShift));
        } else if (final == '~') {
            if (const auto key = key_of_number(numbers[0]))
                add(keys, named_key_code(*key, modifiers));
        } else if (const auto key = key_of_final(final)) {
            add(keys, named_key_code(*key, modifiers));
        }
    }
}

void TerminalKeyboard::read(std::vector<uint16_t>& keys) {
    if (ended_) return;
    if (!raw_ && isatty(STDIN_FILENO)) {
        termios settings{};
        if (tcgetattr(STDIN_FILENO, &settings) == 0) {
            // Done once only: after a release() the next read comes here again, and the settings
            // found first are the ones to return to.
            if (!saved_terminal.saved) {
                saved_terminal = {true, settings};
                std::atexit(restore_terminal);
                restore_on_ending_signals();
            }
            // Keys one at a time and without echo; Ctrl+C still interrupts.
            settings.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
            // With both at 0 a read returns at once, even with no key waiting. The 0 it then gives
            // is not the end of input, which is why the test after the read looks at raw_.
            settings.c_cc[VMIN] = 0;
            settings.c_cc[VTIME] = 0;
            raw_ = tcsetattr(STDIN_FILENO, TCSANOW, &settings) == 0;
        }
    }
    pollfd input{STDIN_FILENO, POLLIN, 0};
    // A timeout of 0 only looks. POLLHUP counts too, so that a closed pipe reaches the read, whose
    // 0 marks the end.
    if (::poll(&input, 1, 0) <= 0 || !(input.revents & (POLLIN | POLLHUP))) return;
    char bytes[256];
    const ssize_t got = ::read(STDIN_FILENO, bytes, sizeof bytes);
    if (got <= 0) {
        // The end of a pipe or file; a terminal with nothing typed never gets here.
        if (!raw_) ended_ = true;
        return;
    }
    keys_from_terminal_bytes(std::string_view(bytes, static_cast<size_t>(got)), keys);
}

// Clearing raw_ makes the next read() switch the terminal to single keys again.
void TerminalKeyboard::release() {
    if (!raw_) return;
    restore_terminal();
    raw_ = false;
}

}  // namespace host::input
