// TESSAKIN: the voice file joiner, on the DOS services this host builds from its settings.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "host/dos/host_dos.h"
#include "host/dos/host_options.h"
#include "host/dos/memory_pool.h"
#include "host/dos/settings.h"
#include "joiner/joiner.h"

namespace {

constexpr std::string_view Help =
    "Usage: TESSAKIN /Ttarget-filename [voice-file] [/Saa] [/Mbb] [/Rcc] [/RE]...\n"
    "  or:  TESSAKIN --help | --version\n"
    "Join voice files into one target file, left to right, with silence, marker and\n"
    "repeat blocks between them. Every name gets the extension .VOC; names are DOS paths.\n"
    "\n"
    "  /Tname     the target file (first argument, required)\n"
    "  /Sn        n tenths of a second of silence\n"
    "  /Mn        a marker with the number n\n"
    "  /Rn        the start of a loop repeated n times\n"
    "  /RE        the end of the loop\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Settings: PC_DRIVES (drives besides C:) and PC_MEMORY (the memory pool).\n"
    "Exit status: 0 when the target was written and every source joined, 1 otherwise.\n";

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (const auto status = host::dos::answer_host_options("TESSAKIN", args, Help)) return *status;
    std::string message;
    host::dos::DosOptions dos_options;
    uint32_t memory_bytes = 0;
    if (!host::dos::dos_settings_from_environment(dos_options, memory_bytes, message)) {
        std::fprintf(stderr, "TESSAKIN: %s\n", message.c_str());
        return 1;
    }
    host::dos::HostDos dos(std::move(dos_options));
    host::dos::MemoryPool pool(memory_bytes);
    return joiner::run_joiner(dos, pool, args);
}
