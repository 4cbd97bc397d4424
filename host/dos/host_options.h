// The options every program answers on the host before it reads its DOS-style command line:
// --help and --version, as users of this system's other tools expect them.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace host::dos {

// The version of the whole toolset, one number for all its programs.
std::string_view toolset_version();

// When an argument (before a "--") is --help or --version, prints `help` or the version line
// on standard output and returns the exit status 0; nothing otherwise, and the program goes
// on to its own command line. `help` describes the program for a user of the host.
std::optional<int> answer_host_options(std::string_view program,
                                       std::span<const std::string_view> args,
                                       std::string_view help);

}  // namespace host::dos
