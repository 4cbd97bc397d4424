/*
 * Checks how window records become screen pixels and how windows are painted, run and taken down,
 * using the toolkit fakes. Records start in character cells; layout_window turns them into pixels
 * in place, and painting then reads those pixel values, so records given in cells must be laid out
 * before they are painted directly. Windows refer to arrays of controls, labels, titles or items
 * that the test owns, and results are read back from those arrays. The later tests compare the
 * screen with a computable background to show what was painted, left alone or restored.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/fake_toolkit.h"
#include "ui/toolkit.h"

namespace {

using namespace ui;

// With size conversion a width of w cells becomes 8w + 7 and a height of h lines becomes 17(h + 1)
// - 1, so 30 by 4 gives 247 by 84. Centring splits what is left: (639 - 247) / 2 = 196. A negative
// position counts back from the far edge: 639 - 45 * 8 = 279. With flags 2 the size stays as it is
// while the position is converted.
TEST(Layout, WindowRecordsConvertFromCellsOnce) {
    struct Case {
        const char* what;
        Window record;
        int x, y, width, height;
    };
    const std::vector<Case> cases = {
        {"exit confirmation",
         {.layout_flags = 7, .y = 6, .width = 30, .height = 4},
         196,
         102,
         247,
         84},
        {"from the right edge",
         {.layout_flags = 3, .x = -45, .y = 2, .width = 9, .height = 2},
         279,
         34,
         79,
         50},
        {"centred both ways", {.layout_flags = 15, .width = 30, .height = 5}, 196, 124, 247, 101},
        {"from the bottom edge",
         {.layout_flags = 2, .x = 5, .y = -2, .width = 9, .height = 9},
         40,
         315,
         9,
         9},
        {"already laid out", {.layout_flags = 0, .x = -45, .width = 3, .height = 4}, -45, 0, 3, 4},
    };
    // Each case is copied because layout_window overwrites the record it is given.
    for (Case c : cases) {
        layout_window(c.record);
        EXPECT_EQ(std::vector<int>({c.record.x, c.record.y, c.record.width, c.record.height}),
                  std::vector<int>({c.x, c.y, c.width, c.height}))
            << c.what;
        // Clearing the flags marks the record as converted. Otherwise the second layout would read
        // pixels as cells and multiply them again.
        EXPECT_EQ(c.record.layout_flags, 0) << c.what;
        layout_window(c.record);
        EXPECT_EQ(std::vector<int>({c.record.x, c.record.y, c.record.width, c.record.height}),
                  std::vector<int>({c.x, c.y, c.width, c.height}))
            << c.what << ", second layout";
    }
}

TEST(Layout, MainMenuTitlesGetAdjacentBoxes) {
    MenuTitle titles[] = {{"File ", 2}, {"Record "}, {"Play "},  {"Pack "},
                          {"Edit "},    {"CDisc "},  {"Volume "}};
    Window bar{.kind = MenuBar, .width = 639, .height = 349, .titles = titles};
    layout_window(bar);
    std::vector<std::pair<int, int>> boxes;
    for (const MenuTitle& t : titles) boxes.push_back({t.x1, t.x2});
    // A box is two cells wider than its text and starts where the previous one ends. "File " has 5
    // characters, so 7 * 8 = 56 pixels from 8 to 63, and "Record " takes 72 from 64 to 135.
    const std::vector<std::pair<int, int>> expected = {
        {8, 63}, {64, 135}, {136, 191}, {192, 247}, {248, 303}, {304, 367}, {368, 439}};
    EXPECT_EQ(boxes, expected);
    // Laying out again must give the same boxes. The last title is checked because any shift added
    // along the row would be largest there.
    layout_window(bar);
    EXPECT_EQ(titles[6].x1, 368);
    EXPECT_EQ(titles[6].x2, 439);
}

TEST(Layout, ControlsAndLabelsGetPixelOffsetsByKind) {
    Control controls[] = {
        {.kind = HorizontalSlider, .x = 1, .y = 0, .size = 10},
        {.kind = VerticalSlider, .x = 2, .y = 1, .size = 5},
        {.kind = FieldBox, .x = 1, .y = 1, .size = 35},
        {.kind = CheckBox, .x = 20, .y = 3},
        {.kind = PushButton, .x = 3, .y = 2},
    };
    Label labels[] = {{"Exit to DOS ?", 2, 0, 4}};
    Window dialog{.layout_flags = 7,
                  .y = 6,
                  .width = 30,
                  .height = 4,
                  .title = "* EXIT *",
                  .controls = controls,
                  .labels = labels};
    // Offsets are written into the local arrays through the window, so the arrays must outlive it
    // and the checks can read them directly.
    layout_window(dialog);
    struct Expect {
        int offset_x, offset_y, width, height, range;
    };
    // Columns start at 8 and lines at 21 under a title, with steps of 8 and 17. Field boxes and
    // push buttons begin 4 pixels further left, so x = 3 gives 8 + 24 - 4 = 28, and the check box
    // sits 4 pixels lower: 21 + 3 * 17 + 4 = 76.
    const std::vector<Expect> expected = {
        {16, 21, 79, 13, 34}, {24, 38, 15, 84, 48}, {12, 38, 287, 15, 0},
        {168, 76, 7, 7, 0},   {28, 55, 71, 15, 0},
    };
    for (size_t i = 0; i < expected.size(); ++i) {
        const Control& c = controls[i];
        EXPECT_EQ(std::vector<int>({c.offset_x, c.offset_y, c.width, c.height, c.range}),
                  std::vector<int>({expected[i].offset_x, expected[i].offset_y, expected[i].width,
                                    expected[i].height, expected[i].range}))
            << "control " << i;
    }
    EXPECT_EQ(labels[0].x, 24);
    EXPECT_EQ(labels[0].y, 21);  // one line lower because of the title

    Label untitled_labels[] = {{"x", 2, 0, 4}};
    Window untitled{.labels = untitled_labels};
    layout_window(untitled);
    // A label must not be converted twice: x = 2 becomes 8 + 2 * 8 = 24, and treating 24 as cells
    // again would give 200.
    layout_window(untitled);
    EXPECT_EQ(untitled_labels[0].y, 4);
    EXPECT_EQ(untitled_labels[0].x, 24);
}

uint16_t return_seven(Toolkit&, Window&) {
    return 7;
}

// The window procedure receives only the toolkit and the window, so the count is kept outside it.
// A test has to zero it before use.
int procedure_runs = 0;
uint16_t count_run(Toolkit&, Window&) {
    ++procedure_runs;
    return 1;
}

// The reference tk points into rig, so rig must be declared first. Each test gets its own rig and
// thus its own screen, memory and mouse.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The background is written straight to the frame and follows a formula, so a test can
        // work out what an untouched pixel should hold. At (200, 182) it is (8 ^ 6) = 14.
        for (int y = 0; y < fake::H; ++y) {
            for (int x = 0; x < fake::W; ++x) rig.px(x, y) = static_cast<uint8_t>((x ^ y) & 15);
        }
    }
    fake::Rig rig;
    Toolkit& tk = rig.tk;
};

TEST_F(WindowTest, RunWindowWithoutMemoryDrawsNothingAndReturnsZero) {
    // With the allocation for the save area refused, the background could not be put back later,
    // so the window must neither paint nor run its procedure.
    rig.memory.refuse = true;
    const auto before = rig.display.frame;
    Window w{.layout_flags = 15, .width = 10, .height = 3, .scheme = 3, .proc = count_run};
    procedure_runs = 0;
    EXPECT_EQ(run_window(tk, w), 0);
    EXPECT_EQ(procedure_runs, 0);
    EXPECT_EQ(fake::differing_pixels(before, rig.display.frame), 0u);
    EXPECT_EQ(w.save_area, nullptr);
}

TEST_F(WindowTest, RunWindowPaintsRunsAndRestoresTheBackground) {
    const auto before = rig.display.frame;
    uint8_t painted_centre = 0;
    // The procedure captures nothing, so it reaches the test's local variable through this static
    // pointer, which must be set before the window runs.
    static uint8_t* centre;
    centre = &painted_centre;
    Window w{.layout_flags = 15,
             .width = 10,
             .height = 3,
             .scheme = 3,
             .proc = [](Toolkit& t, Window& self) -> uint16_t {
                 *centre = t.display.pixels()[(self.y + 30) * fake::W + self.x + 40];
                 return 7;
             },
             .title = "Title"};
    // A scheme other than the window's own 3 is made active, so that the check for 1 afterwards
    // shows that it was put back.
    gfx_select_scheme(tk.gfx, 1);
    EXPECT_EQ(run_window(tk, w), 7);
    // The colour is sampled inside the procedure because the background has replaced the window by
    // the time run_window returns.
    EXPECT_EQ(painted_centre, 15);  // the face of scheme 3
    EXPECT_EQ(fake::differing_pixels(before, rig.display.frame), 0u);
    EXPECT_EQ(w.save_area, nullptr);
    EXPECT_TRUE(rig.memory.blocks.empty());
    EXPECT_EQ(tk.gfx.scheme_index, 1);
    EXPECT_EQ(rig.mouse.show_count, 0);
    // The screen rectangle is inclusive, so its far edges are x + width and y + height without
    // subtracting one.
    EXPECT_EQ(w.screen.x1, w.x);
    EXPECT_EQ(w.screen.y2, w.y + w.height);
    close_window(tk, w);  // safe a second time
    EXPECT_EQ(fake::differing_pixels(before, rig.display.frame), 0u);
}

TEST_F(WindowTest, ShowWindowPaintsAndRunsWithoutSaving) {
    Window w{.kind = Dialog,
             .x = 0,
             .y = 0,
             .width = 100,
             .height = 50,
             .scheme = 3,
             .proc = return_seven};
    // No background is saved here, so the face is still on the screen after the procedure has
    // returned its value.
    EXPECT_EQ(show_window(tk, w), 7);
    EXPECT_EQ(rig.memory.allocations, 0);
    EXPECT_EQ(rig.px(40, 20), 15);
}

TEST_F(WindowTest, DialogHasShadowFaceTitleLineAndFrame) {
    Window w{.layout_flags = 7, .y = 6, .width = 30, .height = 4, .scheme = 3, .title = "* EXIT *"};
    layout_window(w);
    paint_window(tk, w);
    // The record's size includes an 8-pixel shadow, so the frame's right and bottom edges lie 8
    // pixels inside it. The shadow is also shifted by 8, which leaves background at the upper
    // right and lower left corners: the probe at (439, 106) expects 7 ^ 10 = 13.
    const int right = w.x + w.width - 8;    // 435
    const int bottom = w.y + w.height - 8;  // 178
    struct Probe {
        int x, y;
        uint8_t colour;
    };
    // Scheme 3: face 15, title bar 1, frame and separator 1, shadow 0.
    for (const Probe& p : std::vector<Probe>{
             {w.x + 1, w.y + 1, 1},
             {w.x + 1, w.y + 16, 1},
             {w.x + 1, w.y + 30, 15},
             {w.x, w.y + 30, 1},
             {right, w.y + 30, 1},
             {w.x + 5, bottom, 1},
             {right + 1, w.y + 8, 0},
             {right + 8, bottom + 8, 0},
             {w.x + 8, bottom + 8, 0},
             {right + 4, w.y + 4, static_cast<uint8_t>(((right + 4) ^ (w.y + 4)) & 15)},
             {w.x + 4, bottom + 4, static_cast<uint8_t>(((w.x + 4) ^ (bottom + 4)) & 15)},
             {right + 9, w.y + 30, static_cast<uint8_t>(((right + 9) ^ (w.y + 30)) & 15)}}) {
        EXPECT_EQ(rig.px(p.x, p.y), p.colour) << p.x << "," << p.y;
    }
}

TEST_F(WindowTest, MenuBarPaintsTitleLineAndTitles) {
    MenuTitle titles[] = {{"File ", 2, 0, 1, 0x2100}, {"Record ", 0, 0, 1, 0x1300}};
    Window bar{.kind = MenuBar,
               .width = 639,
               .height = 349,
               .scheme = 1,
               .title = "Editor",
               .titles = titles};
    // Layout gives the first title the box from 8 to 63, and its text starts one cell in, at 16.
    layout_window(bar);
    paint_window(tk, bar);
    EXPECT_EQ(rig.px(0, 0), 9);    // title line, light blue
    EXPECT_EQ(rig.px(0, 17), 11);  // titles' line, light cyan
    EXPECT_EQ(rig.px(0, 34), 7);   // face, light grey
    EXPECT_EQ(rig.px(639, 349), 7);
    // "F" of "File " at 16, 18 and its underline on row 30.
    for (int r = 0; r < 14; ++r) {
        for (int i = 0; i < 8; ++i) {
            // Glyph rows begin at 18, one below the top of the line at 17, and the underline lies
            // at 17 + 13 = 30. That is r = 12 here, and its seven pixels leave the last column
            // free.
            const bool ink = (fake::glyph_row('F', r) & (0x80 >> i)) || (r == 12 && i < 7);
            EXPECT_EQ(rig.px(16 + i, 18 + r), ink ? 0 : 11) << i << "," << r;
        }
    }
}

TEST_F(WindowTest, CheckBoxStoredCheckedIsDrawnChecked) {
    Control controls[] = {
        {.kind = CheckBox, .text = "Append", .x = 20, .y = 0, .caption = CaptionLeft, .size = 1},
        {.kind = CheckBox, .x = 24, .y = 0}};
    Window w{.x = 0, .y = 0, .width = 300, .height = 60, .scheme = 3, .controls = controls};
    layout_window(w);
    paint_window(tk, w);
    const int x = controls[0].offset_x, y = controls[0].offset_y;
    EXPECT_EQ(rig.px(x + 3, y + 3), 0);   // colour 4: black inner square
    EXPECT_EQ(rig.px(x + 1, y + 1), 15);  // face between frame and square
    EXPECT_EQ(rig.px(x + 3, y), 0);       // XOR frame of the face colour: black
    EXPECT_EQ(rig.px(x, y), 15);          // open corner
    const int x2 = controls[1].offset_x;
    EXPECT_EQ(rig.px(x2 + 3, y + 3), 15);  // unchecked
    // For a check box, size holds the state, with 1 for checked. Changing the field draws nothing
    // by itself, so the redraw must follow it.
    controls[1].size = 1;
    redraw_check_box(tk, w, controls[1]);
    EXPECT_EQ(rig.px(x2 + 3, y + 3), 0);
}

TEST_F(WindowTest, PushButtonCentresItsTextOnTheFace) {
    Control controls[] = {{.kind = PushButton, .text = "Ok", .x = 2, .y = 0, .underline = 1}};
    Window w{.x = 100, .y = 100, .width = 200, .height = 60, .scheme = 3, .controls = controls};
    layout_window(w);
    paint_window(tk, w);
    const int x = w.x + controls[0].offset_x, y = w.y + controls[0].offset_y;
    EXPECT_EQ(x, 120);
    // Face is colour 6 (11), text colour 7 (0) at x + 28.
    EXPECT_EQ(rig.px(x + 1, y + 1), 11);
    for (int i = 0; i < 8; ++i) {
        const bool ink = fake::glyph_row('O', 3) & (0x80 >> i);
        // Two characters take 16 pixels of a 72-pixel face, so the text begins (72 - 16) / 2 = 28
        // in. Glyph row 3 is at y + 4 because glyphs start one line down.
        EXPECT_EQ(rig.px(x + 28 + i, y + 4), ink ? 0 : 11) << i;
    }
    EXPECT_EQ(rig.px(x + 28, y + 13), 0);  // underline of "O"
}

TEST_F(WindowTest, SetSliderMovesOnlyTheThumb) {
    Control controls[] = {{.kind = HorizontalSlider, .x = 1, .y = 0, .size = 10}};
    Window w{.x = 0, .y = 0, .width = 200, .height = 60, .scheme = 3, .controls = controls};
    layout_window(w);
    paint_window(tk, w);
    Control& s = controls[0];
    ASSERT_EQ(s.range, 34);
    // The track begins 16 pixels into the control, after the left arrow box and its separator. Row
    // 6 is near the middle of the 13-pixel-high slider, clear of its frame.
    const int track = s.offset_x + 16;
    const int y = s.offset_y + 6;
    EXPECT_EQ(rig.px(track + 5, y), 7);   // thumb inside, colour 11
    EXPECT_EQ(rig.px(track, y), 7 ^ 3);   // thumb frame, XOR colour 10
    EXPECT_EQ(rig.px(track + 20, y), 3);  // track, colour 10

    struct Case {
        uint16_t value, count;
        int position;
    };
    // The position is value * range / count, rounded down: 5 * 34 / 10 = 17 and 1 * 34 / 3 = 11.
    // The last value goes to range - 1 instead, so 9 of 10 gives 33 rather than 30 and the thumb
    // reaches the end.
    for (const Case c : {Case{5, 10, 17}, Case{9, 10, 33}, Case{0, 10, 0}, Case{1, 3, 11}}) {
        set_slider(tk, w, s, c.value, c.count);
        EXPECT_EQ(s.position, c.position) << c.value << " of " << c.count;
        for (int p = 0; p <= 47; ++p) {
            // Inside the thumb a pixel is 7 and on its frame 7 ^ 3 = 4, so colour 3 identifies
            // bare track. This also shows that the place the thumb left was repainted.
            const bool thumb = p >= c.position && p < c.position + 16;
            EXPECT_EQ(rig.px(track + p, y) == 3, !thumb) << "pixel " << p;
        }
    }
    EXPECT_EQ(rig.px(s.offset_x + s.width - 15, y), 0);  // right separator survives
    const auto before = rig.display.frame;
    set_slider(tk, w, s, 1, 3);
    EXPECT_EQ(fake::differing_pixels(before, rig.display.frame), 0u);  // same position
}

TEST_F(WindowTest, VerticalSliderRunsAlongY) {
    Control controls[] = {{.kind = VerticalSlider, .x = 1, .y = 0, .size = 5}};
    Window w{.x = 0, .y = 0, .width = 200, .height = 120, .scheme = 3, .controls = controls};
    layout_window(w);
    paint_window(tk, w);
    Control& s = controls[0];
    ASSERT_EQ(s.range, 48);
    // The track starts at 13, just below the separator at 12, and x + 7 runs down the middle of
    // the 15-pixel width.
    const int x = s.offset_x + 7, track = s.offset_y + 13;
    EXPECT_EQ(rig.px(x, track + 5), 7);  // thumb at the top of the track
    EXPECT_EQ(rig.px(x, track + 20), 3);
    EXPECT_EQ(rig.px(x, s.offset_y + 12), 0);  // separator under the top arrow box
    set_slider(tk, w, s, 1, 2);                // the last value: the last position
    // As the last value, 1 of 2 goes to 48 - 1 = 47. The plain proportion 1 * 48 / 2 would leave
    // the thumb halfway, at 24.
    EXPECT_EQ(s.position, 47);
    EXPECT_EQ(rig.px(x, track + 5), 3);
    EXPECT_EQ(rig.px(x, track + 47 + 5), 7);
    EXPECT_EQ(rig.px(x, s.offset_y + s.height - 12), 0);  // bottom separator kept
}

TEST_F(WindowTest, PullDownPaintsItemsBySeparatorAndState) {
    MenuItem items[] = {{"Load", Enabled, 1, 'L'}, {"", Separator}, {"Save", Disabled, 1, 'S'}};
    Window p{
        .kind = PullDown, .x = 8, .y = 34, .width = 159, .height = 50, .scheme = 2, .items = items};
    // The rows are set by hand because this test paints without a layout. A text item takes 17
    // lines and a separator 8, so 38, 55 and 63 follow one another.
    items[0].y = 38;
    items[1].y = 55;
    items[2].y = 63;
    paint_window(tk, p);
    EXPECT_EQ(rig.px(8, 40), 0);        // frame colour 12
    EXPECT_EQ(rig.px(100, 59), 0);      // separator at its y + 4
    EXPECT_EQ(rig.px(100, 58), 11);     // face colour 3
    EXPECT_EQ(rig.px(24, 38 + 13), 0);  // "Load" underline in colour 5 (0)
    EXPECT_EQ(rig.px(24, 63 + 13), 7);  // "Save" underline in colour 4 (7)
}

TEST_F(WindowTest, ToolkitScopePutsBackWhatItChangedOnly) {
    char outer[4] = "12";
    char inner[4] = "";
    // These captureless functions are kept in named constants so that the checks below can compare
    // the toolkit's current filter and hook with the very ones installed.
    const KeyFilter outer_filter = [](uint16_t) { return true; };
    const KeyFilter inner_filter = [](uint16_t key) { return key < 128; };
    const IdleHook outer_hook = [](Toolkit&, Window&) {};
    tk.text_buffer = outer;
    tk.key_filter = outer_filter;
    tk.idle_hook = outer_hook;
    gfx_select_scheme(tk.gfx, 1);
    {
        ToolkitScope scope(tk);
        // The scope remembers scheme 1 at this first change. If the second call overwrote that
        // memory, leaving the block would restore 3.
        scope.select_scheme(3);
        scope.select_scheme(5);  // the first scheme is the one put back
        scope.edit_text(inner, inner_filter);
        EXPECT_EQ(tk.gfx.scheme_index, 5);
        // The buffers are compared by address, not by content, since the toolkit must edit the
        // caller's own array.
        EXPECT_EQ(tk.text_buffer.data(), inner);
        EXPECT_EQ(tk.key_filter, inner_filter);
        tk.idle_hook = nullptr;  // not the scope's change: it stays
    }
    EXPECT_EQ(tk.gfx.scheme_index, 1);
    EXPECT_EQ(tk.text_buffer.data(), outer);
    EXPECT_EQ(tk.key_filter, outer_filter);
    EXPECT_EQ(tk.idle_hook, nullptr);
    {
        ToolkitScope scope(tk);
        // The hook was null before this call, so null is what must come back, showing that an
        // empty previous value is restored like any other.
        scope.set_idle_hook(outer_hook);
        gfx_select_scheme(tk.gfx, 2);  // likewise
    }
    EXPECT_EQ(tk.idle_hook, nullptr);
    EXPECT_EQ(tk.gfx.scheme_index, 2);
}

}  // namespace
