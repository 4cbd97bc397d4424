/*
 * Builds the path and the environment for a program under test, then runs it as a child process
 * with one pipe for its input and one for its merged output. The parent writes the whole input,
 * closes that pipe so the child sees end of file, and gathers output until the pipe closes or the
 * deadline passes. Only then does it reap the child and turn its status into the result.
 */
#include "tests/support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace test {

std::filesystem::path built_program(const std::string& name) {
    const char* dir = std::getenv("VT_BIN_DIR");
    return std::filesystem::path(dir ? dir : "build/bin") / name;
}

ProgramOptions simulated_pc_options(const std::filesystem::path& directory) {
    // The drive mapping is read by a child running in another directory, so the path has to be
    // absolute. From /src without VT_BIN_DIR, /src/build/bin/kaldo2 loses two parts and gives
    // /src/build.
    const std::filesystem::path build =
        std::filesystem::absolute(built_program("kaldo2")).parent_path().parent_path();
    ProgramOptions options;
    options.working_directory = directory;
    options.environment = {{"MARBELON", "A220 I5 D1 T3"},
                           {"PC_CARD", "A220 I5 D1 T3"},
                           {"PC_DRIVES", "C=" + directory.string() + ";D=" + build.string()},
                           {"SOUND", "D:\\"},
                           {"PC_DISPLAY", "headless"},
                           {"PC_AUDIO_OUT", "NONE"},
                           {"PC_AUDIO_IN", "NONE"}};
    options.unset = {"PC_SCRIPT", "MURL_SHELL"};
    return options;
}

ProgramRun run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                       const ProgramOptions& options) {
    int out_pipe[2];
    int in_pipe[2];
    // Close-on-exec drops the child's spare pipe ends at execve, while the dup2 copies stay open.
    // Otherwise the child would hold a writer to its own input and never see end of file.
    if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(in_pipe, O_CLOEXEC) != 0) return {};

    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in_pipe[0], 0);
        ::dup2(out_pipe[1], 1);
        ::dup2(out_pipe[1], 2);
        if (!options.working_directory.empty() && ::chdir(options.working_directory.c_str()) != 0)
            ::_exit(126);
        if (options.file_size_limit > 0) {
            // A soft limit: the program's own files hit it, as they would a full disk.
            const rlimit limit{options.file_size_limit, RLIM_INFINITY};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        // Names are removed before others are set, so a name in both lists ends up set. With
        // overwriting on, the last of several entries for one name wins.
        for (const auto& name : options.unset) ::unsetenv(name.c_str());
        for (const auto& [name, value] : options.environment)
            ::setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> argv;
        std::string path = program.string();
        argv.push_back(path.data());
        // execve wants writable strings, so the arguments are copied first; the vector must not
        // grow once pointers into it are taken.
        std::vector<std::string> copies = args;
        for (auto& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execve(path.c_str(), argv.data(), environ);
        ::_exit(127);
    }
    ::close(out_pipe[1]);
    ::close(in_pipe[0]);
    // Small inputs fit the pipe; the program reads them when it asks.
    if (!options.input.empty()) {
        [[maybe_unused]] ssize_t n =
            ::write(in_pipe[1], options.input.data(), options.input.size());
    }
    ::close(in_pipe[1]);

    ProgramRun run;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_seconds);
    char buffer[4096];
    for (;;) {
        pollfd p{out_pipe[0], POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // One deadline covers the whole run. Output read so far is kept, and the killed child
        // yields -1 below.
        if (left.count() <= 0) {
            ::kill(pid, SIGKILL);
            break;
        }
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        const ssize_t n = ::read(out_pipe[0], buffer, sizeof buffer);
        // Zero means that no process holds the write end any more, which is why the parent closed
        // its own copy above.
        if (n <= 0) break;
        run.output.append(buffer, static_cast<size_t>(n));
    }
    ::close(out_pipe[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace test
