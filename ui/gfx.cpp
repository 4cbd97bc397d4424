/*
 * Draws lines, boxes and characters into a frame buffer of one byte per pixel, and saves and
 * restores rectangles of it. Wrappers such as gfx_draw_line pack their arguments with words and
 * call gfx_entry, which picks the kernel function by number. Drawing is cut to the current clip
 * rectangle, saved areas only to the screen, and pixels are touched inside a DrawScope. Gfx holds
 * the shared clip, scheme, font and pointer count; gfx_init must run before text is drawn, since
 * it supplies the font.
 */
#include "ui/gfx.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace ui {

const std::array<ColourScheme, SchemeCount> builtin_schemes = {{
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {9, 15, 14, 7, 15, 9, 11, 0, 4, 0, 9, 3, 7, 8, 15, 0},
    {4, 14, 15, 11, 7, 0, 1, 0, 7, 0, 1, 2, 0, 1, 15, 0},
    {1, 14, 15, 15, 0, 1, 11, 0, 0, 0, 3, 7, 1, 0, 15, 0},
    {14, 0, 15, 15, 0, 1, 11, 0, 0, 0, 3, 7, 1, 0, 15, 0},
    {12, 14, 15, 15, 0, 1, 11, 0, 0, 0, 3, 7, 1, 0, 15, 0},
    {3, 1, 0, 15, 0, 9, 11, 0, 0, 0, 3, 7, 1, 0, 15, 0},
}};

const host::PointerShape arrow_pointer = {
    1,
    1,
    {0x3FFF, 0x1FFF, 0x0FFF, 0x07FF, 0x03FF, 0x01FF, 0x00FF, 0x007F, 0x003F, 0x003F, 0x01FF, 0x00FF,
     0x10FF, 0xF07F, 0xF87F, 0xF87F},
    {0x0000, 0x4000, 0x6000, 0x7000, 0x7800, 0x7C00, 0x7E00, 0x7F00, 0x7F80, 0x7C00, 0x6C00, 0x4600,
     0x0600, 0x0300, 0x0300, 0x0000},
};

const host::PointerShape busy_pointer = {
    8,
    8,
    {0x0000, 0x0000, 0x0000, 0x8001, 0x8001, 0x8001, 0x8001, 0x8001, 0x8001, 0x8001, 0x8001, 0x8001,
     0x8001, 0x0000, 0x0000, 0x0000},
    {0x0000, 0x7FFE, 0x2814, 0x2814, 0x2814, 0x27E4, 0x23C4, 0x2184, 0x23C4, 0x2424, 0x2914, 0x2814,
     0x2894, 0x29D4, 0x7FFE, 0x0000},
};

namespace {

constexpr int ScreenRight = host::ScreenWidth - 1;
constexpr int ScreenBottom = host::ScreenHeight - 1;
constexpr int PlaneCount = 4;

struct Bounds {
    int left, right, top, bottom;
};

constexpr Bounds ScreenBounds{0, ScreenRight, 0, ScreenBottom};

Bounds clip_bounds(const Gfx& gfx) {
    return {gfx.clip_left, gfx.clip_right, gfx.clip_top, gfx.clip_bottom};
}

// One bit per side, so two end points can be tested together: a zero OR means both are inside, a
// nonzero AND means both lie beyond the same side. y grows downward.
enum Outcode : unsigned { Below = 1, Above = 2, RightOf = 4, LeftOf = 8 };

unsigned outcode(int x, int y, const Bounds& b) {
    unsigned code = 0;
    if (x > b.right) code |= RightOf;
    if (x < b.left) code |= LeftOf;
    if (y > b.bottom) code |= Below;
    if (y < b.top) code |= Above;
    return code;
}

struct Box {
    int x1, y1, x2, y2;
};

// Orders the corners and clamps them into the bounds; false when nothing is left.
bool clip_box(Box& r, const Bounds& b) {
    if (r.x1 > r.x2) std::swap(r.x1, r.x2);
    if (r.y1 > r.y2) std::swap(r.y1, r.y2);
    const unsigned c1 = outcode(r.x1, r.y1, b);
    const unsigned c2 = outcode(r.x2, r.y2, b);
    if ((c1 | c2) == 0) return true;
    // Past this test the ordered box overlaps the bounds, so clamping cannot turn it inside out.
    // With x bounds 0 to 639, -5 to 20 becomes 0 to 20, while 650 to 700 is rejected.
    if (c1 & c2) return false;
    r.x1 = std::max(r.x1, b.left);
    r.y1 = std::clamp(r.y1, b.top, b.bottom);
    r.x2 = std::min(r.x2, b.right);
    r.y2 = std::clamp(r.y2, b.top, b.bottom);
    return true;
}

// Hides the pointer for one drawing operation when the nesting count allows it, and tells
// the presenter afterwards that pixels may have changed.
class DrawScope {
public:
    // The decision is kept in hide_ so that the destructor shows the pointer only if this hid it.
    // A count of 0 means pointer_enable has already hidden it for a longer run of drawing.
    explicit DrawScope(Gfx& gfx) : gfx_(gfx), hide_(gfx.cursor_nesting != 0 && gfx.mouse_present) {
        if (hide_) gfx_.mouse.hide();
    }
    ~DrawScope() {
        gfx_.display.changed();
        if (hide_) gfx_.mouse.show();
    }
    DrawScope(const DrawScope&) = delete;
    DrawScope& operator=(const DrawScope&) = delete;

private:
    Gfx& gfx_;
    bool hide_;
};

uint8_t physical(const Gfx& gfx, uint16_t colour) {
    return (*gfx.scheme)[colour & 15];
}

uint8_t* row_at(Gfx& gfx, int y) {
    return gfx.display.pixels().data() + y * host::ScreenWidth;
}

// Works on physical colours. The mask leaves 0 to 3, so default is RopXor, which undoes itself
// when repeated: 5 XOR 3 is 6, and 6 XOR 3 is 5.
void combine_span(uint8_t* p, int count, uint8_t c, unsigned rop) {
    switch (rop & 3) {
        case RopReplace:
            std::memset(p, c, static_cast<size_t>(count));
            break;
        case RopAnd:
            for (int i = 0; i < count; ++i) p[i] &= c;
            break;
        case RopOr:
            for (int i = 0; i < count; ++i) p[i] |= c;
            break;
        default:
            for (int i = 0; i < count; ++i) p[i] ^= c;
            break;
    }
}

void combine_pixel(uint8_t* row, int x, uint8_t c, unsigned rop) {
    combine_span(row + x, 1, c, rop);
}

void fill_box(Gfx& gfx, const Box& r, uint8_t c, unsigned rop) {
    for (int y = r.y1; y <= r.y2; ++y) combine_span(row_at(gfx, y) + r.x1, r.x2 - r.x1 + 1, c, rop);
}

// Filled by position, so the values must follow the member order of DisplayMetrics. The cell width
// 8 and underline row 13 are repeated as literals in draw_text and underline_char.
void get_metrics(DisplayMetrics& m) {
    m = {host::ScreenWidth, host::ScreenHeight, 8, 17, 2, 13};
}

void init(Gfx& gfx, uint16_t mouse_present) {
    gfx.bios.set_video_mode(host::GraphicsMode);
    gfx.clip_left = 0;
    gfx.clip_right = ScreenRight;
    gfx.clip_top = 0;
    gfx.clip_bottom = ScreenBottom;
    gfx.font = gfx.display.font().data();
    gfx.char_height = host::FontHeight;
    if (mouse_present) gfx.mouse_present = 1;
}

// Exchanges the clip with the record, so a second call with the same record puts the old clip
// back. The new clip is cut to the screen because drawing indexes rows without a further check.
void swap_clip(Gfx& gfx, GfxRect& rect) {
    Box r{rect.x1, rect.y1, rect.x2, rect.y2};
    if (!clip_box(r, ScreenBounds)) return;
    rect = {gfx.clip_left, gfx.clip_top, gfx.clip_right, gfx.clip_bottom};
    gfx.clip_left = static_cast<int16_t>(r.x1);
    gfx.clip_top = static_cast<int16_t>(r.y1);
    gfx.clip_right = static_cast<int16_t>(r.x2);
    gfx.clip_bottom = static_cast<int16_t>(r.y2);
}

// Returns the index that undoes the change when passed back. An index out of range changes nothing
// and is itself returned, so passing it back changes nothing either.
uint16_t select_scheme(Gfx& gfx, uint16_t index) {
    if (index >= gfx.schemes.size()) return index;
    const uint16_t previous = gfx.scheme_index;
    gfx.scheme_index = index;
    gfx.scheme = &gfx.schemes[index];
    return previous;
}

// Counts the 8-pixel columns touched, not the width divided by 8: x from 5 to 17 touches columns
// 0, 1 and 2, giving 3.
int columns_of(const Box& r) {
    return r.x2 / 8 - r.x1 / 8 + 1;
}

// Must clip and count exactly as save_area does, since it sizes that buffer. x 5 to 17 and y 0 to
// 9 need 4 planes x 3 columns x 10 rows = 120 bytes.
uint32_t area_size(int x1, int y1, int x2, int y2) {
    Box r{x1, y1, x2, y2};
    if (!clip_box(r, ScreenBounds)) return 0;
    return static_cast<uint32_t>(PlaneCount * columns_of(r) * (r.y2 - r.y1 + 1));
}

// The save area holds the rectangle's whole 8-pixel columns as four bit planes, plane 3
// first, each plane its rows of column bytes with the leftmost pixel in bit 7.
void save_area(Gfx& gfx, int x1, int y1, int x2, int y2, uint8_t* area) {
    Box r{x1, y1, x2, y2};
    if (!clip_box(r, ScreenBounds) || area == nullptr) return;
    DrawScope scope(gfx);
    const int first = r.x1 / 8 * 8;
    const int columns = columns_of(r);
    for (int plane = PlaneCount - 1; plane >= 0; --plane) {
        for (int y = r.y1; y <= r.y2; ++y) {
            const uint8_t* row = row_at(gfx, y) + first;
            for (int b = 0; b < columns; ++b) {
                // Earlier pixels are shifted up, so the leftmost ends in bit 7. A pixel of value 5
                // (binary 0101) gives 0, 1, 0, 1 to planes 3, 2, 1 and 0.
                uint8_t bits = 0;
                for (int i = 0; i < 8; ++i)
                    bits = static_cast<uint8_t>(bits << 1 | (row[b * 8 + i] >> plane & 1));
                *area++ = bits;
            }
        }
    }
}

// Needs the same rectangle as the save, because the area carries no size of its own. The clip
// rectangle is ignored, and pixels beside the rectangle that share its columns are put back too.
void restore_area(Gfx& gfx, int x1, int y1, int x2, int y2, const uint8_t* area) {
    Box r{x1, y1, x2, y2};
    if (!clip_box(r, ScreenBounds) || area == nullptr) return;
    DrawScope scope(gfx);
    const int first = r.x1 / 8 * 8;
    const int columns = columns_of(r);
    // The planes are merged with OR below, so old pixels must be cleared first or their bits would
    // remain.
    for (int y = r.y1; y <= r.y2; ++y)
        std::memset(row_at(gfx, y) + first, 0, static_cast<size_t>(columns * 8));
    for (int plane = PlaneCount - 1; plane >= 0; --plane) {
        for (int y = r.y1; y <= r.y2; ++y) {
            uint8_t* row = row_at(gfx, y) + first;
            for (int b = 0; b < columns; ++b) {
                const uint8_t bits = *area++;
                for (int i = 0; i < 8; ++i)
                    row[b * 8 + i] |= static_cast<uint8_t>((bits >> (7 - i) & 1) << plane);
            }
        }
    }
}

// Sets only the pixels whose glyph bit is 1, so the background shows through. A glyph crossing the
// clip is cut pixel by pixel; without a font nothing is drawn.
void draw_char(Gfx& gfx, int x, int y, uint8_t code, uint16_t colour) {
    if (gfx.font == nullptr) return;
    const Bounds b = clip_bounds(gfx);
    if (x > b.right || x + 7 < b.left || y > b.bottom || y + gfx.char_height - 1 < b.top) return;
    DrawScope scope(gfx);
    const uint8_t c = physical(gfx, colour);
    const uint8_t* glyph = gfx.font + code * gfx.char_height;
    for (int r = 0; r < gfx.char_height; ++r) {
        const int py = y + r;
        if (py < b.top || py > b.bottom) continue;
        uint8_t* row = row_at(gfx, py);
        for (int i = 0; i < 8; ++i) {
            const int px = x + i;
            if (px >= b.left && px <= b.right && (glyph[r] & (0x80 >> i))) row[px] = c;
        }
    }
}

// Steps along the longer axis and moves along the shorter one when error is no longer negative.
// From (0,0) to (4,2) it starts at 0 and plots (0,0), (1,1), (2,1), (3,2), (4,2). Nothing is
// clipped here, so both ends must be on the screen.
void plot_bresenham(Gfx& gfx, int x1, int y1, int x2, int y2, uint8_t c, unsigned rop) {
    if (x1 > x2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    const int dx = x2 - x1;
    const int dy = std::abs(y2 - y1);
    const int sy = y2 >= y1 ? 1 : -1;
    const bool y_major = dy > dx;
    const int major = y_major ? dy : dx;
    const int minor = y_major ? dx : dy;
    int error = 2 * minor - major;
    int x = x1;
    int y = y1;
    for (int i = 0;; ++i) {
        combine_pixel(row_at(gfx, y), x, c, rop);
        // Has to come before the stepping: a line clipped down to one point has major 0, and the
        // loop below could then never bring error under zero.
        if (i == major) break;
        while (error >= 0) {
            if (y_major)
                ++x;
            else
                y += sy;
            error -= 2 * major;
        }
        if (y_major)
            y += sy;
        else
            ++x;
        error += 2 * minor;
    }
}

// Moves the end points onto the bounds until both are inside or the line is known to miss.
bool clip_line(int& x1, int& y1, int& x2, int& y2, const Bounds& b) {
    // Every pass puts one end point on a bound, so four passes per end point suffice.
    for (int pass = 0; pass < 8; ++pass) {
        unsigned c1 = outcode(x1, y1, b);
        unsigned c2 = outcode(x2, y2, b);
        if ((c1 | c2) == 0) return true;
        if (c1 & c2) return false;
        // Only the first end point is moved below, so an inside one is swapped away.
        // plot_bresenham accepts the ends in either order.
        if (c1 == 0) {
            std::swap(x1, x2);
            std::swap(y1, y2);
            std::swap(c1, c2);
        }
        // 64-bit products keep far-off end points from overflowing; the quotient is the same.
        if (c1 & (Below | Above)) {
            // The divisor cannot be 0, since the other end is not beyond this same side and so has
            // a different y. If x is still outside afterwards, a later pass moves it.
            const int bound = (c1 & Below) ? b.bottom : b.top;
            x1 = static_cast<int>(x1 + int64_t{x2 - x1} * (bound - y1) / (y2 - y1));
            y1 = bound;
        } else {
            const int bound = (c1 & RightOf) ? b.right : b.left;
            y1 = static_cast<int>(y1 + int64_t{y1 - y2} * (x1 - bound) / (x2 - x1));
            x1 = bound;
        }
    }
    return outcode(x1, y1, b) == 0 && outcode(x2, y2, b) == 0;
}

void draw_line(Gfx& gfx, int x1, int y1, int x2, int y2, uint16_t colour, uint16_t rop) {
    const Bounds b = clip_bounds(gfx);
    const uint8_t c = physical(gfx, colour);
    if (y1 == y2 || x1 == x2) {
        // A span that lies wholly beyond one side of the clip draws nothing, in both
        // directions; clamping such a span would paint a stray pixel on the border.
        Box r{x1, y1, x2, y2};
        if (!clip_box(r, b)) return;
        DrawScope scope(gfx);
        fill_box(gfx, r, c, rop);
        return;
    }
    if (!clip_line(x1, y1, x2, y2, b)) return;
    DrawScope scope(gfx);
    plot_bresenham(gfx, x1, y1, x2, y2, c, rop);
}

void fill_rect(Gfx& gfx, int x1, int y1, int x2, int y2, uint16_t colour, uint16_t rop) {
    Box r{x1, y1, x2, y2};
    if (!clip_box(r, clip_bounds(gfx))) return;
    DrawScope scope(gfx);
    fill_box(gfx, r, physical(gfx, colour), rop);
}

// The count starts at 1; a disable takes it to 0, which stops DrawScope from hiding and showing on
// every step. Each disable needs its enable, with or without a mouse.
void pointer_enable(Gfx& gfx, uint16_t enable) {
    if (enable) {
        ++gfx.cursor_nesting;
        if (gfx.mouse_present) gfx.mouse.show();
    } else {
        if (gfx.mouse_present) gfx.mouse.hide();
        --gfx.cursor_nesting;
    }
}

}  // namespace

// Words are read by position, so each case must match the wrapper that packs them. Functions 1 and
// 3 test for a null buffer here, while 7 and 8 leave that to save_area and restore_area.
int32_t gfx_entry(Gfx& gfx, uint16_t function, const GfxArgs& args) {
    const auto& w = args.word;
    switch (function) {
        case 0:
            return GfxVersion;
        case 1:
            if (args.buffer) get_metrics(*static_cast<DisplayMetrics*>(args.buffer));
            return 0;
        case 2:
            init(gfx, static_cast<uint16_t>(w[0]));
            return 0;
        case 3:
            if (args.buffer) swap_clip(gfx, *static_cast<GfxRect*>(args.buffer));
            return 0;
        case 5:
            return select_scheme(gfx, static_cast<uint16_t>(w[0]));
        case 6:
            return static_cast<int32_t>(area_size(w[0], w[1], w[2], w[3]));
        case 7:
            save_area(gfx, w[0], w[1], w[2], w[3], static_cast<uint8_t*>(args.buffer));
            return 0;
        case 8:
            restore_area(gfx, w[0], w[1], w[2], w[3], static_cast<const uint8_t*>(args.buffer));
            return 0;
        case 9:
            draw_char(gfx, w[0], w[1], static_cast<uint8_t>(w[2]), static_cast<uint16_t>(w[3]));
            return 0;
        case 11:
            draw_line(gfx, w[0], w[1], w[2], w[3], static_cast<uint16_t>(w[4]),
                      static_cast<uint16_t>(w[5]));
            return 0;
        case 12:
            fill_rect(gfx, w[0], w[1], w[2], w[3], static_cast<uint16_t>(w[4]),
                      static_cast<uint16_t>(w[5]));
            return 0;
        case 15:
            pointer_enable(gfx, static_cast<uint16_t>(w[0]));
            return 0;
        default:
            return GfxRefused;
    }
}

namespace {

// Takes at most six values, the size of args.word; the rest stay 0. A value of 0xFFFF travels as
// -1 and becomes 0xFFFF again when gfx_entry casts it to uint16_t.
GfxArgs words(std::initializer_list<int> list, void* buffer = nullptr) {
    GfxArgs args;
    size_t i = 0;
    for (int v : list) args.word[i++] = static_cast<int16_t>(v);
    args.buffer = buffer;
    return args;
}

}  // namespace

void gfx_get_metrics(Gfx& gfx, DisplayMetrics& metrics) {
    gfx_entry(gfx, 1, words({}, &metrics));
}

void gfx_init(Gfx& gfx, uint16_t mouse_present) {
    gfx_entry(gfx, 2, words({mouse_present}));
}

void gfx_swap_clip(Gfx& gfx, GfxRect& rect) {
    gfx_entry(gfx, 3, words({}, &rect));
}

uint16_t gfx_select_scheme(Gfx& gfx, uint16_t index) {
    return static_cast<uint16_t>(gfx_entry(gfx, 5, words({index})));
}

uint32_t gfx_area_size(Gfx& gfx, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    return static_cast<uint32_t>(gfx_entry(gfx, 6, words({x1, y1, x2, y2})));
}

void gfx_save_area(Gfx& gfx, int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t* area) {
    gfx_entry(gfx, 7, words({x1, y1, x2, y2}, area));
}

void gfx_restore_area(Gfx& gfx, int16_t x1, int16_t y1, int16_t x2, int16_t y2,
                      const uint8_t* area) {
    gfx_entry(gfx, 8, words({x1, y1, x2, y2}, const_cast<uint8_t*>(area)));
}

void gfx_draw_char(Gfx& gfx, int16_t x, int16_t y, uint8_t code, uint16_t colour) {
    gfx_entry(gfx, 9, words({x, y, code, colour}));
}

void gfx_draw_line(Gfx& gfx, int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint16_t colour,
                   uint16_t rop) {
    gfx_entry(gfx, 11, words({x1, y1, x2, y2, colour, rop}));
}

void gfx_fill_rect(Gfx& gfx, int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint16_t colour,
                   uint16_t rop) {
    gfx_entry(gfx, 12, words({x1, y1, x2, y2, colour, rop}));
}

void gfx_pointer_enable(Gfx& gfx, uint16_t enable) {
    gfx_entry(gfx, 15, words({enable}));
}

// Hides the pointer once for the whole string instead of once per character. Null is tested first
// so that the disable and enable stay paired. With x = 100 the third character starts at 116.
void draw_text(Gfx& gfx, int16_t x, int16_t y, const char* text, uint16_t colour) {
    if (text == nullptr) return;
    gfx_pointer_enable(gfx, 0);
    for (int i = 0; text[i] != 0; ++i) {
        gfx_draw_char(gfx, static_cast<int16_t>(x + 8 * i), static_cast<int16_t>(y + 1),
                      static_cast<uint8_t>(text[i]), colour);
    }
    gfx_pointer_enable(gfx, 1);
}

// n counts from 1. With x = 100 and n = 3 the line covers 116 to 122, leaving the cell's last
// pixel column free.
void underline_char(Gfx& gfx, int16_t x, int16_t y, int n, uint16_t colour) {
    const int left = x + 8 * (n - 1);
    gfx_draw_line(gfx, static_cast<int16_t>(left), static_cast<int16_t>(y + 13),
                  static_cast<int16_t>(left + 6), static_cast<int16_t>(y + 13), colour, RopReplace);
}

// Each corner lies on two lines, so RopXor flips it twice and leaves it unchanged; repeating the
// other operations makes no difference. A second identical RopXor call removes the frame.
void draw_frame(Gfx& gfx, int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint16_t colour,
                uint16_t rop) {
    gfx_pointer_enable(gfx, 0);
    gfx_draw_line(gfx, x1, y1, x1, y2, colour, rop);
    gfx_draw_line(gfx, x2, y1, x2, y2, colour, rop);
    gfx_draw_line(gfx, x1, y1, x2, y1, colour, rop);
    gfx_draw_line(gfx, x1, y2, x2, y2, colour, rop);
    gfx_pointer_enable(gfx, 1);
}

int display_class(host::BiosServices& bios) {
    return bios.display_class();
}

}  // namespace ui
