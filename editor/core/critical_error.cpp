/*
 * Asks the user what to do about a failing disk call and turns the button pressed into the answer
 * the system gets. Installing the handler reserves memory for the pixels under the box in advance
 * and hooks a lambda, which calls critical_error_box to fill the label, paint, run critical_loop
 * and restore the screen. The button handlers hand the choice back through the CriticalErrorState
 * in the editor's state, so the toolkit has to be attached before the hook goes in. Window, label
 * and text are single static objects, so they serve one box at a time.
 */
#include "editor/core/critical_error.h"

#include <thread>

#include "editor/core/editor_state.h"

namespace editor {

namespace {

// The label points at the text, so it stays beside the record.
std::string critical_text;

// Leaves `aborted` as it is: a retry does not take back an ABORT chosen in an earlier box.
void retry_handler(ui::Toolkit& tk, ui::Window& window, ui::Control&, int16_t, int16_t) {
    editor_state(tk).critical.answer = CriticalRetry;
    window.running = 0;
}

// The answer covers this one box, while `aborted` outlasts it, since neither the box nor the
// installing code clears it.
void abort_handler(ui::Toolkit& tk, ui::Window& window, ui::Control&, int16_t, int16_t) {
    CriticalErrorState& critical = editor_state(tk).critical;
    critical.answer = CriticalFail;
    critical.aborted = 1;
    window.running = 0;
}

// Mouse presses go to the buttons; of the keys only A and R count, as their hot keys.
uint16_t critical_loop(ui::Toolkit& tk, ui::Window& window) {
    // Set on each run, because the handler that closed the previous box left it at 0.
    window.running = 1;
    while (window.running) {
        if (tk.bios.key_ready()) {
            tk.mouse_mode = 0;
            ui::dispatch_key(tk, window, ui::read_console_key(tk));
        }
        // The key just dispatched may have closed the box, so `running` is tested again before a
        // mouse press is taken.
        if (window.running && ui::mouse_poll(tk)) {
            tk.mouse_mode = 1;
            if (ui::dispatch_click(tk, window) == 0) {
                while (ui::mouse_poll(tk)) {
                }
            }
        }
    }
    return 0;
}

ui::Label critical_labels[1] = {
    {"", 2, 0, 4},
};

ui::Control critical_buttons[2] = {
    {.kind = ui::PushButton,
     .text = "RETRY",
     .x = 3,
     .y = 2,
     .hot_key = 'R',
     .underline = 1,
     .handler = retry_handler},
    {.kind = ui::PushButton,
     .text = "ABORT",
     .x = 18,
     .y = 2,
     .hot_key = 'A',
     .underline = 1,
     .handler = abort_handler},
};

}  // namespace

ui::Window critical_window = {
    .layout_flags =
        ui::SizeInCells | ui::PositionInCells | ui::CentreHorizontally | ui::CentreVertically,
    .kind = ui::Dialog,
    .width = 30,
    .height = 4,
    .scheme = 5,
    .proc = critical_loop,
    .title = "CRITICAL ERROR",
    .controls = critical_buttons,
    .labels = critical_labels,
};

// Bit 15 of `device` separates the two forms; for a disk the low seven bits give the drive, so
// 0102h yields 2 and the letter C. Codes without a case of their own, such as 1, read "Access
// error."
std::string critical_error_text(uint16_t device, uint16_t error_code) {
    std::string text;
    if ((device & 0x8000) == 0) {
        text = "Drive ";
        text += static_cast<char>('A' + (device & 0x7F));
        text += " - ";
    } else {
        text = "Bad FAT.";
    }
    switch (error_code) {
        case 0:
            text += "Write-protected.";
            break;
        case 2:
            text += "Drive not ready.";
            break;
        case 10:
            text += "Write error.";
            break;
        case 11:
            text += "Read error.";
            break;
        case 12:
            text += "General error.";
            break;
        default:
            text += "Access error.";
            break;
    }
    return text;
}

uint16_t critical_error_box(ui::Toolkit& tk, uint16_t device, uint16_t error_code) {
    ui::Window& w = critical_window;
    CriticalErrorState& critical = editor_state(tk).critical;
    uint8_t* const save_area = critical.save_area;
    // Failing is the default, so a loop that ends without either button handler never answers with
    // a stale retry.
    critical.answer = CriticalFail;
    critical_text = critical_error_text(device, error_code);
    // Taken after the assignment, which may move the string's buffer and leave an older pointer
    // dangling.
    critical_labels[0].text = critical_text.c_str();
    ui::layout_window(w);
    w.screen = {w.x, w.y, static_cast<int16_t>(w.x + w.width),
                static_cast<int16_t>(w.y + w.height)};
    ui::ToolkitScope scope(tk);
    scope.select_scheme(w.scheme);
    // Has to come before painting. Without a save area the box still opens and answers, but what
    // lay under it is not put back.
    if (save_area != nullptr) {
        ui::gfx_save_area(tk.gfx, w.screen.x1, w.screen.y1, w.screen.x2, w.screen.y2, save_area);
    }
    // The toolkit redraws controls only while the window holds its save area.
    w.save_area = save_area;
    ui::paint_window(tk, w);
    w.proc(tk, w);
    if (save_area != nullptr) {
        ui::gfx_restore_area(tk.gfx, w.screen.x1, w.screen.y1, w.screen.x2, w.screen.y2, save_area);
    }
    // The window only borrows the memory; CriticalErrorState keeps it for the next box.
    w.save_area = nullptr;
    tk.display.changed();
    return critical.answer;
}

// Call it on the thread that draws the screen, and pair it with remove_critical_handler, as there
// is one field for the hook it replaces.
void install_critical_handler(ui::Toolkit& tk, host::DosServices& dos) {
    ui::Window& w = critical_window;
    ui::layout_window(w);
    CriticalErrorState& critical = editor_state(tk).critical;
    if (critical.save_area == nullptr) {
        const uint32_t size =
            ui::gfx_area_size(tk.gfx, w.x, w.y, static_cast<int16_t>(w.x + w.width),
                              static_cast<int16_t>(w.y + w.height));
        uint32_t segment = 0;
        // Rounds up to 16-byte units: 100 bytes take 7. If the allocation fails, save_area stays
        // null and the handler is installed all the same.
        if (size > 0 && tk.memory.allocate((size + 15) / 16, segment) == host::DosError::None) {
            critical.save_segment = segment;
            critical.save_area = tk.memory.address(segment);
        }
    }
    // The hook keeps this pointer, so the toolkit must outlive the installed handler.
    ui::Toolkit* toolkit = &tk;
    const std::thread::id screen_thread = std::this_thread::get_id();
    critical.previous_handler = dos.set_critical_handler(
        [toolkit, screen_thread](uint16_t device, host::CriticalError error) {
            // A voice driver's own thread may meet the error while it records or plays from
            // disk; it must not draw over the screen the program is drawing. Its call fails, and
            // the driver's error code tells the program what happened.
            if (std::this_thread::get_id() != screen_thread) return host::CriticalAnswer::Fail;
            return critical_error_box(*toolkit, device, static_cast<uint16_t>(error)) ==
                           CriticalRetry
                       ? host::CriticalAnswer::Retry
                       : host::CriticalAnswer::Fail;
        });
}

void remove_critical_handler(ui::Toolkit& tk, host::DosServices& dos) {
    CriticalErrorState& critical = editor_state(tk).critical;
    // The hook goes first, so that no error can open a box over memory already released.
    dos.set_critical_handler(critical.previous_handler);
    critical.previous_handler = {};
    if (critical.save_area != nullptr) {
        tk.memory.release(critical.save_segment);
        critical.save_area = nullptr;
        critical.save_segment = 0;
    }
}

}  // namespace editor
