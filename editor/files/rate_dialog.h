// The sampling-rate dialog: a slider over the time constants the card takes, with the rate
// they give shown beside it. Recording sets the rate through it, and the raw load and the
// block rate edit set a block's rate through it.
#pragma once

#include <cstdint>
#include <string>

#include "ui/toolkit.h"

namespace editor {

struct EditorState;

extern ui::Window rate_window;
extern ui::Control rate_controls[3];
extern ui::Label rate_labels[1];

// The time constants the slider covers, kept in the editor's state until they are set again.
struct RateLimits {
    uint8_t lowest = 6;
    uint8_t highest = 234;
};
RateLimits& rate_limits(EditorState& state);

// Stereo: time constants from `lowest_stereo` to 211, the rate kept within 5500..22050 Hz;
// mono: time constants 6 to 234.
void set_rate_limits(EditorState& state, bool stereo, uint8_t lowest_stereo = 75);

// The rate as the dialog shows it: above 44100 is 44100, 22222 is 22050, anything else is
// cut to a multiple of 10.
uint16_t normalised_rate(uint32_t rate);
// "%u Hz" of the normalised rate.
std::string rate_text(uint32_t rate);

// Runs the dialog on the editor's sampling rate under `title`; the maximum recording time is
// shown only when `show_max_time` is given, as the text it makes for the rate on show.
// The answer is the toolkit's confirmed flag; the sampling rate holds the (normalised) choice
// either way.
using MaxTimeText = std::string (*)(EditorState& state);
uint16_t run_rate_dialog(ui::Toolkit& tk, const char* title, MaxTimeText show_max_time = nullptr);

// The Edit Sampling Rate dialog on one time constant, mono limits; the constant changes only
// when the user confirms.
void edit_time_constant(ui::Toolkit& tk, uint8_t& time_constant);

}  // namespace editor
