/*
 * Puts the dialogs in front of the pack operations and hands their answers to pack_chosen_blocks
 * and pack_file_to_file. A button of the choice dialog stores its choice in the PackDialogs part
 * of the editor's state and sets tk.confirmed; the run functions clear that flag before opening a
 * window and read it afterwards, so leaving a dialog counts as a cancel. Silence suppression asks
 * for two settings in a second dialog, whose field texts live in the same part. Both commands then
 * show the busy pointer around the work, report an error if there is one and bring the editor's
 * state and screen up to date.
 */
#include "editor/pack/pack_dialogs.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "editor/core/editor_state.h"
#include "editor/core/main_screen.h"
#include "editor/files/block_list.h"
#include "editor/files/file_commands.h"
#include "ui/dialogs.h"
#include "ui/gfx.h"

namespace editor {

namespace {

// The commands below the dialogs, which see no error table, give their errors as numbers:
// they must be the table's.
static_assert(PackErrorCannotOpen == error_number(ErrorCode::CannotOpenFile));
static_assert(PackErrorCannotRead == error_number(ErrorCode::CannotReadFile));
static_assert(PackErrorCannotWrite == error_number(ErrorCode::CannotWriteFile));
static_assert(PackErrorUnknownBlock == error_number(ErrorCode::UnknownBlockType));
static_assert(PackErrorDataError == error_number(ErrorCode::VoiceFileDataError));
static_assert(PackErrorDiskFull == error_number(ErrorCode::DiskFull));
static_assert(PackErrorNoSilence == error_number(ErrorCode::NoSilence));
static_assert(PackErrorCannotPack == error_number(ErrorCode::CannotPack));
static_assert(PackErrorSameNames == error_number(ErrorCode::SameSourceAndTarget));

// Five characters hold 65535, the largest value a 16-bit setting can take; the text arrays add one
// for the closing zero.
constexpr size_t SettingLength = 5;

// What the Pack dialogs keep in the editor's state: the choice of the pack dialog, the
// suppression settings, and the two texts the suppression dialog's fields edit.
struct PackDialogs {
    // Read only after tk.confirmed was found set, so a choice left from an earlier run is not
    // taken for a new one.
    PackChoice chosen = PackChoice::Ratio2To1;
    voice::SilenceSettings silence;
    char threshold_text[SettingLength + 1] = {};
    char window_text[SettingLength + 1] = {};
};

PackDialogs& pack_dialogs(ui::Toolkit& tk) {
    return editor_state(tk).part<PackDialogs>();
}

// The choice follows from the button's place in pack_controls: "Silence" has index 3, and 3 + 1 is
// 4, SuppressSilence. Clearing `running` ends the dialog's loop.
void choice_handler(ui::Toolkit& tk, ui::Window& w, ui::Control& c, int16_t, int16_t) {
    pack_dialogs(tk).chosen = static_cast<PackChoice>(&c - pack_controls + 1);
    tk.confirmed = 1;
    w.running = 0;
}

constexpr ui::Control button(const char* text, int16_t x, int16_t y, uint16_t hot_key,
                             uint8_t underline, ui::ControlHandler handler) {
    return {.kind = ui::PushButton,
            .text = text,
            .x = x,
            .y = y,
            .hot_key = hot_key,
            .underline = underline,
            .handler = handler};
}

// Each field edits a text of its own: the shared text buffer is pointed at it meanwhile.
std::span<char> text_of(ui::Toolkit& tk, const ui::Control& c) {
    PackDialogs& dialogs = pack_dialogs(tk);
    // Controls are told apart by address, so whatever is not the first control edits the window
    // size.
    if (&c == &silence_controls[0]) return dialogs.threshold_text;
    return dialogs.window_text;
}

void setting_handler(ui::Toolkit& tk, ui::Window& w, ui::Control& c, int16_t x, int16_t y) {
    ui::ToolkitScope scope(tk);
    scope.edit_text(text_of(tk, c), ui::numeric_key_filter);
    ui::text_field_handler(tk, w, c, x, y);
}

// Painting needs the same redirection as editing, or both fields would show whichever text the
// toolkit held at the time.
void setting_painter(ui::Toolkit& tk, ui::Control& c, int16_t x, int16_t y) {
    ui::ToolkitScope scope(tk);
    scope.edit_text(text_of(tk, c), ui::numeric_key_filter);
    ui::text_field_painter(tk, c, x, y);
}

constexpr ui::Control setting_field(const char* text, int16_t x, uint16_t hot_key) {
    return {.kind = ui::FieldBox,
            .text = text,
            .x = x,
            .y = 1,
            .hot_key = hot_key,
            .underline = 1,
            .handler = setting_handler,
            .caption = ui::CaptionAbove,
            .size = SettingLength,
            .painter = setting_painter};
}

// Pads short numbers to three characters, so 5 becomes "5" and two blanks, which read_setting has
// to skip again.
void show_setting(char* text, uint16_t value) {
    std::snprintf(text, SettingLength + 1, "%-3d", value);
}

// The number typed; trailing blanks of the "%-3d" text are no part of it.
long read_setting(const char* text) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    while (*end == ' ') ++end;
    // An empty text and one like "12x" give -1. A text of blanks alone gives 0, because the loop
    // above has moved `end` off the start; both values lie below the accepted ranges.
    return end == text || *end != 0 ? -1 : value;
}

void busy(ui::Toolkit& tk, bool on) {
    ui::mouse_set_shape(tk, on ? ui::busy_pointer : ui::arrow_pointer);
}

// The block type is picked by error number and not by its value, since 0 is also what an unset
// `number` holds.
void report(const ui::Toolkit& tk, const PackReport& r) {
    if (r.error == PackErrorUnknownBlock) {
        report_error(tk, r.error, ErrorArgument(static_cast<int>(r.number)));
    } else if (!r.text.empty()) {
        report_error(tk, r.error, ErrorArgument(r.text));
    } else {
        report_error(tk, r.error);
    }
}

}  // namespace

void pack_memory_item(ui::Toolkit& tk, ui::Window&) {
    pack_blocks(tk);
}
void pack_disk_item(ui::Toolkit& tk, ui::Window&) {
    pack_file(tk);
}

voice::SilenceSettings& silence_settings(EditorState& state) {
    return state.part<PackDialogs>().silence;
}

// The first four buttons must keep the order of PackChoice, because choice_handler counts
// positions.
ui::Control pack_controls[5] = {
    button("2 : 1", 2, 0, '2', 1, choice_handler),
    button("3 : 1", 12, 0, '3', 1, choice_handler),
    button("4 : 1", 22, 0, '4', 1, choice_handler),
    button("Silence", 2, 2, 'S', 1, choice_handler),
    ui::exit_button(22, 2),
};
ui::Window pack_window = {.layout_flags = ui::CellsCentred,
                          .kind = ui::Dialog,
                          .width = 34,
                          .height = 4,
                          .scheme = 3,
                          .proc = ui::dialog_loop,
                          .title = "Pack Current Blk",
                          .controls = pack_controls};

// The threshold field must stay first: text_of knows it by that place.
ui::Control silence_controls[4] = {
    setting_field("Threshold", 1, 'T'),
    setting_field("Window size", 14, 'W'),
    ui::ok_button(2, 3),
    ui::exit_button(14, 3),
};
ui::Window silence_window = {.layout_flags = ui::CellsCentred,
                             .kind = ui::Dialog,
                             .width = 28,
                             .height = 5,
                             .scheme = 3,
                             .proc = ui::dialog_loop,
                             .title = "Silence Suppression",
                             .controls = silence_controls};

bool run_pack_dialog(ui::Toolkit& tk, const char* title, PackChoice& choice) {
    pack_window.title = title;
    tk.confirmed = 0;
    ui::run_window(tk, pack_window);
    if (!tk.confirmed) return false;
    choice = pack_dialogs(tk).chosen;
    return true;
}

// The stored settings change only when both values pass, so leaving the dialog keeps the previous
// pair.
bool run_silence_dialog(ui::Toolkit& tk) {
    PackDialogs& dialogs = pack_dialogs(tk);
    char* const threshold_text = dialogs.threshold_text;
    char* const window_text = dialogs.window_text;
    // Filled once, outside the loop, so that a rejected entry is still there to correct when the
    // dialog opens again.
    show_setting(threshold_text, dialogs.silence.threshold);
    show_setting(window_text, dialogs.silence.window);
    for (;;) {
        tk.confirmed = 0;
        ui::run_window(tk, silence_window);
        if (!tk.confirmed) return false;
        const long threshold = read_setting(threshold_text);
        const long window = read_setting(window_text);
        // Compared as long, before the casts to 16 bits: a typed 70000 would otherwise pass as
        // 4464.
        if (threshold < voice::MinSilenceThreshold || threshold > voice::MaxSilenceThreshold ||
            window < voice::MinSilenceWindow || window > 0xFFFF) {
            report_error(tk, ErrorCode::InvalidValue);
            continue;
        }
        dialogs.silence = {static_cast<uint16_t>(threshold), static_cast<uint16_t>(window)};
        return true;
    }
}

void pack_blocks(ui::Toolkit& tk) {
    const EditorState& context = editor_state(tk);
    if (context.store == nullptr || context.no_data()) return;
    StoreState& state = context.store->state;
    // Marks count from 1 and 0 means unset; with only one of them set the command works on the
    // current block.
    const bool marked = state.begin_mark > 0 && state.end_mark > 0;
    PackChoice choice{};
    if (!run_pack_dialog(tk, marked ? "Pack Marked Blk" : "Pack Current Blk", choice)) return;
    if (choice == PackChoice::SuppressSilence && !run_silence_dialog(tk)) return;
    busy(tk, true);
    const PackReport r =
        pack_chosen_blocks(*context.store, choice, silence_settings(editor_state(tk)));
    // Reset before any report, so that an error box appears with the arrow pointer.
    busy(tk, false);
    if (r.error != 0) {
        report(tk, r);
    } else {
        mark_modified(editor_state(tk));
        // Suppression can split a block into several: a range marked 2 to 4 that gains three
        // blocks must end at 7 to cover the same data.
        if (marked && choice == PackChoice::SuppressSilence) state.end_mark += r.block_change;
    }
    // Done after an error too, so the row count matches the store as the command left it.
    state.row_count = static_cast<int32_t>(context.store->count_rows());
    refresh_after_edit(tk);
}

void pack_file(ui::Toolkit& tk) {
    const EditorState& context = editor_state(tk);
    if (context.store == nullptr || context.dos == nullptr) return;
    // Asked only when there is something to lose, since the store serves as the buffer and is
    // emptied at the end.
    if (!context.no_data() &&
        !ui::confirm(tk, "Pack File", "Current memory will be", "CLEARED.  Continue ?")) {
        return;
    }
    PackChoice choice{};
    if (!run_pack_dialog(tk, "Pack File", choice)) return;
    if (choice == PackChoice::SuppressSilence && !run_silence_dialog(tk)) return;
    if (!ask_file_name(editor_state(tk), editor_state(tk).files.name_field, false, "Source File"))
        return;
    // Copied because the question for the target below delivers its answer in the same
    // work_file_name.
    const std::string source = editor_state(tk).files.work_file_name;
    std::string target;
    for (;;) {
        if (!ask_file_name(editor_state(tk), editor_state(tk).files.name_field, true,
                           "Target File"))
            return;
        target = editor_state(tk).files.work_file_name;
        // The target is written anew and deleted on failure, which must not happen to the source.
        if (!same_file_name(source, target)) break;
        report_error(tk, ErrorCode::SameSourceAndTarget);
    }
    busy(tk, true);
    const PackReport r = pack_file_to_file(*context.dos, *context.store, source, target, choice,
                                           silence_settings(editor_state(tk)));
    busy(tk, false);
    // There is no return here: a failed run has used the store as well, so the editor's view of it
    // is reset either way.
    if (r.error != 0) report(tk, r);
    // The store served as buffer.
    clear_data(editor_state(tk));
    on_store_emptied(editor_state(tk));
    refresh_after_edit(tk);
}

}  // namespace editor
