// The block commands of the Edit menu: their dialogs, confirmations and error reports around
// the store work of block_edit, and the refresh of the block list after each change.
#pragma once

#include <cstdint>

#include "editor/blocks/block_edit.h"
#include "ui/toolkit.h"

namespace editor::blocks {

// The " INSERT " dialog and its four kind buttons.
extern ui::Window insert_window;
extern ui::Control insert_controls[5];
// The "Silence Period" dialog of Modify.
extern ui::Window silence_window;
extern ui::Control silence_controls[4];

inline constexpr size_t EntryTextSize = 36;

// What the block commands keep in the editor's state, between their dialogs and while
// one runs.
struct BlockCommandsState {
    // The entry text the insert and modify dialogs share, kept for the whole run.
    char entry_text[EntryTextSize] = {};
    // What Modify found at the current row.
    EditContext edit_context;
    // The silence dialog's working values and the longest period at the block's rate.
    SilenceEdit silence_edit;
    uint32_t silence_longest = 1;
    // A block went in while the " INSERT " dialog was open.
    bool inserted = false;
};
BlockCommandsState& block_state(ui::Toolkit& tk);

// Edit > Insert.
void open_insert_dialog(ui::Toolkit& tk, ui::Window& pull_down);
// The handler of the kind buttons: the kind is the button's hot key.
void insert_block_handler(ui::Toolkit& tk, ui::Window& window, ui::Control& button, int16_t x,
                          int16_t y);

// Edit > Delete, Move, Copy, Combine, and their menu items.
void delete_blocks(ui::Toolkit& tk);
void move_blocks(ui::Toolkit& tk);
void copy_blocks(ui::Toolkit& tk);
void combine_blocks(ui::Toolkit& tk);
void delete_item(ui::Toolkit& tk, ui::Window& pull_down);
void move_item(ui::Toolkit& tk, ui::Window& pull_down);
void copy_item(ui::Toolkit& tk, ui::Window& pull_down);
void combine_item(ui::Toolkit& tk, ui::Window& pull_down);

// Edit > Modify on every block the waveform window does not open (those it leaves alone):
// true when the store was changed.
bool modify_block(ui::Toolkit& tk);
// After a block was modified: "Save" enabled, the list and the entry text refreshed.
void after_modify(ui::Toolkit& tk);
// The value dialogs on the block at `position`: 1 when the block was changed.
uint16_t edit_silence(ui::Toolkit& tk, uint32_t position);
uint16_t edit_marker(ui::Toolkit& tk, uint32_t position);
uint16_t edit_ascii(ui::Toolkit& tk, uint32_t position);
uint16_t edit_repeat(ui::Toolkit& tk, uint32_t position);
// The sampling-rate change of the Voice block at `position` (behind any Extended block, as
// the edit context says): 1 when confirmed.
uint16_t edit_block_rate(ui::Toolkit& tk, uint32_t position);
// The same change from the waveform window's Option menu: there the Voice block's own time
// constant follows an Extended block's constant once the dialog has closed.
uint16_t edit_waveform_block_rate(ui::Toolkit& tk, uint32_t position);

}  // namespace editor::blocks
