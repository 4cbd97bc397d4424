// The dialogs many commands share: the Yes/No confirmation, the two-line message box, the
// text-entry dialogs around one field, and the single-line editor behind every text field.
// A command runs one with one call (`confirm`, `message`, `enter_text`), which puts its texts
// into the records in place.
#pragma once

#include <cstdint>
#include <span>

#include "ui/toolkit.h"

namespace ui {

// Confirmation box: title, two labels, "Yes" (sets the confirmed flag) and "No".
extern Window confirm_window;
extern Label confirm_labels[2];
extern Control confirm_buttons[2];

// Message box: two labels, no controls; closes on any key or press without taking the key.
extern Window message_window;
extern Label message_labels[2];

// Text-entry dialogs over the shared text buffer: field, "Ok", "Exit"; the second one adds
// the "Append" check box between them.
extern Window text_entry_window;
extern Control text_entry_controls[3];
extern Window text_entry_append_window;
extern Control text_entry_append_controls[4];

// Runs the confirmation box, sized to its texts; the answer is the confirmed flag.
void confirm_box(Toolkit& tk);
void message_box(Toolkit& tk);

// The confirmation box under `title` with its two lines: true after "Yes"; a box that
// cannot open counts as "No". The texts stay in the record.
bool confirm(Toolkit& tk, const char* title, const char* line1, const char* line2);
// The message box under `title` with its two lines, `width_cells` wide and centred. The
// record points at the texts only while the box is open.
void message(Toolkit& tk, const char* title, const char* line1, const char* line2, int width_cells);

// What a text-entry dialog asks for: its title, the field's caption (whose first letter is
// its hot key), the characters it takes, its width in cells and the keys it accepts.
struct TextEntry {
    const char* title;
    const char* caption;
    uint16_t length;
    int16_t width_cells;
    KeyFilter filter;
};
// Runs the text-entry dialog (the one with the "Append" check box when `with_append`, the
// box showing the toolkit's append flag) over `text`: true when "Ok" closed it on a text.
bool enter_text(Toolkit& tk, const TextEntry& entry, std::span<char> text,
                bool with_append = false);

// Edits `text` in place on one line of `length` cells at x, y (the glyphs' top row). 1 when
// the entry ended with Enter, 0 with Esc.
uint16_t edit_line(Toolkit& tk, int16_t x, int16_t y, std::span<char> text, int length, bool upper,
                   uint16_t text_colour, uint16_t face_colour, KeyFilter filter);

void text_field_handler(Toolkit& tk, Window& window, Control& control, int16_t x, int16_t y);
void text_field_painter(Toolkit& tk, Control& control, int16_t x, int16_t y);
void ok_exit_handler(Toolkit& tk, Window& window, Control& control, int16_t x, int16_t y);
void append_handler(Toolkit& tk, Window& window, Control& control, int16_t x, int16_t y);

bool accept_all_keys(uint16_t key);
bool numeric_key_filter(uint16_t key);

}  // namespace ui
