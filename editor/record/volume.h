// The "Volume " menu: four dialogs over one record that set the card's mixer levels through
// the memory voice driver, the editor's copies of those levels, and the mixer settings the
// editor starts with.
#pragma once

#include <cstdint>

#include "ui/toolkit.h"

namespace editor {

struct EditorState;

// The levels 0..15 the editor keeps beside the driver's mixer, in the editor's state.
struct VolumeCopies {
    uint16_t master_left = 0;
    uint16_t master_right = 0;
    uint16_t voice_left = 0;
    uint16_t voice_right = 0;
    uint16_t cd = 0;
    uint16_t line_left = 0;
    uint16_t line_right = 0;
};
VolumeCopies& volumes(EditorState& state);

// Mixer sources and channels as the driver numbers them.
inline constexpr uint16_t MixerMaster = 0;
inline constexpr uint16_t MixerVoice = 1;
inline constexpr uint16_t MixerCd = 3;
inline constexpr uint16_t MixerLineIn = 4;
inline constexpr uint16_t ChannelBoth = 0;
inline constexpr uint16_t ChannelLeft = 1;
inline constexpr uint16_t ChannelRight = 2;

extern ui::Window volume_window;
extern ui::Control volume_controls[3];

// Every copy from the driver.
void read_volumes(EditorState& state);
// By the title's first letter (M, V, C, L, in either case): stores the level in its copy and
// hands it to the driver; side 1 left, 2 right (CD: its one value).
void set_volume(EditorState& state, char title_letter, uint16_t side, uint16_t level);
// The slider position of a level on a slider of `range` positions; 0 gives -1, which the
// slider shows at its start.
int16_t slider_position_of_level(uint16_t level, int16_t range);

// The four menu commands.
void master_volume_item(ui::Toolkit& tk, ui::Window& pull_down);
void voice_volume_item(ui::Toolkit& tk, ui::Window& pull_down);
void cd_volume_item(ui::Toolkit& tk, ui::Window& pull_down);
void line_in_volume_item(ui::Toolkit& tk, ui::Window& pull_down);

// Low filter and the microphone on both drivers, as the Setting dialog starts, then the
// copies read.
void mixer_startup(EditorState& state);

}  // namespace editor
