// The block list of the main window: one row per logical block with its type name and an
// information text, the cursor bar on the current block, the marked range, and the keys and
// presses that move them. Every block command takes its target from here.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "editor/store/voice_store.h"
#include "ui/toolkit.h"

namespace editor {

struct EditorState;

inline constexpr int PageRows = 12;

// Values of the last Extended block met, waiting for the Voice row behind it; rate 0 none.
struct ExtendedValues {
    uint16_t rate = 0;
    uint8_t pack = 0;
    uint8_t mode = 0;
};

// The type name column.
const char* block_row_name(uint8_t type);
// The information text of one block from its type, 24-bit length field and payload (as much
// of it as is held). False for a type above 8, after error 14 is reported.
bool block_info_text(const EditorState& state, uint8_t type, uint32_t length,
                     std::span<const uint8_t> payload, ExtendedValues& remembered,
                     std::string& text);

// The rows of one page from the store's top row: name and text, at most PageRows; the walk
// stops at the Terminator, at an unknown type and at the end of the data held.
struct PageRow {
    std::string name;
    std::string text;
};
int build_page(const EditorState& state, std::span<PageRow, PageRows> rows);

// The block information window (its only control, the scroll bar, paints the page) and the
// edit panel with the "Cursor", "Blk Bgn" and "Blk End" fields.
extern ui::Window block_window;
extern ui::Control block_controls[1];
extern ui::Window edit_panel;
extern ui::Control panel_controls[3];

// Recounts the rows and draws the page from the top row with the range frame; the cursor bar
// is left hidden.
void draw_block_list(ui::Toolkit& tk);
// y = 0 hides the cursor bar; otherwise the row at y becomes the current block and carries
// the bar, unless it is the Terminator row or below the last row.
void place_cursor_bar(ui::Toolkit& tk, int y);
void set_cursor_bar_from_current(ui::Toolkit& tk);
bool cursor_bar_shown(ui::Toolkit& tk);
void refresh_after_edit(ui::Toolkit& tk);
void toggle_range_frame(ui::Toolkit& tk);
void set_begin_mark_here(ui::Toolkit& tk);
void set_end_mark_here(ui::Toolkit& tk);
// No marks, and the items that follow them disabled.
void clear_marks(EditorState& state);
// A mark typed into "Blk Bgn" or "Blk End": at most row count - 1, not below 0.
int32_t mark_from_text(const StoreState& list, const char* text);

// The edit panel's hot keys, then the list's keys; true when the key was taken.
bool block_list_key(ui::Toolkit& tk, uint16_t key);
// A press on the scroll bar, the edit panel or the rows: a click makes the row current (and
// clears the range when the row lies inside it); a drag marks a range.
bool block_list_click(ui::Toolkit& tk);
// The "Cursor" field follows the row under the pointer while it is over the rows.
void block_list_hover(ui::Toolkit& tk);
// The edit panel's fields rewritten from the list state.
void refresh_edit_panel(ui::Toolkit& tk);

}  // namespace editor
