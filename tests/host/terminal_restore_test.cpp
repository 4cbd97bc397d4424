// The terminal a program reads keys from gets its settings back even when Ctrl+C ends it.
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <vector>

#include "host/input/terminal_keys.h"

namespace {

// The child reads keys from the slave end and is then ended by SIGINT, while the parent holds the
// terminal open to compare its flags.
TEST(TerminalKeyboard, CtrlCPutsTheTerminalBack) {
    int master = -1;
    int slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios before{};
    ASSERT_EQ(::tcgetattr(slave, &before), 0);
    // With echo off from the start, the checks below would prove nothing.
    ASSERT_NE(before.c_lflag & ECHO, 0u);

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(slave, STDIN_FILENO);
        host::input::TerminalKeyboard keyboard;
        std::vector<uint16_t> keys;
        keyboard.read(keys);  // switches the terminal to keys without echo
        termios raw{};
        ::tcgetattr(STDIN_FILENO, &raw);
        const char state = (raw.c_lflag & ECHO) ? 'e' : 'r';
        // Sent only after the read, so the parent cannot signal before the terminal is switched.
        [[maybe_unused]] ssize_t n = ::write(ready[1], &state, 1);
        ::pause();
        ::_exit(0);
    }
    char state = 0;
    ASSERT_EQ(::read(ready[0], &state, 1), 1);
    EXPECT_EQ(state, 'r');
    ::kill(pid, SIGINT);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The child must still die of the signal; restoring the terminal may not swallow it.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
    termios after{};
    ASSERT_EQ(::tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    ::close(master);
    ::close(slave);
    ::close(ready[0]);
    ::close(ready[1]);
}

}  // namespace
