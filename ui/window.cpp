/*
 * Lays out, paints and runs windows on a graphics screen: menu bars, pull-downs and dialogs with
 * their controls. run_window turns cell positions into pixels, saves the screen under the window,
 * paints it, calls its proc and puts the screen back. Layout overwrites fields in place, so flags
 * in the records let it happen once. Full painting and later updates of a single control both go
 * through paint_control, and sliders keep their drawn and wanted positions apart for this. The
 * Toolkit carries the shared display, mouse and memory state, and ToolkitScope restores the parts
 * of it that were changed temporarily.
 */
#include <algorithm>
#include <cstring>

#include "ui/toolkit.h"

namespace ui {

namespace {

constexpr int CellWidth = 8;
constexpr int LineHeight = 17;
constexpr int ScreenWidth = host::ScreenWidth;
constexpr int ScreenHeight = host::ScreenHeight;

// A missing text counts as empty, so width and centring sums need no null test of their own.
int text_length(const char* text) {
    return text ? static_cast<int>(std::strlen(text)) : 0;
}

// Both corners belong to the rectangle, which is why widths and heights here are stored as the
// pixel extent minus one.
void fill(Toolkit& tk, int x1, int y1, int x2, int y2, uint16_t colour, uint16_t rop = RopReplace) {
    gfx_fill_rect(tk.gfx, s16(x1), s16(y1), s16(x2), s16(y2), colour, rop);
}

void line(Toolkit& tk, int x1, int y1, int x2, int y2, uint16_t colour, uint16_t rop = RopReplace) {
    gfx_draw_line(tk.gfx, s16(x1), s16(y1), s16(x2), s16(y2), colour, rop);
}

void frame(Toolkit& tk, int x1, int y1, int x2, int y2, uint16_t colour,
           uint16_t rop = RopReplace) {
    draw_frame(tk.gfx, s16(x1), s16(y1), s16(x2), s16(y2), colour, rop);
}

void text_at(Toolkit& tk, int x, int y, const char* text, uint16_t colour, int underline = 0) {
    draw_text(tk.gfx, s16(x), s16(y), text, colour);
    if (underline > 0) underline_char(tk.gfx, s16(x), s16(y), underline, colour);
}

// A non-zero x2 in the first title marks the bar as done. A non-zero x1 is a column counted from 1
// and is replaced by pixels, so a second pass would misread it. With x1 at 0 a title follows its
// neighbour: a first title of 4 letters spans 0 to 47, the next starts at 48, and one given column
// 10 starts at 72.
void layout_titles(Window& bar) {
    if (bar.titles.empty() || bar.titles[0].x2 != 0) return;
    int p = 0;
    for (MenuTitle& t : bar.titles) {
        if (t.x1 != 0) p = (t.x1 - 1) * CellWidth;
        t.x1 = s16(p);
        p += (text_length(t.text) + 2) * CellWidth;
        t.x2 = s16(p - 1);
    }
}

// Must run once per dialog: labels are scaled in place and a check box adds to its own width, so a
// repeat would move and widen them. Controls keep their cell position in x and y and get pixels
// relative to the window in offset_x and offset_y.
void layout_controls(Window& dialog) {
    if (!dialog.layout_pending) return;
    const int title_line = dialog.title ? LineHeight : 0;
    for (Label& l : dialog.labels) {
        l.x = s16(l.x * CellWidth + 8);
        l.y = s16(l.y * LineHeight + 4 + title_line);
    }
    for (Control& c : dialog.controls) {
        c.offset_x = s16(c.x * CellWidth + 8);
        c.offset_y = s16(c.y * LineHeight + 4 + title_line);
        switch (c.kind) {
            case HorizontalSlider:
                c.width = s16(c.size * CellWidth - 1);
                c.height = 13;
                // The number of thumb positions, counted from 0. A size of 20 gives width 159 and
                // range 114; at position 113 a full 16-pixel thumb would run from 129 to 144, just
                // touching the separator at 144, which thumb_last cuts off.
                c.range = s16(c.width - 45);
                break;
            case VerticalSlider:
                c.width = 15;
                c.height = s16(c.size * LineHeight - 1);
                c.range = s16(c.height - 36);
                break;
            case FieldBox:
                c.width = s16((c.size + 1) * CellWidth - 1);
                c.height = 15;
                // Half a cell of margin on either side: 10 characters take 80 pixels, the box
                // takes 88 and starts 4 to the left of the text column.
                c.offset_x = s16(c.offset_x - 4);
                break;
            case CheckBox:
                c.width = s16(c.width + 7);
                c.height = 7;
                // Drops the small box towards the middle of its text line; paint_check_box takes
                // the 4 pixels off again for the caption.
                c.offset_y = s16(c.offset_y + 4);
                break;
            default:
                // Nine cells minus one pixel: the eight characters paint_push_button shows, with 4
                // pixels on either side.
                c.width = 71;
                c.height = 15;
                c.offset_x = s16(c.offset_x - 4);
                break;
        }
    }
    dialog.layout_pending = 0;
}

void paint_menu_bar(Toolkit& tk, Window& w) {
    const int x2 = w.x + w.width;
    fill(tk, w.x, w.y, x2, w.y + w.height, 3);
    int titles_y = w.y;
    if (w.title) {
        fill(tk, w.x, w.y, x2, w.y + LineHeight - 1, 0);
        text_at(tk, (w.x + x2 - text_length(w.title) * CellWidth) / 2, w.y, w.title, 1);
        titles_y += LineHeight;
    }
    fill(tk, w.x, titles_y, x2, titles_y + LineHeight - 1, 6);
    // The 8 pixels are one of the two spare cells that layout_titles adds to each title, so the
    // text sits with a blank cell on both sides.
    for (const MenuTitle& t : w.titles) text_at(tk, t.x1 + 8, titles_y, t.text, 7, t.underline);
}

void paint_pull_down(Toolkit& tk, Window& w) {
    const int x2 = w.x + w.width;
    fill(tk, w.x, w.y, x2, w.y + w.height, 3);
    frame(tk, w.x, w.y, x2, w.y + w.height, 12);
    for (const MenuItem& item : w.items) {
        if (item.state == Separator) {
            line(tk, w.x, item.y + 4, x2, item.y + 4, 12);
        } else {
            text_at(tk, w.x + 16, item.y, item.text, item.state == Enabled ? 5 : 4, item.underline);
        }
    }
}

void paint_dialog(Toolkit& tk, Window& w) {
    // The window's size includes an 8-pixel shadow at the right and bottom, so the body ends 8
    // pixels earlier. The area run_window saves therefore covers the shadow too.
    const int right = w.x + w.width - 8;
    const int bottom = w.y + w.height - 8;
    fill(tk, right + 1, w.y + 8, right + 8, bottom + 8, 15);
    fill(tk, w.x + 8, bottom + 1, right + 8, bottom + 8, 15);
    fill(tk, w.x, w.y, right, bottom, 3);
    if (w.title) {
        fill(tk, w.x, w.y, right, w.y + LineHeight - 1, 0);
        line(tk, w.x, w.y + LineHeight - 1, right, w.y + LineHeight - 1, 12);
        text_at(tk, (w.x + right - text_length(w.title) * CellWidth) / 2, w.y, w.title, 1);
    }
    frame(tk, w.x, w.y, right, bottom, 12);
    for (const Label& l : w.labels) text_at(tk, w.x + l.x, w.y + l.y, l.text, l.colour);
    for (Control& c : w.controls) {
        const int16_t cx = control_screen_x(w, c);
        const int16_t cy = control_screen_y(w, c);
        paint_control(tk, c, cx, cy, 1);
        // Runs after the standard drawing, so what a control's own painter draws lies on top.
        if (c.painter) c.painter(tk, c, cx, cy);
    }
}

void caption(Toolkit& tk, const Control& c, int x, int y) {
    if (c.text) text_at(tk, x, y, c.text, 4, c.underline);
}

// Where a caption goes for the placements above, below, left and right of a control whose
// text line starts at `line_y`; `left_gap` and `right_x` differ between kinds.
void place_caption(Toolkit& tk, const Control& c, int x, int line_y, int left_gap, int right_x) {
    switch (c.caption) {
        case CaptionAbove:
            caption(tk, c, x, line_y - LineHeight);
            break;
        case CaptionBelow:
            caption(tk, c, x, line_y + LineHeight);
            break;
        case CaptionLeft:
            caption(tk, c, x - (text_length(c.text) * CellWidth + left_gap), line_y);
            break;
        default:
            caption(tk, c, right_x, line_y);
            break;
    }
}

void paint_field_box(Toolkit& tk, Control& c, int x, int y, int full) {
    fill(tk, x, y, x + c.width, y + c.height, 3);
    // XOR over the fresh fill of 3 turns the border into colour 0. Without the fill, a repaint
    // would toggle the old border back.
    frame(tk, x, y, x + c.width, y + c.height, 3, RopXor);
    if (full) place_caption(tk, c, x, y, 4, x + c.width + 4);
}

void paint_check_box(Toolkit& tk, Control& c, int x, int y, int full) {
    fill(tk, x, y, x + c.width, y + c.height, 3);
    frame(tk, x, y, x + c.width, y + c.height, 3, RopXor);
    // For a check box, size holds the checked state rather than a length.
    if (c.size) fill(tk, x + 2, y + 2, x + c.width - 2, y + c.height - 2, 4);
    if (full) place_caption(tk, c, x, y - 4, 8, x + 16);
}

// Draws the whole button whatever the kind of repaint. The fill spares the border, and the XOR
// frame counts on the dialog's colour 3 below it; a second paint on top of the first would toggle
// the border back.
void paint_push_button(Toolkit& tk, Control& c, int x, int y) {
    fill(tk, x + 1, y + 1, x + c.width - 1, y + c.height - 1, 6);
    frame(tk, x, y, x + c.width, y + c.height, 3, RopXor);
    if (!c.text) return;
    char shown[9] = {};
    // Copies at most 8 characters into 9 zeroed bytes, so a longer text is cut but still
    // terminated.
    std::strncpy(shown, c.text, 8);
    const int length = text_length(shown);
    // Each missing character shifts the text by half a cell. A text of 2 starts at x + 28 and is
    // 16 pixels wide, which leaves 28 pixels on both sides of the 72.
    text_at(tk, x + (8 - length) * 4 + 4, y, shown, 7, c.underline);
}

// Slider geometry along its length ("along") and across it, so that one routine draws both
// the horizontal and the vertical kind.
struct SliderGeometry {
    bool vertical;
    int x, y;
    int length;     // extent along minus one
    int thickness;  // extent across minus one
    int arrow;      // arrow box extent along minus one: 15 across 16 pixels, 12 across 13
    int thumb;      // thumb extent along

    // Maps (along, across) to (x, y), swapping the two for a vertical slider. The ui:: prefix is
    // needed because the member hides the free function of the same name.
    void fill(Toolkit& tk, int a1, int c1, int a2, int c2, uint16_t colour,
              uint16_t rop = RopReplace) const {
        if (vertical) {
            ui::fill(tk, x + c1, y + a1, x + c2, y + a2, colour, rop);
        } else {
            ui::fill(tk, x + a1, y + c1, x + a2, y + c2, colour, rop);
        }
    }
    void frame(Toolkit& tk, int a1, int c1, int a2, int c2, uint16_t colour, uint16_t rop) const {
        if (vertical) {
            ui::frame(tk, x + c1, y + a1, x + c2, y + a2, colour, rop);
        } else {
            ui::frame(tk, x + a1, y + c1, x + a2, y + c2, colour, rop);
        }
    }
    // The track lies between the two separators, which sit at arrow and length - arrow. For a
    // horizontal slider of width 159 it runs from 16 to 143.
    int track_first() const { return arrow + 1; }
    int track_last() const { return length - arrow - 1; }
};

SliderGeometry slider_geometry(const Control& c, int x, int y) {
    if (c.kind == VerticalSlider) return {true, x, y, c.height, c.width, 12, 13};
    return {false, x, y, c.width, c.height, 15, 16};
}

// Five strokes, 1 to 9 pixels across, with the tip towards the slider's outer end. They are XORed
// with the box colour 11, so the arrow boxes must be filled first.
void draw_arrow(Toolkit& tk, const SliderGeometry& g, bool at_end) {
    const int middle = g.thickness / 2;
    for (int i = 0; i < 5; ++i) {
        const int along = at_end ? g.length - 5 - i : 5 + i;
        g.fill(tk, along, middle - i, along, middle + i, 11, RopXor);
    }
}

// The last position puts a full thumb one pixel over the far separator, so the thumb is
// kept to the track: the separator stays when the thumb moves away again.
int thumb_last(const SliderGeometry& g, int first) {
    return std::min(first + g.thumb - 1, g.track_last());
}

// Stays one pixel inside the outer frame across the slider, so moving the thumb never damages it.
void draw_thumb(Toolkit& tk, const SliderGeometry& g, int position) {
    const int first = g.track_first() + position;
    g.fill(tk, first, 1, thumb_last(g, first), g.thickness - 1, 11);
    g.frame(tk, first, 1, thumb_last(g, first), g.thickness - 1, 10, RopXor);
}

void erase_thumb(Toolkit& tk, const SliderGeometry& g, int position) {
    const int first = g.track_first() + position;
    g.fill(tk, first, 1, thumb_last(g, first), g.thickness - 1, 10);
}

bool in_range(const Control& c, int position) {
    return position >= 0 && position < c.range;
}

// position is where the thumb is drawn, pending where it should go. A partial repaint only erases
// the one and draws the other; a full one draws everything at position and drops a pending move.
void paint_slider(Toolkit& tk, Control& c, int x, int y, int full) {
    const SliderGeometry g = slider_geometry(c, x, y);
    if (!full) {
        if (c.pending == c.position) return;
        // A position out of range has no thumb on screen, so there is nothing to erase; a pending
        // one out of range leaves the track empty.
        if (in_range(c, c.position)) erase_thumb(tk, g, c.position);
        if (in_range(c, c.pending)) draw_thumb(tk, g, c.pending);
        c.position = c.pending;
        return;
    }
    if (!in_range(c, c.position)) c.position = 0;
    c.pending = c.position;
    g.frame(tk, 0, 0, g.length, g.thickness, 9, RopReplace);
    g.fill(tk, 1, 1, g.arrow - 1, g.thickness - 1, 11);
    g.fill(tk, g.length - g.arrow + 1, 1, g.length - 1, g.thickness - 1, 11);
    g.fill(tk, g.arrow, 0, g.arrow, g.thickness, 9);
    g.fill(tk, g.length - g.arrow, 0, g.length - g.arrow, g.thickness, 9);
    g.fill(tk, g.track_first(), 1, g.track_last(), g.thickness - 1, 10);
    draw_arrow(tk, g, false);
    draw_arrow(tk, g, true);
    draw_thumb(tk, g, c.position);
    place_caption(tk, c, x, y, 8, x + c.size * CellWidth + 8);
}

}  // namespace

// A result of 0 means no mouse answered. Otherwise mouse_present is set, and until then the other
// mouse functions do nothing.
uint16_t mouse_reset(Toolkit& tk) {
    const uint16_t buttons = tk.mouse.reset();
    if (buttons) tk.mouse_present = 1;
    return buttons;
}

void mouse_show(Toolkit& tk) {
    if (tk.mouse_present) tk.mouse.show();
}

void mouse_hide(Toolkit& tk) {
    if (tk.mouse_present) tk.mouse.hide();
}

// Refreshes tk.mouse_state as well as returning the buttons. Without a mouse it returns 0 and
// leaves the stored state as it was.
uint16_t mouse_poll(Toolkit& tk) {
    if (!tk.mouse_present) return 0;
    tk.mouse_state = tk.mouse.state();
    return tk.mouse_state.buttons;
}

void mouse_set_shape(Toolkit& tk, const host::PointerShape& shape) {
    if (tk.mouse_present) tk.mouse.set_shape(shape);
}

void mouse_set_ranges(Toolkit& tk, int16_t min_x, int16_t max_x, int16_t min_y, int16_t max_y) {
    if (!tk.mouse_present) return;
    tk.mouse.set_x_range(min_x, max_x);
    tk.mouse.set_y_range(min_y, max_y);
}

void open_screen(Toolkit& tk) {
    DisplayMetrics metrics;
    gfx_get_metrics(tk.gfx, metrics);
    // The reset comes first because its result selects the argument of gfx_init, and because the
    // mouse calls below depend on the presence flag it sets.
    if (!mouse_reset(tk)) {
        gfx_init(tk.gfx, 0);
        return;
    }
    gfx_init(tk.gfx, 1);
    mouse_show(tk);
    mouse_set_ranges(tk, 0, s16(metrics.width - 1), 0, s16(metrics.height - 1));
    mouse_set_shape(tk, arrow_pointer);
}

void close_screen(Toolkit& tk) {
    tk.bios.set_video_mode(host::TextMode);
}

// Safe to repeat, since layout_flags is cleared and titles and controls have their own markers.
// Sizes are converted before centring, which needs pixels: 40 cells become 327, and on a screen
// 640 wide x would be 156.
void layout_window(Window& w) {
    if (w.layout_flags) {
        const uint8_t flags = w.layout_flags;
        if (flags & (SizeInCells | PositionInCells)) {
            w.x = s16(w.x * CellWidth);
            w.y = s16(w.y * LineHeight);
        }
        if (flags & SizeInCells) {
            w.width = s16((w.width + 1) * CellWidth - 1);
            w.height = s16((w.height + 1) * LineHeight - 1);
        }
        if (flags & CentreHorizontally) w.x = s16((ScreenWidth - w.width) >> 1);
        if (flags & CentreVertically) w.y = s16((ScreenHeight - w.height) >> 1);
        // A negative position counts from the far edge: -8 becomes ScreenWidth - 9.
        if (w.x < 0) w.x = s16(w.x + ScreenWidth - 1);
        if (w.y < 0) w.y = s16(w.y + ScreenHeight - 1);
        w.layout_flags = 0;
    }
    if (w.kind == MenuBar) layout_titles(w);
    if (w.kind == Dialog) layout_controls(w);
}

// Returns what the proc returns, but also 0 when there is no proc, when the window is already open
// or when no memory can be had. In the last case nothing has been painted yet, so there is nothing
// to undo.
uint16_t run_window(Toolkit& tk, Window& w) {
    // One record holds one save area: a window that is already open is not opened again.
    if (w.save_area) return 0;
    layout_window(w);
    w.screen = {w.x, w.y, s16(w.x + w.width), s16(w.y + w.height)};
    const uint32_t size = gfx_area_size(tk.gfx, w.screen.x1, w.screen.y1, w.screen.x2, w.screen.y2);
    // Rounds up to whole paragraphs of 16 bytes, so 17 bytes take 2, and asks for at least one
    // even if the size is 0.
    const uint32_t paragraphs = std::max<uint32_t>(1, (size + 15) / 16);
    uint32_t segment = 0;
    if (tk.memory.allocate(paragraphs, segment) != host::DosError::None) return 0;
    w.save_segment = segment;
    w.save_area = tk.memory.address(segment);
    w.previous_scheme = static_cast<uint8_t>(gfx_select_scheme(tk.gfx, w.scheme));
    // Has to happen before painting, or close_window would restore the window itself instead of
    // what lay under it.
    gfx_save_area(tk.gfx, w.screen.x1, w.screen.y1, w.screen.x2, w.screen.y2, w.save_area);
    paint_window(tk, w);
    const uint16_t result = w.proc ? w.proc(tk, w) : 0;
    // If the proc has already closed the window, save_area is null and this does nothing.
    close_window(tk, w);
    return result;
}

// Neither lays out nor saves the screen below, so the window's coordinates must already be in
// pixels and closing it later restores nothing.
uint16_t show_window(Toolkit& tk, Window& w) {
    paint_window(tk, w);
    return w.proc ? w.proc(tk, w) : 0;
}

// The pointer is off while pixels change, so that it does not mix with the drawing. The window's
// scheme stays selected afterwards.
void paint_window(Toolkit& tk, Window& w) {
    gfx_select_scheme(tk.gfx, w.scheme);
    gfx_pointer_enable(tk.gfx, 0);
    switch (w.kind) {
        case MenuBar:
            paint_menu_bar(tk, w);
            break;
        case PullDown:
            paint_pull_down(tk, w);
            break;
        default:
            paint_dialog(tk, w);
            break;
    }
    gfx_pointer_enable(tk.gfx, 1);
}

void close_window(Toolkit& tk, Window& w) {
    if (!w.save_area) return;
    gfx_select_scheme(tk.gfx, w.previous_scheme);
    // Uses the rectangle recorded at opening rather than x and y, so it matches the saved bytes
    // even if those fields have changed since.
    gfx_restore_area(tk.gfx, w.screen.x1, w.screen.y1, w.screen.x2, w.screen.y2, w.save_area);
    tk.memory.release(w.save_segment);
    w.save_area = nullptr;
}

// Restores only what was changed through this scope; an empty optional means the setting was never
// touched.
ToolkitScope::~ToolkitScope() {
    if (scheme_) gfx_select_scheme(tk_.gfx, *scheme_);
    if (edited_) {
        tk_.text_buffer = edited_->text;
        tk_.key_filter = edited_->filter;
    }
    if (idle_hook_) tk_.idle_hook = *idle_hook_;
}

void ToolkitScope::select_scheme(uint16_t index) {
    const uint16_t previous = gfx_select_scheme(tk_.gfx, index);
    // Only the first call records the old value, so after several selections the destructor still
    // goes back to the scheme from before the scope.
    if (!scheme_) scheme_ = previous;
}

void ToolkitScope::edit_text(std::span<char> text, KeyFilter filter) {
    if (!edited_) edited_ = EditedText{tk_.text_buffer, tk_.key_filter};
    tk_.text_buffer = text;
    tk_.key_filter = filter;
}

void ToolkitScope::set_idle_hook(IdleHook hook) {
    if (!idle_hook_) idle_hook_ = tk_.idle_hook;
    tk_.idle_hook = hook;
}

void close_handler(Toolkit&, Window& w, Control&, int16_t, int16_t) {
    w.running = 0;
}

// Differs from close_handler only in setting tk.confirmed. Neither clears it, so whoever wants to
// tell the two apart has to do so beforehand.
void confirm_handler(Toolkit& tk, Window& w, Control&, int16_t, int16_t) {
    tk.confirmed = 1;
    w.running = 0;
}

// With full at 0 captions are left alone and a slider only moves its thumb; x and y are screen
// positions.
void paint_control(Toolkit& tk, Control& c, int16_t x, int16_t y, int full) {
    switch (c.kind) {
        case HorizontalSlider:
        case VerticalSlider:
            paint_slider(tk, c, x, y, full);
            break;
        case FieldBox:
            paint_field_box(tk, c, x, y, full);
            break;
        case CheckBox:
            paint_check_box(tk, c, x, y, full);
            break;
        default:
            paint_push_button(tk, c, x, y);
            break;
    }
}

// Meaningful only after layout_controls has filled in the offsets.
int16_t control_screen_x(const Window& w, const Control& c) {
    return s16(w.x + c.offset_x);
}
int16_t control_screen_y(const Window& w, const Control& c) {
    return s16(w.y + c.offset_y);
}

// Scales value out of count to a thumb position and redraws only the thumb. The last value is
// handled apart so that it reaches the end: with range 114 and count 10, 5 gives 57 and 9 gives
// 113, where the division alone would give 102. As this test comes first, a count of 1 also puts
// the thumb at the end.
void set_slider(Toolkit& tk, Window& w, Control& c, uint16_t value, uint16_t count) {
    if (count == value + 1) {
        c.pending = s16(c.range - 1);
    } else if (value == 0 || count == 0) {
        c.pending = 0;
    } else {
        // The 32-bit product cannot overflow: 65535 times the largest 16-bit range still fits.
        c.pending = s16(static_cast<int32_t>(value) * c.range / count);
    }
    paint_control(tk, c, control_screen_x(w, c), control_screen_y(w, c), 0);
}

// Shows the state now in size, so the caller changes that first.
void redraw_check_box(Toolkit& tk, Window& w, Control& c) {
    paint_control(tk, c, control_screen_x(w, c), control_screen_y(w, c), 0);
}

}  // namespace ui
