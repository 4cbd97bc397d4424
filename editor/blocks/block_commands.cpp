/*
 * Carries out the Edit menu's block commands: a command asks its question or value, lets
 * block_edit change the store, then reports a BlockError or brings the screen up to date. The
 * dialogs share one entry text in BlockCommandsState, and the silence and rate dialogs borrow the
 * editor's sampling_rate while they run. modify_block has find_modify_target fill the edit context
 * first, since edit_block_rate reads and writes the rate through it. The store work comes before
 * the refresh, as it is what settles marks, current row and row count.
 */
#include "editor/blocks/block_commands.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>

#include "editor/core/editor_state.h"
#include "editor/core/main_screen.h"
#include "editor/files/block_list.h"
#include "editor/files/file_commands.h"
#include "editor/files/rate_dialog.h"
#include "format/voice_format.h"
#include "ui/dialogs.h"

namespace editor::blocks {

namespace {

constexpr int CellWidth = 8;

VoiceStore& store(ui::Toolkit& tk) {
    return *editor_state(tk).store;
}

void busy(ui::Toolkit& tk, bool on) {
    ui::mouse_set_shape(tk, on ? ui::busy_pointer : ui::arrow_pointer);
}

void report(const ui::Toolkit& tk, BlockError error) {
    if (error != BlockError::None) report_error(tk, error_code(error));
}

// What each kind's entry dialog shows.
constexpr ui::TextEntry silence_form = {"Silence Period", "Silence Period", 5, 6,
                                        ui::numeric_key_filter};
constexpr ui::TextEntry marker_form = {"Marker ", "Marker ", 3, 4, ui::numeric_key_filter};
constexpr ui::TextEntry ascii_form = {"ASCII string", "ASCII string", 34, 35, ui::accept_all_keys};
constexpr ui::TextEntry repeat_form = {"Repeat ", "Repeat Count", 4, 5, ui::numeric_key_filter};

// Runs one of the two text-entry dialogs over the entry text with the form's field.
bool run_entry(ui::Toolkit& tk, const ui::TextEntry& form, bool with_append) {
    return ui::enter_text(tk, form, block_state(tk).entry_text, with_append);
}

void set_entry(ui::Toolkit& tk, const char* text) {
    std::snprintf(block_state(tk).entry_text, EntryTextSize, "%s", text);
}

// Asks until the value is accepted; false when the user gave up.
bool ask_value(ui::Toolkit& tk, InsertKind kind, const ui::TextEntry& form, bool with_append,
               int16_t& value) {
    for (;;) {
        if (!run_entry(tk, form, with_append)) return false;
        value = leading_value(block_state(tk).entry_text);
        if (value_accepted(kind, value)) return true;
        report_error(tk, ErrorCode::InvalidValue);
    }
}

// Common ending of insert, copy and combine. The cursor bar is set from the current row before the
// list is refreshed, since the store work may have moved that row.
void after_change(ui::Toolkit& tk) {
    EditorState& context = editor_state(tk);
    context.store->state.no_data = false;
    mark_modified(editor_state(tk));
    set_cursor_bar_from_current(tk);
    refresh_after_edit(tk);
}

// Runs the insertion of one kind; true when a block was inserted.
bool insert_kind(ui::Toolkit& tk, InsertKind kind) {
    EditorState& context = editor_state(tk);
    StoreState& state = store(tk).state;
    int16_t value = 0;
    std::vector<uint8_t> block;
    char* const entry_text = block_state(tk).entry_text;
    // The entry text outlives the dialogs, so what an earlier one left is wiped before a kind
    // fills in its own.
    entry_text[0] = 0;
    switch (kind) {
        case InsertKind::Silence:
            // The unit is for the eye: leading_value stops at the first character behind the
            // digits, so this text reads as 10.
            std::snprintf(entry_text, EntryTextSize, "%-5u  %s", 10u, "milli sec");
            if (!ask_value(tk, kind, silence_form, true, value)) return false;
            block = silence_block(static_cast<uint32_t>(value), context.sampling_rate);
            break;
        case InsertKind::Marker:
            if (!ask_value(tk, kind, marker_form, true, value)) return false;
            block = marker_block(value);
            break;
        case InsertKind::ASCII:
            if (!run_entry(tk, ascii_form, true)) return false;
            block = ascii_block(entry_text);
            break;
        case InsertKind::Repeat:
            // Marks count from 1 and rows from 0: with marks 3 to 5 the current row becomes 2, the
            // first marked one.
            if (range_marked(state)) state.current_block = state.begin_mark - 1;
            tk.append_flag = 0;
            {
                const bool asked = ask_value(tk, kind, repeat_form, true, value);
                // A repeat always goes in front; the check box is cleared again whatever
                // was clicked in its dialog.
                tk.append_flag = 0;
                if (!asked) return false;
            }
            block = repeat_block(value);
            break;
    }
    busy(tk, true);
    const InsertResult result =
        insert_block(store(tk), kind, block,
                     {.append = tk.append_flag != 0, .cursor_bar_shown = cursor_bar_shown(tk)});
    busy(tk, false);
    entry_text[0] = 0;
    if (result.error != BlockError::None) {
        report(tk, result.error);
        return false;
    }
    if (result.store_was_empty) {
        clear_marks(context);
        on_store_filled(context);
    }
    return true;
}

// Keyed to the hot keys in insert_controls. 'S' has no case of its own and falls to the default,
// so a new button needs its case here or it inserts silence.
InsertKind kind_of(uint16_t hot_key) {
    switch (hot_key) {
        case 'M':
            return InsertKind::Marker;
        case 'A':
            return InsertKind::ASCII;
        case 'R':
            return InsertKind::Repeat;
        default:
            return InsertKind::Silence;
    }
}

constexpr ui::Control kind_button(const char* text, int16_t y, uint16_t hot_key, uint8_t underline,
                                  ui::ControlHandler handler) {
    return {.kind = ui::PushButton,
            .text = text,
            .x = 1,
            .y = y,
            .hot_key = hot_key,
            .underline = underline,
            .handler = handler};
}

bool ask_delete(ui::Toolkit& tk) {
    return ui::confirm(
        tk, "Delete", "",
        range_marked(store(tk).state) ? "Delete marked blocks ?" : "Delete current block ?");
}

// The texts beside the silence dialog's sliders.
void draw_silence_texts(ui::Toolkit& tk, ui::Window& w) {
    const SilenceEdit& silence_edit = block_state(tk).silence_edit;
    char text[40];
    const ui::Control& period = silence_controls[0];
    const ui::Control& rate = silence_controls[1];
    const int period_y = w.y + period.offset_y - 17;
    const int rate_y = w.y + rate.offset_y - 17;
    const int left = w.x + period.offset_x + 16 * CellWidth;
    // Both strips are repainted before the texts go on them, so that a shorter value, such as 90
    // after 100, leaves no remains of the longer one.
    ui::gfx_fill_rect(tk.gfx, ui::s16(left), ui::s16(period_y), ui::s16(left + 14 * CellWidth),
                      ui::s16(period_y + 13), 3, ui::RopReplace);
    ui::gfx_fill_rect(tk.gfx, ui::s16(left), ui::s16(rate_y), ui::s16(left + 14 * CellWidth),
                      ui::s16(rate_y + 13), 3, ui::RopReplace);
    std::snprintf(text, sizeof text, "%lu milli sec", static_cast<unsigned long>(silence_edit.ms));
    ui::draw_text(tk.gfx, ui::s16(left), ui::s16(period_y), text, 4);
    std::snprintf(text, sizeof text, "%u Hz", static_cast<unsigned>(silence_edit.rate));
    ui::draw_text(tk.gfx, ui::s16(left), ui::s16(rate_y), text, 4);
}

// Scales the period to the slider: with a range of 100 and a longest period of 8192 ms, 4096 ms
// lies at 50, while 8192 ms would give 100 and is held at 99, the last position. The product is
// formed in 64 bits. silence_longest must not be 0, which edit_silence sees to.
int16_t period_thumb(const BlockCommandsState& blocks, const ui::Control& c) {
    return ui::s16(
        std::min<int64_t>(int64_t{c.range} * blocks.silence_edit.ms / blocks.silence_longest,
                          std::max(0, c.range - 1)));
}

// Time constant 6 lies at position 0 and 234 near the end: with a range of 100, 228 * 100 / 229
// gives 99.
int16_t rate_thumb(const ui::Control& c, uint8_t time_constant) {
    return ui::s16(std::min<int>((time_constant - 6) * c.range / 229, std::max(0, c.range - 1)));
}

// A pending of 1 or -1 is a step of 10 ms; with any other value the period is taken from the
// thumb's position. Either way it ends between 1 ms and the longest period, so a step down from 5
// ms gives 1 ms.
void period_slider_handler(ui::Toolkit& tk, ui::Window& w, ui::Control& c, int16_t, int16_t) {
    BlockCommandsState& blocks = block_state(tk);
    SilenceEdit& silence_edit = blocks.silence_edit;
    const uint32_t silence_longest = blocks.silence_longest;
    const uint32_t before = silence_edit.ms;
    uint32_t ms;
    if (c.pending == 1 || c.pending == -1) {
        ms = static_cast<uint32_t>(
            std::clamp<int64_t>(int64_t{silence_edit.ms} + 10 * c.pending, 1, silence_longest));
    } else {
        // Dividing by range - 1 lets the last position reach the longest period exactly: position
        // 99 of 100 gives 99 / 99 of it. A range of 1 divides by 1 instead of 0.
        ms =
            static_cast<uint32_t>(int64_t{c.position} * silence_longest / std::max(1, c.range - 1));
        ms = std::clamp<uint32_t>(ms, 1, silence_longest);
    }
    silence_edit.set_ms(ms);
    // After a step, pending is turned into the thumb's place for the new period. This must follow
    // set_ms, whose result period_thumb reads.
    if (c.pending == 1 || c.pending == -1) c.pending = period_thumb(blocks, c);
    if (silence_edit.ms != before) draw_silence_texts(tk, w);
}

// Works in time constants rather than Hz, because that is what the block stores. The current
// constant is recomputed from the rate, and a step goes to its neighbour within 6 to 234.
void rate_slider_handler(ui::Toolkit& tk, ui::Window& w, ui::Control& c, int16_t, int16_t) {
    EditorState& context = editor_state(tk);
    SilenceEdit& silence_edit = block_state(tk).silence_edit;
    const uint8_t current = voc::time_constant_from_rate(silence_edit.rate);
    int tc;
    if (c.pending == 1 || c.pending == -1) {
        tc = std::clamp(current + c.pending, 6, 234);
        c.pending = rate_thumb(c, static_cast<uint8_t>(tc));
    } else {
        // The last position would give 6 + 229 = 235 and is held at 234.
        tc = std::clamp(6 + c.position * 229 / std::max(1, c.range - 1), 6, 234);
    }
    const uint32_t before = silence_edit.rate;
    silence_edit.set_time_constant(static_cast<uint8_t>(tc));
    // A new rate also changes the milliseconds, as set_time_constant keeps the period, so both
    // texts are drawn again. The editor's sampling_rate follows while the dialog is open, and
    // edit_silence restores it.
    if (silence_edit.rate != before) {
        context.sampling_rate = static_cast<uint16_t>(silence_edit.rate);
        draw_silence_texts(tk, w);
    }
}

uint16_t silence_loop(ui::Toolkit& tk, ui::Window& w) {
    draw_silence_texts(tk, w);
    return ui::dialog_loop(tk, w);
}

// Asks for a marker or repeat value pre-filled from the block; true when one was accepted.
uint16_t edit_word(ui::Toolkit& tk, uint32_t position, InsertKind kind, const ui::TextEntry& form,
                   const char* format) {
    // Read as signed, so a repeat count stored as 0xFFFF is shown, and accepted again, as -1.
    const auto stored = static_cast<int16_t>(payload_word(store(tk), position));
    std::snprintf(block_state(tk).entry_text, EntryTextSize, format, int{stored});
    int16_t value = 0;
    if (!ask_value(tk, kind, form, false, value)) return 0;
    set_payload_word(store(tk), position, static_cast<uint16_t>(value));
    return 1;
}

}  // namespace

BlockCommandsState& block_state(ui::Toolkit& tk) {
    return editor_state(tk).part<BlockCommandsState>();
}

ui::Control insert_controls[5] = {
    kind_button("Silence", 0, 'S', 1, insert_block_handler),
    kind_button("Marker ", 1, 'M', 1, insert_block_handler),
    kind_button("ASCII  ", 2, 'A', 1, insert_block_handler),
    kind_button("Repeat ", 3, 'R', 1, insert_block_handler),
    kind_button("Exit", 5, 'X', 2, ui::close_handler),
};
ui::Window insert_window = {.layout_flags = ui::SizeInCells | ui::PositionInCells,
                            .kind = ui::Dialog,
                            .x = 1,
                            .y = 5,
                            .width = 12,
                            .height = 7,
                            .scheme = 3,
                            .proc = ui::dialog_loop,
                            .title = " INSERT ",
                            .controls = insert_controls};

// The period slider must stay at index 0 and the rate slider at 1: draw_silence_texts and
// edit_silence reach them by index.
ui::Control silence_controls[4] = {
    {.kind = ui::HorizontalSlider,
     .text = "Silence period:",
     .x = 1,
     .y = 1,
     .hot_key = 'P',
     .underline = 9,
     .handler = period_slider_handler,
     .size = 21},
    {.kind = ui::HorizontalSlider,
     .text = "Sampling rate:",
     .x = 1,
     .y = 3,
     .hot_key = 'S',
     .underline = 1,
     .handler = rate_slider_handler,
     .size = 21},
    ui::ok_button(26, 1),
    ui::exit_button(26, 3),
};
ui::Window silence_window = {.layout_flags = ui::CellsCentred,
                             .kind = ui::Dialog,
                             .width = 37,
                             .height = 5,
                             .scheme = 3,
                             .proc = silence_loop,
                             .title = "Silence Period",
                             .controls = silence_controls};

void open_insert_dialog(ui::Toolkit& tk, ui::Window&) {
    EditorState& context = editor_state(tk);
    if (context.store == nullptr) return;
    BlockCommandsState& blocks = block_state(tk);
    // Lowered before the dialog runs, so that an insertion from an earlier visit does not count as
    // a change now.
    blocks.inserted = false;
    ui::run_window(tk, insert_window);
    // The list is drawn once the dialog has given the screen back.
    if (blocks.inserted) after_change(tk);
}

// A successful insertion closes the dialog by clearing running; after a cancelled entry or an
// error it stays open for another choice.
void insert_block_handler(ui::Toolkit& tk, ui::Window& window, ui::Control& button, int16_t,
                          int16_t) {
    if (insert_kind(tk, kind_of(button.hot_key))) {
        block_state(tk).inserted = true;
        window.running = 0;
    }
}

void delete_blocks(ui::Toolkit& tk) {
    EditorState& context = editor_state(tk);
    if (!ask_delete(tk)) return;
    busy(tk, true);
    // This resolves to the overload for a VoiceStore, which deletes the marked range or else the
    // current row, and returns true once no block is left.
    const bool empty = blocks::delete_blocks(store(tk));
    mark_modified(editor_state(tk));
    if (!empty) {
        clear_marks(context);
        set_cursor_bar_from_current(tk);
        refresh_after_edit(tk);
    } else {
        clear_marks(context);
        on_store_emptied(editor_state(tk));
        clear_data(editor_state(tk));
        paint_main_bar(tk);
        // The list shows its Terminator row alone, without a cursor bar.
        draw_block_list(tk);
        refresh_edit_panel(tk);
    }
    busy(tk, false);
}

void move_blocks(ui::Toolkit& tk) {
    const BlockError error = blocks::move_blocks(store(tk));
    if (error != BlockError::None) {
        report(tk, error);
        return;
    }
    mark_modified(editor_state(tk));
    draw_block_list(tk);
    refresh_edit_panel(tk);
}

void copy_blocks(ui::Toolkit& tk) {
    busy(tk, true);
    const BlockError error = blocks::copy_blocks(store(tk));
    busy(tk, false);
    if (error != BlockError::None) {
        report(tk, error);
        return;
    }
    after_change(tk);
}

// A join can succeed in part: with a Voice, a like Voice and a Marker block marked, the first two
// are joined and UnlikeBlocks comes back. The screen is therefore refreshed before the error is
// shown.
void combine_blocks(ui::Toolkit& tk) {
    busy(tk, true);
    bool changed = false;
    const BlockError error = blocks::combine_blocks(store(tk), changed);
    busy(tk, false);
    if (changed) after_change(tk);
    report(tk, error);
}

bool modify_block(ui::Toolkit& tk) {
    EditorState& context = editor_state(tk);
    if (context.store == nullptr || context.no_data()) return false;
    const ModifyTarget target = find_modify_target(store(tk), block_state(tk).edit_context);
    bool changed = false;
    switch (target.action) {
        case ModifyAction::Waveform:  // the waveform window's Modify opens these
            break;
        case ModifyAction::BlockRate:
            changed = edit_block_rate(tk, target.position) != 0;
            break;
        case ModifyAction::Silence:
            changed = edit_silence(tk, target.position) != 0;
            break;
        case ModifyAction::Marker:
            changed = edit_marker(tk, target.position) != 0;
            break;
        case ModifyAction::ASCII:
            changed = edit_ascii(tk, target.position) != 0;
            break;
        case ModifyAction::Repeat:
            changed = edit_repeat(tk, target.position) != 0;
            break;
        case ModifyAction::Nothing:
            break;
        case ModifyAction::Refused:
            report_error(tk, ErrorCode::CannotEdit);
            break;
        case ModifyAction::Unknown:
            report_error(tk, ErrorCode::UnknownBlockType, int{target.type});
            break;
    }
    if (changed) after_modify(tk);
    return changed;
}

void after_modify(ui::Toolkit& tk) {
    mark_modified(editor_state(tk));
    // The count includes the Terminator row, so more than 1 means that there is a block to show.
    if (store(tk).count_rows() > 1) {
        refresh_after_edit(tk);
        block_state(tk).entry_text[0] = 0;
    }
}

uint16_t edit_marker(ui::Toolkit& tk, uint32_t position) {
    return edit_word(tk, position, InsertKind::Marker, marker_form, "%d");
}

uint16_t edit_repeat(ui::Toolkit& tk, uint32_t position) {
    return edit_word(tk, position, InsertKind::Repeat, repeat_form, "%-4d");
}

uint16_t edit_ascii(ui::Toolkit& tk, uint32_t position) {
    // ascii_text is a view without a closing NUL of its own, so a string copy is made for the C
    // formatting, cut to the length set_ascii_text would keep.
    set_entry(tk, std::string(ascii_text(store(tk), position).substr(0, MaxAsciiText)).c_str());
    if (!run_entry(tk, ascii_form, false)) return 0;
    busy(tk, true);
    const BlockError error = set_ascii_text(store(tk), position, block_state(tk).entry_text);
    busy(tk, false);
    report(tk, error);
    return error == BlockError::None ? 1 : 0;
}

// sampling_rate serves as the dialog's working rate and is put back at the end, whether or not the
// user confirmed. The block holds its period as a word at offset 4 and its time constant at offset
// 6.
uint16_t edit_silence(ui::Toolkit& tk, uint32_t position) {
    EditorState& context = editor_state(tk);
    const auto bytes = store(tk).bytes();
    const uint16_t kept_rate = context.sampling_rate;
    BlockCommandsState& blocks = block_state(tk);
    SilenceEdit& silence_edit = blocks.silence_edit;
    silence_edit = SilenceEdit::open(payload_word(store(tk), position), bytes[position + 6]);
    // At 8000 Hz the longest period is 8192 ms. The floor of 1 keeps period_thumb from dividing by
    // 0.
    blocks.silence_longest = std::max<uint32_t>(longest_ms(silence_edit.rate), 1);
    context.sampling_rate = static_cast<uint16_t>(silence_edit.rate);
    // The sliders are declared without a range, and the thumbs below are scaled by it, so the
    // layout comes first.
    ui::layout_window(silence_window);
    ui::Control& period = silence_controls[0];
    ui::Control& rate = silence_controls[1];
    period.position = period.pending = period_thumb(blocks, period);
    rate.position = rate.pending = rate_thumb(rate, bytes[position + 6]);
    // Cleared first, so that a confirmation left from an earlier dialog is not taken for this one.
    tk.confirmed = 0;
    ui::run_window(tk, silence_window);
    // The block is written only after a confirmation, and store answers false when neither
    // duration nor rate differs from the start.
    const bool changed = tk.confirmed != 0 && silence_edit.store(store(tk), position);
    context.sampling_rate = kept_rate;
    return changed ? 1 : 0;
}

// The rate dialog works on sampling_rate, so the block's rate is lent to it and the editor's own
// put back afterwards. Needs edit_context as find_modify_target filled it for this block.
uint16_t edit_block_rate(ui::Toolkit& tk, uint32_t position) {
    EditorState& context = editor_state(tk);
    EditContext& edit_context = block_state(tk).edit_context;
    const uint16_t kept_rate = context.sampling_rate;
    // sampling_rate has 16 bits, so a higher block rate is held at 65535 instead of wrapping
    // round.
    context.sampling_rate = static_cast<uint16_t>(
        std::min<uint32_t>(block_rate(store(tk), position, edit_context), 65535));
    set_rate_limits(context, edit_context.stereo);
    const bool confirmed = run_rate_dialog(tk, "Edit Sampling Rate") != 0;
    if (confirmed) set_block_rate(store(tk), position, context.sampling_rate, edit_context);
    context.sampling_rate = kept_rate;
    return confirmed ? 1 : 0;
}

uint16_t edit_waveform_block_rate(ui::Toolkit& tk, uint32_t position) {
    const uint16_t result = edit_block_rate(tk, position);
    // Runs after a cancelled dialog too; the result tells just whether the rate was confirmed.
    follow_extended_constant(store(tk), position, block_state(tk).edit_context);
    return result;
}

void delete_item(ui::Toolkit& tk, ui::Window&) {
    delete_blocks(tk);
}
void move_item(ui::Toolkit& tk, ui::Window&) {
    move_blocks(tk);
}
void copy_item(ui::Toolkit& tk, ui::Window&) {
    copy_blocks(tk);
}
void combine_item(ui::Toolkit& tk, ui::Window&) {
    combine_blocks(tk);
}

}  // namespace editor::blocks
