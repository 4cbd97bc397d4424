// The BIOS, the screen and the mouse of a program, built in one call from the settings
// PC_DISPLAY and PC_SCRIPT.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/bios/host_bios.h"
#include "host/display/font.h"
#include "host/display/screen.h"
#include "host/input/frontend.h"
#include "host/input/host_mouse.h"
#include "host/input/input_script.h"

namespace host::bios {

enum class DisplayKind { Window, Headless };

struct FrontendSettings {
    DisplayKind display = DisplayKind::Headless;
    std::string window_title;
    std::optional<std::vector<input::ScriptCommand>> script;
    std::string script_name;
    std::filesystem::path font_path = display::DefaultFontPath;
    bool stall_watchdog = true;
    bool terminal_keyboard = true;  // keys from standard input while no window is open
    std::chrono::milliseconds stall_limit{10000};
    std::function<void(int status)> exit;  // empty: exit the process
    std::chrono::milliseconds idle_sleep{1};
    std::string latency_log;  // PC_LATENCY_LOG: the key-to-frame log; empty: none
};

struct SettingsRead {
    FrontendSettings settings;
    std::string error;  // a message naming the setting that is wrong; empty when all are fine
};

// PC_DISPLAY: window or headless (window when a desktop is there); PC_SCRIPT: a script file;
// PC_LATENCY_LOG: a file for the time from each key to the frame that answers it.
SettingsRead settings_from_environment(const std::string& program_name);

class HostFrontend {
public:
    explicit HostFrontend(FrontendSettings settings);

    BiosServices& bios() { return *bios_; }
    DisplayServices& display() { return *screen_; }
    MouseServices& mouse() { return *mouse_; }
    input::Frontend& frontend() { return *frontend_; }
    display::Screen& screen() { return *screen_; }

private:
    std::unique_ptr<display::Screen> screen_;
    std::unique_ptr<input::Frontend> frontend_;
    std::unique_ptr<HostBios> bios_;
    std::unique_ptr<input::HostMouse> mouse_;
};

}  // namespace host::bios
