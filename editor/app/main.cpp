// kaldo2: the voice editor, on the PC this host builds from its settings.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "drivers/loader/dl_driver_loader.h"
#include "editor/app/command_line.h"
#include "editor/app/editor_platform.h"
#include "editor/app/startup.h"
#include "editor/cd/cd_audio.h"
#include "host/assembly/assembled_pc.h"
#include "host/dos/host_options.h"

int main(int argc, char** argv) {
    // With argc 0 there is no program name to skip, and the list comes out empty.
    const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    // Options the host answers itself, with this help text, end the program before any PC is
    // built.
    if (const auto answered = host::dos::answer_host_options("kaldo2", args, editor::HelpText))
        return *answered;
    const auto pc = host::assembly::assemble_pc({.program = "kaldo2", .cd_drive = true});
    if (!pc) return editor::ExitStartupFailed;
    drivers::DlDriverLoader loader(drivers::DriverHost{&pc->machine(), &pc->pool(), &pc->dos()});

    int status = editor::ExitStartupFailed;
    {
        // The platform refers to the loader and the PC, so both are made before it and outlive it.
        editor::EditorPlatform platform(pc->services(), loader);
        editor::cd::cd_attach(platform.toolkit(), pc->cd_drive());
        status = editor::run_editor(platform, argc > 0 ? argv[0] : "kaldo2", args);
    }
    // The platform's destructor has run by now, so output from its teardown is flushed too.
    std::fflush(nullptr);
    return status;
}
