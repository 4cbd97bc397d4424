/*
 * Carries mixer levels between the memory voice driver, the editor's copies and a pair of sliders.
 * A menu command enters run_volume_dialog, which sets the shared window's title, reads the levels
 * of one source into the copies, places the sliders and runs the window. The title's first letter
 * is then the key by which the slider handler and painter find the copy and set_volume finds the
 * mixer source. The CD source has one value for both channels, so its dialog reshapes the shared
 * control records and puts them back once the window closes.
 */
#include "editor/record/volume.h"

#include <algorithm>
#include <cstdio>

#include "card/driver_abi.h"
#include "editor/core/editor_state.h"
#include "ui/gfx.h"

namespace editor {

namespace {

// The mixer is reached through the memory voice driver.
uint16_t mixer_call(const EditorState& state, uint16_t function, uint16_t ax, uint16_t dx = 0,
                    uint16_t cx = 0) {
    // Without a memory driver each call answers 0: levels read as 0, and setting a level changes
    // its copy alone.
    if (state.memory_driver == nullptr) return 0;
    card::DriverRegisters r;
    r.ax = ax;
    r.dx = dx;
    r.cx = cx;
    return state.memory_driver->call(function, r);
}

uint16_t read_level(const EditorState& state, uint16_t source, uint16_t channel) {
    // The mask keeps the level in 0..15 whatever the upper bits hold; 0x1F reads as 15.
    return static_cast<uint16_t>(mixer_call(state, card::DriverGetVolume, source, channel) & 15);
}

// Points into the state's copies, so callers both read and write through it. The letter must
// already be upper case, and an unknown one gives null. A side other than ChannelRight selects the
// left copy; 'C' ignores the side.
uint16_t* copy_of(EditorState& state, char letter, uint16_t side) {
    VolumeCopies& volumes = editor::volumes(state);
    switch (letter) {
        case 'M':
            return side == ChannelRight ? &volumes.master_right : &volumes.master_left;
        case 'V':
            return side == ChannelRight ? &volumes.voice_right : &volumes.voice_left;
        case 'C':
            return &volumes.cd;
        case 'L':
            return side == ChannelRight ? &volumes.line_right : &volumes.line_left;
        default:
            return nullptr;
    }
}

char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

char title_letter() {
    return volume_window.title ? upper(volume_window.title[0]) : ' ';
}

// Compares addresses, so the control has to be the element of volume_controls itself; a copied
// record would count as left.
uint16_t side_of(const ui::Control& c) {
    return &c == &volume_controls[1] ? ChannelRight : ChannelLeft;
}

uint16_t level_of(ui::Toolkit& tk, const ui::Control& c) {
    const uint16_t* copy = copy_of(editor_state(tk), title_letter(), side_of(c));
    return copy ? *copy : 0;
}

// Rounds to the nearest level by adding half the divisor: with a range of 151, position 75 gives
// (1125 + 75) / 150 = 8. A range of 1 would divide by zero, hence the early return, and the clamp
// absorbs positions outside the slider.
uint16_t level_at_position(int16_t position, int16_t range) {
    if (range <= 1) return 0;
    return static_cast<uint16_t>(
        std::clamp((position * 15 + (range - 1) / 2) / (range - 1), 0, 15));
}

// The level as a number above the slider, 9 cells right of its left end.
void level_painter(ui::Toolkit& tk, ui::Control& c, int16_t x, int16_t y) {
    const int16_t tx = ui::s16(x + 9 * 8);
    const int16_t ty = ui::s16(y - 17);
    // Clears the whole number field first, so that going from 10 to 9 leaves no old digit behind.
    ui::gfx_fill_rect(tk.gfx, tx, ty, ui::s16(tx + 9 * 8 - 1), ui::s16(ty + 13), 3, ui::RopReplace);
    char text[8];
    std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(level_of(tk, c)));
    ui::draw_text(tk.gfx, tx, ty, text, 4);
}

void wait_for_buttons_up(ui::Toolkit& tk) {
    while (ui::mouse_poll(tk)) {
    }
}

// A pending of 1 or -1 is a step of one level from the copy's value; otherwise the level comes
// from the slider's position. The copy and the number change at once, but the driver gets the
// level after the wait for the mouse buttons.
void volume_slider_handler(ui::Toolkit& tk, ui::Window& w, ui::Control& c, int16_t x, int16_t y) {
    const uint16_t old_level = level_of(tk, c);
    int level = old_level;
    if (c.pending == 1 || c.pending == -1) {
        level = std::clamp(level + c.pending, 0, 15);
        // A step replaces pending with the new level's position: with a range of 150, going from 7
        // to 8 gives 79. Level 0 maps to -1 and is raised to 0.
        c.pending =
            std::max<int16_t>(0, slider_position_of_level(static_cast<uint16_t>(level), c.range));
    } else {
        level = level_at_position(c.position, c.range);
    }
    const char letter = title_letter();
    const uint16_t side = letter == 'C' ? ChannelBoth : side_of(c);
    if (level != old_level) {
        if (uint16_t* copy = copy_of(editor_state(tk), letter, side)) {
            *copy = static_cast<uint16_t>(level);
        }
        level_painter(tk, c, x, y);
    }
    (void)w;
    wait_for_buttons_up(tk);
    set_volume(editor_state(tk), letter, side, static_cast<uint16_t>(level));
}

// The sliders are constants because the CD dialog overwrites the live records: volume_controls
// starts from them and is restored from them.
constexpr ui::Control LeftSlider = {.kind = ui::HorizontalSlider,
                                    .text = "Left",
                                    .x = 1,
                                    .y = 1,
                                    .hot_key = 'L',
                                    .underline = 1,
                                    .handler = volume_slider_handler,
                                    .size = 21,
                                    .painter = level_painter};
constexpr ui::Control RightSlider = {.kind = ui::HorizontalSlider,
                                     .text = "Right",
                                     .x = 1,
                                     .y = 3,
                                     .hot_key = 'R',
                                     .underline = 1,
                                     .handler = volume_slider_handler,
                                     .size = 21,
                                     .painter = level_painter};

// Uses the control's range, which the slider records leave unset, so the window is laid out before
// this is called.
void place(ui::Control& c, uint16_t level) {
    c.position = slider_position_of_level(level, c.range);
    if (c.position < 0) c.position = 0;
    c.pending = c.position;
}

void run_volume_dialog(ui::Toolkit& tk, const char* title, uint16_t source, bool direct_sample) {
    EditorState& state = editor_state(tk);
    if (direct_sample && state.card != nullptr) {
        state.card->dsp_write_wait(0x10);
        state.card->dsp_write_wait(0x7F);
    }
    // The title has to change before a copy is looked up, since title_letter reads it from the
    // window.
    volume_window.title = title;
    mixer_call(state, card::DriverReadVolumes, 0);
    const bool cd = source == MixerCd;
    if (cd) {
        volumes(state).cd = read_level(state, MixerCd, ChannelBoth);
        volume_controls[0].text = "Both";
        volume_controls[0].hot_key = 'B';
        volume_controls[0].y = 2;
        // An empty box keeps the table at three entries, so "Ok" stays at index 2.
        volume_controls[1] = ui::Control{.kind = ui::FieldBox, .text = "", .size = 0};
    } else {
        // Neither pointer is tested: the titles that come this way begin with M, V or L, which
        // copy_of knows. A new title needs its letter there first.
        uint16_t* left = copy_of(state, title_letter(), ChannelLeft);
        uint16_t* right = copy_of(state, title_letter(), ChannelRight);
        *left = read_level(state, source, ChannelLeft);
        *right = read_level(state, source, ChannelRight);
    }
    volume_window.layout_pending = 1;
    ui::layout_window(volume_window);
    place(volume_controls[0], level_of(tk, volume_controls[0]));
    if (!cd) place(volume_controls[1], level_of(tk, volume_controls[1]));
    ui::run_window(tk, volume_window);
    if (cd) {
        volume_controls[0] = LeftSlider;
        volume_controls[1] = RightSlider;
        volume_window.layout_pending = 1;
    }
}

}  // namespace

VolumeCopies& volumes(EditorState& state) {
    return state.part<VolumeCopies>();
}

// The order matters: side_of takes index 1 as the right channel, and the CD dialog puts its one
// slider at index 0.
ui::Control volume_controls[3] = {
    LeftSlider,
    RightSlider,
    {.kind = ui::PushButton,
     .text = "Ok",
     .x = 7,
     .y = 5,
     .hot_key = 'O',
     .underline = 1,
     .handler = ui::close_handler},
};
ui::Window volume_window = {.layout_flags = ui::CellsCentred,
                            .kind = ui::Dialog,
                            .width = 26,
                            .height = 7,
                            .scheme = 3,
                            .proc = ui::dialog_loop,
                            .title = "Master Volume",
                            .controls = volume_controls};

// With a range of 150, level 15 gives 149, the last position, and level 8 gives 79, which
// level_at_position turns back into 8.
int16_t slider_position_of_level(uint16_t level, int16_t range) {
    return ui::s16(level * range / 15 - 1);
}

void read_volumes(EditorState& state) {
    mixer_call(state, card::DriverReadVolumes, 0);
    VolumeCopies& volumes = editor::volumes(state);
    volumes.master_left = read_level(state, MixerMaster, ChannelLeft);
    volumes.master_right = read_level(state, MixerMaster, ChannelRight);
    volumes.voice_left = read_level(state, MixerVoice, ChannelLeft);
    volumes.voice_right = read_level(state, MixerVoice, ChannelRight);
    volumes.line_left = read_level(state, MixerLineIn, ChannelLeft);
    volumes.line_right = read_level(state, MixerLineIn, ChannelRight);
    volumes.cd = read_level(state, MixerCd, ChannelBoth);
}

// An unknown letter returns before the copy or the driver is touched. The level is stored and sent
// as given, so callers keep it in 0..15. The driver gets the source in ax, the channel in dx and
// the level in cx.
void set_volume(EditorState& state, char letter, uint16_t side, uint16_t level) {
    letter = upper(letter);
    uint16_t source = 0;
    switch (letter) {
        case 'M':
            source = MixerMaster;
            break;
        case 'V':
            source = MixerVoice;
            break;
        case 'C':
            source = MixerCd;
            break;
        case 'L':
            source = MixerLineIn;
            break;
        default:
            return;
    }
    const uint16_t channel = letter == 'C' ? ChannelBoth : side;
    if (uint16_t* copy = copy_of(state, letter, channel)) *copy = level;
    mixer_call(state, card::DriverSetVolume, source, channel, level);
}

void master_volume_item(ui::Toolkit& tk, ui::Window&) {
    run_volume_dialog(tk, "Master Volume", MixerMaster, true);
}
void voice_volume_item(ui::Toolkit& tk, ui::Window&) {
    run_volume_dialog(tk, "Voice Volume", MixerVoice, true);
}
void cd_volume_item(ui::Toolkit& tk, ui::Window&) {
    run_volume_dialog(tk, "CD Volume", MixerCd, false);
}
void line_in_volume_item(ui::Toolkit& tk, ui::Window&) {
    run_volume_dialog(tk, "Line In Volume", MixerLineIn, false);
}

// A null driver is skipped, so either one may be absent. The copies are read once, after both
// drivers have been set.
void mixer_startup(EditorState& state) {
    for (card::Driver* d : {state.memory_driver, state.disk_driver}) {
        if (d == nullptr) continue;
        d->call(card::DriverInputFilter, 0);
        d->call(card::DriverInputSource, 0);
    }
    read_volumes(state);
}

}  // namespace editor
