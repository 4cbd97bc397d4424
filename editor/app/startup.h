// The editor's main routine: start-up in its fixed order, the main window, and shut-down in
// reverse. The steps run over a platform interface, so that their order and every failure
// path can be followed without a card or a screen.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "editor/core/error_report.h"

namespace editor {

inline constexpr std::string_view BannerText = "Quorvial Voice Editor    Ver 2.10";
inline constexpr uint16_t OldestDspVersion = 0x0300;

// Exit status of the program.
inline constexpr int ExitNormal = 0;
inline constexpr int ExitStartupFailed = 1;

class StartupPlatform {
public:
    virtual ~StartupPlatform() = default;

    virtual ErrorOutput& errors() = 0;
    virtual void set_text_mode() = 0;
    virtual void print(std::string_view text) = 0;
    // Remembers the program directory and sets the file selector's directory path to the
    // current directory of the current drive.
    virtual void keep_directories(std::string_view program_path) = 0;
    virtual int display_class() = 0;
    // Settings, card, interrupt and DMA; the card type, or 0 after the failure was reported.
    virtual uint16_t card_startup() = 0;
    // Loads and starts both voice drivers (the speaker switched off between them). 0, or the
    // error code to report with `argument`; on failure nothing stays loaded.
    virtual int start_drivers(uint16_t disk_buffer_kk, std::string& argument) = 0;
    // Speaker off, both drivers stopped and their memory freed.
    virtual void stop_drivers() = 0;
    // Takes the voice store from the memory pool: false when the largest free block is
    // below the minimum. Sets the store empty and the editor's initial values.
    virtual bool create_store() = 0;
    virtual void free_store() = 0;
    // True when the CD-ROM extensions know a drive; the CD player is then prepared.
    virtual bool find_cd_drive() = 0;
    virtual uint16_t dsp_version() = 0;
    // Graphics mode, the critical-error handler, the mouse.
    virtual void start_graphics() = 0;
    // Lays out the windows and runs the main menu bar until the user leaves the program.
    virtual void run_main_window(bool cd_drive_present) = 0;
};

// Runs the editor on the arguments after the program name; returns the exit status:
// ExitNormal after the user left, ExitStartupFailed when start-up stopped on an error.
int run_editor(StartupPlatform& platform, std::string_view program_path,
               std::span<const std::string_view> args);

}  // namespace editor
