#include "editor/cd/cd_panel.h"

#include <cstdio>

namespace editor::cd {
namespace {

constexpr int16_t CellWidth = 8;
constexpr int16_t FieldHeight = 14;
constexpr uint16_t FaceColour = 3;
constexpr uint16_t TextColour = 4;
// What the panel keeps in the program's state: the CD state it runs over (one at a time; its
// handlers find it here) and what its display shows.
struct Panel {
    CdState* cd = nullptr;
    CdDisplay shown;
};

Panel& panel(ui::Toolkit& tk) {
    return tk.context->part<Panel>();
}

template <uint16_t (*Operation)(CdState&)>
void run_operation(ui::Toolkit& tk, ui::Window&, ui::Control&, int16_t, int16_t) {
    // A failed request shows as nothing more than a display that does not move.
    if (CdState* cd = panel(tk).cd) Operation(*cd);
}

uint16_t panel_proc(ui::Toolkit& tk, ui::Window& w);

ui::Label panel_labels[] = {
    {"Track :", 5, 0, TextColour},
    {"Time :  :", 6, 1, TextColour},
};

ui::Control panel_controls[] = {
    {ui::PushButton, "Halt  \xFE\xFE", 1, 3, 'H', 1, run_operation<cd_halt>},
    {ui::PushButton, "Start  \x10", 14, 3, 'S', 1, run_operation<cd_start>},
    {ui::PushButton, "Last  |\x11", 1, 4, 'L', 1, run_operation<cd_last>},
    {ui::PushButton, "Next  \x10|", 14, 4, 'N', 1, run_operation<cd_next>},
    {ui::PushButton, "Rew   \x11\x11", 1, 5, 'R', 1, run_operation<cd_rewind>},
    {ui::PushButton, "F.Fwd \x10\x10", 14, 5, 'F', 1, run_operation<cd_forward>},
    {ui::PushButton, "Reset  .", 1, 6, 'E', 2, run_operation<cd_reset>},
    {ui::PushButton, "Pause  \xF0", 14, 6, 'P', 1, run_operation<cd_pause_toggle>},
    {ui::PushButton, "Exit", 8, 8, 'X', 2, ui::close_handler},
};

// Draws a number over its field, cleared in the face colour. `cell` counts from the start
// of the label the field belongs to.
void draw_number(ui::Toolkit& tk, const ui::Window& w, const ui::Label& label, int cell,
                 const char* format, unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, format, value);
    const auto x = static_cast<int16_t>(w.x + label.x + cell * CellWidth);
    const auto y = static_cast<int16_t>(w.y + label.y);
    ui::gfx_fill_rect(tk.gfx, x, y, static_cast<int16_t>(x + 2 * CellWidth - 1),
                      static_cast<int16_t>(y + FieldHeight - 1), FaceColour, ui::RopReplace);
    ui::draw_text(tk.gfx, x, y, text, TextColour);
}

uint16_t panel_proc(ui::Toolkit& tk, ui::Window& w) {
    cd_display(tk) = CdDisplay{};
    cd_refresh_display(tk, w);
    ui::ToolkitScope scope(tk);
    scope.set_idle_hook(cd_refresh_display);
    ui::dialog_loop(tk, w);
    return 0;
}

}  // namespace

ui::Window cd_panel_window = {.layout_flags = ui::CellsCentred,
                              .kind = ui::Dialog,
                              .width = 26,
                              .height = 10,
                              .scheme = 3,
                              .proc = panel_proc,
                              .title = "Compact Disc",
                              .controls = panel_controls,
                              .labels = panel_labels};

CdDisplay& cd_display(ui::Toolkit& tk) {
    return panel(tk).shown;
}

void cd_refresh_display(ui::Toolkit& tk, ui::Window& w) {
    CdState* const panel_state = panel(tk).cd;
    if (!panel_state) return;
    CdPosition position;
    if (cd_position(*panel_state, position) != 0) return;
    CdDisplay& shown = cd_display(tk);
    // "Track :" is seven cells; the number stands one cell behind it.
    if (position.track != shown.track) {
        draw_number(tk, w, panel_labels[0], 8, "%2d", position.track);
        shown.track = position.track;
    }
    if (panel_state->paused) return;
    // The gaps of "Time :  :" start at its cells 6 and 9.
    if (position.minute != shown.minute) {
        draw_number(tk, w, panel_labels[1], 6, "%02d", position.minute);
        shown.minute = position.minute;
    }
    if (position.second != shown.second) {
        draw_number(tk, w, panel_labels[1], 9, "%02d", position.second);
        shown.second = position.second;
    }
}

void cd_open_panel(ui::Toolkit& tk, CdState& cd) {
    cd_check_disc(cd);
    CdState*& panel_state = panel(tk).cd;
    CdState* const previous = panel_state;
    panel_state = &cd;
    ui::run_window(tk, cd_panel_window);
    panel_state = previous;
}

void cd_player_item(ui::Toolkit& tk, ui::Window&) {
    cd_open_panel(tk, cd_state(tk));
}

}  // namespace editor::cd
