#include "editor/core/error_box.h"

#include "ui/dialogs.h"

namespace editor {

void ToolkitErrorOutput::beep() {
    ui::beep(tk_, ui::BeepWarning);
}

void ToolkitErrorOutput::show_box(const ErrorPresentation& p) {
    // Before the graphics screen exists (a driver that cannot be read or given memory) the
    // message can only go to the console.
    if (!state_.graphics) {
        dos_.print(p.label + ": " + p.line1 + p.line2 + "\n");
        return;
    }
    ui::message(tk_, p.label.c_str(), p.line1.c_str(), p.line2.c_str(), p.box_width_cells);
    if (tk_.bios.key_ready()) {
        tk_.bios.read_key();
        return;
    }
    while (ui::mouse_poll(tk_)) {
    }
}

}  // namespace editor
