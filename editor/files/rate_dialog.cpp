/*
 * Lets the user pick a sampling rate with a slider that moves over time constants, the rate being
 * 1000000 / (256 - constant). The slider handler turns a move into a constant, stores its rate and
 * redraws; drawing rounds the stored rate to its shown form, so state and screen agree. The
 * limits, the time callback and the last rate drawn live in the editor's state, while window,
 * controls and label are globals rewritten at each run. Limits have to be set before the dialog
 * starts, because the slider's start position is computed from them.
 */
#include "editor/files/rate_dialog.h"

#include <algorithm>
#include <cstdio>

#include "editor/core/editor_state.h"
#include "format/voice_format.h"
#include "host/api/display_services.h"

namespace editor {

namespace {

// What the dialog keeps in the editor's state: the limits last set, and while it runs the
// maximum time's text and the rate drawn last.
struct RateDialogState {
    RateLimits limits;
    MaxTimeText show_time = nullptr;
    uint16_t last_drawn = 0;
};

RateDialogState& dialog_state(EditorState& state) {
    return state.part<RateDialogState>();
}

// The clamp keeps a rate from outside the limits on the slider's track. It needs lowest <=
// highest.
uint8_t time_constant_of(const RateLimits& limits, uint32_t rate) {
    return static_cast<uint8_t>(
        std::clamp<int>(voc::time_constant_from_rate(rate), limits.lowest, limits.highest));
}

constexpr int Cell = 8;
constexpr int Line = 17;
// The values stand one cell behind their 14-character captions.
constexpr int ValueColumn = 15 * Cell;

// A value field: cleared and drawn within `cells` cells, so that it never reaches the caption
// before it or the buttons beside it; a longer text is cut.
void draw_value(ui::Toolkit& tk, const ui::Window& w, int x, int y, int cells,
                const std::string& text) {
    const int16_t left = ui::s16(w.x + x);
    const int16_t top = ui::s16(w.y + y);
    ui::gfx_fill_rect(tk.gfx, left, top, ui::s16(left + cells * Cell - 1),
                      ui::s16(top + host::FontHeight), 3, ui::RopReplace);
    const std::string shown = text.substr(0, static_cast<size_t>(cells));
    ui::draw_text(tk.gfx, left, top, shown.c_str(), 4);
}

// The whole cells from `x` up to 4 pixels before the buttons' frames.
int cells_before_buttons(int x) {
    // The division drops a partial cell: 70 pixels of room give 8 cells.
    return (rate_controls[1].offset_x - 4 - x) / Cell;
}

void draw_rate(ui::Toolkit& tk, ui::Window& w) {
    EditorState& state = editor_state(tk);
    RateDialogState& dialog = dialog_state(state);
    // The rounded rate is written back, so whoever reads the state after the dialog gets the value
    // that was on show.
    state.sampling_rate = normalised_rate(state.sampling_rate);
    dialog.last_drawn = state.sampling_rate;
    // The rate on the caption's line, behind "Sampling rate:", wide enough for "44100 Hz".
    const ui::Control& slider = rate_controls[0];
    const int x = slider.offset_x + ValueColumn;
    draw_value(tk, w, x, slider.offset_y - Line, std::min(8, cells_before_buttons(x)),
               rate_text(state.sampling_rate));
    if (dialog.show_time) {
        const ui::Label& label = rate_labels[0];
        const int time_x = label.x + ValueColumn;
        draw_value(tk, w, time_x, label.y, cells_before_buttons(time_x), dialog.show_time(state));
    }
}

void rate_slider_handler(ui::Toolkit& tk, ui::Window& w, ui::Control& c, int16_t, int16_t) {
    EditorState& state = editor_state(tk);
    const RateLimits& rate_limits = dialog_state(state).limits;
    const int span = rate_limits.highest - rate_limits.lowest + 1;
    int tc = time_constant_of(rate_limits, state.sampling_rate);
    // A pending value of 1 or -1 is a step of one time constant. The step starts from the stored
    // rate, not from the slider position, which is too coarse: with range 100 and limits 6 to 234,
    // constant 120 sits at 100 * 114 / 229 = 49, and position 49 converts back to 118.
    if (c.pending == 1 || c.pending == -1) {
        tc = std::clamp(tc + c.pending, int{rate_limits.lowest}, int{rate_limits.highest});
        // The step is replaced by the position that belongs to the new constant.
        c.pending = ui::s16(static_cast<int32_t>(c.range) * (tc - rate_limits.lowest) / span);
    } else {
        // At the far end this gives one constant too many: with limits 6 to 234 the span is 229,
        // so position == range yields 235, which the next line cuts to 234.
        tc = rate_limits.lowest + c.position * span / std::max<int>(1, c.range);
        tc = std::min(tc, int{rate_limits.highest});
    }
    const uint32_t rate = 1000000 / static_cast<uint32_t>(256 - tc);
    // Moves that leave the shown rate as it was neither store nor redraw anything.
    if (normalised_rate(rate) != dialog_state(state).last_drawn) {
        state.sampling_rate = static_cast<uint16_t>(std::min<uint32_t>(rate, 65535));
        draw_rate(tk, w);
    }
}

uint16_t rate_loop(ui::Toolkit& tk, ui::Window& w) {
    // The handler redraws only on a change, so the first values have to be drawn here.
    draw_rate(tk, w);
    return ui::dialog_loop(tk, w);
}

}  // namespace

RateLimits& rate_limits(EditorState& state) {
    return dialog_state(state).limits;
}

ui::Label rate_labels[1] = {{"Max rec time :", 1, 0, 4}};
ui::Control rate_controls[3] = {
    {.kind = ui::HorizontalSlider,
     .text = "Sampling rate:",
     .x = 1,
     .y = 2,
     .hot_key = 'S',
     .underline = 1,
     .handler = rate_slider_handler,
     .size = 21},
    ui::ok_button(26, 0),
    ui::exit_button(26, 2),
};
ui::Window rate_window = {.layout_flags = ui::CellsCentred,
                          .kind = ui::Dialog,
                          .width = 37,
                          .height = 4,
                          .scheme = 3,
                          .proc = rate_loop,
                          .title = "Record",
                          .controls = rate_controls,
                          .labels = rate_labels};

void set_rate_limits(EditorState& state, bool stereo, uint8_t lowest_stereo) {
    if (stereo) {
        // Constant 211 gives 1000000 / 45 = 22222 Hz, which is shown as 22050, the upper bound of
        // the clamp below.
        rate_limits(state) = {lowest_stereo, 211};
        state.sampling_rate = std::clamp<uint16_t>(state.sampling_rate, 5500, 22050);
    } else {
        // Mono leaves the sampling rate as it is. Constant 6 gives 4000 Hz; 234 gives 45454 Hz,
        // shown as 44100.
        rate_limits(state) = {6, 234};
    }
}

uint16_t normalised_rate(uint32_t rate) {
    if (rate > 44100) return 44100;
    // Tested before the cut to tens, which would make it 22220.
    if (rate == 22222) return 22050;
    return static_cast<uint16_t>(rate - rate % 10);
}

std::string rate_text(uint32_t rate) {
    char text[16];
    std::snprintf(text, sizeof text, "%u Hz", static_cast<unsigned>(normalised_rate(rate)));
    return text;
}

uint16_t run_rate_dialog(ui::Toolkit& tk, const char* title, MaxTimeText show_max_time) {
    EditorState& state = editor_state(tk);
    RateDialogState& dialog = dialog_state(state);
    const RateLimits& rate_limits = dialog.limits;
    dialog.show_time = show_max_time;
    rate_window.title = title;
    rate_labels[0].text = show_max_time ? "Max rec time :" : "";
    // The layout comes before the slider's range is used below, since the control's initialiser
    // sets none.
    ui::layout_window(rate_window);
    ui::Control& slider = rate_controls[0];
    const int span = rate_limits.highest - rate_limits.lowest + 1;
    slider.position =
        ui::s16(static_cast<int32_t>(slider.range) *
                (time_constant_of(rate_limits, state.sampling_rate) - rate_limits.lowest) / span);
    slider.pending = slider.position;
    // Cleared first, so that an earlier dialog's confirmation is not taken for this one's.
    tk.confirmed = 0;
    ui::run_window(tk, rate_window);
    return tk.confirmed;
}

void edit_time_constant(ui::Toolkit& tk, uint8_t& time_constant) {
    EditorState& state = editor_state(tk);
    // The dialog works on the editor's own sampling rate, so that is borrowed here and put back at
    // the end, confirmed or not. The mono limits stay set.
    const uint16_t kept = state.sampling_rate;
    set_rate_limits(state, false);
    state.sampling_rate = normalised_rate(voc::rate_from_time_constant(time_constant));
    if (run_rate_dialog(tk, "Edit Sampling Rate")) {
        time_constant = time_constant_of(dialog_state(state).limits, state.sampling_rate);
    }
    state.sampling_rate = kept;
}

}  // namespace editor
