#include "host/terminal/terminal_keys.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace host::terminal {

namespace {

// The terminal state to put back when a signal ends the program while it is raw. Only one
// TerminalKeys is raw at a time; the handler reads these without locks.
std::atomic<int> g_raw_fd{-1};
termios g_saved{};
struct sigaction g_previous[NSIG];

constexpr int RestoreSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void restore_and_reraise(int signal_number) {
    const int fd = g_raw_fd.exchange(-1);
    if (fd >= 0) ::tcsetattr(fd, TCSANOW, &g_saved);
    ::sigaction(signal_number, &g_previous[signal_number], nullptr);
    ::raise(signal_number);
}

// Scan codes of the keys a terminal can give as plain bytes (US layout).
uint8_t scan_code_of(uint8_t c) {
    static constexpr char Row1[] = "qwertyuiop";    // 10h..19h
    static constexpr char Row2[] = "asdfghjkl";     // 1Eh..26h
    static constexpr char Row3[] = "zxcvbnm";       // 2Ch..32h
    static constexpr char Digits[] = "1234567890";  // 02h..0Bh
    const uint8_t lower = (c >= 'A' && c <= 'Z') ? static_cast<uint8_t>(c + 32) : c;
    if (const char* p = std::strchr(Row1, lower); p && lower)
        return static_cast<uint8_t>(0x10 + (p - Row1));
    if (const char* p = std::strchr(Row2, lower); p && lower)
        return static_cast<uint8_t>(0x1E + (p - Row2));
    if (const char* p = std::strchr(Row3, lower); p && lower)
        return static_cast<uint8_t>(0x2C + (p - Row3));
    if (const char* p = std::strchr(Digits, c); p && c)
        return static_cast<uint8_t>(0x02 + (p - Digits));
    switch (c) {
        case 27:
            return 0x01;
        case '\r':
        case '\n':
            return 0x1C;
        case ' ':
            return 0x39;
        case '\t':
            return 0x0F;
        case 8:
        case 127:
            return 0x0E;
        default:
            return 0;
    }
}

}  // namespace

uint16_t key_code_of_char(uint8_t c) {
    if (c == '\n') c = '\r';
    if (c == 127) c = 8;
    if (c >= 1 && c <= 26 && c != '\r' && c != '\t' && c != 8) {
        // Ctrl+letter: the letter's scan code with the control character.
        return static_cast<uint16_t>(scan_code_of(static_cast<uint8_t>('a' + c - 1)) << 8 | c);
    }
    return static_cast<uint16_t>(scan_code_of(c) << 8 | c);
}

TerminalKeys::TerminalKeys(int fd) : fd_(fd), is_terminal_(::isatty(fd) == 1) {}

TerminalKeys::~TerminalKeys() {
    suspend();
}

void TerminalKeys::start() {
    if (!is_terminal_ || raw_) return;
    if (::tcgetattr(fd_, &saved_) != 0) return;
    termios raw = saved_;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    g_saved = saved_;
    g_raw_fd = fd_;
    struct sigaction action {};
    action.sa_handler = restore_and_reraise;
    sigemptyset(&action.sa_mask);
    for (const int s : RestoreSignals) ::sigaction(s, &action, &g_previous[s]);
    if (::tcsetattr(fd_, TCSANOW, &raw) == 0) raw_ = true;
}

void TerminalKeys::suspend() {
    if (!raw_) return;
    ::tcsetattr(fd_, TCSANOW, &saved_);
    g_raw_fd = -1;
    for (const int s : RestoreSignals) ::sigaction(s, &g_previous[s], nullptr);
    raw_ = false;
}

void TerminalKeys::pump() {
    if (!at_end_) {
        pollfd p{fd_, POLLIN, 0};
        while (::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP))) {
            uint8_t buffer[64];
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) {
                at_end_ = !is_terminal_;
                break;
            }
            bytes_.insert(bytes_.end(), buffer, buffer + n);
            if (static_cast<size_t>(n) < sizeof buffer) break;
        }
    }
    while (!bytes_.empty()) {
        const uint8_t c = bytes_.front();
        // An escape sequence (cursor and function keys) is one extended key, not Esc.
        if (c == 27 && bytes_.size() >= 2 && (bytes_[1] == '[' || bytes_[1] == 'O')) {
            size_t end = 2;
            while (end < bytes_.size() && !(bytes_[end] >= 0x40 && bytes_[end] <= 0x7E)) ++end;
            if (end >= bytes_.size()) break;  // the rest has not arrived yet
            static constexpr struct {
                char final;
                uint16_t code;
            } Cursor[] = {{'A', 0x4800}, {'B', 0x5000}, {'C', 0x4D00},
                          {'D', 0x4B00}, {'H', 0x4700}, {'F', 0x4F00}};
            uint16_t code = 0;
            for (const auto& k : Cursor) {
                if (bytes_[end] == k.final) code = k.code;
            }
            bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<long>(end) + 1);
            if (code != 0) keys_.push_back(code);
            continue;
        }
        bytes_.pop_front();
        keys_.push_back(key_code_of_char(c));
    }
}

bool TerminalKeys::key_ready() {
    pump();
    return !keys_.empty();
}

uint16_t TerminalKeys::read_key() {
    pump();
    if (keys_.empty()) return 0;
    const uint16_t key = keys_.front();
    keys_.pop_front();
    return key;
}

}  // namespace host::terminal
