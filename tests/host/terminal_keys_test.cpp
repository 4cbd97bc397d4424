/*
 * Checks that typed bytes become PC key codes and that reading keys leaves a terminal as it was
 * found. Escape sequences come through a pipe. Raw mode is tried on a pseudo-terminal pair, where
 * the master end does the typing.
 */
#include "host/terminal/terminal_keys.h"

#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

TEST(TerminalKeys, KeyCodesOfTypedCharacters) {
    const struct {
        uint8_t c;
        uint16_t code;
    } cases[] = {{27, 0x011B},  {'s', 0x1F73}, {'S', 0x1F53}, {'\r', 0x1C0D}, {'\n', 0x1C0D},
                 {' ', 0x3920}, {'1', 0x0231}, {'0', 0x0B30}, {2, 0x3002},  // Ctrl+B
                 {127, 0x0E08}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.c);
        EXPECT_EQ(host::terminal::key_code_of_char(c.c), c.code);
    }
}

TEST(TerminalKeys, PipedInputGivesKeysAndSequencesAreNotEsc) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const char bytes[] = "a\x1b[A\x1bS";
    // The string's closing zero is left out, or one more byte would be waiting when key_ready()
    // must be false.
    ASSERT_EQ(::write(fds[1], bytes, sizeof bytes - 1), static_cast<ssize_t>(sizeof bytes - 1));
    host::terminal::TerminalKeys keys(fds[0]);
    keys.start();
    EXPECT_FALSE(keys.is_terminal());
    EXPECT_EQ(keys.read_key(), 0x1E61);
    EXPECT_EQ(keys.read_key(), 0x4800);  // cursor up, not Esc
    EXPECT_EQ(keys.read_key(), 0x011B);  // a plain Esc
    EXPECT_EQ(keys.read_key(), 0x1F53);
    EXPECT_FALSE(keys.key_ready());
    ::close(fds[1]);
    // A pipe whose write end is closed is at end of input, which must not pass for a key.
    EXPECT_FALSE(keys.key_ready());
    ::close(fds[0]);
}

TEST(TerminalKeys, RawModeIsRestored) {
    int master = -1;
    int slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios before{};
    ::tcgetattr(slave, &before);
    {
        host::terminal::TerminalKeys keys(slave);
        keys.start();
        termios raw{};
        ::tcgetattr(slave, &raw);
        EXPECT_EQ(raw.c_lflag & (ICANON | ECHO), 0u);
        ASSERT_EQ(::write(master, "x", 1), 1);
        for (int i = 0; i < 100 && !keys.key_ready(); ++i) ::usleep(1000);
        EXPECT_EQ(keys.read_key(), 0x2D78);
        keys.suspend();  // as before a child program runs
        termios cooked{};
        ::tcgetattr(slave, &cooked);
        EXPECT_EQ(cooked.c_lflag, before.c_lflag);
        // Started again without a suspend(), so that leaving the scope has to restore the settings
        // by itself.
        keys.start();
    }
    termios after{};
    ::tcgetattr(slave, &after);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    ::close(master);
    ::close(slave);
}

}  // namespace
