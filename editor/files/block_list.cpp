/*
 * Shows the voice store's blocks as a scrolling page of rows, with a cursor bar, a frame round the
 * marked range and a panel of number fields. Keys, clicks and the scroll bar change the shared
 * list state, and draw_block_list walks the store's bytes to draw the page again. `current_block`
 * and `top_row` count from 0, while the marks count from 1 and use 0 for "not set". The bar and
 * the frame are drawn with XOR, so drawing one a second time in the same place removes it. Marks
 * on a page already drawn are therefore changed between two calls of toggle_range_frame, the first
 * still seeing the old values.
 */
#include "editor/files/block_list.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "editor/core/editor_state.h"
#include "editor/core/main_screen.h"
#include "format/block_info.h"
#include "format/voice_format.h"
#include "ui/dialogs.h"

namespace editor {

namespace {

constexpr int LineHeight = 17;
// The bar is lower than a row is high, and the pixels left between two rows hold the lines of the
// range frame, 14 and 16 below a row's top.
constexpr int BarHeight = 13;
constexpr uint16_t MarkColour = 14;

// Reads through the store pointer without a test, so callers make sure first that there is a
// store.
StoreState& list_state(const ui::Toolkit& tk) {
    return editor_state(tk).store->state;
}

}  // namespace

const char* block_row_name(uint8_t type) {
    return voc::block_row_name(type);
}

// Works on a copy of the remembered values and writes it back only on success, so an unknown block
// type is reported and leaves `remembered` as it was.
bool block_info_text(const EditorState& state, uint8_t type, uint32_t length,
                     std::span<const uint8_t> payload, ExtendedValues& remembered,
                     std::string& text) {
    voc::ExtendedValues values{remembered.rate, remembered.pack, remembered.mode};
    if (!voc::block_info_text(type, length, payload, values, text)) {
        report_error(state, ErrorCode::UnknownBlockType, static_cast<int>(type));
        return false;
    }
    remembered = {values.rate, values.pack, values.mode};
    return true;
}

namespace {

void keep_current_on_a_block(VoiceStore& store) {
    StoreState& s = store.state;
    s.row_count = static_cast<int32_t>(store.count_rows());
    // The rows include the Terminator's, where the cursor may not stand. With 5 rows the blocks
    // are 0 to 3, so a cursor left at 7 by a deletion moves to 3.
    s.current_block = std::clamp(s.current_block, 0, std::max(0, s.row_count - 2));
    s.top_row = std::clamp(s.top_row, 0, std::max(0, s.row_count - PageRows));
    // The page moves to the cursor, not the cursor to the page, so the current block survives an
    // edit whenever it still exists.
    if (s.current_block < s.top_row) s.top_row = s.current_block;
    if (s.current_block >= s.top_row + PageRows) s.top_row = s.current_block - PageRows + 1;
}

}  // namespace

// Fills `rows` from the top row on and returns how many it filled; the entries after those are
// left alone. The walk ends at a full page, at the end of the data, after the Terminator, or at a
// block type that block_info_text refuses.
int build_page(const EditorState& state, std::span<PageRow, PageRows> rows) {
    const VoiceStore& store = *state.store;
    std::span<const uint8_t> bytes = store.bytes();
    uint64_t p =
        store.find_block(0, static_cast<uint32_t>(std::max(0, store.state.top_row))).position;
    // Lives for the whole walk, so the values of an Extended block, which gets no row of its own,
    // reach the text of the blocks after it.
    ExtendedValues remembered;
    int n = 0;
    while (n < PageRows && p < bytes.size()) {
        const uint8_t type = bytes[p];
        // The Terminator is a lone type byte. Other blocks start with 4 bytes, the type and a
        // three-byte length, and a block cut off inside these counts as length 0.
        const uint32_t length = type == 0 || p + 4 > bytes.size()
                                    ? 0
                                    : voc::block_length(bytes, static_cast<uint32_t>(p));
        // Limits the payload to the bytes held. A block at 100 with length 50 in a store of 140
        // bytes ends at min(140, 154) = 140, so its payload is the 36 bytes from 104.
        const uint64_t payload_end = std::min<uint64_t>(bytes.size(), p + 4 + length);
        std::span<const uint8_t> payload =
            type == 0 || p + 4 > bytes.size()
                ? std::span<const uint8_t>()
                : bytes.subspan(static_cast<size_t>(p + 4),
                                static_cast<size_t>(payload_end - p - 4));
        std::string text;
        if (!block_info_text(state, type, length, payload, remembered, text)) break;
        if (type != static_cast<uint8_t>(voc::BlockType::Extended)) {
            rows[static_cast<size_t>(n)] = {block_row_name(type), text};
            ++n;
        }
        // Tested after the row is stored, so that the Terminator is still listed before it ends
        // the walk.
        if (type == 0 || p + 4 > bytes.size()) break;
        p = voc::next_block(p, length);
    }
    return n;
}

namespace {

constexpr uint8_t Cells = ui::SizeInCells | ui::PositionInCells;

void scroll_bar_handler(ui::Toolkit& tk, ui::Window& w, ui::Control& c, int16_t x, int16_t y);
void scroll_bar_painter(ui::Toolkit& tk, ui::Control& c, int16_t x, int16_t y);
void mark_field_handler(ui::Toolkit& tk, ui::Window& w, ui::Control& c, int16_t x, int16_t y);
void field_painter(ui::Toolkit& tk, ui::Control& c, int16_t x, int16_t y);
// Handler of the "Cursor" field, which shows a number the user cannot type over.
void display_only(ui::Toolkit&, ui::Window&, ui::Control&, int16_t, int16_t) {}

// What the list keeps on the screen besides the shared list state.
struct Screen {
    // Can be less than PageRows, so tests for a row on the screen use this count and not the page
    // size.
    int drawn_rows = 0;
    int rows_bottom = 0;  // pixel bottom of the last drawn row
    bool bar_shown = false;
    // hide_bar removes the bar by drawing it again at this height.
    int bar_y = 0;
    // While set, the "Cursor" field shows the row under the pointer and not the current block.
    bool hover = false;
    int hover_y = -1;
    bool laid_out = false;
};

// The list's screen is a part of the editor's state.
Screen& list_screen(ui::Toolkit& tk) {
    return editor_state(tk).part<Screen>();
}

// Only meaningful once lay_out has run, because the window's place is given in cells until then.
// The first row starts 17 + 8 = 25 pixels below the window's top.
int first_row_top() {
    return block_window.y + LineHeight + LineHeight / 2;
}
int row_top(int row) {
    return first_row_top() + row * LineHeight;
}
int area_left() {
    return block_window.x + 4;
}
int area_right() {
    return ui::control_screen_x(block_window, block_controls[0]) - 4;
}
bool in_rows(ui::Toolkit& tk) {
    return ui::mouse_in(tk, area_left(), first_row_top(), area_right(),
                        list_screen(tk).rows_bottom);
}
// The 1-based row under the pointer, never the Terminator row.
int32_t row_under(const ui::Toolkit& tk) {
    const StoreState& s = list_state(tk);
    // With a top row of 10 and the pointer 40 pixels below the first row's top, this gives 10 + 2
    // + 1 = 13. The upper limit, row_count - 1, is the 1-based number of the last block.
    const int row = s.top_row + (tk.mouse_state.y - first_row_top()) / LineHeight + 1;
    return std::clamp(row, 1, std::max(1, s.row_count - 1));
}

void toggle_bar(ui::Toolkit& tk, int y) {
    ui::gfx_fill_rect(tk.gfx, ui::s16(area_left()), ui::s16(y), ui::s16(area_right()),
                      ui::s16(y + BarHeight), MarkColour, ui::RopXor);
}

void hide_bar(ui::Toolkit& tk) {
    Screen& screen = list_screen(tk);
    if (screen.bar_shown) toggle_bar(tk, screen.bar_y);
    screen.bar_shown = false;
}

// Takes the old bar away first, so it can be called after any change of the current block. When
// that block is not on the page, no bar is shown.
void show_bar(ui::Toolkit& tk) {
    Screen& screen = list_screen(tk);
    hide_bar(tk);
    const int row = list_state(tk).current_block - list_state(tk).top_row;
    if (row < 0 || row >= screen.drawn_rows) return;
    screen.bar_y = row_top(row);
    toggle_bar(tk, screen.bar_y);
    screen.bar_shown = true;
}

void xor_line(ui::Toolkit& tk, int x1, int y1, int x2, int y2) {
    ui::gfx_draw_line(tk.gfx, ui::s16(x1), ui::s16(y1), ui::s16(x2), ui::s16(y2), MarkColour,
                      ui::RopXor);
}

// One rectangle of the range frame; an edge off the page is left out.
void frame_rect(ui::Toolkit& tk, int x1, int y1, int x2, int y2, bool top, bool bottom) {
    xor_line(tk, x1, y1, x1, y2);
    xor_line(tk, x2, y1, x2, y2);
    if (top) xor_line(tk, x1 + 1, y1, x2 - 1, y1);
    if (bottom) xor_line(tk, x1 + 1, y2, x2 - 1, y2);
}

void draw_number(ui::Toolkit& tk, ui::Control& c, int value) {
    const int16_t x = ui::control_screen_x(edit_panel, c);
    const int16_t y = ui::control_screen_y(edit_panel, c);
    ui::gfx_fill_rect(tk.gfx, ui::s16(x + 1), ui::s16(y + 1), ui::s16(x + c.width - 1),
                      ui::s16(y + c.height - 1), 3, ui::RopReplace);
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    ui::draw_text(tk.gfx, ui::s16(x + 4), y, text, 4);
}

void show_cursor_field(ui::Toolkit& tk, int value) {
    if (edit_panel.layout_pending) return;
    ui::gfx_select_scheme(tk.gfx, edit_panel.scheme);
    draw_number(tk, panel_controls[0], value);
}

void show_mark_fields(ui::Toolkit& tk) {
    // Before the layout the fields have no place on the screen. The marks can still change then,
    // and are shown when the panel is painted.
    if (edit_panel.layout_pending) return;
    ui::gfx_select_scheme(tk.gfx, edit_panel.scheme);
    draw_number(tk, panel_controls[1], list_state(tk).begin_mark);
    draw_number(tk, panel_controls[2], list_state(tk).end_mark);
}

// The top row at which the Terminator's row is the last on the page, or 0 when all rows fit.
int32_t last_top(const StoreState& s) {
    return std::max(0, s.row_count - PageRows);
}

void set_scroll_thumb(ui::Toolkit& tk) {
    ui::Control& c = block_controls[0];
    // Top row 20 of at most 40 with a range of 100 puts the thumb at 50; top row 40 would give 100
    // and is limited to 99 on the next line. The product is taken in 64 bits so that a long list
    // cannot overflow it, and the divisor is at least 1 for a list that fits the page.
    c.pending =
        ui::s16(int64_t{list_state(tk).top_row} * c.range / std::max(1, last_top(list_state(tk))));
    c.pending = std::min<int16_t>(c.pending, ui::s16(std::max(0, c.range - 1)));
    ui::paint_control(tk, c, ui::control_screen_x(block_window, c),
                      ui::control_screen_y(block_window, c), 0);
}

// Redraws the page from a new top row, keeping the cursor bar's screen row where it can.
void scroll_to(ui::Toolkit& tk, int32_t top) {
    Screen& screen = list_screen(tk);
    StoreState& s = list_state(tk);
    // Taken before the top row changes, since it is the distance between the two that has to be
    // kept.
    const int screen_row = s.current_block - s.top_row;
    s.top_row = std::clamp(top, 0, last_top(list_state(tk)));
    hide_bar(tk);
    draw_block_list(tk);
    // The new page may hold fewer rows, and the Terminator's row cannot take the cursor, so the
    // row moves up until it is on a block. The bar stays hidden here; callers show it once they
    // have settled the current block.
    int row = std::clamp(screen_row, 0, std::max(0, screen.drawn_rows - 1));
    while (row > 0 && s.top_row + row >= s.row_count - 1) --row;
    s.current_block = std::min(s.top_row + row, std::max(0, s.row_count - 2));
    set_scroll_thumb(tk);
}

void scroll_bar_handler(ui::Toolkit& tk, ui::Window&, ui::Control& c, int16_t, int16_t) {
    const StoreState& s = list_state(tk);
    // `pending` comes in as a step of one row, or else `position` says where the thumb was put.
    if (c.pending == 1 || c.pending == -1) {
        scroll_to(tk, s.top_row + c.pending);
    } else {
        // Divides by range - 1 so that the thumb's last place reaches the last page: position 50
        // in a range of 101 with a last top row of 40 gives 50 * 40 / 100 = 20, and position 100
        // gives 40.
        scroll_to(tk, static_cast<int32_t>(int64_t{c.position} * last_top(list_state(tk)) /
                                           std::max<int>(1, c.range - 1)));
    }
    // Replaces the incoming step with the thumb's place, worked out as in set_scroll_thumb.
    c.pending =
        ui::s16(int64_t{list_state(tk).top_row} * c.range / std::max(1, last_top(list_state(tk))));
    c.pending = std::min<int16_t>(c.pending, ui::s16(std::max(0, c.range - 1)));
    show_bar(tk);
}

void scroll_bar_painter(ui::Toolkit& tk, ui::Control&, int16_t, int16_t) {
    if (editor_state(tk).store != nullptr) draw_block_list(tk);
}

void field_painter(ui::Toolkit& tk, ui::Control& c, int16_t, int16_t) {
    if (editor_state(tk).store == nullptr) return;
    const StoreState& s = list_state(tk);
    // The fields are told apart by their address, so the order in panel_controls is fixed: cursor,
    // begin, end. The mark handler and show_mark_fields depend on it too.
    const int value = &c == &panel_controls[0]   ? s.current_block + 1
                      : &c == &panel_controls[1] ? s.begin_mark
                                                 : s.end_mark;
    draw_number(tk, c, value);
}

void mark_field_handler(ui::Toolkit& tk, ui::Window&, ui::Control& c, int16_t x, int16_t y) {
    if (editor_state(tk).no_data()) return;
    StoreState& s = list_state(tk);
    int32_t& mark = &c == &panel_controls[1] ? s.begin_mark : s.end_mark;
    char text[8];
    std::snprintf(text, sizeof text, "%d", static_cast<int>(mark));
    ui::gfx_fill_rect(tk.gfx, ui::s16(x + 1), ui::s16(y + 1), ui::s16(x + c.width - 1),
                      ui::s16(y + c.height - 1), 15, ui::RopReplace);
    if (ui::edit_line(tk, ui::s16(x + 4), ui::s16(y + 1), std::span(text, 6), 5, false, 14, 15,
                      ui::numeric_key_filter)) {
        // Erases the frame while the old mark is still in place; afterwards its lines could no
        // longer be found.
        toggle_range_frame(tk);
        mark = mark_from_text(list_state(tk), text);
        // Can swap the marks. Typing 12 as the begin when the end is 9 leaves 9 and 12, so `mark`
        // then reads 9 and that is what the field shows.
        toggle_range_frame(tk);
    }
    ui::gfx_select_scheme(tk.gfx, edit_panel.scheme);
    draw_number(tk, c, mark);
}

// The flag lets the entry points call this freely while the two windows are laid out just once.
void lay_out(ui::Toolkit& tk) {
    Screen& screen = list_screen(tk);
    if (screen.laid_out) return;
    ui::layout_window(block_window);
    ui::layout_window(edit_panel);
    screen.laid_out = true;
}

}  // namespace

// The scroll bar must stay at index 0, because area_right and set_scroll_thumb take it from there.
// Its painter draws the page's rows as well.
ui::Control block_controls[1] = {{.kind = ui::VerticalSlider,
                                  .x = 35,
                                  .y = 0,
                                  .handler = scroll_bar_handler,
                                  .size = 12,
                                  .painter = scroll_bar_painter}};
ui::Window block_window = {.layout_flags = Cells,
                           .kind = ui::Dialog,
                           .x = 5,
                           .y = 3,
                           .width = 38,
                           .height = 13,
                           .scheme = 6,
                           .title = "Block type   Information            ",
                           .controls = block_controls};
// In "Blk Bgn" and "Blk End" the underlined fifth character, B or E, is the field's hot key.
ui::Control panel_controls[3] = {
    {.kind = ui::FieldBox,
     .text = "Cursor",
     .x = 1,
     .y = 1,
     .handler = display_only,
     .size = 6,
     .painter = field_painter},
    {.kind = ui::FieldBox,
     .text = "Blk Bgn",
     .x = 1,
     .y = 3,
     .hot_key = 'B',
     .underline = 5,
     .handler = mark_field_handler,
     .size = 6,
     .painter = field_painter},
    {.kind = ui::FieldBox,
     .text = "Blk End",
     .x = 1,
     .y = 5,
     .hot_key = 'E',
     .underline = 5,
     .handler = mark_field_handler,
     .size = 6,
     .painter = field_painter},
};
ui::Window edit_panel = {.layout_flags = Cells,
                         .kind = ui::Dialog,
                         .x = 45,
                         .y = 5,
                         .width = 10,
                         .height = 10,
                         .scheme = 1,
                         .controls = panel_controls};

// Counts the rows afresh, so the page fits the store even after its data changed. Needs a store,
// and leaves the cursor bar off: callers that want it call show_bar afterwards.
void draw_block_list(ui::Toolkit& tk) {
    Screen& screen = list_screen(tk);
    lay_out(tk);
    StoreState& s = list_state(tk);
    s.row_count = static_cast<int32_t>(editor_state(tk).store->count_rows());
    ui::ToolkitScope scope(tk);
    scope.select_scheme(block_window.scheme);
    ui::gfx_pointer_enable(tk.gfx, 0);
    ui::gfx_fill_rect(tk.gfx, ui::s16(area_left() - 3), ui::s16(block_window.y + LineHeight),
                      ui::s16(area_right() + 3), ui::s16(block_window.y + block_window.height - 9),
                      3, ui::RopReplace);
    std::array<PageRow, PageRows> rows;
    screen.drawn_rows = build_page(editor_state(tk), rows);
    for (int i = 0; i < screen.drawn_rows; ++i) {
        const PageRow& r = rows[static_cast<size_t>(i)];
        ui::draw_text(tk.gfx, ui::s16(block_window.x + 8), ui::s16(row_top(i)), r.name.c_str(), 4);
        ui::draw_text(tk.gfx, ui::s16(block_window.x + 8 + 12 * 8), ui::s16(row_top(i)),
                      r.text.c_str(), 4);
    }
    // Set before the frame is drawn, as a range that runs past the page's end has its frame's
    // sides end here.
    screen.rows_bottom = row_top(screen.drawn_rows) - 1;
    // Clearing the area has wiped the bar and the frame. So the bar is only noted as gone, since
    // an XOR would draw it, and a single toggle brings the frame back.
    screen.bar_shown = false;
    toggle_range_frame(tk);
    ui::gfx_pointer_enable(tk.gfx, 1);
}

// Draws the range frame, or erases it if it is there, and also sorts the marks, switches the menu
// items that need a range and rewrites the mark fields. With just one mark set there is no range,
// and no frame.
void toggle_range_frame(ui::Toolkit& tk) {
    Screen& screen = list_screen(tk);
    StoreState& s = list_state(tk);
    if (s.begin_mark == 0 || s.end_mark == 0) {
        on_blocks_marked(editor_state(tk), false);
        show_mark_fields(tk);
        return;
    }
    // Sorting here lets callers set either mark without comparing it with the other.
    if (s.end_mark < s.begin_mark) std::swap(s.begin_mark, s.end_mark);
    on_blocks_marked(editor_state(tk), true);
    const int first_shown = s.top_row + 1;
    const int last_shown = s.top_row + screen.drawn_rows;
    // With top row 10 and 8 rows drawn, rows 11 to 18 are shown. Marks 5 and 13 overlap them, so
    // the frame has no top edge, its sides start at the first row, and it closes below the third
    // row (13 - 11 = 2).
    if (s.end_mark >= first_shown && s.begin_mark <= last_shown && screen.drawn_rows > 0) {
        const bool top = s.begin_mark >= first_shown;
        const bool bottom = s.end_mark <= last_shown;
        const int y1 = top ? row_top(s.begin_mark - first_shown) - 1 : first_row_top();
        const int y2 =
            bottom ? row_top(s.end_mark - first_shown) + BarHeight + 1 : screen.rows_bottom;
        ui::ToolkitScope scope(tk);
        scope.select_scheme(block_window.scheme);
        ui::gfx_pointer_enable(tk.gfx, 0);
        frame_rect(tk, area_left() - 1, y1, area_right() + 1, y2, top, bottom);
        // The outer rectangle lies 2 pixels outside the inner one, except at an open edge, where
        // both stop at the page's limit.
        frame_rect(tk, area_left() - 3, y1 - (top ? 2 : 0), area_right() + 3, y2 + (bottom ? 2 : 0),
                   top, bottom);
        ui::gfx_pointer_enable(tk.gfx, 1);
    }
    show_mark_fields(tk);
}

// A `y` of 0 hides the bar. A height outside the drawn rows or on the Terminator's row changes
// nothing.
void place_cursor_bar(ui::Toolkit& tk, int y) {
    Screen& screen = list_screen(tk);
    if (y == 0) {
        hide_bar(tk);
        return;
    }
    StoreState& s = list_state(tk);
    const int row = (y - first_row_top()) / LineHeight;
    // The test of `y` itself is needed because integer division rounds towards zero: up to 16
    // pixels above the first row would still give row 0.
    if (y < first_row_top() || row >= screen.drawn_rows || s.top_row + row >= s.row_count - 1)
        return;
    s.current_block = s.top_row + row;
    show_bar(tk);
}

// Only records where the bar belongs; nothing is drawn.
void set_cursor_bar_from_current(ui::Toolkit& tk) {
    const StoreState& s = list_state(tk);
    list_screen(tk).bar_y = row_top(s.current_block - s.top_row);
}

void refresh_after_edit(ui::Toolkit& tk) {
    if (editor_state(tk).store == nullptr) return;
    // Only drawing follows: the list and the status field share one walk over the data.
    const auto walks = editor_state(tk).store->remember_walks();
    lay_out(tk);
    // Comes before the painting, since the painters read the current block and the top row, and an
    // edit may have removed the blocks they point to.
    keep_current_on_a_block(*editor_state(tk).store);
    ui::paint_window(tk, edit_panel);
    ui::paint_window(tk, block_window);  // its scroll bar's painter draws the page
    set_scroll_thumb(tk);
    // Has to follow the painting of the list, which wipes the bar and sets the number of drawn
    // rows that show_bar checks.
    show_bar(tk);
    show_cursor_field(tk, list_state(tk).current_block + 1);
    show_data_size(editor_state(tk));
}

// The block index counts from 0 and the mark from 1, hence the + 1. A begin placed after the end
// is put in order by the second toggle.
void set_begin_mark_here(ui::Toolkit& tk) {
    toggle_range_frame(tk);
    list_state(tk).begin_mark = list_state(tk).current_block + 1;
    toggle_range_frame(tk);
}

void set_end_mark_here(ui::Toolkit& tk) {
    toggle_range_frame(tk);
    list_state(tk).end_mark = list_state(tk).current_block + 1;
    toggle_range_frame(tk);
}

// Leaves the screen alone, so a caller with a frame showing toggles it off first, while the marks
// still tell where it is.
void clear_marks(EditorState& state) {
    StoreState& s = state.store->state;
    s.begin_mark = 0;
    s.end_mark = 0;
    on_blocks_marked(state, false);
}

// Text without a number gives 0, which means no mark. With 5 rows, "9" becomes 4, the last block,
// and "-3" becomes 0; an empty list gives 0 too.
int32_t mark_from_text(const StoreState& s, const char* text) {
    int value = 0;
    if (std::sscanf(text, "%d", &value) != 1) value = 0;
    const int32_t rows = s.row_count;
    if (value >= rows) value = rows - 1;
    return std::max(0, value);
}

bool block_list_key(ui::Toolkit& tk, uint16_t key) {
    Screen& screen = list_screen(tk);
    if (editor_state(tk).no_data()) return false;
    lay_out(tk);
    // The panel is asked first, so the hot keys of its mark fields come before the list's own
    // keys.
    if (ui::dispatch_key(tk, edit_panel, key) != 0) return true;
    StoreState& s = list_state(tk);
    const int last_block = std::max(0, s.row_count - 2);
    const int screen_row = s.current_block - s.top_row;
    const uint8_t low = key & 0xFF;
    // A key with a character is compared by its low byte alone, so Ctrl+B is 2 whatever its scan
    // code. Keys without one, such as PgUp, are compared as the whole word.
    const uint16_t code = low != 0 ? low : key;
    switch (code) {
        case ui::KeyUp:
            if (screen_row > 0) {
                --s.current_block;
            } else if (s.top_row > 0) {
                // The cursor is on screen row 0 and scroll_to keeps it there, so the row that
                // comes into view becomes the current block.
                scroll_to(tk, s.top_row - 1);
            }
            break;
        case ui::KeyDown:
            if (s.current_block < last_block) {
                if (screen_row + 1 < screen.drawn_rows) {
                    ++s.current_block;
                } else {
                    scroll_to(tk, s.top_row + 1);
                    // Puts the cursor back on the screen row it had before scrolling, but not past
                    // the last block.
                    s.current_block = std::min(s.top_row + screen_row, last_block);
                }
            }
            break;
        case 0x4900:  // PgUp
            scroll_to(tk, s.top_row - 8);
            break;
        case 0x5100:  // PgDn
            scroll_to(tk, s.top_row + 8);
            break;
        case ui::KeyHome:
            s.current_block = 0;
            scroll_to(tk, 0);
            s.current_block = 0;
            break;
        case ui::KeyEnd:
            scroll_to(tk, last_top(list_state(tk)));
            // Set after the scrolling, because scroll_to keeps the old screen row and would leave
            // the cursor short of the end.
            s.current_block = last_block;
            break;
        case 2:  // Ctrl+B
            set_begin_mark_here(tk);
            break;
        case 5:  // Ctrl+E
            set_end_mark_here(tk);
            break;
        case 18:  // Ctrl+R
            // Removes the frame while the marks are still set; clear_marks does not draw.
            toggle_range_frame(tk);
            clear_marks(editor_state(tk));
            show_mark_fields(tk);
            break;
        default:
            return false;
    }
    show_bar(tk);
    show_cursor_field(tk, s.current_block + 1);
    return true;
}

namespace {

void set_range(ui::Toolkit& tk, int32_t a, int32_t b) {
    StoreState& s = list_state(tk);
    // A drag calls this again and again with the same rows; returning early saves erasing and
    // redrawing an unchanged frame.
    if (s.begin_mark == std::min(a, b) && s.end_mark == std::max(a, b)) return;
    toggle_range_frame(tk);
    s.begin_mark = std::min(a, b);
    s.end_mark = std::max(a, b);
    toggle_range_frame(tk);
}

// Scrolls two rows during a drag; the range's moving end follows onto the new edge row.
int32_t drag_scroll(ui::Toolkit& tk, int step, int32_t anchor) {
    Screen& screen = list_screen(tk);
    StoreState& s = list_state(tk);
    const int32_t kept_begin = s.begin_mark, kept_end = s.end_mark;
    s.top_row = std::clamp(s.top_row + step, 0, last_top(list_state(tk)));
    s.begin_mark = 0;  // the page is drawn without a frame, then the range is set
    draw_block_list(tk);
    s.begin_mark = kept_begin;
    s.end_mark = kept_end;
    // The moving end is the row at the edge the drag points to: with top row 10 and 8 rows drawn,
    // 11 when scrolling up and 18 when scrolling down.
    const int32_t moving =
        step < 0 ? s.top_row + 1 : std::min(s.top_row + screen.drawn_rows, s.row_count - 1);
    const int32_t end = std::clamp(moving, 1, std::max(1, s.row_count - 1));
    // The fresh page has no frame. With the marks at 0 the first toggle in set_range draws
    // nothing; with the old marks it would draw a frame that stays behind.
    s.begin_mark = 0;
    s.end_mark = 0;
    set_range(tk, anchor, end);
    set_scroll_thumb(tk);
    return end;
}

}  // namespace

// Offers the click to the scroll bar and the panel first. A press on a row marks that row at once
// and follows the pointer until release. If the pointer did not move, the press counts as a plain
// click: it moves the cursor and brings the former range back, unless the click fell inside it.
bool block_list_click(ui::Toolkit& tk) {
    Screen& screen = list_screen(tk);
    if (editor_state(tk).no_data()) return false;
    lay_out(tk);
    if (ui::dispatch_click(tk, block_window) != 0) return true;
    if (ui::dispatch_click(tk, edit_panel) != 0) return true;
    if (!in_rows(tk)) return false;
    StoreState& s = list_state(tk);
    const int32_t anchor = row_under(tk);
    const int press_y = tk.mouse_state.y;
    const int32_t old_begin = s.begin_mark, old_end = s.end_mark;
    hide_bar(tk);
    toggle_range_frame(tk);
    s.begin_mark = anchor;
    s.end_mark = anchor;
    toggle_range_frame(tk);
    bool moved = false;
    int last_x = tk.mouse_state.x, last_y = press_y;
    while (ui::mouse_poll(tk)) {
        const int x = tk.mouse_state.x, y = tk.mouse_state.y;
        const bool band_above = y < first_row_top() && y >= first_row_top() - LineHeight &&
                                x >= area_left() && x <= area_right();
        const bool band_below = y > screen.rows_bottom && y <= screen.rows_bottom + LineHeight &&
                                x >= area_left() && x <= area_right();
        // Comes before the test for a resting pointer, so the list keeps scrolling while the
        // pointer is held still just above or below the rows.
        if (band_above || band_below) {
            drag_scroll(tk, band_above ? -2 : 2, anchor);
            moved = true;
        } else if (x == last_x && y == last_y) {
            continue;
        } else if (in_rows(tk)) {
            // One pixel up or down counts as a drag even within the row, which is how a range of a
            // single block is marked.
            if (row_under(tk) != anchor || y != press_y) moved = true;
            set_range(tk, anchor, row_under(tk));
        } else if (x < area_left()) {
            // Left of the rows the range reaches back to the first block, and right of them,
            // below, on to the last.
            set_range(tk, 1, anchor);
            moved = true;
        } else if (x > area_right()) {
            set_range(tk, anchor, std::max(1, s.row_count - 1));
            moved = true;
        }
        last_x = x;
        last_y = y;
    }
    if (!moved) {
        // Removes the one-row frame drawn at the press before the marks are changed.
        toggle_range_frame(tk);
        s.begin_mark = 0;
        s.end_mark = 0;
        s.current_block = anchor - 1;
        // With a former range of 3 to 7, a click on row 5 drops the range, while a click on row 9
        // keeps it and only moves the cursor.
        const bool inside =
            old_begin > 0 && old_end > 0 && old_begin <= anchor && anchor <= old_end;
        if (inside) {
            clear_marks(editor_state(tk));
            show_mark_fields(tk);
        } else {
            s.begin_mark = old_begin;
            s.end_mark = old_end;
            toggle_range_frame(tk);
        }
        show_bar(tk);
        show_cursor_field(tk, s.current_block + 1);
    }
    return true;
}

// Shows the number of the row under the pointer without moving the current block, and draws only
// when the pointer's height changes. Once the pointer leaves the rows, the current block's number
// returns.
void block_list_hover(ui::Toolkit& tk) {
    Screen& screen = list_screen(tk);
    if (editor_state(tk).no_data() || !screen.laid_out) return;
    if (in_rows(tk)) {
        if (tk.mouse_state.y != screen.hover_y) {
            screen.hover_y = tk.mouse_state.y;
            screen.hover = true;
            show_cursor_field(tk, row_under(tk));
        }
    } else if (screen.hover) {
        screen.hover = false;
        screen.hover_y = -1;
        show_cursor_field(tk, list_state(tk).current_block + 1);
    }
}

void refresh_edit_panel(ui::Toolkit& tk) {
    Screen& screen = list_screen(tk);
    // While the pointer is over the rows the field belongs to block_list_hover, and drawing here
    // would replace its number.
    if (editor_state(tk).no_data() || !screen.laid_out || screen.hover) return;
    show_cursor_field(tk, list_state(tk).current_block + 1);
    show_mark_fields(tk);
}

bool cursor_bar_shown(ui::Toolkit& tk) {
    return list_screen(tk).bar_shown;
}

}  // namespace editor
