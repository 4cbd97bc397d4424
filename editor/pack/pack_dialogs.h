// The Pack menu's commands with their dialogs: "Memory" packs the current or the marked
// blocks (`pack_blocks`), "Disk" packs a voice file into a new one (`pack_file`).
#pragma once

#include <cstdint>

#include "editor/pack/pack_commands.h"
#include "ui/toolkit.h"

namespace editor {

struct EditorState;

// Kept between uses of the suppression dialog, in the editor's state.
voice::SilenceSettings& silence_settings(EditorState& state);

extern ui::Window pack_window;
extern ui::Control pack_controls[5];
extern ui::Window silence_window;
extern ui::Control silence_controls[4];

// The pack choice dialog under `title`; nothing when the user left it.
bool run_pack_dialog(ui::Toolkit& tk, const char* title, PackChoice& choice);
// The two suppression settings; a threshold outside 1..50 or a window below 100 reports
// error 22 and the dialog opens again with the texts as typed. False when left.
bool run_silence_dialog(ui::Toolkit& tk);

void pack_blocks(ui::Toolkit& tk);
void pack_file(ui::Toolkit& tk);
// "Pack " > "Memory" and "Disk".
void pack_memory_item(ui::Toolkit& tk, ui::Window& pull_down);
void pack_disk_item(ui::Toolkit& tk, ui::Window& pull_down);

}  // namespace editor
