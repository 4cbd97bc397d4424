/*
 * Runs small modal dialogs from shared window records that are refilled before use. confirm and
 * enter_text clear tk.confirmed, run the window and read the answer from the flag, so a box closed
 * in another way counts as a refusal. Text entry works on the caller's own buffer, which the
 * control handlers reach through tk.text_buffer and the line editor changes key by key. Because
 * the records are rewritten in place, a dialog must not be started again while it is still open.
 */
#include "ui/dialogs.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace ui {

namespace {

uint16_t wait_for_any_input(Toolkit& tk, Window&) {
    while (!tk.bios.key_ready() && !mouse_poll(tk)) {
    }
    return 0;
}

int text_length(const char* text) {
    return text ? static_cast<int>(std::strlen(text)) : 0;
}

constexpr Window centred_dialog(int16_t width, int16_t height, uint8_t scheme, WindowProc proc,
                                const char* title, std::span<Control> controls,
                                std::span<Label> labels) {
    return {.layout_flags = CellsCentred,
            .kind = Dialog,
            .width = width,
            .height = height,
            .scheme = scheme,
            .proc = proc,
            .title = title,
            .controls = controls,
            .labels = labels};
}

constexpr Control button(const char* text, int16_t x, int16_t y, uint16_t hot_key,
                         uint8_t underline, ControlHandler handler) {
    return {.kind = PushButton,
            .text = text,
            .x = x,
            .y = y,
            .hot_key = hot_key,
            .underline = underline,
            .handler = handler};
}

// A template copied into both text-entry arrays; enter_text replaces the text, hot key, size and
// width in the copy before a run.
constexpr Control filename_field = {.kind = FieldBox,
                                    .text = "Filename",
                                    .x = 1,
                                    .y = 1,
                                    .hot_key = 'F',
                                    .underline = 1,
                                    .handler = text_field_handler,
                                    .caption = CaptionAbove,
                                    .size = 35,
                                    .painter = text_field_painter};

constexpr Control append_box = {.kind = CheckBox,
                                .text = "Append",
                                .x = 20,
                                .y = 3,
                                .hot_key = 'P',
                                .underline = 2,
                                .handler = append_handler,
                                .caption = CaptionLeft};

}  // namespace

Label confirm_labels[2] = {
    {"Current file not saved.", 2, 0, 4},
    {"Continue WITHOUT saving ?", 2, 1, 4},
};
// "No" needs no handler: activate_control stops the window, and tk.confirmed keeps the 0 that
// confirm gave it. confirm_box places the buttons by index, so "Yes" has to stay first.
Control confirm_buttons[2] = {
    button("Yes", 3, 3, 'Y', 1, confirm_handler),
    button("No", 17, 3, 'N', 1, nullptr),
};
Window confirm_window =
    centred_dialog(30, 5, 3, dialog_loop, "Exit", confirm_buttons, confirm_labels);

Label message_labels[2] = {
    {"", 1, 0, 4},
    {"", 1, 1, 4},
};
Window message_window = centred_dialog(30, 3, 5, wait_for_any_input, " ", {}, message_labels);

// enter_text takes the field from index 0, and in the longer array the check box from index 1, so
// their order matters.
Control text_entry_controls[3] = {
    filename_field,
    button("Ok", 2, 3, 'O', 1, ok_exit_handler),
    button("Exit", 27, 3, 'X', 2, ok_exit_handler),
};
Window text_entry_window =
    centred_dialog(39, 5, 3, dialog_loop, "Filename", text_entry_controls, {});

Control text_entry_append_controls[4] = {
    filename_field,
    append_box,
    button("Ok", 2, 4, 'O', 1, ok_exit_handler),
    button("Exit", 27, 4, 'X', 2, ok_exit_handler),
};
Window text_entry_append_window =
    centred_dialog(39, 6, 3, dialog_loop, "Filename", text_entry_append_controls, {});

// The width is the longest text plus 5 cells of 8 pixels, with a floor of 20 cells of text. The
// built-in labels have 23 and 25 characters, which gives (25 + 5) * 8 = 240 pixels.
void confirm_box(Toolkit& tk) {
    Window& w = confirm_window;
    layout_window(w);
    const int first = text_length(confirm_labels[0].text);
    const int second = text_length(confirm_labels[1].text);
    const int longest = std::max(first, second);
    const int title = std::max(text_length(w.title), 20);
    const int cells = std::max(longest, title);
    w.width = s16((cells + 5) * 8);
    w.x = s16((host::ScreenWidth - w.width) / 2);
    // Sets 17 cells aside for the buttons and uses a third of the rest as the gap. At 240 pixels
    // that is (240 - 136) / 3 = 34, so "Yes" starts at 34 and "No" at 240 - 34 - 72 = 134.
    const int yes = (w.width - 17 * 8) / 3;
    confirm_buttons[0].offset_x = s16(yes);
    confirm_buttons[1].offset_x = s16(w.width - yes - 9 * 8);
    run_window(tk, w);
}

void message_box(Toolkit& tk) {
    run_window(tk, message_window);
}

bool confirm(Toolkit& tk, const char* title, const char* line1, const char* line2) {
    confirm_window.title = title;
    confirm_labels[0].text = line1;
    confirm_labels[1].text = line2;
    tk.confirmed = 0;
    confirm_box(tk);
    return tk.confirmed != 0;
}

void message(Toolkit& tk, const char* title, const char* line1, const char* line2,
             int width_cells) {
    Window& w = message_window;
    layout_window(w);
    w.width = s16(width_cells * 8 - 1);
    w.x = s16((host::ScreenWidth - w.width) / 2);
    w.title = title;
    message_labels[0].text = line1;
    message_labels[1].text = line2;
    message_box(tk);
    // Blank again, so the shared record keeps no pointer to a caller's string that may be gone by
    // the next use.
    w.title = " ";
    message_labels[0].text = "";
    message_labels[1].text = "";
}

// The caller's buffer itself is edited and "Exit" empties it, so a caller that needs the old text
// after a refusal has to keep a copy.
bool enter_text(Toolkit& tk, const TextEntry& entry, std::span<char> text, bool with_append) {
    Window& w = with_append ? text_entry_append_window : text_entry_window;
    layout_window(w);
    Control& field = w.controls[0];
    field.text = entry.caption;
    // dispatch_key turns typed letters into capitals before comparing, so a caption has to begin
    // with a capital for its hot key to work.
    field.hot_key = static_cast<uint16_t>(entry.caption[0]);
    field.underline = 1;
    field.size = entry.length;
    field.width = s16((entry.width_cells + 1) * 8 - 1);
    if (with_append) w.controls[1].size = tk.append_flag;
    w.title = entry.title;
    ToolkitScope scope(tk);
    scope.edit_text(text, entry.filter);
    tk.confirmed = 0;
    run_window(tk, w);
    return tk.confirmed != 0 && !text.empty() && text[0] != 0;
}

bool accept_all_keys(uint16_t) {
    return true;
}

// Codes up to 32 pass so that Enter, Esc and Backspace keep working, and codes from 128 so that
// cursor keys do, as those arrive as 256 or more. Between them only digits and the minus sign
// pass; 'A' (65) is refused.
bool numeric_key_filter(uint16_t key) {
    return key <= 32 || key >= 128 || (key >= '0' && key <= '9') || key == '-';
}

namespace {

// The line being edited: its cells, the cursor and the drawing of both.
class LineEditor {
public:
    // The text must end within length characters and leave room for its terminator, which
    // edit_line sees to. The cursor then stays within 0 to used_ and below length.
    LineEditor(Toolkit& tk, int x, int y, std::span<char> text, int length, uint16_t text_colour,
               uint16_t face_colour)
        : tk_(tk),
          x_(x),
          y_(y),
          text_(text),
          length_(length),
          ink_(text_colour),
          face_(face_colour),
          used_(static_cast<int>(std::strlen(text.data()))) {}

    int used() const { return used_; }
    int cursor() const { return cursor_; }

    // Clears from cell p to the end of the field, which also wipes what a deletion left behind. It
    // covers rows y to y + 12 and so never touches the cursor line at y + 13.
    void redraw_from(int p) {
        gfx_fill_rect(tk_.gfx, s16(cell_x(p)), s16(y_), s16(x_ + length_ * 8 - 1), s16(y_ + 12),
                      face_, RopReplace);
        for (int i = p; i < used_; ++i) draw_glyph(i);
    }
    void redraw_cell(int p) {
        gfx_fill_rect(tk_.gfx, s16(cell_x(p)), s16(y_), s16(cell_x(p) + 7), s16(y_ + 12), face_,
                      RopReplace);
        if (p < used_) draw_glyph(p);
    }
    // Drawn with XOR, so a second call at the same cell removes it. Moving the cursor between the
    // two would leave a stray line.
    void toggle_cursor() {
        gfx_draw_line(tk_.gfx, s16(cell_x(cursor_)), s16(y_ + 13), s16(cell_x(cursor_) + 7),
                      s16(y_ + 13), 14, RopXor);
    }
    void move_to(int p) { cursor_ = p; }

    void clear() {
        used_ = 0;
        text_[0] = 0;
        cursor_ = 0;
        redraw_from(0);
    }
    // Moves the terminator along with the tail: erasing cell 1 of "abcd" moves three bytes and
    // gives "acd". p has to be below used_, and the cursor is left to the caller.
    void erase(int p) {
        std::memmove(&text_[p], &text_[p + 1], static_cast<size_t>(used_ - p));
        --used_;
        redraw_from(p);
    }
    void cut_at_cursor() {
        text_[cursor_] = 0;
        used_ = cursor_;
        redraw_from(cursor_);
    }
    // At the end of the text this appends, and the terminator moves up by one. The cursor is below
    // length, so the terminator lands at index length at most, still inside the buffer.
    void overwrite(char c) {
        text_[cursor_] = c;
        if (cursor_ == used_) text_[++used_] = 0;
        redraw_cell(cursor_);
    }
    // Refuses when the line is full. The + 1 takes the terminator along: inserting at cell 1 of
    // "ac" moves two bytes.
    bool insert(char c) {
        if (used_ >= length_) return false;
        std::memmove(&text_[cursor_ + 1], &text_[cursor_],
                     static_cast<size_t>(used_ - cursor_ + 1));
        text_[cursor_] = c;
        ++used_;
        redraw_from(cursor_);
        return true;
    }
    void advance() {
        if (cursor_ + 1 < length_) ++cursor_;
    }
    int length() const { return length_; }

private:
    int cell_x(int p) const { return x_ + 8 * p; }
    void draw_glyph(int p) {
        gfx_draw_char(tk_.gfx, s16(cell_x(p)), s16(y_), static_cast<uint8_t>(text_[p]), ink_);
    }

    Toolkit& tk_;
    int x_, y_;
    std::span<char> text_;
    int length_;
    uint16_t ink_, face_;
    int used_;
    int cursor_ = 0;
};

// The low byte is the character, the high byte the scan code. Keys without a character have a low
// byte of 0 and come back whole, such as 0x4B00, which keeps them apart from characters.
uint16_t read_edit_key(Toolkit& tk, bool upper) {
    const uint16_t code = tk.bios.read_key();
    const uint16_t c = code & 0xFF;
    if (c == 0) return code;
    return (upper && c >= 'a' && c <= 'z') ? static_cast<uint16_t>(c - 32) : c;
}

bool is_character(uint16_t key) {
    return key >= 32 && key <= 254;
}

}  // namespace

// With no room for a character it returns before the pointer is hidden, so hiding and showing stay
// paired. After Esc the text still holds the edits made so far; restoring it is the caller's part.
uint16_t edit_line(Toolkit& tk, int16_t x, int16_t y, std::span<char> text, int length, bool upper,
                   uint16_t text_colour, uint16_t face_colour, KeyFilter filter) {
    if (text.empty() || length <= 0) return 0;
    // The text never grows past its buffer, whatever length the caller asks for.
    length = std::min(length, static_cast<int>(text.size()) - 1);
    text[text.size() - 1] = 0;
    if (static_cast<int>(std::strlen(text.data())) > length) text[static_cast<size_t>(length)] = 0;
    if (length <= 0) return 0;
    gfx_pointer_enable(tk.gfx, 0);
    LineEditor line(tk, x, y, text, length, text_colour, face_colour);
    line.redraw_from(0);
    line.toggle_cursor();
    bool first_key = true;
    bool insert_mode = false;
    uint16_t result = 0;
    for (;;) {
        const uint16_t key = read_edit_key(tk, upper);
        // The filter sees Enter and Esc too, so it has to let them through or the loop has no way
        // out.
        if (filter && !filter(key)) {
            beep(tk, BeepWarning);
            continue;
        }
        if (key == KeyEnter || key == KeyEsc) {
            result = key == KeyEnter ? 1 : 0;
            break;
        }
        // Removed at its old cell before a key can move it; the end of the loop draws it at the
        // new one.
        line.toggle_cursor();
        // Typing straight away replaces the old text; a cursor key first keeps it for editing.
        if (first_key && is_character(key)) line.clear();
        first_key = false;
        const int p = line.cursor();
        if (key == KeyBackspace) {
            if (p > 0) {
                line.move_to(p - 1);
                line.erase(p - 1);
            }
        } else if (key == KeyDel) {
            if (p < line.used()) line.erase(p);
        } else if (key == KeyCtrlEnd) {
            line.cut_at_cursor();
        } else if (key == KeyHome) {
            line.move_to(0);
        } else if (key == KeyEnd) {
            // In a full line of 8 cells the cursor goes to cell 7, since cell 8 lies outside the
            // field.
            line.move_to(std::min(line.used(), line.length() - 1));
        } else if (key == KeyLeft) {
            if (p > 0) line.move_to(p - 1);
        } else if (key == KeyRight) {
            if (p < line.used() && p + 1 < line.length()) line.move_to(p + 1);
        } else if (key == KeyIns) {
            insert_mode = !insert_mode;
        } else if (is_character(key)) {
            if (!insert_mode) {
                line.overwrite(static_cast<char>(key));
                line.advance();
            } else if (line.insert(static_cast<char>(key))) {
                line.advance();
            } else {
                beep(tk, BeepWarning);
            }
        } else {
            beep(tk, BeepWarning);
        }
        line.toggle_cursor();
    }
    // The cursor goes with the entry, so in-place fields are left as they were drawn.
    line.toggle_cursor();
    gfx_pointer_enable(tk.gfx, 1);
    return result;
}

namespace {

// Cuts to length first, then drops trailing spaces, so a text of spaces alone becomes empty.
void strip_to_length(std::span<char> buffer, int length) {
    const int n = static_cast<int>(std::strlen(buffer.data()));
    int end = std::min(n, length);
    while (end > 0 && buffer[static_cast<size_t>(end - 1)] == ' ') --end;
    buffer[static_cast<size_t>(end)] = 0;
}

}  // namespace

void text_field_handler(Toolkit& tk, Window&, Control& c, int16_t x, int16_t y) {
    std::span<char> buffer = tk.text_buffer;
    if (buffer.empty()) return;
    buffer[buffer.size() - 1] = 0;
    const int length = std::min<int>(c.size, static_cast<int>(buffer.size()) - 1);
    strip_to_length(buffer, length);
    // Copied after trimming, because edit_line leaves its changes in the buffer on Esc.
    const std::string kept(buffer.data());
    // Lights the field during the edit. No second XOR follows, as activate_control repaints the
    // control afterwards.
    gfx_fill_rect(tk.gfx, s16(x + 1), s16(y + 1), s16(x + c.width - 1), s16(y + c.height - 1), 14,
                  RopXor);
    if (!edit_line(tk, s16(x + 4), s16(y + 1), buffer, length, false, 14, 15, tk.key_filter)) {
        std::memcpy(buffer.data(), kept.c_str(), kept.size() + 1);
    }
}

void text_field_painter(Toolkit& tk, Control& c, int16_t x, int16_t y) {
    gfx_fill_rect(tk.gfx, s16(x + 1), s16(y + 1), s16(x + c.width - 1), s16(y + c.height - 1), 3,
                  RopReplace);
    if (!tk.text_buffer.empty()) draw_text(tk.gfx, s16(x + 4), y, tk.text_buffer.data(), 4);
}

// Serves both buttons: a text starting with 'O' accepts, so relabelling a button can change what
// it does. "Ok" on an empty buffer closes the dialog without confirming.
void ok_exit_handler(Toolkit& tk, Window& w, Control& c, int16_t, int16_t) {
    const bool empty = tk.text_buffer.empty() || tk.text_buffer[0] == 0;
    if (c.text && c.text[0] == 'O') {
        if (!empty) tk.confirmed = 1;
    } else {
        if (!tk.text_buffer.empty()) tk.text_buffer[0] = 0;
        tk.confirmed = 0;
    }
    w.running = 0;
}

// The flag flips at the press, not when the dialog is accepted, and "Exit" does not turn it back.
void append_handler(Toolkit& tk, Window& w, Control& c, int16_t, int16_t) {
    tk.append_flag = tk.append_flag ? 0 : 1;
    c.size = tk.append_flag;
    redraw_check_box(tk, w, c);
}

}  // namespace ui
