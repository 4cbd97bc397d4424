// The block selection dialog of a voice file larger than the store, and the wiring of the
// file commands into the main menu and main loop.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "editor/core/editor_state.h"
#include "editor/core/main_screen.h"
#include "editor/files/block_list.h"
#include "editor/files/file_commands.h"
#include "ui/dialogs.h"

namespace editor {

namespace {

// The labels point at these texts, so they stay beside the records.
char free_text[16] = "";
char size_text[16] = "";

// The browser over the file's block table: one page at a time, a highlighted entry.
struct Browser {
    // The pointers are borrowed from the caller of select_blocks, which sets the whole browser
    // before each dialog, so they are good only while that call runs.
    EditorState* state = nullptr;  // the state the dialog runs for
    BlockTable* table = nullptr;
    host::FileHandle handle = 0;
    uint32_t total = 0;  // blocks of the file, Terminator included
    // Zero-based index into table->entries. The block number shown is first_block + 1 + cursor, so
    // with first_block 0 the first entry is block 1.
    int cursor = 0;      // entry of the page
    int top = 0;         // first entry shown
};

// What the dialog keeps in the editor's state: the browser and the two block numbers typed.
struct SelectDialog {
    Browser browser;
    // Both texts hold at most 5 digits and their terminator. An empty text means no number was
    // given, and select_blocks then treats OK like a cancel.
    char begin_text[8] = "";
    char end_text[8] = "";
};

// Handlers and painters are handed only the toolkit, so they reach the two numbers and the browser
// through the editor state's part, the same one select_blocks fills.
SelectDialog& select_dialog(ui::Toolkit& tk) {
    return editor_state(tk).part<SelectDialog>();
}

// The field is told apart by its hot key alone: 'B' gives the begin number, any other control the
// end number. A changed hot key in select_controls must be changed here too.
char* field_buffer(ui::Toolkit& tk, const ui::Control& c) {
    SelectDialog& dialog = select_dialog(tk);
    return c.hot_key == 'B' ? dialog.begin_text : dialog.end_text;
}

void number_field_handler(ui::Toolkit& tk, ui::Window&, ui::Control& c, int16_t x, int16_t y) {
    char* text = field_buffer(tk, c);
    char edited[8];
    // The edit works on a copy that is written back only when edit_line reports success; otherwise
    // the number keeps its old value.
    std::memcpy(edited, text, sizeof edited);
    if (ui::edit_line(tk, ui::s16(x + 4), ui::s16(y + 1), std::span(edited, 6), 5, false, 14, 15,
                      ui::numeric_key_filter)) {
        std::memcpy(text, edited, sizeof edited);
    }
}

void number_field_painter(ui::Toolkit& tk, ui::Control& c, int16_t x, int16_t y) {
    ui::gfx_fill_rect(tk.gfx, ui::s16(x + 1), ui::s16(y + 1), ui::s16(x + c.width - 1),
                      ui::s16(y + c.height - 1), 3, ui::RopReplace);
    ui::draw_text(tk.gfx, ui::s16(x + 4), y, field_buffer(tk, c), 4);
}

constexpr int BrowserRows = 5;
constexpr int BrowserLine = 4;
constexpr int LineHeight = 17;

uint16_t select_loop(ui::Toolkit& tk, ui::Window& w);

// The order matters: show_selected_size takes the place of the size text from index 5.
ui::Label select_labels[6] = {
    {"File size too large.", 1, 0, 4},
    {"Select blocks to be edited.", 1, 1, 4},
    {"Total free memory  :", 1, 2, 4},
    {"Selected Block size:", 1, 3, 4},
    {free_text, 22, 2, 4},
    {size_text, 22, 3, 4},
};
// Indices are used elsewhere: 0 and 1 are repainted by show_selected_size, and 2 is the OK button
// that Enter in the list triggers.
ui::Control select_controls[4] = {
    {.kind = ui::FieldBox,
     .text = "Begin",
     .x = 8,
     .y = 10,
     .hot_key = 'B',
     .underline = 1,
     .handler = number_field_handler,
     .caption = ui::CaptionLeft,
     .size = 6,
     .painter = number_field_painter},
    {.kind = ui::FieldBox,
     .text = "End",
     .x = 26,
     .y = 10,
     .hot_key = 'E',
     .underline = 1,
     .handler = number_field_handler,
     .caption = ui::CaptionLeft,
     .size = 6,
     .painter = number_field_painter},
    ui::ok_button(4, 12),
    ui::exit_button(26, 12),
};
ui::Window select_window = {.layout_flags = ui::CellsCentred,
                            .kind = ui::Dialog,
                            .width = 40,
                            .height = 14,
                            .scheme = 3,
                            .proc = select_loop,
                            .title = " Message ",
                            .controls = select_controls,
                            .labels = select_labels};

int entry_count(const Browser& browser) {
    return static_cast<int>(browser.table->entries.size());
}

// The entry must be an element of browser.table->entries itself, not a copy, because its block
// number is worked out from its address within that vector.
std::string entry_text(const Browser& browser, const TableEntry& e) {
    ExtendedValues remembered;
    std::string text;
    uint32_t length = e.length;
    const uint8_t* payload = e.payload;
    size_t held = 7;
    // An 0xFF in the fifth payload byte of a Voice entry marks a pair: the first four bytes are
    // then the payload of the Extended block before it. Decoding them first as type 8 leaves the
    // values in remembered for the Voice call below.
    if (e.type == 1 && e.payload[4] == 0xFF) {
        block_info_text(*browser.state, 8, 4, std::span(e.payload, 4), remembered, text);
        // The pair's length also counts the Extended block: 1 type byte, 3 length bytes and 4
        // payload bytes. A length of 1008 thus leaves 1000 for the Voice block.
        length -= 8;
        held = 0;  // the Voice row of a pair shows the Extended values only
    }
    block_info_text(*browser.state, e.type, length, std::span(payload, held), remembered, text);
    char line[64];
    std::snprintf(line, sizeof line, "%4u %-11s %s",
                  static_cast<unsigned>(browser.table->first_block + 1 +
                                        static_cast<uint32_t>(&e - browser.table->entries.data())),
                  block_row_name(e.type), text.c_str());
    return line;
}

// Pixel position of a visible row, counted from browser.top and not from the page start: row 0
// lies 21 + 4 * 17 = 89 below w.y, row 4 lies 157 below.
int browser_row_y(const ui::Window& w, int row) {
    return w.y + LineHeight + 4 + (BrowserLine + row) * LineHeight;
}

// The bar is drawn by XOR, so a second call on the same row removes it. draw_browser repaints the
// rows first, which is why one call there leaves the bar visible. The cursor must already lie
// within the visible rows.
void toggle_browser_bar(ui::Toolkit& tk, const ui::Window& w) {
    const Browser& browser = select_dialog(tk).browser;
    if (entry_count(browser) == 0) return;
    const int y = browser_row_y(w, browser.cursor - browser.top);
    ui::gfx_fill_rect(tk.gfx, ui::s16(w.x + 6), ui::s16(y), ui::s16(w.x + w.width - 14),
                      ui::s16(y + 13), 14, ui::RopXor);
}

// The rows look as the block list's do: black text on the face, the bar inverting the
// current row; a frame in the dialog's frame colour sets the list apart from the labels.
void draw_browser(ui::Toolkit& tk, const ui::Window& w) {
    const Browser& browser = select_dialog(tk).browser;
    // The pointer stays off until the bar is drawn; a return added in between would have to switch
    // it on again.
    ui::gfx_pointer_enable(tk.gfx, 0);
    const int y0 = browser_row_y(w, 0);
    const int16_t left = ui::s16(w.x + 4);
    const int16_t top = ui::s16(y0 - 2);
    const int16_t right = ui::s16(w.x + w.width - 12);
    const int16_t bottom = ui::s16(y0 + BrowserRows * LineHeight);
    ui::gfx_fill_rect(tk.gfx, left, top, right, bottom, 3, ui::RopReplace);
    ui::draw_frame(tk.gfx, left, top, right, bottom, 12, ui::RopReplace);
    for (int i = 0; i < BrowserRows && browser.top + i < entry_count(browser); ++i) {
        const std::string line =
            entry_text(browser, browser.table->entries[static_cast<size_t>(browser.top + i)]);
        ui::draw_text(tk.gfx, ui::s16(w.x + 8), ui::s16(browser_row_y(w, i)), line.c_str(), 4);
    }
    toggle_browser_bar(tk, w);
    ui::gfx_pointer_enable(tk.gfx, 1);
}

void show_selected_size(ui::Toolkit& tk, const ui::Window& w) {
    const SelectDialog& dialog = select_dialog(tk);
    const Browser& browser = dialog.browser;
    const int begin = std::atoi(dialog.begin_text);
    const int end = std::atoi(dialog.end_text);
    // With an empty field, a begin below 1 or an end before the begin, the text stays empty and
    // the drawing below just wipes the old size.
    size_text[0] = 0;
    if (begin >= 1 && end >= begin) {
        // Typed numbers count from 1 and include both ends, while range_size takes a zero-based
        // first block and a count: 3 to 5 becomes first 2, count 3.
        const uint32_t bytes =
            range_size(*browser.state, *browser.table, browser.handle,
                       static_cast<uint32_t>(begin - 1), static_cast<uint32_t>(end - begin + 1));
        std::snprintf(size_text, sizeof size_text, "%7ld", static_cast<long>(bytes));
    }
    const ui::Label& l = select_labels[5];
    ui::gfx_fill_rect(tk.gfx, ui::s16(w.x + l.x), ui::s16(w.y + l.y), ui::s16(w.x + l.x + 10 * 8),
                      ui::s16(w.y + l.y + 13), 3, ui::RopReplace);
    ui::draw_text(tk.gfx, ui::s16(w.x + l.x), ui::s16(w.y + l.y), size_text, 4);
    // Ctrl+B, Ctrl+E and Ctrl+R change the texts without going through the controls, so the fields
    // are repainted here.
    for (ui::Control* c : {&select_controls[0], &select_controls[1]}) {
        number_field_painter(tk, *c, ui::control_screen_x(w, *c), ui::control_screen_y(w, *c));
    }
}

// Rescans the table for another page and puts the cursor on its first or last entry, or on 0 if
// the page is empty. browser.top is left alone; browser_key brings it back in line before drawing.
void turn_page(Browser& browser, uint32_t page, bool to_last) {
    scan_page(*browser.state, *browser.table, browser.handle, page,
              browser.state->files.has_header);
    browser.cursor = to_last ? std::max(0, entry_count(browser) - 1) : 0;
}

// Tells whether a further page can follow: the page holds its full number of entries and the last
// is not the Terminator (type 0). The count is tested first, so back() is not reached on an empty
// page.
bool page_is_full(const Browser& browser) {
    return entry_count(browser) == static_cast<int>(BlocksPerPage) &&
           browser.table->entries.back().type != 0;
}

// Writes the number of the block under the cursor. On the Terminator row the field is emptied
// instead, since that row cannot be part of a range.
void set_field(const Browser& browser, char* text, bool clear) {
    const TableEntry& e = browser.table->entries[static_cast<size_t>(browser.cursor)];
    if (clear || e.type == 0) {
        text[0] = 0;
        return;
    }
    // The 8 is the size of begin_text and end_text; sizeof would give the size of the pointer
    // here.
    std::snprintf(text, 8, "%u",
                  static_cast<unsigned>(browser.table->first_block + 1 +
                                        static_cast<uint32_t>(browser.cursor)));
}

// The browser's keys; the hot keys of the fields and buttons are taken before.
void browser_key(ui::Toolkit& tk, ui::Window& w, uint16_t key) {
    SelectDialog& dialog = select_dialog(tk);
    Browser& browser = dialog.browser;
    // The cases below index the entries by the cursor, which needs at least one entry.
    if (entry_count(browser) == 0) return;
    const uint32_t page = browser.table->page;
    switch (key) {
        case ui::KeyEnter:
            ui::confirm_handler(tk, w, select_controls[2], 0, 0);
            return;
        case ui::KeyEsc:
            w.running = 0;
            return;
        case ui::KeyUp:
            if (browser.cursor > 0) {
                // Within the page only the cursor moves; at its first entry Up continues on the
                // last entry of the page before, so the pages read as one list. Pages count from
                // 1.
                --browser.cursor;
            } else if (page > 1) {
                turn_page(browser, page - 1, true);
            }
            break;
        case ui::KeyDown:
            if (browser.cursor + 1 < entry_count(browser)) {
                ++browser.cursor;
            } else if (page_is_full(browser)) {
                turn_page(browser, page + 1, false);
            }
            break;
        case 0x4900:  // PgUp: the page before
            if (page > 1) turn_page(browser, page - 1, false);
            break;
        case 0x5100:  // PgDn: the page after
            if (page_is_full(browser)) turn_page(browser, page + 1, false);
            break;
        case ui::KeyHome:
            turn_page(browser, 1, false);
            break;
        case 2:
            set_field(browser, dialog.begin_text, false);
            break;  // Ctrl+B
        case 5:
            set_field(browser, dialog.end_text, false);
            break;  // Ctrl+E
        case 18:    // Ctrl+R
            set_field(browser, dialog.begin_text, true);
            set_field(browser, dialog.end_text, true);
            break;
        default:
            return;
    }
    // Scrolls just enough to keep the cursor among the five rows: with top 0 and cursor 7, top
    // becomes 3 and rows 3 to 7 show. After a turn to a page's first entry, top falls back to 0.
    if (browser.cursor < browser.top) browser.top = browser.cursor;
    if (browser.cursor >= browser.top + BrowserRows) browser.top = browser.cursor - BrowserRows + 1;
    if (browser.top > browser.cursor) browser.top = browser.cursor;
    draw_browser(tk, w);
    show_selected_size(tk, w);
}

// Runs the dialog until something clears w.running. The return value carries no result;
// select_blocks reads tk.confirmed instead.
uint16_t select_loop(ui::Toolkit& tk, ui::Window& w) {
    Browser& browser = select_dialog(tk).browser;
    browser.top = std::min(browser.top, std::max(0, browser.cursor));
    draw_browser(tk, w);
    show_selected_size(tk, w);
    w.running = 1;
    while (w.running) {
        if (tk.bios.key_ready()) {
            tk.mouse_mode = 0;
            const uint16_t key = ui::read_console_key(tk);
            // Controls get the key first, and only a key they leave (0) reaches the list. A key
            // they took may have changed a number, so the size is refreshed unless the window is
            // closing.
            if (ui::dispatch_key(tk, w, key) == 0) {
                browser_key(tk, w, key);
            } else if (w.running) {
                show_selected_size(tk, w);
            }
        }
        if (ui::mouse_poll(tk)) {
            tk.mouse_mode = 1;
            if (ui::dispatch_click(tk, w) != 0 && w.running) show_selected_size(tk, w);
            // Waits for the button to be released, so one press is not dispatched again on the
            // next pass.
            while (ui::mouse_poll(tk)) {
            }
            tk.mouse_mode = 0;
        }
    }
    return 0;
}

// Empty or non-numeric text gives 0, which select_blocks refuses as a begin below 1.
int read_number(const char* text) {
    int value = 0;
    return std::sscanf(text, "%d", &value) == 1 ? value : 0;
}

}  // namespace

void load_handler(ui::Toolkit& tk, ui::Window&) {
    load_file(editor_state(tk));
}
void save_handler(ui::Toolkit& tk, ui::Window&) {
    save_file(editor_state(tk));
}
void save_as_handler(ui::Toolkit& tk, ui::Window&) {
    save_file_as(editor_state(tk));
}
void write_handler(ui::Toolkit& tk, ui::Window&) {
    write_blocks(editor_state(tk));
}

// Returns true with range filled once a valid range that fits is confirmed. It returns false
// without a toolkit, on leaving the dialog, or on OK with an empty field; range may then still
// hold a selection refused for its size.
bool select_blocks(EditorState& state, BlockTable& table, host::FileHandle handle,
                   uint32_t total_blocks, BlockRange& range) {
    if (state.tk == nullptr) return false;
    ui::Toolkit& tk = *state.tk;
    const uint32_t room = state.store->capacity_bytes() - 1;
    std::snprintf(free_text, sizeof free_text, "%7ld", static_cast<long>(room));
    SelectDialog& dialog = state.part<SelectDialog>();
    dialog.browser = {&state, &table, handle, total_blocks, 0, 0};
    char* const begin_text = dialog.begin_text;
    char* const end_text = dialog.end_text;
    // Emptied once before the loop, not inside it, so a refused range comes back as typed.
    begin_text[0] = 0;
    end_text[0] = 0;
    // The work file's name is shown while the dialog is up; both exits from the loop put
    // state.file_name back.
    show_file_name(state, state.files.work_file_name);
    for (;;) {
        // Must be cleared on each round, or the OK of a refused round would make a later exit look
        // confirmed.
        tk.confirmed = 0;
        ui::run_window(tk, select_window);
        if (!tk.confirmed || begin_text[0] == 0 || end_text[0] == 0) {
            show_file_name(state, state.file_name);
            return false;
        }
        // A range outside the file's blocks is refused like any value out of range, and the
        // dialog comes back with the numbers as typed.
        const int begin = read_number(begin_text);
        const int end = read_number(end_text);
        // With total_blocks 10 the highest number accepted is 9.
        const int last = static_cast<int>(total_blocks) - 1;  // the Terminator is not a block
        if (begin < 1 || end < begin || end > last) {
            report_error(state, ErrorCode::InvalidValue);
            continue;
        }
        range.first = static_cast<uint32_t>(begin - 1);
        range.count = static_cast<uint32_t>(end - begin + 1);
        range.bytes = range_size(state, table, handle, range.first, range.count);
        // The test is strict and room is already one below the capacity: with a capacity of 1000,
        // room is 999 and the largest range accepted is 998 bytes.
        if (range.bytes < room) {
            show_file_name(state, state.file_name);
            return true;
        }
        report_error(state, ErrorCode::InsufficientMemory);
    }
}

}  // namespace editor
