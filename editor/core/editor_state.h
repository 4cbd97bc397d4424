// What the editor keeps for the whole run beside its window records: the flags the
// commands share, the remembered dialog values and the services the commands reach.
#pragma once

#include <cstdint>
#include <string>

#include "card/card_kit.h"
#include "card/driver_binding.h"
#include "editor/core/critical_error.h"
#include "editor/core/error_report.h"
#include "editor/core/file_state.h"
#include "editor/core/main_screen.h"
#include "editor/store/voice_store.h"
#include "host/api/dos_services.h"
#include "ui/toolkit.h"

namespace editor {

struct EditorState : ui::ToolkitContext {
    // Set while the services exist: the toolkit from the graphics step on, the store from
    // its allocation on.
    ui::Toolkit* tk = nullptr;
    VoiceStore* store = nullptr;
    host::DosServices* dos = nullptr;
    ErrorOutput* errors = nullptr;
    bool graphics = false;  // the main screen is up: the status field may be drawn

    uint16_t running = 1;  // the main loop runs while it is nonzero
    uint16_t disk_buffer_kk = 16;
    std::string program_directory;  // up to and including its last backslash
    std::string directory_path;     // where the file selector starts
    std::string file_name;          // the current file, empty for none
    uint8_t saved = 1;
    uint8_t operation_ok = 1;
    uint16_t sampling_rate = 8000;
    uint16_t amplify = 200;
    uint16_t echo_delay = 250;
    uint16_t echo_percent = 50;
    bool cd_drive_present = false;
    // The main window's fields are drawn again at the next chance.
    bool redraw_fields = false;
    FileState files;
    CriticalErrorState critical;
    // The main window's bar and the items whose state follows the data, named by the
    // program at start-up.
    MainScreen main_screen;

    // The card and both voice drivers with their shared status word, set while the drivers
    // run; the recording, playing and volume commands reach them here.
    card::CardKit* card = nullptr;
    card::Driver* memory_driver = nullptr;
    card::Driver* disk_driver = nullptr;
    uint16_t* driver_status = nullptr;

    // True while the store holds only its Terminator (or there is no store).
    bool no_data() const { return store == nullptr || store->state.no_data; }
};

// The toolkit and the state reach each other from then on: commands handed the toolkit find
// the state through it, and code handed the state finds the toolkit.
void attach(EditorState& state, ui::Toolkit& tk);
// The state the toolkit was attached to; every toolkit the editor runs on has one.
EditorState& editor_state(ui::Toolkit& tk);
const EditorState& editor_state(const ui::Toolkit& tk);

// The values the voice store starts with: rate, effect values, flags, no file name.
void set_initial_values(EditorState& state);

// Reports through the state's error output (the console until graphics start); nothing is
// reported while it has none.
void report_error(const EditorState& state, int code, const ErrorArgument& argument = {});
inline void report_error(const EditorState& state, ErrorCode code,
                         const ErrorArgument& argument = {}) {
    report_error(state, static_cast<int>(code), argument);
}
inline void report_error(const ui::Toolkit& tk, ErrorCode code,
                         const ErrorArgument& argument = {}) {
    report_error(editor_state(tk), static_cast<int>(code), argument);
}
inline void report_error(const ui::Toolkit& tk, int code, const ErrorArgument& argument = {}) {
    report_error(editor_state(tk), code, argument);
}

}  // namespace editor
