/*
 * Checks the drawing layer pixel by pixel on a fake display that holds one byte for each pixel, so
 * exact colours and coordinates can be compared. Tests usually lay down a known background, draw,
 * and then either read single pixels or take the set of pixels that changed. Clip rectangle,
 * colour scheme and pointer nesting are state in the Gfx object shared by successive calls, so a
 * test that changes the clip sees it in every later drawing call until it is swapped back.
 * Coordinates are inclusive at both ends, which is why spans count one more than their difference.
 */
#include "ui/gfx.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "tests/support/fake_toolkit.h"

namespace {

using ui::RopReplace;
using ui::RopXor;
using Pixel = std::pair<int, int>;

// Every pixel that differs between two frames.
std::set<Pixel> changed(const std::array<uint8_t, fake::W * fake::H>& before,
                        const std::array<uint8_t, fake::W * fake::H>& after) {
    // The frame is row-major, so pixel (x, y) sits at y * W + x. A pixel drawn in the colour it
    // already had is not reported, which callers must allow for when they count pixels.
    std::set<Pixel> out;
    for (int y = 0; y < fake::H; ++y) {
        for (int x = 0; x < fake::W; ++x) {
            if (before[y * fake::W + x] != after[y * fake::W + x]) out.insert({x, y});
        }
    }
    return out;
}

// GoogleTest builds a new fixture for each test, so clip, scheme and mouse counters start fresh.
// The reference gfx points into rig, so rig has to stay declared before it.
class GfxTest : public ::testing::Test {
protected:
    // Fills the screen with a pattern of all 16 colours, so that any stray write shows.
    void pattern() {
        // Neighbours differ by 7 along a row and by 3 down a column, modulo 16, so adjacent pixels
        // never match. Pixel (4, 5) gets (28 + 15) & 15 = 11.
        for (int y = 0; y < fake::H; ++y) {
            for (int x = 0; x < fake::W; ++x)
                rig.px(x, y) = static_cast<uint8_t>((x * 7 + y * 3) & 15);
        }
    }
    // The frame is copied before the callable runs, so the result covers everything drawn inside
    // it, including several calls. Over the pattern, a replace can miss pixels that already had
    // the target colour, while an XOR with a non-zero colour cannot.
    std::set<Pixel> drawn_by(auto draw) {
        const auto before = rig.display.frame;
        draw();
        return changed(before, rig.display.frame);
    }
    fake::Rig rig;
    ui::Gfx& gfx = rig.tk.gfx;
};

TEST_F(GfxTest, EntryRefusesNumbersAboveFifteenAndTheUnbuiltOnes) {
    for (uint16_t f : {4, 10, 13, 14, 16, 17, 255, 0xFFFF}) {
        EXPECT_EQ(ui::gfx_entry(gfx, f, {}), ui::GfxRefused) << "function " << f;
    }
    // Function 0 works with empty arguments, whereas function 1 writes its results through
    // args.buffer, which therefore must point to a DisplayMetrics.
    EXPECT_EQ(ui::gfx_entry(gfx, 0, {}), 0x0301);
    ui::DisplayMetrics m;
    ui::GfxArgs args;
    args.buffer = &m;
    EXPECT_EQ(ui::gfx_entry(gfx, 1, args), 0);
    // The cell is 17 lines high although glyphs have 14 rows. Underline row 13 counts from the top
    // of the cell, so text at y = 50 is underlined on row 63.
    EXPECT_EQ(std::vector<int>(
                  {m.width, m.height, m.cell_width, m.line_height, m.box_factor, m.underline_row}),
              std::vector<int>({640, 350, 8, 17, 2, 13}));
}

TEST(OpenScreen, SetsUpThePointerOnlyWithADriver) {
    fake::Rig with;
    EXPECT_EQ(with.mouse.show_count, 0);
    EXPECT_EQ(with.mouse.x_range, (std::array<int16_t, 2>{0, 639}));
    EXPECT_EQ(with.mouse.y_range, (std::array<int16_t, 2>{0, 349}));
    EXPECT_EQ(with.mouse.shape.screen_mask, ui::arrow_pointer.screen_mask);
    EXPECT_EQ(with.tk.gfx.mouse_present, 1);
    // Passing false builds the rig without a mouse driver. Graphics mode must still be set, and
    // close_screen must still return to text mode.
    fake::Rig without(false);
    EXPECT_EQ(without.tk.gfx.mouse_present, 0);
    EXPECT_EQ(without.mouse.shows, 0);
    EXPECT_EQ(without.bios.video_mode(), host::GraphicsMode);
    ui::close_screen(without.tk);
    EXPECT_EQ(without.bios.video_mode(), host::TextMode);
}

TEST_F(GfxTest, InitSetsGraphicsModeFullClipAndFont) {
    EXPECT_EQ(rig.bios.video_mode(), host::GraphicsMode);
    EXPECT_EQ(gfx.clip_left, 0);
    EXPECT_EQ(gfx.clip_right, 639);
    EXPECT_EQ(gfx.clip_top, 0);
    EXPECT_EQ(gfx.clip_bottom, 349);
    EXPECT_EQ(gfx.font, rig.display.font().data());
    EXPECT_EQ(gfx.mouse_present, 1);
}

TEST_F(GfxTest, FillWithReversedCornersFillsTheSamePixels) {
    pattern();
    const auto forward = drawn_by([&] { ui::gfx_fill_rect(gfx, 5, 5, 10, 10, 0, RopReplace); });
    // The background has to be laid again: without it the second fill would find its pixels
    // already 0 and the set of changes would be empty.
    pattern();
    const auto reversed = drawn_by([&] { ui::gfx_fill_rect(gfx, 10, 10, 5, 5, 0, RopReplace); });
    EXPECT_EQ(forward, reversed);
    // Pattern pixels that were 0 beforehand are missing from both sets, so the whole 6 by 6 block
    // is also read directly. The two probes after it lie just outside the left and right edges.
    for (int y = 5; y <= 10; ++y) {
        for (int x = 5; x <= 10; ++x) EXPECT_EQ(rig.px(x, y), 0);
    }
    EXPECT_NE(rig.px(4, 5), 0);
    EXPECT_NE(rig.px(11, 10), 0);
}

TEST_F(GfxTest, RasterOperationsCombineWithTheExistingPixel) {
    struct Case {
        uint16_t rop;
        uint8_t expected;
    };
    // Pixel 6 (0110) combined with colour 3 (0011); only the low two bits of the rop count.
    for (const Case c : {Case{0, 3}, Case{1, 2}, Case{2, 7}, Case{3, 5}, Case{7, 5}}) {
        // The pixel is reset for each case because the previous result is still there. With 6 and
        // 3 the operations give replace 3, AND 2, OR 7 and XOR 5, and rop 7 masks to 3, hence XOR
        // again.
        rig.px(20, 20) = 6;
        ui::gfx_fill_rect(gfx, 20, 20, 20, 20, 3, c.rop);
        EXPECT_EQ(rig.px(20, 20), c.expected) << "rop " << c.rop;
    }
}

TEST_F(GfxTest, SchemesMapLogicalColoursAndSevenIsIgnored) {
    // The return value is the scheme that was active before, here 0. Drawing then goes through the
    // new scheme's table, where logical 0 becomes 9 and logical 3 becomes 7.
    EXPECT_EQ(ui::gfx_select_scheme(gfx, 1), 0);
    ui::gfx_fill_rect(gfx, 0, 0, 0, 0, 0, RopReplace);
    EXPECT_EQ(rig.px(0, 0), 9);
    ui::gfx_fill_rect(gfx, 0, 0, 0, 0, 0x13, RopReplace);  // only the low four bits count
    EXPECT_EQ(rig.px(0, 0), 7);
    // A refused scheme number comes back as itself rather than as the previous index, and the
    // active scheme stays 1. The later call with 6 confirms this by returning 1.
    EXPECT_EQ(ui::gfx_select_scheme(gfx, 7), 7);
    EXPECT_EQ(gfx.scheme_index, 1);
    ui::gfx_fill_rect(gfx, 0, 0, 0, 0, 0, RopReplace);
    EXPECT_EQ(rig.px(0, 0), 9);
    EXPECT_EQ(ui::gfx_select_scheme(gfx, 6), 1);
}

TEST_F(GfxTest, ClippedDiagonalStartsOnTheLeftEdgeAtTheTruncatedY) {
    pattern();
    // XOR with a non-zero colour changes every pixel it touches once, whatever the pattern holds
    // there, so the size of the set is the true length of the line.
    const auto line = drawn_by([&] { ui::gfx_draw_line(gfx, -100, 10, 100, 200, 15, RopXor); });
    // y = 10 + (10 - 200) * (-100 - 0) / (100 + 100) = 105; x-major, one pixel a column.
    EXPECT_TRUE(line.count({0, 105}));
    EXPECT_TRUE(line.count({100, 200}));
    EXPECT_EQ(line.size(), 101u);
    // 101 pixels in 101 different columns leave exactly one for each column from 0 to 100, which
    // is what an x-major line must give after clipping.
    std::set<int> columns;
    for (const auto& [x, y] : line) columns.insert(x);
    EXPECT_EQ(columns.size(), 101u);
    EXPECT_EQ(*columns.begin(), 0);
}

TEST_F(GfxTest, BresenhamPlotsTheDocumentedPixels) {
    struct Case {
        int x1, y1, x2, y2;
        std::set<Pixel> pixels;
    };
    // Each expected pixel is the one nearest the ideal line. For (0,0) to (5,2) the ideal y is
    // 0.4, 0.8, 1.2 and 1.6 at x = 1 to 4, giving rows 0, 1, 1 and 2. Swapping the end points must
    // give the same set.
    const std::vector<Case> cases = {
        {0, 0, 5, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}},
        {5, 2, 0, 0, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}},
        {0, 0, 2, 5, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {2, 4}, {2, 5}}},
        {0, 5, 2, 0, {{0, 5}, {0, 4}, {1, 3}, {1, 2}, {2, 1}, {2, 0}}},
        {0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
    };
    for (const Case& c : cases) {
        // The second case covers the same pixels as the first, so without clearing it would change
        // nothing and the comparison would fail. The shift by 50 keeps the lines away from the
        // screen edges.
        rig.display.clear(0);
        const auto got = drawn_by([&] {
            ui::gfx_draw_line(gfx, static_cast<int16_t>(c.x1 + 50), static_cast<int16_t>(c.y1 + 50),
                              static_cast<int16_t>(c.x2 + 50), static_cast<int16_t>(c.y2 + 50), 15,
                              RopReplace);
        });
        std::set<Pixel> expected;
        for (const auto& [x, y] : c.pixels) expected.insert({x + 50, y + 50});
        EXPECT_EQ(got, expected) << c.x1 << "," << c.y1 << " - " << c.x2 << "," << c.y2;
    }
}

TEST_F(GfxTest, XorLinesDrawnTwiceRestoreTheScreen) {
    pattern();
    const auto before = rig.display.frame;
    const std::vector<std::array<int16_t, 4>> lines = {
        {-100, 10, 100, 200}, {639, 0, 0, 349}, {300, -50, 310, 400}, {-5, 5, 700, 5},
        {20, -30, 20, 30},    {1, 1, 638, 2},   {600, 340, 700, 500}, {-10, -10, -1, -1}};
    // XOR undoes itself only if both passes plot identical pixels, so clipping must be repeatable
    // for lines that cross a corner, overrun two edges or miss the screen. Crossings between lines
    // do no harm, since the order of XORs does not matter.
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& l : lines) ui::gfx_draw_line(gfx, l[0], l[1], l[2], l[3], 9, RopXor);
    }
    EXPECT_EQ(before, rig.display.frame);
}

TEST_F(GfxTest, StraightLinesClampToTheClipAndSpansBeyondOneSideDrawNothing) {
    // Columns 0 to 5 remain of -20 to 5, so 6 pixels; the vertical line keeps rows 340 to 349, so
    // 10.
    EXPECT_EQ(drawn_by([&] { ui::gfx_draw_line(gfx, -20, 3, 5, 3, 15, RopReplace); }).size(), 6u);
    EXPECT_EQ(drawn_by([&] { ui::gfx_draw_line(gfx, 7, 360, 7, 340, 15, RopReplace); }).size(),
              10u);
    // Clamping both ends without first testing for a miss would squash this line into a pixel at
    // (0, 3). The lines after it miss below, above and to the right.
    EXPECT_TRUE(drawn_by([&] { ui::gfx_draw_line(gfx, -20, 3, -5, 3, 15, RopReplace); }).empty());
    EXPECT_TRUE(
        drawn_by([&] { ui::gfx_draw_line(gfx, 0, 400, 600, 400, 15, RopReplace); }).empty());
    EXPECT_TRUE(drawn_by([&] { ui::gfx_draw_line(gfx, 7, -9, 7, -1, 15, RopReplace); }).empty());
    EXPECT_TRUE(drawn_by([&] { ui::gfx_draw_line(gfx, 700, 3, 700, 9, 15, RopReplace); }).empty());
}

TEST_F(GfxTest, XorFrameOverAFaceOfItsColourKeepsTheCorners) {
    ui::gfx_fill_rect(gfx, 0, 0, 40, 40, 3, RopReplace);
    ui::draw_frame(gfx, 10, 10, 20, 16, 3, RopXor);
    // The edges become 3 ^ 3 = 0. A corner belongs to two edges and must end at 3, so it may not
    // be XORed an odd number of times.
    for (const Pixel& p : {Pixel{10, 10}, Pixel{20, 10}, Pixel{10, 16}, Pixel{20, 16}}) {
        EXPECT_EQ(rig.px(p.first, p.second), 3) << p.first << "," << p.second;
    }
    EXPECT_EQ(rig.px(15, 10), 0);
    EXPECT_EQ(rig.px(10, 13), 0);
    EXPECT_EQ(rig.px(20, 13), 0);
    EXPECT_EQ(rig.px(15, 16), 0);
    EXPECT_EQ(rig.px(15, 13), 3);
}

TEST_F(GfxTest, AreaSizeCountsWholeColumnsAfterClippingToTheScreen) {
    struct Case {
        int16_t x1, y1, x2, y2;
        uint32_t size;
    };
    // Size is columns times rows times four planes, one byte each. Pixels 3 to 12 touch two
    // eight-pixel columns, so one row needs 2 * 1 * 4 = 8 bytes; 630 to 900 clips to two columns
    // and ten rows, so 80.
    ui::GfxRect panel{100, 100, 120, 120};
    ui::gfx_swap_clip(gfx, panel);  // the clip does not matter for save areas
    for (const Case c : {Case{3, 0, 12, 0, 8}, Case{12, 0, 3, 0, 8}, Case{0, 0, 639, 349, 112000},
                         Case{-10, -10, 7, 0, 4}, Case{630, 340, 900, 900, 80},
                         Case{700, 0, 800, 10, 0}, Case{0, -20, 10, -1, 0}}) {
        EXPECT_EQ(ui::gfx_area_size(gfx, c.x1, c.y1, c.x2, c.y2), c.size)
            << c.x1 << "," << c.y1 << " - " << c.x2 << "," << c.y2;
    }
}

TEST_F(GfxTest, SaveAndRestoreCoverWholeEightPixelColumns) {
    for (int x = 0; x < 24; ++x) rig.px(x, 0) = static_cast<uint8_t>(x & 15);
    // The four extra bytes hold 0xEE as a guard, and the save must leave them as they are.
    std::vector<uint8_t> area(ui::gfx_area_size(gfx, 3, 0, 12, 0) + 4, 0xEE);
    ASSERT_EQ(area.size(), 12u);
    ui::gfx_save_area(gfx, 3, 0, 12, 0, area.data());
    // Plane 3 first, then 2, 1, 0; two column bytes each; leftmost pixel in bit 7.
    EXPECT_EQ(area, (std::vector<uint8_t>{0x00, 0xFF, 0x0F, 0x0F, 0x33, 0x33, 0x55, 0x55, 0xEE,
                                          0xEE, 0xEE, 0xEE}));
    ui::gfx_fill_rect(gfx, 0, 0, 30, 1, 9, RopReplace);
    ui::gfx_restore_area(gfx, 3, 0, 12, 0, area.data());
    // Pixels 0 to 2 and 13 to 15 lie outside the requested 3 to 12, yet come back because whole
    // columns are stored. From pixel 16 on, and on row 1, the fill must survive.
    for (int x = 0; x < 16; ++x) EXPECT_EQ(rig.px(x, 0), x) << "pixel " << x;
    for (int x = 16; x <= 30; ++x) EXPECT_EQ(rig.px(x, 0), 9) << "pixel " << x;
    for (int x = 0; x <= 30; ++x) EXPECT_EQ(rig.px(x, 1), 9) << "row 1 pixel " << x;
}

TEST_F(GfxTest, SaveAndRestoreRoundTripAClippedRectangle) {
    pattern();
    const auto before = rig.display.frame;
    std::vector<uint8_t> area(ui::gfx_area_size(gfx, 600, 300, 700, 400));
    ui::gfx_save_area(gfx, 600, 300, 700, 400, area.data());
    // The fill starts ten pixels further left and up than the saved area, so a changed border
    // remains and the loop below has something to check. Since 600 is a multiple of 8, the restore
    // begins exactly there.
    ui::gfx_fill_rect(gfx, 590, 290, 639, 349, 0, RopReplace);
    ui::gfx_restore_area(gfx, 600, 300, 700, 400, area.data());
    const auto diff = changed(before, rig.display.frame);
    ASSERT_FALSE(diff.empty());
    for (const auto& [x, y] : diff) EXPECT_TRUE(x < 600 || y < 300) << x << "," << y;
}

TEST_F(GfxTest, SwapClipExchangesAndOffScreenLeavesBothUnchanged) {
    // A rectangle wholly off screen is no usable clip, so nothing is exchanged.
    ui::GfxRect off{700, 10, 800, 20};
    ui::gfx_swap_clip(gfx, off);
    EXPECT_EQ(std::vector<int>({off.x1, off.y1, off.x2, off.y2}),
              std::vector<int>({700, 10, 800, 20}));
    EXPECT_EQ(gfx.clip_right, 639);

    // The corners are put in order and cut to the screen before they become the clip, giving 0 to
    // 50 by 10 to 40. The rectangle receives the old clip, so a second swap undoes the first.
    ui::GfxRect panel{50, 40, -10, 10};  // reversed and partly off screen
    ui::gfx_swap_clip(gfx, panel);
    EXPECT_EQ(std::vector<int>({gfx.clip_left, gfx.clip_top, gfx.clip_right, gfx.clip_bottom}),
              std::vector<int>({0, 10, 50, 40}));
    EXPECT_EQ(std::vector<int>({panel.x1, panel.y1, panel.x2, panel.y2}),
              std::vector<int>({0, 0, 639, 349}));
    const auto filled = drawn_by([&] { ui::gfx_fill_rect(gfx, -5, -5, 700, 700, 15, RopReplace); });
    EXPECT_EQ(filled.size(), 51u * 31u);
    ui::gfx_swap_clip(gfx, panel);
    EXPECT_EQ(std::vector<int>({gfx.clip_left, gfx.clip_top, gfx.clip_right, gfx.clip_bottom}),
              std::vector<int>({0, 0, 639, 349}));
}

TEST_F(GfxTest, CharactersAreTransparentAndClippedPixelByPixel) {
    pattern();
    const auto before = rig.display.frame;
    ui::GfxRect panel{13, 12, 17, 20};
    ui::gfx_swap_clip(gfx, panel);
    ui::gfx_draw_char(gfx, 10, 10, 'A', 0);
    // Bit 7 of a glyph row is the leftmost pixel. The clip lets through bits 3 to 7 of glyph rows
    // 2 to 10, and all other pixels of the box must keep the background.
    for (int r = 0; r < 14; ++r) {
        for (int i = 0; i < 8; ++i) {
            const int x = 10 + i, y = 10 + r;
            const bool ink = fake::glyph_row('A', r) & (0x80 >> i);
            const bool inside = x >= 13 && x <= 17 && y >= 12 && y <= 20;
            EXPECT_EQ(rig.px(x, y), ink && inside ? 0 : before[y * fake::W + x]) << x << "," << y;
        }
    }
    // This second look covers the whole screen and so catches writes outside the 8 by 14 box that
    // the loop above does not visit.
    for (const auto& [x, y] : changed(before, rig.display.frame)) {
        EXPECT_TRUE(x >= 13 && x <= 17 && y >= 12 && y <= 20) << x << "," << y;
    }
}

TEST_F(GfxTest, TextAndUnderlineSitInTheSeventeenPixelCell) {
    // Glyph rows start one line below the top of the cell, so row 0 of the text at y = 50 lands on
    // 51 and row 13 on 64.
    const auto text = drawn_by([&] { ui::draw_text(gfx, 100, 50, "AB", 15); });
    for (const auto& [x, y] : text) {
        EXPECT_TRUE(y >= 51 && y <= 64) << y;
        const int glyph = x < 108 ? 'A' : 'B';
        EXPECT_TRUE(fake::glyph_row(glyph, y - 51) & (0x80 >> ((x - 100) % 8)));
    }
    // The position counts from 1, so character 2 starts at 100 + 8 = 108. The line is seven pixels
    // wide, one less than the cell.
    const auto under = drawn_by([&] { ui::underline_char(gfx, 100, 50, 2, 14); });
    std::set<Pixel> expected;
    for (int x = 108; x <= 114; ++x) expected.insert({x, 63});
    // Pixels already in colour 14 do not change.
    for (const auto& p : under) EXPECT_TRUE(expected.count(p));
    for (const auto& [x, y] : expected) EXPECT_EQ(rig.px(x, y), 14);
}

TEST_F(GfxTest, DrawingHidesThePointerOnceUnlessBracketed) {
    ASSERT_EQ(rig.mouse.show_count, 0);
    // Setting up the screen has already moved these counters, so they are cleared to count only
    // the calls that follow.
    rig.mouse.hides = rig.mouse.shows = 0;
    ui::gfx_fill_rect(gfx, 0, 0, 5, 5, 1, RopReplace);
    EXPECT_EQ(rig.mouse.hides, 1);
    EXPECT_EQ(rig.mouse.shows, 1);
    rig.mouse.hides = rig.mouse.shows = 0;
    ui::draw_text(gfx, 0, 0, "many letters", 1);
    ui::draw_frame(gfx, 0, 0, 30, 30, 1, RopXor);
    // One pair for the whole string and one for the frame: the single characters and edges must
    // not hide the pointer again, or it would flicker.
    EXPECT_EQ(rig.mouse.hides, 2);
    EXPECT_EQ(rig.mouse.shows, 2);
    EXPECT_EQ(rig.mouse.show_count, 0);
    EXPECT_EQ(gfx.cursor_nesting, 1);
}

TEST(GfxNoMouse, PointerCallsDoNothingWithoutADriver) {
    fake::Rig rig(false);
    ui::Gfx& gfx = rig.tk.gfx;
    // Without a driver these calls must not reach the mouse, but drawing between them must still
    // work, as the pixel at (5, 5) shows.
    ui::gfx_pointer_enable(gfx, 0);
    ui::gfx_fill_rect(gfx, 0, 0, 5, 5, 1, RopReplace);
    ui::gfx_pointer_enable(gfx, 1);
    ui::draw_text(gfx, 0, 0, "text", 1);
    ui::mouse_set_shape(rig.tk, ui::arrow_pointer);
    ui::mouse_set_ranges(rig.tk, 0, 639, 0, 349);
    EXPECT_EQ(rig.mouse.hides + rig.mouse.shows, 0);
    EXPECT_EQ(rig.mouse.x_range[1], 0);
    EXPECT_EQ(ui::mouse_poll(rig.tk), 0);
    EXPECT_EQ(rig.px(5, 5), 1);
}

TEST(GfxDisplayClass, ComesFromTheVideoBios) {
    for (int value : {1, 2, 3}) {
        fake::Rig rig;
        rig.bios.display_class_value = value;
        EXPECT_EQ(ui::display_class(rig.bios), value);
    }
}

}  // namespace
