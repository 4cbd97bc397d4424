/*
 * Scans the arguments in order and lets the first --help or --version decide; the text is built
 * first, so both share one write, flush and exit status.
 */
#include "host/dos/host_options.h"

#include <cstdio>
#include <string>

namespace host::dos {

std::string_view toolset_version() {
    return VT_VERSION;
}

std::optional<int> answer_host_options(std::string_view program,
                                       std::span<const std::string_view> args,
                                       std::string_view help) {
    for (const std::string_view arg : args) {
        if (arg == "--") break;
        std::string text;
        if (arg == "--help") {
            text = help;
        } else if (arg == "--version") {
            text = std::string(program) + " (Quorvial voice tools) " +
                   std::string(toolset_version()) + "\n";
        } else {
            continue;
        }
        std::fwrite(text.data(), 1, text.size(), stdout);
        // Flushing here turns an output error it meets into exit status 1 instead of leaving it to
        // process exit.
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    return std::nullopt;
}

}  // namespace host::dos
