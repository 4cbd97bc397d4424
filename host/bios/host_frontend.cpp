/*
 * Turns environment variables into settings, and settings into a connected screen, presenter,
 * frontend, BIOS and mouse. settings_from_environment stops at the first bad value, so its caller
 * must look at the error before using the settings. The HostFrontend constructor then builds the
 * parts in dependency order. A font or window problem does not stop it there: the reason is handed
 * as text to HostBios, which reports it when the display class is asked.
 */
#include "host/bios/host_frontend.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "host/display/window_presenter.h"

namespace host::bios {

SettingsRead settings_from_environment(const std::string& program_name) {
    SettingsRead read;
    read.settings.window_title = program_name;
    const char* display = std::getenv("PC_DISPLAY");
    const std::string display_value = display ? display : "";
    // Unset and empty count alike, and only then is the desktop probed. An explicit "window" is
    // taken at its word, so a failure to open shows up later, in the constructor, with advice for
    // the user.
    if (display_value.empty()) {
        read.settings.display = display::WindowPresenter::display_available()
                                    ? DisplayKind::Window
                                    : DisplayKind::Headless;
    } else if (display_value == "window") {
        read.settings.display = DisplayKind::Window;
    } else if (display_value == "headless") {
        read.settings.display = DisplayKind::Headless;
    } else {
        read.error = "PC_DISPLAY=" + display_value + ": use window or headless";
        return read;
    }
    const char* script = std::getenv("PC_SCRIPT");
    if (script && *script) {
        std::ifstream file(script, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        // This tests the file's own state, which a failed open sets. An empty file marks only the
        // text stream as failed, so it still reaches the parser, as an empty string.
        if (!file) {
            read.error = std::string("PC_SCRIPT=") + script + ": the input script cannot be read";
            return read;
        }
        auto parsed = input::parse_input_script(text.str());
        if (!parsed.error.empty()) {
            read.error = std::string("PC_SCRIPT=") + script + ", " + parsed.error;
            return read;
        }
        read.settings.script = std::move(parsed.commands);
        read.settings.script_name = script;
    }
    if (const char* log = std::getenv("PC_LATENCY_LOG")) read.settings.latency_log = log;
    return read;
}

namespace {

// What the user reads before the program's own "no screen" error, when a window was asked
// for and none can open.
std::string no_window_text(const std::string& program, const std::string& reason) {
    // The program name is pasted into the suggested commands; it comes from the window title, so
    // that title has to work as a command.
    return program + ": " + reason + ", so the window cannot be shown. To go on, either\n" +
           "  - run it from a desktop session (or with ssh -X), or\n" +
           "  - start a virtual X server around it:  xvfb-run -a " + program + "\n" +
           "  - or run it without a window, driven by an input script:\n" +
           "        PC_DISPLAY=headless PC_SCRIPT=keys.txt " + program;
}

}  // namespace

HostFrontend::HostFrontend(FrontendSettings settings) {
    const display::FontLoad font = display::load_console_font(settings.font_path);
    screen_ = std::make_unique<display::Screen>(font.glyphs);
    std::unique_ptr<display::Presenter> presenter;
    std::string screen_error = font.error;
    if (settings.display == DisplayKind::Window) {
        auto window = std::make_unique<display::WindowPresenter>(settings.window_title);
        // A font error takes precedence and is not overwritten. The window presenter is kept even
        // when it cannot open, because a non-empty screen_error already makes HostBios refuse
        // graphics mode.
        if (!window->can_open() && screen_error.empty())
            screen_error = no_window_text(settings.window_title, window->unavailable_reason());
        presenter = std::move(window);
    } else {
        presenter = std::make_unique<display::HeadlessPresenter>();
    }
    input::FrontendOptions options;
    if (settings.script)
        options.script.emplace(std::move(*settings.script), settings.script_name,
                               settings.stall_limit);
    options.exit = std::move(settings.exit);
    options.stall_watchdog = settings.stall_watchdog;
    options.terminal_keyboard = settings.terminal_keyboard;
    options.idle_sleep = settings.idle_sleep;
    options.latency_log = std::move(settings.latency_log);
    frontend_ =
        std::make_unique<input::Frontend>(*screen_, std::move(presenter), std::move(options));
    // HostBios stores a reference to the frontend, so the frontend must be built first and outlive
    // it.
    bios_ = std::make_unique<HostBios>(*frontend_, std::move(screen_error));
    mouse_ = std::make_unique<input::HostMouse>(*frontend_);
}

}  // namespace host::bios
