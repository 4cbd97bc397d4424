// The "Compact Disc" panel: the front of a CD player over the player operations, with a
// display of the track and the time within it that follows the disc.
#pragma once

#include <cstdint>

#include "editor/cd/cd_audio.h"
#include "ui/toolkit.h"

namespace editor::cd {

extern ui::Window cd_panel_window;

// What the display shows now; FFh, 3Dh, 3Dh when the panel opens, so that the first
// refresh draws everything.
struct CdDisplay {
    uint8_t track = 0xFF;
    uint8_t minute = 0x3D;
    uint8_t second = 0x3D;
};
// What the panel shows, kept in the program's state.
CdDisplay& cd_display(ui::Toolkit& tk);

// Checks the disc and runs the panel over `cd`.
void cd_open_panel(ui::Toolkit& tk, CdState& cd);
// The "CD Player" menu item: the panel over cd_state(tk).
void cd_player_item(ui::Toolkit& tk, ui::Window& pull_down);
// The idle hook of the panel's dialog loop.
void cd_refresh_display(ui::Toolkit& tk, ui::Window& panel);

}  // namespace editor::cd
