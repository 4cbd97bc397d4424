/*
 * Takes the editor from banner to exit status; the main window runs only when the command line,
 * display, card, drivers, store and DSP version have all passed, in that order. A failure after
 * the drivers have started releases what is held, store before drivers, as the normal exit does. A
 * new step that can fail needs the same release calls.
 */
#include "editor/app/startup.h"

#include "editor/app/command_line.h"

namespace editor {

namespace {

void print_banner(StartupPlatform& platform) {
    platform.set_text_mode();
    platform.print(std::string(BannerText) + "\n\n");
}

}  // namespace

int run_editor(StartupPlatform& platform, std::string_view program_path,
               std::span<const std::string_view> args) {
    print_banner(platform);
    platform.keep_directories(program_path);

    const CommandLine command_line = parse_command_line(args);
    if (command_line.error != 0) {
        report_error(platform.errors(), command_line.error, command_line.error_character);
        return ExitStartupFailed;
    }

    if (platform.display_class() <= 1) {
        report_error(platform.errors(), ErrorCode::NeedEgaOrVga);
        return ExitStartupFailed;
    }
    // No message here: card_startup has reported the failure before it returns 0.
    if (platform.card_startup() == 0) return ExitStartupFailed;

    std::string argument;
    if (const int error = platform.start_drivers(command_line.disk_buffer_kk, argument);
        error != 0) {
        report_error(platform.errors(), error, argument);
        return ExitStartupFailed;
    }
    if (!platform.create_store()) {
        report_error(platform.errors(), ErrorCode::OutOfSystemMemory);
        platform.stop_drivers();
        return ExitStartupFailed;
    }

    const bool cd_drive_present = platform.find_cd_drive();

    if (platform.dsp_version() < OldestDspVersion) {
        report_error(platform.errors(), ErrorCode::WrongDriverForCard);
        platform.free_store();
        platform.stop_drivers();
        return ExitStartupFailed;
    }

    platform.start_graphics();
    platform.run_main_window(cd_drive_present);
    // Back to text mode, since the main window ran in graphics mode.
    print_banner(platform);

    platform.free_store();
    platform.stop_drivers();
    return ExitNormal;
}

}  // namespace editor
