// Runs a built program as a user would: arguments, working directory, environment,
// standard input; collects its output and exit status.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace test {

struct ProgramRun {
    int exit_status = -1;  // -1 when it did not exit normally
    std::string output;    // standard output and standard error, interleaved
};

struct ProgramOptions {
    std::filesystem::path working_directory;
    std::vector<std::pair<std::string, std::string>> environment;  // added or replaced
    std::vector<std::string> unset;                                // removed
    std::string input;                                             // fed to standard input
    int timeout_seconds = 60;
    // Bytes a file of the program may grow to (0: no limit): a full disk, for tests.
    uint64_t file_size_limit = 0;
};

// The path of a program in the build's bin directory (VT_BIN_DIR).
std::filesystem::path built_program(const std::string& name);

// Options for running the built programs on the simulated PC: drive C is `directory`, drive
// D the build directory with the voice drivers (SOUND=D:\), the standard card, no screen,
// no audio devices, no input script. Entries added later replace these. Mapping drive C to
// the test's own directory keeps long host names, whose short aliases other tests could
// change, away from the program.
ProgramOptions simulated_pc_options(const std::filesystem::path& directory);

ProgramRun run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                       const ProgramOptions& options = {});

}  // namespace test
