// kaldo2: the voice editor, on the PC this host builds from its settings.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "drivers/loader/dl_driver_loader.h"
#include "editor/cd/cd_audio.h"
#include "editor/app/command_line.h"
#include "editor/app/editor_platform.h"
#include "editor/app/startup.h"
#include "host/bios/host_frontend.h"
#include "host/card/machine.h"
#include "host/cdrom/cd_speaker.h"
#include "host/cdrom/virtual_drive.h"
#include "host/dos/host_dos.h"
#include "host/dos/host_options.h"
#include "host/dos/memory_pool.h"
#include "host/dos/settings.h"


int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (const auto answered = host::dos::answer_host_options("kaldo2", args, editor::HelpText))
        return *answered;
    std::string message;
    host::dos::DosOptions dos_options;
    uint32_t memory_bytes = 0;
    if (!host::dos::dos_settings_from_environment(dos_options, memory_bytes, message)) {
        std::fprintf(stderr, "kaldo2: %s\n", message.c_str());
        return editor::ExitStartupFailed;
    }
    host::bios::SettingsRead frontend_settings = host::bios::settings_from_environment("kaldo2");
    if (!frontend_settings.error.empty()) {
        std::fprintf(stderr, "kaldo2: %s\n", frontend_settings.error.c_str());
        return editor::ExitStartupFailed;
    }

    host::dos::HostDos dos(std::move(dos_options));
    host::dos::MemoryPool pool(memory_bytes);
    host::bios::HostFrontend frontend(std::move(frontend_settings.settings));
    // A disc that cannot be used leaves the editor without a drive, and says why.
    std::vector<std::string> cd_messages;
    auto cd_drive = host::cdrom::make_virtual_drive(std::getenv("PC_CDROM"), cd_messages);
    for (const std::string& line : cd_messages) std::fprintf(stderr, "kaldo2: %s\n", line.c_str());
    auto machine = host::card::make_machine(
        pool.arena(), &frontend.bios(), [](const char* name) { return std::getenv(name); }, message,
        cd_drive ? host::cdrom::make_cd_input(*cd_drive) : nullptr);
    if (!machine) {
        std::fprintf(stderr, "kaldo2: %s\n", message.c_str());
        return editor::ExitStartupFailed;
    }
    // The disc is heard at the mixer's CD level when the card plays on the speakers.
    const auto cd_speaker =
        cd_drive ? host::cdrom::make_cd_speaker(*cd_drive, *machine, std::getenv("PC_AUDIO_OUT"))
                 : nullptr;
    drivers::DlDriverLoader loader(drivers::DriverHost{machine.get(), &pool, &dos});

    int status = editor::ExitStartupFailed;
    {
        editor::EditorPlatform platform(
            host::Pc{dos, pool, frontend.bios(), frontend.display(), frontend.mouse(), *machine},
            loader);
        editor::cd::cd_attach(platform.toolkit(), cd_drive.get());
        status = editor::run_editor(platform, argc > 0 ? argv[0] : "kaldo2", args);
    }
    std::fflush(nullptr);
    return status;
}
