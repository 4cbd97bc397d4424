#include "editor/core/error_box.h"

#include "ui/dialogs.h"

namespace editor {

void size_message_box(int width_cells) {
    ui::Window& w = ui::message_window;
    ui::layout_window(w);
    w.width = static_cast<int16_t>(width_cells * 8 - 1);
    w.x = static_cast<int16_t>((host::ScreenWidth - w.width) / 2);
}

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
    ui::message_window.title = p.label.c_str();
    ui::message_labels[0].text = p.line1.c_str();
    ui::message_labels[1].text = p.line2.c_str();
    size_message_box(p.box_width_cells);
    ui::message_box(tk_);
    ui::message_window.title = " ";
    ui::message_labels[0].text = "";
    ui::message_labels[1].text = "";
    if (tk_.bios.key_ready()) {
        tk_.bios.read_key();
        return;
    }
    while (ui::mouse_poll(tk_)) {
    }
}

}  // namespace editor
