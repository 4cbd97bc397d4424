/*
 * Runs the interactive editing of one Voice block: a picture of its samples with a cursor line, a
 * selection, slider controls and a menu bar of commands. modify_item picks the block and
 * open_waveform_window prepares the state and the bar, whose proc, waveform_loop, offers each key
 * or click to the menus, then to the controls, then to the picture. Handlers change the shared
 * Waveform or the store's bytes through the model's functions and then redraw what depends on
 * them. Cursor line, highlight and drag band are XORed onto the picture, so each must be taken off
 * with the same values it was drawn with.
 */
#include "editor/waveform/waveform_window.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "editor/blocks/block_commands.h"
#include "editor/core/editor_state.h"
#include "editor/core/main_screen.h"
#include "editor/effects/effects.h"
#include "editor/files/file_commands.h"
#include "editor/record/record_commands.h"
#include "format/voice_format.h"
#include "ui/dialogs.h"

namespace editor::waveform {

namespace {

constexpr uint16_t PictureColour = 14;
constexpr uint16_t BandColour = 4;
constexpr int16_t CellWidth = 8;
// The low byte of a key is its character and the high byte its scan code. Tab and the Ctrl letters
// are therefore plain character codes, while Shift-Tab and Ctrl-Home have a zero low byte and are
// known by the scan code.
constexpr uint16_t KeyTab = 9;
constexpr uint16_t KeyShiftTab = 0x0F00;
constexpr uint16_t KeyCtrlB = 2;
constexpr uint16_t KeyCtrlE = 5;
constexpr uint16_t KeyCtrlR = 18;
constexpr uint16_t KeyCtrlHome = 0x7700;

// Dereferences the editor's store pointer, so it may only run once a store exists; modify_item
// tests for that before it opens the window.
VoiceStore& store(ui::Toolkit& tk) {
    return *editor_state(tk).store;
}

// What the window keeps in the editor's state beside its one Waveform.
struct WindowState {
    Waveform wave;
    // The pointer was over the picture at the last hover, so the cursor time comes back
    // when it leaves.
    bool pointer_was_over = false;
    // A field of the "Echo Effect" dialog was left empty: the dialog does nothing then.
    bool echo_field_empty = false;
};

WindowState& window_state(ui::Toolkit& tk) {
    return editor_state(tk).part<WindowState>();
}

void busy(ui::Toolkit& tk, bool on) {
    ui::mouse_set_shape(tk, on ? ui::busy_pointer : ui::arrow_pointer);
}

// The editing bar's items that follow the selection, the clipboard and the block's channels,
// named from the menu tables beside the handlers at the end of this file.
struct StateItems {
    ui::MenuItem* split_block;
    ui::MenuItem* save;
    ui::MenuItem* cut;
    ui::MenuItem* paste;
    ui::MenuItem* fill;
    ui::MenuItem* insert;
    ui::MenuItem* pan_left_right;
    ui::MenuItem* pan_right_left;
};
const StateItems& items();

void set_item(ui::MenuItem* item, uint16_t state) {
    item->state = state;
}

// Save, Cut, Fill and Insert need a selection, whereas Split block works at the cursor line and
// gets the opposite state. Paste is left out because it depends on the clipboard, see paste_state.
void selection_states(bool selected) {
    const uint16_t state = selected ? ui::Enabled : ui::Disabled;
    for (ui::MenuItem* i : {items().save, items().cut, items().fill, items().insert})
        set_item(i, state);
    set_item(items().split_block, selected ? ui::Disabled : ui::Enabled);
}

void paste_state(const Waveform& wave) {
    set_item(items().paste, wave.paste_enabled ? ui::Enabled : ui::Disabled);
}

// The screen column of a position, or nothing when it lies outside the view.
int16_t column_of(const Waveform& wave, uint32_t position) {
    // Positions outside the picture are clamped: one before the view gives PictureLeft, one past
    // the drawn data gives drawn_end.
    if (position < wave.view_start) return PictureLeft;
    // With a view start of 1000 and 64 bytes per column, position 1640 falls in column 640 / 64 =
    // 10, which is screen x 26.
    const uint64_t column = (position - wave.view_start) / wave.bytes_per_column;
    // The minimum is taken in 64 bits before the value is narrowed, so a position far beyond the
    // view cannot wrap round to a column inside it.
    return ui::s16(
        std::min<uint64_t>(PictureLeft + column, uint64_t(std::max(wave.drawn_end, PictureLeft))));
}

// Draws the highlight, or removes it when called a second time. To change the selection, call it
// before and after the change, with the pointer hidden; the view and drawn_end must not change
// between drawing and removing, or the wrong columns are inverted. Draws nothing when there is no
// selection or it lies wholly outside the view.
void xor_highlight(ui::Toolkit& tk) {
    Waveform& wave = waveform(tk);
    if (!has_selection(wave)) return;
    const uint32_t lower = lower_end(wave);
    const uint32_t higher = higher_end(wave);
    // Summed in 64 bits so that a wide view near the top of the 32-bit range does not overflow.
    const uint64_t view_end = uint64_t(wave.view_start) + wave.view_width;
    if (higher < wave.view_start || lower >= view_end) return;
    if (wave.end_column >= 0 && lower >= wave.data_end) return;
    const int16_t x1 = column_of(wave, lower);
    // A selection that runs on past the view is highlighted up to the last drawn column.
    const int16_t x2 = higher >= view_end ? wave.drawn_end : column_of(wave, higher);
    ui::gfx_fill_rect(tk.gfx, x1, PictureTop + 1, x2, PictureBottom - 1, PictureColour, ui::RopXor);
}

// Toggles the line at cursor_x. Use hide_cursor and show_cursor instead, which keep cursor_shown
// in step with the screen. Because XOR does not depend on order, the line and the highlight can
// cross and be removed independently.
void xor_cursor(ui::Toolkit& tk) {
    Waveform& wave = waveform(tk);
    ui::gfx_draw_line(tk.gfx, wave.cursor_x, PictureTop + 2, wave.cursor_x, PictureBottom - 2,
                      PictureColour, ui::RopXor);
}

// Must run while cursor_x still holds the column the line was drawn in; picture_key therefore
// hides the line before it moves the cursor.
void hide_cursor(ui::Toolkit& tk) {
    Waveform& wave = waveform(tk);
    if (!wave.cursor_shown) return;
    xor_cursor(tk);
    wave.cursor_shown = false;
}

void show_cursor(ui::Toolkit& tk) {
    Waveform& wave = waveform(tk);
    if (wave.cursor_shown) return;
    xor_cursor(tk);
    wave.cursor_shown = true;
}

// Draws one column table, stopping at the first 0 entry, which marks the end of the data. With
// end_mark that end is shown as two vertical lines, two pixels apart.
void draw_channel(ui::Toolkit& tk, const std::array<uint16_t, Columns>& table, bool end_mark) {
    Waveform& wave = waveform(tk);
    // At one byte per column, or two for stereo, a column holds a single sample per channel. Its
    // highest and lowest values are then the same, so neighbouring columns are joined by lines
    // instead of drawn as vertical strokes.
    const bool one_sample = wave.bytes_per_column <= (wave.context.stereo ? 2u : 1u);
    // Starting from the first column's own height makes the first joining segment level.
    int16_t previous = ui::s16(table[0] >> 8);
    for (int i = 0; i < Columns; ++i) {
        const int16_t x = ui::s16(PictureLeft + i);
        const uint16_t entry = table[size_t(i)];
        if (entry == 0) {
            if (end_mark) {
                ui::gfx_draw_line(tk.gfx, x, PictureTop + 1, x, PictureBottom - 1, PictureColour,
                                  ui::RopReplace);
                ui::gfx_draw_line(tk.gfx, ui::s16(x + 2), PictureTop + 1, ui::s16(x + 2),
                                  PictureBottom - 1, PictureColour, ui::RopReplace);
            }
            return;
        }
        // An entry of 0x50A0 gives a stroke from y 80 down to y 160; the smaller y is the higher
        // sample.
        const int16_t high = ui::s16(entry >> 8);
        const int16_t low = ui::s16(entry & 0xFF);
        if (one_sample) {
            ui::gfx_draw_line(tk.gfx, x, previous, ui::s16(x + 1), high, PictureColour,
                              ui::RopReplace);
            previous = high;
        } else {
            ui::gfx_draw_line(tk.gfx, x, high, x, low, PictureColour, ui::RopReplace);
        }
    }
}

// Painting the control first wipes the old number; with `blank` the box is left empty. The time is
// right-aligned in six characters, so 12.5 appears as \" 12.50\".
void show_readout(ui::Toolkit& tk, WaveControl which, float seconds, bool blank = false) {
    ui::Control& c = wave_controls[which];
    const int16_t x = ui::control_screen_x(wave_window, c);
    const int16_t y = ui::control_screen_y(wave_window, c);
    ui::ToolkitScope scope(tk);
    scope.select_scheme(wave_window.scheme);
    ui::gfx_pointer_enable(tk.gfx, 0);
    ui::paint_control(tk, c, x, y, 0);
    if (!blank) {
        char text[16];
        std::snprintf(text, sizeof text, "%6.2f", double(seconds));
        ui::draw_text(tk.gfx, ui::s16(x + 4), y, text, 7);
    }
    ui::gfx_pointer_enable(tk.gfx, 1);
}

void show_selection_readouts(ui::Toolkit& tk) {
    Waveform& wave = waveform(tk);
    // The position decides whether an end is set, not the time: an end at the data start has the
    // time 0 and must still be shown, while position 0 means there is none.
    show_readout(tk, BeginReadout, wave.begin_seconds, wave.selection_begin == 0);
    show_readout(tk, EndReadout, wave.end_seconds, wave.selection_end == 0);
}

void show_cursor_time(ui::Toolkit& tk) {
    Waveform& wave = waveform(tk);
    // The cursor is kept as a screen column, so its time has to be worked out again after each
    // scroll, zoom or rate change.
    wave.cursor_seconds = time_of(wave, store(tk), position_at(wave, wave.cursor_x));
    show_readout(tk, CursorReadout, wave.cursor_seconds);
}

void place_thumb(ui::Toolkit& tk) {
    Waveform& wave = waveform(tk);
    ui::Control& c = wave_controls[ScrollBar];
    // paint_control gets the new thumb place through `pending`, the same field in which the slider
    // handlers receive an arrow step of 1 or -1.
    c.pending = wave.scroll_position;
    ui::ToolkitScope scope(tk);
    scope.select_scheme(wave_window.scheme);
    ui::paint_control(tk, c, ui::control_screen_x(wave_window, c),
                      ui::control_screen_y(wave_window, c), 0);
}

void after_view_change(ui::Toolkit& tk) {
    place_thumb(tk);
    redraw_waveform(tk);
}

// Every data command ends so: the store changed, the picture and the status field redrawn.
void after_data_change(ui::Toolkit& tk) {
    Waveform& wave = waveform(tk);
    mark_modified(editor_state(tk));
    paste_state(wave);
    selection_states(has_selection(wave));
    place_thumb(tk);
    // The redraw clears the picture and draws the highlight from the current selection, so data
    // commands need not remove the old highlight first.
    redraw_waveform(tk);
    show_selection_readouts(tk);
    show_data_size(editor_state(tk));
}

// The selection when one exists, otherwise the whole block.
effects::ByteRange effect_range(const Waveform& wave, bool through_higher_end,
                                uint32_t whole_less) {
    // With ends 100 and 150 the range is 50 bytes from 100, or 51 when the byte at the higher end
    // is to be included.
    if (has_selection(wave)) {
        const uint32_t lower = lower_end(wave);
        return {lower, higher_end(wave) - lower + (through_higher_end ? 1u : 0u)};
    }
    // whole_less shortens the whole block by that many bytes. The comparison keeps the unsigned
    // subtraction from wrapping: one sample with whole_less 2 gives an empty range.
    return {wave.data_start, wave.sample_count > whole_less ? wave.sample_count - whole_less : 0};
}

// Ends an effect, including the busy pointer its caller switched on. Effects work on a byte range
// in place and cannot change its length, so the selection, thumb and size field need no update.
void after_effect(ui::Toolkit& tk) {
    Waveform& wave = waveform(tk);
    busy(tk, false);
    mark_modified(editor_state(tk));
    rebuild_columns(wave, store(tk));
    redraw_waveform(tk);
}

// The text-entry dialog over the shared entry text; false when it was left or left empty.
bool run_value_dialog(ui::Toolkit& tk, const ui::TextEntry& form, bool with_append) {
    return ui::enter_text(tk, form, blocks::block_state(tk).entry_text, with_append);
}

// Asks until the value lies within [lowest, highest]; false when the user gave up.
bool ask_number(ui::Toolkit& tk, const ui::TextEntry& form, bool with_append, int32_t lowest,
                int32_t highest, int32_t& value) {
    for (;;) {
        if (!run_value_dialog(tk, form, with_append)) return false;
        // atoi stops at the first character that is not a digit, so a prefilled text such as \"150
        // %\" reads as 150. Text without a leading number gives 0, which the range test then
        // accepts or refuses.
        value = std::atoi(blocks::block_state(tk).entry_text);
        if (value >= lowest && value <= highest) return true;
        report_error(tk, ErrorCode::InvalidValue);
    }
}

// Lets through digits, the point, keys without a character and codes up to 32, which include Enter
// and Backspace. Of the 7-bit codes, letters and other signs are refused.
bool time_key_filter(uint16_t key) {
    const uint16_t code = key & 0xFF;
    if (code == 0) return true;
    return (code >= '0' && code <= '9') || code == '.' || code <= 32 || code >= 128;
}

// "Blk Bgn" and "End": a typed time in seconds places that end of the selection.
void typed_time_handler(ui::Toolkit& tk, ui::Window&, ui::Control& c, int16_t x, int16_t y) {
    Waveform& wave = waveform(tk);
    // Both fields share this handler and are told apart by the address of their control, so they
    // must stay elements of wave_controls.
    const bool begin = &c == &wave_controls[BeginReadout];
    char text[8];
    std::snprintf(text, sizeof text, "%6.2f",
                  double(begin ? wave.begin_seconds : wave.end_seconds));
    // When the edit is abandoned the selection is untouched, and the readouts are painted again
    // over the half-typed text.
    if (!ui::edit_line(tk, ui::s16(x + 4), y, text, 6, true, 7, 3, time_key_filter)) {
        show_selection_readouts(tk);
        return;
    }
    // Text with no number in it gives 0 seconds, which names the data start; a time past the end
    // is limited by position_of_time.
    const uint32_t position = position_of_time(wave, store(tk), std::strtod(text, nullptr));
    ui::gfx_pointer_enable(tk.gfx, 0);
    xor_highlight(tk);
    if (begin) {
        set_selection_begin(wave, store(tk), position);
    } else {
        set_selection_end(wave, store(tk), position);
    }
    xor_highlight(tk);
    ui::gfx_pointer_enable(tk.gfx, 1);
    selection_states(has_selection(wave));
    show_selection_readouts(tk);
}

void display_only_handler(ui::Toolkit&, ui::Window&, ui::Control&, int16_t, int16_t) {}

// A `pending` of 1 or -1 is an arrow step; otherwise `position` holds the place the thumb was
// moved to. In both cases `pending` is left with the thumb place that results.
void scroll_handler(ui::Toolkit& tk, ui::Window&, ui::Control& c, int16_t, int16_t) {
    Waveform& wave = waveform(tk);
    bool moved = false;
    if (c.pending == 1 || c.pending == -1) {
        moved = scroll_steps(wave, c.pending);
    } else {
        moved = scroll_to_thumb(wave, c.position);
    }
    c.pending = wave.scroll_position;
    if (moved) redraw_waveform(tk);
}

void zoom_handler(ui::Toolkit& tk, ui::Window&, ui::Control& c, int16_t, int16_t) {
    Waveform& wave = waveform(tk);
    int level = wave.zoom;
    // Keeps the divisions below from dividing by zero.
    const int range = std::max<int>(1, c.range);
    if (c.pending == 1 || c.pending == -1) {
        level += c.pending;
    } else {
        // Maps the thumb to the nearest of the levels 0 to 9 by adding half the range before
        // dividing. With a range of 100, position 50 gives (450 + 50) / 100 = 5.
        level = (c.position * 9 + range / 2) / range;
    }
    // Level 0 is one byte per column, which would split a stereo pair of samples, so stereo stops
    // at level 1.
    const int lowest = wave.context.stereo ? 1 : 0;
    level = std::clamp(level, lowest, 9);
    // Snaps the thumb to the level's own place, for a range of 100 place 55 at level 5. Level 9
    // would land on the range itself and is held one short, at 99, which still maps back to 9.
    c.pending = ui::s16(std::min(level * range / 9, range - 1));
    set_zoom(wave, level);
    after_view_change(tk);
}

void play_handler(ui::Toolkit& tk, ui::Window&, ui::Control&, int16_t, int16_t) {
    Waveform& wave = waveform(tk);
    // An empty block has no last byte, and data_end - 1 below would lie in front of its data.
    if (wave.sample_count == 0) return;
    // Without a selection the whole block is framed, so that playing stops at its end and
    // not at the store's.
    Waveform framed = wave;
    if (!has_selection(wave)) {
        framed.selection_begin = wave.data_start;
        // The framing includes the byte at the higher end, so the last data byte is named and not
        // the position behind it. The ends are set in a copy, which leaves the window's own state
        // without a selection.
        framed.selection_end = wave.data_end - 1;
    }
    // The frame exists in the store only while the callback runs, so play_from has to be called
    // inside it.
    with_selection_framed(framed, store(tk), [&](uint32_t position) {
        play_from(tk, position);
        return uint16_t(0);
    });
}

void picture_press(ui::Toolkit& tk);

}  // namespace

Waveform& waveform(ui::Toolkit& tk) {
    return window_state(tk).wave;
}

// The order must match WaveControl, whose names index this table. The scroll bar has no place here
// because open_waveform_window sets its offset and size in pixels, to line up with the picture.
ui::Control wave_controls[6] = {
    {.kind = ui::HorizontalSlider, .handler = scroll_handler, .size = 75},
    {.kind = ui::HorizontalSlider,
     .text = "Zoom",
     .x = 20,
     .y = 12,
     .hot_key = 'Z',
     .underline = 1,
     .handler = zoom_handler,
     .caption = ui::CaptionLeft,
     .size = 13},
    {.kind = ui::PushButton,
     .text = "PLAY",
     .x = 4,
     .y = 12,
     .hot_key = 'P',
     .underline = 1,
     .handler = play_handler},
    {.kind = ui::FieldBox,
     .text = "Cursor",
     .x = 61,
     .y = 12,
     .hot_key = 'C',
     .underline = 1,
     .handler = display_only_handler,
     .caption = ui::CaptionLeft,
     .size = 6},
    {.kind = ui::FieldBox,
     .text = "Blk Bgn",
     .x = 44,
     .y = 12,
     .hot_key = 'B',
     .underline = 1,
     .handler = typed_time_handler,
     .caption = ui::CaptionLeft,
     .size = 6},
    {.kind = ui::FieldBox,
     .text = "End",
     .x = 44,
     .y = 13,
     .hot_key = 'E',
     .underline = 1,
     .handler = typed_time_handler,
     .caption = ui::CaptionLeft,
     .size = 6},
};
ui::Label wave_labels[1] = {{"sec", 68, 12, 4}};
// Has no proc: waveform_loop passes keys and clicks to it after the menu bar has declined them.
ui::Window wave_window = {.layout_flags = ui::SizeInCells | ui::PositionInCells,
                          .kind = ui::Dialog,
                          .width = 79,
                          .height = 24,
                          .scheme = 1,
                          .title = " ",
                          .controls = wave_controls,
                          .labels = wave_labels};

// Draws from the column tables as they stand; after a change of view or data call redraw_waveform,
// which rebuilds them first. The highlight comes after the channels because it inverts what is
// already there.
void draw_picture(ui::Toolkit& tk) {
    Waveform& wave = waveform(tk);
    ui::gfx_pointer_enable(tk.gfx, 0);
    ui::gfx_fill_rect(tk.gfx, PictureLeft - 1, PictureTop, PictureRight + 1, PictureBottom, 0,
                      ui::RopReplace);
    // The right side of the frame stands at x 618, so the second line of the end mark, at most 615
    // + 2 = 617, stays inside it.
    ui::draw_frame(tk.gfx, PictureLeft - 2, PictureTop - 1, PictureRight + 2, PictureBottom + 1,
                   PictureColour, ui::RopReplace);
    draw_channel(tk, wave.columns, true);
    if (wave.context.stereo) draw_channel(tk, wave.left_columns, false);
    xor_highlight(tk);
    // Clearing the picture has wiped the cursor line too. Were the flag left set, the next
    // hide_cursor would draw a line instead of removing one.
    wave.cursor_shown = false;
    ui::gfx_pointer_enable(tk.gfx, 1);
}

void redraw_waveform(ui::Toolkit& tk) {
    Waveform& wave = waveform(tk);
    rebuild_columns(wave, store(tk));
    draw_picture(tk);
}

namespace {

// Common end of a handled key and of a plain click. The time is worked out last, when the cursor
// column and the view have their final values.
void cursor_key_done(ui::Toolkit& tk) {
    ui::gfx_pointer_enable(tk.gfx, 0);
    show_cursor(tk);
    ui::gfx_pointer_enable(tk.gfx, 1);
    set_item(items().split_block, ui::Enabled);
    show_cursor_time(tk);
}

// Replaces the selection by one between two positions given in either order, since the setters
// keep the ends ascending. A data_end passed in is limited to the last data byte by them.
void set_range(ui::Toolkit& tk, uint32_t begin, uint32_t end) {
    Waveform& wave = waveform(tk);
    ui::gfx_pointer_enable(tk.gfx, 0);
    xor_highlight(tk);
    // The old ends must go first, or the setters would order the new begin against an end that is
    // about to be replaced.
    clear_selection(wave);
    set_selection_begin(wave, store(tk), begin);
    set_selection_end(wave, store(tk), end);
    xor_highlight(tk);
    ui::gfx_pointer_enable(tk.gfx, 1);
    selection_states(has_selection(wave));
    show_selection_readouts(tk);
}

void scroll_by(ui::Toolkit& tk, int32_t steps) {
    Waveform& wave = waveform(tk);
    // scroll_steps reports false at either limit of the view, and then nothing is redrawn.
    if (scroll_steps(wave, steps)) after_view_change(tk);
}

void scroll_thumb(ui::Toolkit& tk, int16_t thumb) {
    Waveform& wave = waveform(tk);
    if (scroll_to_thumb(wave, thumb)) after_view_change(tk);
}

// The keys of the picture, after the menu bar and the hot keys have declined them.
bool picture_key(ui::Toolkit& tk, uint16_t key) {
    Waveform& wave = waveform(tk);
    // hide_cursor clears the flag, so it is remembered here for keys that turn out not to belong
    // to the picture.
    const bool was_shown = wave.cursor_shown;
    ui::gfx_pointer_enable(tk.gfx, 0);
    hide_cursor(tk);
    ui::gfx_pointer_enable(tk.gfx, 1);
    const uint32_t at_cursor = position_at(wave, wave.cursor_x);
    // A key with a character is known by that character alone, whatever its scan code.
    if (key & 0xFF) key = key & 0xFF;
    switch (key) {
        case KeyShiftTab:
            move_cursor(wave, -tab_columns(wave));
            break;
        case KeyTab:
            move_cursor(wave, tab_columns(wave));
            break;
        case ',':
            move_cursor(wave, -1);
            break;
        case '.':
            move_cursor(wave, 1);
            break;
        case KeyCtrlB:
            ui::gfx_pointer_enable(tk.gfx, 0);
            xor_highlight(tk);
            set_selection_begin(wave, store(tk), at_cursor);
            xor_highlight(tk);
            ui::gfx_pointer_enable(tk.gfx, 1);
            selection_states(has_selection(wave));
            show_selection_readouts(tk);
            break;
        case KeyCtrlE:
            ui::gfx_pointer_enable(tk.gfx, 0);
            xor_highlight(tk);
            set_selection_end(wave, store(tk), at_cursor);
            xor_highlight(tk);
            ui::gfx_pointer_enable(tk.gfx, 1);
            selection_states(has_selection(wave));
            show_selection_readouts(tk);
            break;
        // The highlight has to be removed before the selection is cleared, because xor_highlight
        // draws nothing once there is no selection.
        case KeyCtrlR:
            ui::gfx_pointer_enable(tk.gfx, 0);
            xor_highlight(tk);
            ui::gfx_pointer_enable(tk.gfx, 1);
            clear_selection(wave);
            selection_states(false);
            show_selection_readouts(tk);
            break;
        case KeyCtrlHome:
            set_range(tk, wave.data_start, at_cursor);
            break;
        case ui::KeyCtrlEnd:
            set_range(tk, at_cursor, wave.data_end);
            break;
        // Home and End move the view and leave the cursor in its screen column; cursor_key_done
        // then shows the time now under it.
        case ui::KeyHome:
            scroll_thumb(tk, 0);
            break;
        case ui::KeyEnd:
            // The thumb places run from 0 to 557, so this asks for the far end of the data.
            scroll_thumb(tk, ScrollRange - 1);
            break;
        // Three steps are 192 columns; with Ctrl one step is 64 columns, at 64 bytes per column
        // 4096 bytes.
        case ui::KeyLeft:
            scroll_by(tk, -3);
            break;
        case ui::KeyRight:
            scroll_by(tk, 3);
            break;
        case ui::KeyCtrlLeft:
            scroll_by(tk, -1);
            break;
        case ui::KeyCtrlRight:
            scroll_by(tk, 1);
            break;
        // Counts as handled although nothing moves, so the cursor line and its time are shown.
        case ui::KeyUp:
            break;
        default:
            // Not a key of the picture: the cursor line stays as it was.
            if (was_shown) {
                ui::gfx_pointer_enable(tk.gfx, 0);
                show_cursor(tk);
                ui::gfx_pointer_enable(tk.gfx, 1);
            }
            return false;
    }
    cursor_key_done(tk);
    return true;
}

bool in_picture(const ui::Toolkit& tk) {
    return ui::mouse_in(tk, PictureLeft, PictureTop, PictureRight - 1, PictureBottom);
}

// The anchor is a byte position, so the fixed side of the band moves with the data when a drag
// scrolls the view. Once scrolled out on the left it rests at the picture's edge.
int16_t anchor_column(const Waveform& wave, uint32_t anchor) {
    if (anchor < wave.view_start) return PictureLeft;
    return column_of(wave, anchor);
}

// Takes its two sides in either order, as a drag may run left or right of the anchor. A second
// call with the same sides removes the band.
void xor_band(ui::Toolkit& tk, int16_t a, int16_t b) {
    ui::draw_frame(tk.gfx, std::min(a, b), PictureTop + 1, std::max(a, b), PictureBottom - 1,
                   BandColour, ui::RopXor);
}

// Follows the mouse from press to release. A plain click moves the cursor line; a drag selects
// from the pressed position to the release, scrolling when the pointer leaves the picture at the
// sides. The previous selection is dropped in both cases.
void picture_press(ui::Toolkit& tk) {
    Waveform& wave = waveform(tk);
    const int16_t press_x = tk.mouse_state.x;
    const uint32_t press_view = wave.view_start;
    const uint32_t anchor = position_at(wave, press_x);
    ui::gfx_pointer_enable(tk.gfx, 0);
    hide_cursor(tk);
    xor_highlight(tk);
    ui::gfx_pointer_enable(tk.gfx, 1);
    clear_selection(wave);
    selection_states(false);
    enum class Edge { None, Start, End } edge = Edge::None;
    int16_t band_a = press_x;
    int16_t band_b = press_x;
    ui::gfx_pointer_enable(tk.gfx, 0);
    xor_band(tk, band_a, band_b);
    ui::gfx_pointer_enable(tk.gfx, 1);
    int16_t x = press_x;
    while (ui::mouse_poll(tk)) {
        x = tk.mouse_state.x;
        const int16_t y = tk.mouse_state.y;
        edge = Edge::None;
        // std::clamp needs its lower bound not above the upper one, hence the max for a picture
        // with little or no data.
        int16_t target = std::clamp<int16_t>(x, PictureLeft, std::max(wave.drawn_end, PictureLeft));
        bool scrolled = false;
        // Only the strip of 8 pixels left of the picture, x 8 to 15, scrolls back. The scroll
        // repeats on each pass of the loop while the pointer stays there.
        if (x < PictureLeft && x >= PictureLeft - CellWidth) {
            scrolled = scroll_steps(wave, -3);
            target = PictureLeft;
        } else if (x >= PictureRight) {
            scrolled = scroll_steps(wave, 3);
            target = wave.drawn_end;
        }
        // Above the picture the band reaches the left edge and below it the last drawn column. On
        // release these stand for the whole way to the data start or data end, even where that
        // lies outside the view.
        if (y < PictureTop) {
            edge = Edge::Start;
            target = PictureLeft;
        } else if (y > PictureBottom) {
            edge = Edge::End;
            target = wave.drawn_end;
        }
        const int16_t a = anchor_column(wave, anchor);
        if (scrolled || a != band_a || target != band_b) {
            ui::gfx_pointer_enable(tk.gfx, 0);
            // After a scroll the redraw has already wiped the old band; removing it by XOR as well
            // would draw it again.
            if (scrolled) {
                place_thumb(tk);
                redraw_waveform(tk);
            } else {
                xor_band(tk, band_a, band_b);
            }
            band_a = a;
            band_b = target;
            xor_band(tk, band_a, band_b);
            ui::gfx_pointer_enable(tk.gfx, 1);
            show_readout(tk, EndReadout, time_of(wave, store(tk), position_at(wave, target)));
        }
    }
    ui::gfx_pointer_enable(tk.gfx, 0);
    xor_band(tk, band_a, band_b);
    ui::gfx_pointer_enable(tk.gfx, 1);
    // Counts as a click when the pointer is released in the pressed column with the view unmoved.
    // Height does not matter inside the picture, and a drag that returns to its start is a click
    // too.
    if (x == press_x && wave.view_start == press_view && edge == Edge::None) {
        wave.cursor_x = std::clamp<int16_t>(x, PictureLeft, std::max(wave.drawn_end, PictureLeft));
        cursor_key_done(tk);
        // Empties both boxes, since the selection was cleared and the drag may have written times
        // into the end readout.
        show_selection_readouts(tk);
        return;
    }
    const uint32_t end = edge == Edge::Start ? wave.data_start
                         : edge == Edge::End ? wave.data_end
                                             : position_at(wave, band_b);
    set_range(tk, anchor, end);
}

// Runs on each pass of the loop without a mouse press. Over the picture the cursor box shows the
// time under the pointer; when the pointer leaves, the cursor line's own time is put back once.
void hover(ui::Toolkit& tk) {
    Waveform& wave = waveform(tk);
    bool& was_over = window_state(tk).pointer_was_over;
    const bool over = in_picture(tk);
    if (over) {
        show_readout(tk, CursorReadout,
                     time_of(wave, store(tk), position_at(wave, tk.mouse_state.x)));
    } else if (was_over) {
        show_cursor_time(tk);
    }
    was_over = over;
}

// The control window is shown without a loop of its own inside the editing menu bar, whose
// face it shares: only its controls and its label are drawn.
void paint_controls(ui::Toolkit& tk) {
    ui::ToolkitScope scope(tk);
    scope.select_scheme(wave_window.scheme);
    ui::gfx_pointer_enable(tk.gfx, 0);
    for (ui::Control& c : wave_controls) {
        ui::paint_control(tk, c, ui::control_screen_x(wave_window, c),
                          ui::control_screen_y(wave_window, c), 1);
    }
    for (const ui::Label& l : wave_labels) {
        ui::draw_text(tk.gfx, ui::s16(wave_window.x + l.x), ui::s16(wave_window.y + l.y), l.text,
                      l.colour);
    }
    ui::gfx_pointer_enable(tk.gfx, 1);
}

uint16_t waveform_loop(ui::Toolkit& tk, ui::Window& bar) {
    EditorState& state = editor_state(tk);
    paint_controls(tk);
    draw_picture(tk);
    place_thumb(tk);
    // A newly opened window has its cursor at the left edge and its view at the data start, so the
    // time is 0 without a calculation.
    show_readout(tk, CursorReadout, 0);
    show_selection_readouts(tk);
    show_data_size(state);
    while (state.running != 0) {
        if (tk.bios.key_ready()) {
            tk.mouse_mode = 0;
            const uint16_t key = tk.bios.read_key();
            // `running` is tested again after the bar because a menu command such as Exit or a cut
            // of the whole block may have ended the window. The block's controls and picture must
            // not be used after that.
            if (ui::dispatch_key(tk, bar, key) == 0 && state.running != 0 &&
                ui::dispatch_key(tk, wave_window, key) == 0) {
                picture_key(tk, key);
            }
        }
        if (state.running == 0) break;
        if (ui::mouse_poll(tk)) {
            if (ui::dispatch_click(tk, bar) == 0 && state.running != 0 &&
                ui::dispatch_click(tk, wave_window) == 0 && in_picture(tk)) {
                picture_press(tk);
            }
        } else {
            hover(tk);
        }
    }
    // The flag belongs to the editor's state and was cleared to end this loop alone, so it is set
    // again before returning.
    state.running = 1;
    return 0;
}

// Option > "Split block".
void split_item(ui::Toolkit& tk, ui::Window&) {
    Waveform& wave = waveform(tk);
    busy(tk, true);
    const DataError error = split_block(wave, store(tk));
    busy(tk, false);
    // On an error nothing is marked as modified and the picture stays; otherwise the window is
    // redrawn for the first part of the split.
    if (error != DataError::None) {
        report_error(tk, error_code(error));
        return;
    }
    after_data_change(tk);
}

// Option > "Edit sampling rate": the readouts follow the block's new rate.
void rate_item(ui::Toolkit& tk, ui::Window&) {
    Waveform& wave = waveform(tk);
    const bool changed = blocks::edit_waveform_block_rate(tk, wave.block) != 0;
    // The window holds its own copy of the edit context, so it is fetched again in case the rate
    // command changed the Extended block's values.
    if (wave.context.extended_applies) wave.context = blocks::block_state(tk).edit_context;
    if (changed) mark_modified(editor_state(tk));
    // The selected positions stay the same but their times depend on the rate. An unset end keeps
    // 0.
    wave.begin_seconds = wave.selection_begin ? time_of(wave, store(tk), wave.selection_begin) : 0;
    wave.end_seconds = wave.selection_end ? time_of(wave, store(tk), wave.selection_end) : 0;
    show_selection_readouts(tk);
    show_cursor_time(tk);
}

void exit_item(ui::Toolkit& tk, ui::Window&) {
    editor_state(tk).running = 0;
}

// Edit > "Save": the selection as a new voice file.
void save_item(ui::Toolkit& tk, ui::Window&) {
    Waveform& wave = waveform(tk);
    if (!has_selection(wave)) return;
    editor_state(tk).operation_ok = 1;
    std::string name;
    // The file name is asked for while the frame is in the store. Returning 0 when the user gives
    // up still leads back through with_selection_framed, which restores the bytes.
    with_selection_framed(wave, store(tk), [&](uint32_t position) -> uint16_t {
        if (!ask_file_name(editor_state(tk), name, true, "Save Data")) return 0;
        return write_voice_file(editor_state(tk), editor_state(tk).files.work_file_name, position);
    });
}

// Edit > "Cut".
void cut_item(ui::Toolkit& tk, ui::Window&) {
    Waveform& wave = waveform(tk);
    if (!has_selection(wave)) return;
    if (cut_needs_confirmation(wave) && !ui::confirm(tk, "Delete", "", "Delete all data ?")) {
        return;
    }
    busy(tk, true);
    const CutResult result = cut_selection(wave, store(tk));
    busy(tk, false);
    // Done before the branch, so that the items are also off when the window closes with the
    // block.
    set_item(items().save, ui::Disabled);
    set_item(items().cut, ui::Disabled);
    if (result.whole_block) {
        editor_state(tk).running = 0;
        // The row that was current may be gone, so it is limited to row_count - 2 and never below
        // 0: with 4 rows, a current block of 3 becomes 2.
        store(tk).state.current_block =
            std::min(store(tk).state.current_block, std::max(0, store(tk).state.row_count - 2));
        // With fewer than two rows left the data is cleared as a whole, and this path does not
        // mark it as modified.
        if (store(tk).state.row_count < 2) {
            clear_data(editor_state(tk));
            return;
        }
        mark_modified(editor_state(tk));
        return;
    }
    after_data_change(tk);
}

// Edit > "Paste".
void paste_item(ui::Toolkit& tk, ui::Window&) {
    Waveform& wave = waveform(tk);
    if (!wave.paste_enabled) return;
    busy(tk, true);
    paste_clipboard(wave, store(tk));
    busy(tk, false);
    after_data_change(tk);
}

constexpr ui::TextEntry fill_form = {"Fill", "Fill", 3, 4, ui::numeric_key_filter};
constexpr ui::TextEntry insert_form = {"Insert", "Fill", 3, 4, ui::numeric_key_filter};

// Edit > "Fill".
void fill_item(ui::Toolkit& tk, ui::Window&) {
    Waveform& wave = waveform(tk);
    if (!has_selection(wave)) return;
    // The entry starts at 128, the middle of the range 0 to 255. Giving up the dialog leaves the
    // bytes unchanged.
    std::snprintf(blocks::block_state(tk).entry_text, blocks::EntryTextSize, "%d", 128);
    int32_t value = 0;
    if (!ask_number(tk, fill_form, false, 0, 255, value)) return;
    fill_selection(wave, store(tk), uint8_t(value));
    after_data_change(tk);
}

// Edit > "Insert".
void insert_item(ui::Toolkit& tk, ui::Window&) {
    Waveform& wave = waveform(tk);
    if (!has_selection(wave)) return;
    // Checked before the dialog, so that no value is asked for when the bytes would not fit.
    if (check_insert(wave, store(tk)) != DataError::None) {
        report_error(tk, error_code(DataError::InsufficientMemory));
        return;
    }
    std::snprintf(blocks::block_state(tk).entry_text, blocks::EntryTextSize, "%d", 128);
    int32_t value = 0;
    if (!ask_number(tk, insert_form, true, 0, 255, value)) return;
    busy(tk, true);
    // The dialog's append flag chooses the side: set, the new bytes go behind the selection,
    // otherwise in front of it. Their number is the distance between the selection's ends.
    insert_constant(wave, store(tk), uint8_t(value), tk.append_flag != 0);
    busy(tk, false);
    after_data_change(tk);
}

constexpr ui::TextEntry amplify_form = {"Amplify", "Percent", 3, 4, ui::numeric_key_filter};

// Effect > "Amplify".
void amplify_item(ui::Toolkit& tk, ui::Window&) {
    EditorState& state = editor_state(tk);
    // Offers the percentage used last, padded to five places before the sign; ask_number reads
    // only the leading digits.
    std::snprintf(blocks::block_state(tk).entry_text, blocks::EntryTextSize, "%-5d%%",
                  int{state.amplify});
    int32_t percent = 0;
    if (!ask_number(tk, amplify_form, false, 1, 999, percent)) return;
    state.amplify = uint16_t(percent);
    busy(tk, true);
    // The byte at the higher end of a selection is left out here; without a selection the whole
    // block is amplified.
    effects::amplify_range(store(tk).bytes(), effect_range(waveform(tk), false, 0),
                           uint32_t(percent));
    after_effect(tk);
}

// The "Echo Effect" dialog: two fields edited in place, each value remembered once confirmed.
void echo_field_handler(ui::Toolkit& tk, ui::Window& w, ui::Control& c, int16_t x, int16_t y);

ui::Control echo_controls[4] = {
    {.kind = ui::FieldBox,
     .text = "Percentage",
     .x = 1,
     .y = 1,
     .hot_key = 'P',
     .underline = 1,
     .handler = echo_field_handler,
     .size = 10},
    {.kind = ui::FieldBox,
     .text = "Delay",
     .x = 1,
     .y = 3,
     .hot_key = 'D',
     .underline = 1,
     .handler = echo_field_handler,
     .size = 14},
    ui::ok_button(2, 5),
    ui::exit_button(13, 5),
};

// Each field shows the value the editor keeps.
void echo_painter(ui::Toolkit& tk, ui::Control& c, int16_t x, int16_t y) {
    const EditorState& state = editor_state(tk);
    char text[16];
    // The address tells the two fields apart, so the percentage must stay first in echo_controls.
    // The delay is in thousandths of a second.
    if (&c == &echo_controls[0]) {
        std::snprintf(text, sizeof text, "%-5u%%", unsigned{state.echo_percent});
    } else {
        std::snprintf(text, sizeof text, "%-5u/1000 sec", unsigned{state.echo_delay});
    }
    ui::draw_text(tk.gfx, ui::s16(x + 4), y, text, 7);
}

uint16_t echo_loop(ui::Toolkit& tk, ui::Window& w) {
    // Only the first two controls are fields with a value; the other two are the buttons.
    for (int i = 0; i < 2; ++i)
        echo_painter(tk, w.controls[size_t(i)], ui::control_screen_x(w, w.controls[size_t(i)]),
                     ui::control_screen_y(w, w.controls[size_t(i)]));
    return ui::dialog_loop(tk, w);
}

ui::Window echo_window = {.layout_flags = ui::SizeInCells | ui::PositionInCells |
                                          ui::CentreHorizontally | ui::CentreVertically,
                          .kind = ui::Dialog,
                          .width = 24,
                          .height = 7,
                          .scheme = 3,
                          .proc = echo_loop,
                          .title = "Echo Effect",
                          .controls = echo_controls};

// Edits one field until it is left, emptied or holds at least 1. An accepted value goes straight
// into the editor's state, so it is kept for the next time even if the dialog is then left
// unconfirmed.
void echo_field_handler(ui::Toolkit& tk, ui::Window&, ui::Control& c, int16_t x, int16_t y) {
    EditorState& state = editor_state(tk);
    const bool percent = &c == &echo_controls[0];
    for (;;) {
        // The text starts empty, so a new value replaces the old one instead of extending it.
        char text[8] = {};
        ui::paint_control(tk, c, x, y, 0);
        if (!ui::edit_line(tk, ui::s16(x + 4), y, text, 3, true, 7, 3, ui::numeric_key_filter))
            break;
        if (text[0] == 0) {
            // The mark stays until echo_item opens the dialog again, so an emptied field also
            // stops a confirmed dialog from applying an echo.
            window_state(tk).echo_field_empty = true;
            break;
        }
        const int value = std::atoi(text);
        if (value < 1) {
            report_error(tk, ErrorCode::InvalidValue);
            continue;
        }
        (percent ? state.echo_percent : state.echo_delay) = uint16_t(value);
        break;
    }
    // Wipes what was typed and shows the stored value, which is the old one if the edit was left
    // or empty.
    ui::paint_control(tk, c, x, y, 0);
    echo_painter(tk, c, x, y);
}

// Effect > "Echo".
void echo_item(ui::Toolkit& tk, ui::Window&) {
    Waveform& wave = waveform(tk);
    const EditorState& state = editor_state(tk);
    bool& echo_field_empty = window_state(tk).echo_field_empty;
    // Both flags outlive a run of the dialog, so they are reset here; an old confirmation would
    // otherwise apply the echo at once.
    echo_field_empty = false;
    tk.confirmed = 0;
    // The table does not name the painters, so they are attached before the dialog runs.
    echo_controls[0].painter = echo_painter;
    echo_controls[1].painter = echo_painter;
    ui::run_window(tk, echo_window);
    if (!tk.confirmed || echo_field_empty) return;
    busy(tk, true);
    // The type byte and three length bytes come first in a Voice block, which puts its time
    // constant at offset 4. From it the delay in thousandths of a second becomes a distance in the
    // data.
    const uint32_t distance =
        effects::echo_distance(store(tk).bytes()[wave.block + 4], state.echo_delay);
    effects::echo_range(store(tk).bytes(), effect_range(wave, false, 1), distance,
                        state.echo_percent);
    after_effect(tk);
}

// The effect is a template argument, so each menu item gets a plain function of the handler's
// form. Unlike Amplify and Echo, these effects include the byte at the selection's higher end.
template <void (*Effect)(std::span<uint8_t>, effects::ByteRange)>
void ramp_item(ui::Toolkit& tk, ui::Window&) {
    busy(tk, true);
    Effect(store(tk).bytes(), effect_range(waveform(tk), true, 2));
    after_effect(tk);
}

using ui::Disabled;
using ui::Enabled;

constexpr int16_t OptionMenuWidthCells = 23;
constexpr int16_t MenuWidthCells = 20;

// Each item with its text, state at start, underlined letter and the command it runs.
ui::MenuItem option_items[] = {
    menu_item("Split block", Enabled, 1, split_item),
    menu_item("Edit sampling rate", Enabled, 1, rate_item),
    menu_separator(),
    menu_item("Exit", Enabled, 2, exit_item),
};
ui::MenuItem selection_items[] = {
    menu_item("Save", Disabled, 1, save_item),     menu_item("Cut", Disabled, 1, cut_item),
    menu_item("Paste", Disabled, 1, paste_item),   menu_item("Fill", Disabled, 1, fill_item),
    menu_item("Insert", Disabled, 1, insert_item),
};
// The two Pan items start disabled, as they need two channels; open_waveform_window enables them
// for a stereo block.
ui::MenuItem effect_items[] = {
    menu_item("Amplify", Enabled, 1, amplify_item),
    menu_item("Echo", Enabled, 1, echo_item),
    menu_item("Fade Out", Enabled, 6, ramp_item<effects::fade_out>),
    menu_item("Fade In", Enabled, 6, ramp_item<effects::fade_in>),
    menu_item("Pan Left-Right", Disabled, 5, ramp_item<effects::pan_left_right>),
    menu_item("Pan Right-Left", Disabled, 5, ramp_item<effects::pan_right_left>),
};

ui::Window option_menu = pull_down_menu(option_items, OptionMenuWidthCells);
ui::Window selection_menu = pull_down_menu(selection_items, MenuWidthCells);
ui::Window effect_menu = pull_down_menu(effect_items, MenuWidthCells);

ui::MenuTitle editing_titles[] = {
    {"Option  ", 2, 0, 1, AltO, &option_menu},
    {"Edit  ", 0, 0, 1, AltE, &selection_menu},
    {"Effect ", 0, 0, 2, AltF, &effect_menu},
};

// Finds the items by their menu text, once, on first use. A text changed in the tables above must
// be changed here too.
const StateItems& items() {
    static const StateItems named = {
        .split_block = &find_item(option_items, "Split block"),
        .save = &find_item(selection_items, "Save"),
        .cut = &find_item(selection_items, "Cut"),
        .paste = &find_item(selection_items, "Paste"),
        .fill = &find_item(selection_items, "Fill"),
        .insert = &find_item(selection_items, "Insert"),
        .pan_left_right = &find_item(effect_items, "Pan Left-Right"),
        .pan_right_left = &find_item(effect_items, "Pan Right-Left"),
    };
    return named;
}

// The states at start, kept to put the bar back.
const std::vector<ItemStart> start_states =
    take_start_states({option_items, selection_items, effect_items});

}  // namespace

ui::Window editing_menu_bar = {
    .kind = ui::MenuBar,
    .scheme = 1,
    .proc = waveform_loop,
    .title = "Editing Voice Data",
    .titles = editing_titles,
};

void reset_editing_states() {
    restore_start_states(start_states);
}

// Opens the window only when there is data and the target is meant for it; everything else goes to
// modify_block. The null test must come first because store() dereferences the pointer.
void modify_item(ui::Toolkit& tk, ui::Window&) {
    const EditorState& state = editor_state(tk);
    if (state.store != nullptr && !state.no_data()) {
        const blocks::ModifyTarget target =
            blocks::find_modify_target(store(tk), blocks::block_state(tk).edit_context);
        if (target.action == blocks::ModifyAction::Waveform) {
            open_waveform_window(tk, target.position);
            blocks::after_modify(tk);
            return;
        }
    }
    blocks::modify_block(tk);
}

void open_waveform_window(ui::Toolkit& tk, uint32_t position) {
    Waveform& wave = waveform(tk);
    // Comes first because the zoom thumb and the Pan items below depend on the zoom and channels
    // it sets.
    open_waveform_state(wave, store(tk), position, blocks::block_state(tk).edit_context);
    ui::layout_window(wave_window);
    ui::Control& bar = wave_controls[ScrollBar];
    // Control offsets are relative to the window, so layout_window must have placed it by now. The
    // bar then starts at screen x 14, in line with the frame, and at y 189, just below it.
    bar.offset_x = ui::s16(PictureLeft - 2 - wave_window.x);
    bar.offset_y = ui::s16(PictureBottom + 2 - wave_window.y);
    bar.width = 603;
    bar.height = 13;
    bar.range = ScrollRange;
    bar.position = 0;
    bar.pending = 0;
    ui::Control& zoom = wave_controls[Zoom];
    // The same mapping as in zoom_handler, so that the thumb shows the opening level, 7 for stereo
    // or 6 for mono.
    zoom.position = ui::s16(std::min(wave.zoom * zoom.range / 9, zoom.range - 1));
    zoom.pending = zoom.position;
    // The items keep their states from one opening to the next, so they are set again for a window
    // with no selection and nothing to paste.
    set_item(items().save, ui::Disabled);
    set_item(items().cut, ui::Disabled);
    set_item(items().paste, ui::Disabled);
    set_item(items().fill, ui::Disabled);
    set_item(items().insert, ui::Disabled);
    set_item(items().split_block, ui::Enabled);
    const uint16_t pan = wave.context.stereo ? ui::Enabled : ui::Disabled;
    set_item(items().pan_left_right, pan);
    set_item(items().pan_right_left, pan);
    // Editing takes place inside this call, through the bar's proc; the main bar is painted again
    // once waveform_loop has returned.
    ui::show_window(tk, editing_menu_bar);
    paint_main_bar(tk);
    editor_state(tk).redraw_fields = true;
}

}  // namespace editor::waveform
