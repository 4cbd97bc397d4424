// The waveform edit window: the editing menu bar over a picture of one unpacked Voice block,
// with its control window (scroll bar, zoom, "PLAY", the three time readouts), the keys and
// mouse actions of the picture, and the handlers of its Option, Edit and Effect menus.
#pragma once

#include <cstdint>

#include "editor/waveform/waveform_model.h"
#include "ui/toolkit.h"

namespace editor::waveform {

// The window's one state, kept in the editor's state, and its control window, for the
// commands and the tests.
Waveform& waveform(ui::Toolkit& tk);
extern ui::Window wave_window;
extern ui::Control wave_controls[6];

enum WaveControl : uint8_t { ScrollBar, Zoom, Play, CursorReadout, BeginReadout, EndReadout };

// Opens the window on the Voice block at `position` with the edit context of Modify and runs
// it until "Exit" or a cut of the whole block; then the main menu bar is drawn again.
void open_waveform_window(ui::Toolkit& tk, uint32_t position);

// The picture from the view start: columns, picture and highlight; the cursor line hidden.
void redraw_waveform(ui::Toolkit& tk);
void draw_picture(ui::Toolkit& tk);

// The editing menu bar, whose window procedure is the window's loop, and its items back to
// their states at start.
extern ui::Window editing_menu_bar;
void reset_editing_states();

// Edit > Modify of the main menu: an unpacked Voice block opens in this window, any other
// block in its own dialog.
void modify_item(ui::Toolkit& tk, ui::Window& pull_down);

}  // namespace editor::waveform
