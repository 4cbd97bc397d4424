/*
 * Plays scripted keys and mouse events through the menu bar, pull-down menus, dialogs and sliders,
 * and checks which handlers ran and what stayed on the screen. The handlers take no user data, so
 * they record into variables at file level, which the fixtures clear before each test. Events are
 * queued before the loop under test starts, and an event left in the script shows that the loop
 * ended without asking for it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/fake_toolkit.h"
#include "ui/toolkit.h"

namespace {

using namespace ui;

// Texts of the chosen items, in the order their handlers ran.
std::vector<std::string> item_log;

void log_item(Toolkit&, Window& p) {
    // The chosen item is numbered from 1, so the first one is at index 0.
    item_log.push_back(p.items[p.chosen - 1u].text);
}

// Alt combinations as the BIOS reports them: the scan code in the high byte and zero in the low
// byte, so a plain letter never equals one.
constexpr uint16_t AltF = 0x2100, AltP = 0x1900, AltE = 0x1200, AltC = 0x2E00;

// A main menu bar like the editor's, rebuilt for every test.
class MenuTest : public ::testing::Test {
protected:
    // The bar is laid out before it is painted, because painting needs the title positions.
    // Pull-downs get their place only when they open.
    void SetUp() override {
        item_log.clear();
        rig.display.clear(5);
        layout_window(bar);
        paint_window(rig.tk, bar);
    }
    Window pull_down(std::span<MenuItem> items) {
        return {.kind = PullDown, .scheme = 2, .width_cells = 20, .items = items};
    }

    // The number after the state is the position of the hot key letter in the text, counted from
    // 1: 6 in "Save as" is the second 'a', 2 in "Exit" is the 'x'. Load, Intro and Exit are the
    // enabled items here, and the key tests count on that.
    MenuItem file_items[7] = {{"Load", Enabled, 1, 'L', log_item},
                              {"Save", Disabled, 1, 'S', log_item},
                              {"Save as", Disabled, 6, 'A', log_item},
                              {"Write", Disabled, 1, 'W', log_item},
                              {"", Separator},
                              {"Intro", Enabled, 1, 'I', log_item},
                              {"Exit", Enabled, 2, 'X', log_item}};
    MenuItem play_items[2] = {{"From Memory", Enabled, 6, 'M', log_item},
                              {"From Disk", Enabled, 6, 'D', log_item}};
    MenuItem pack_items[2] = {{"Memory", Enabled, 1, 'M', log_item},
                              {"Disk", Enabled, 1, 'D', log_item}};
    MenuItem edit_items[7] = {
        {"Insert", Enabled, 1, 'I', log_item},  {"Delete", Enabled, 1, 'D', log_item},
        {"Modify", Disabled, 2, 'O', log_item}, {"", Separator},
        {"Move", Disabled, 1, 'M', log_item},   {"Copy", Disabled, 1, 'C', log_item},
        {"Combine", Disabled, 4, 'B', log_item}};
    // Its one item is disabled on purpose, for the case of a menu where nothing can be chosen.
    MenuItem cd_items[1] = {{"CD Player", Disabled, 1, 'C', log_item}};
    MenuItem volume_items[2] = {{"Master", Enabled, 1, 'M', log_item},
                                {"Voice", Enabled, 1, 'V', log_item}};
    // Members are initialised in the order they are declared: the item arrays come before the
    // windows that refer to them, then the titles that point to the windows, then the bar.
    Window file = pull_down(file_items), play = pull_down(play_items), pack = pull_down(pack_items),
           edit = pull_down(edit_items), cd = pull_down(cd_items), volume = pull_down(volume_items);
    MenuTitle titles[6] = {
        {"File ", 2, 0, 1, AltF, &file},   {"Play ", 0, 0, 1, AltP, &play},
        {"Pack ", 0, 0, 2, 0x1E00, &pack}, {"Edit ", 0, 0, 1, AltE, &edit},
        {"CDisc ", 0, 0, 1, AltC, &cd},    {"Volume ", 0, 0, 1, 0x2F00, &volume}};
    Window bar{.kind = MenuBar,
               .width = 639,
               .height = 349,
               .scheme = 1,
               .title = "Editor",
               .titles = titles};
    fake::Rig rig;
    // A shorthand for the toolkit inside the rig, so the rig has to be declared first.
    Toolkit& tk = rig.tk;
};

// A title box is its text plus two cells wide: "File " has 5 characters, so (5 + 2) * 8 = 56
// pixels, from 8 to 63, and Play starts at 64. The pull-down lines up with the left edge of its
// title.
TEST_F(MenuTest, TitleBoxesAndPullDownPlacement) {
    // File 8-63, Play 64-119, Pack 120-175, Edit 176-231, CDisc 232-295, Volume 296-367.
    EXPECT_EQ(titles[3].x1, 176);
    rig.script.keys({AltE, KeyEsc});
    // The result is the number of the title counted from 1, and Edit is the fourth.
    EXPECT_EQ(dispatch_key(tk, bar, AltE), 4);
    EXPECT_EQ(edit.x, 176);
    EXPECT_EQ(edit.y, 34);
    EXPECT_EQ(edit.width, 159);
    EXPECT_EQ(edit_items[0].y, 38);
    EXPECT_EQ(edit_items[3].y, 89);
    EXPECT_EQ(edit_items[4].y, 97);
    // Six items of 17 pixels, 8 for the separator and 8 for the margins, 118 in all. The first
    // item starts 4 pixels below the top, at 38. Three items later the separator is at 38 + 51 =
    // 89, and the next item at 89 + 8 = 97.
    EXPECT_EQ(edit.height, 8 + 6 * 17 + 8);
    EXPECT_EQ(edit.parent, &bar);
}

TEST_F(MenuTest, KeysWalkBetweenMenusAndChooseItems) {
    struct Case {
        const char* what;
        std::vector<uint16_t> keys;
        std::vector<std::string> chosen;
    };
    // A menu opens with its first enabled item highlighted, so Enter alone picks it. In File,
    // three times Down goes from Load to Intro, to Exit and round to Load again. In the CDisc menu
    // Down and 'c' change nothing, yet Right still moves on to Volume.
    const std::vector<Case> cases = {
        {"Right from Play opens Pack", {AltP, KeyRight, KeyEnter}, {"Memory"}},
        {"Left from File opens Volume", {AltF, KeyLeft, KeyEnter}, {"Master"}},
        {"Right past the last title opens File", {0x2F00, KeyRight, KeyEnter}, {"Load"}},
        {"Down wraps past separators and disabled items",
         {AltF, KeyDown, KeyDown, KeyDown, KeyEnter},
         {"Load"}},
        {"Up from the first enabled item wraps to the last", {AltF, KeyUp, KeyEnter}, {"Exit"}},
        {"an item's hot key chooses it", {AltF, 'x'}, {"Exit"}},
        {"a disabled item's hot key does nothing", {AltE, 'b', KeyEsc}, {}},
        {"Esc closes without choosing", {AltF, KeyDown, KeyEsc}, {}},
        {"a menu without enabled items can be left sideways",
         {AltC, KeyDown, 'c', KeyRight, KeyEnter},
         {"Master"}},
        {"plain keys match nothing on the bar", {'f'}, {}},
    };
    for (const Case& c : cases) {
        item_log.clear();
        const auto before = rig.display.frame;
        // The first key goes straight to the dispatcher, which opens the menu; the rest wait in
        // the script for the menu's own loop.
        for (size_t i = 1; i < c.keys.size(); ++i) rig.script.key(c.keys[i]);
        dispatch_key(tk, bar, c.keys[0]);
        EXPECT_EQ(item_log, c.chosen) << c.what;
        EXPECT_TRUE(rig.script.done()) << c.what;
        EXPECT_EQ(fake::differing_pixels(before, rig.display.frame), 0u) << c.what;
        // Keys that a failed case did not use must not reach the next one.
        rig.script.events.clear();
    }
}

TEST_F(MenuTest, ATitleThatOwnsADialogRunsIt) {
    Control close[] = {{.kind = PushButton, .text = "Close", .hot_key = 'C'}};
    Window player{.layout_flags = 15,
                  .width = 20,
                  .height = 3,
                  .scheme = 3,
                  .proc = dialog_loop,
                  .controls = close};
    // The title now points to a local window. That works because the fixture, titles included, is
    // built anew for each test.
    titles[4].window = &player;
    const auto before = rig.display.frame;
    rig.script.keys({'c', KeyRight});  // Right is for the bar's loop, not the dialog
    // 'c' presses Close, which has no handler and so ends the dialog. A pull-down would have used
    // the Right key to move on; here it stays in the script.
    EXPECT_EQ(dispatch_key(tk, bar, AltC), 5);
    EXPECT_EQ(fake::differing_pixels(before, rig.display.frame), 0u);
    EXPECT_FALSE(rig.script.done());
    EXPECT_TRUE(item_log.empty());
}

TEST_F(MenuTest, DraggingAcrossTitlesAndReleasingOnAnItemRunsIt) {
    rig.script.press(20, 20);  // on "File "
    // Reads the press into the toolkit's mouse state, from which dispatch_click takes the position
    // of the click.
    mouse_poll(tk);
    rig.script.press(190, 20, 3);  // over "Edit "
    rig.script.press(200, 60, 3);  // over "Delete"
    rig.script.release(200, 60);
    // The result stays 1, the title first pressed, although the item that ran belongs to Edit.
    EXPECT_EQ(dispatch_click(tk, bar), 1);
    EXPECT_EQ(item_log, std::vector<std::string>{"Delete"});
    EXPECT_EQ(tk.mouse_mode, 0);
}

TEST_F(MenuTest, ReleasingOnTheOwnTitleLeavesTheMenuOpenForKeys) {
    rig.script.press(20, 20);
    mouse_poll(tk);
    rig.script.release(20, 20);
    // Down skips the disabled items and the separator after Load and stops on Intro.
    rig.script.keys({KeyDown, KeyEnter});
    dispatch_click(tk, bar);
    EXPECT_EQ(item_log, std::vector<std::string>{"Intro"});
}

TEST_F(MenuTest, ReleasingOutsideEveryItemChoosesNothing) {
    rig.script.press(20, 20);
    mouse_poll(tk);
    // The item is lit during the drag, yet only the place of the release decides, so nothing runs.
    rig.script.press(30, 40, 2);  // on "Load": highlighted
    rig.script.release(500, 300);
    dispatch_click(tk, bar);
    EXPECT_TRUE(item_log.empty());
}

TEST_F(MenuTest, HighlightFollowsThePointerOverEnabledItems) {
    // "Intro" is the sixth item, behind a separator: y = 114. Scheme 2 face 11, lit 11 ^ 15.
    rig.script.press(20, 20);
    mouse_poll(tk);
    rig.script.press(30, 120, 3);
    rig.script.press(30, 100, 2);  // on the separator: no highlight
    rig.script.release(30, 120);
    std::vector<uint8_t> intro, write;
    // Installed after the first poll, so the samples start with the drag inside the menu.
    rig.mouse.on_poll = [&](const host::MouseState&) {
        intro.push_back(rig.px(108, 122));
        // Write starts at 38 + 3 * 17 = 89 and is 17 pixels high, so the pointer at y = 100 passes
        // over it. It is disabled, and this pixel must never show the lit colour 4.
        write.push_back(rig.px(108, 95));
    };
    dispatch_click(tk, bar);
    EXPECT_EQ(item_log, std::vector<std::string>{"Intro"});
    ASSERT_GE(intro.size(), 6u);
    // The pixel is sampled during the poll, before the menu reacts to it, so a change shows up
    // late. Intro is lit in the third and fourth samples and dark again once the pointer has been
    // seen elsewhere.
    EXPECT_EQ(std::vector<uint8_t>(intro.begin(), intro.begin() + 6),
              (std::vector<uint8_t>{11, 11, 4, 4, 11, 11}));
    EXPECT_EQ(std::count(write.begin(), write.end(), 4), 0);
    EXPECT_EQ(rig.px(108, 122), 7);  // closed: the bar's face under the menu is back
}

// Dialog with a push button, a button without handler and a slider.
int button_presses = 0;
void count_press(Toolkit&, Window&, Control&, int16_t, int16_t) {
    ++button_presses;
}

// What a slider handler saw on one call, taken before it answers, with a pixel from the row above
// the slider where the outer focus outline runs.
struct SliderCall {
    int pending, position;
    uint8_t outline_pixel;
};
std::vector<SliderCall> slider_calls;
// Lets the plain handler function read pixels. Each test's SetUp points it at its own rig before a
// dialog runs.
fake::Rig* current_rig = nullptr;

void record_slider(Toolkit&, Window& w, Control& c, int16_t, int16_t) {
    const int x = w.x + c.offset_x;
    const int y = w.y + c.offset_y;
    slider_calls.push_back({c.pending, c.position, current_rig->px(x + 30, y - 1)});
    // A pending value of 1 or -1 asks for a single step, and the handler answers by putting the
    // target position there: at position 5 with 1 it stores 6, which the slider then takes over.
    // Calls with 0 report a move already made and need no answer.
    if (c.pending == 1 || c.pending == -1) c.pending = static_cast<int16_t>(c.position + c.pending);
}

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        button_presses = 0;
        slider_calls.clear();
        current_rig = &rig;
        rig.display.clear(5);
    }
    // Tests address these controls by index, so their order matters: Go, No, the horizontal
    // slider, Exit, the vertical slider. No lacks a handler on purpose.
    Control controls[5] = {
        {.kind = PushButton, .text = "Go", .x = 2, .y = 3, .hot_key = 'G', .handler = count_press},
        {.kind = PushButton, .text = "No", .x = 14, .y = 3, .hot_key = 'N'},
        {.kind = HorizontalSlider,
         .text = "Volume",
         .x = 2,
         .y = 1,
         .hot_key = 'V',
         .underline = 1,
         .handler = record_slider,
         .caption = CaptionAbove,
         .size = 20},
        {.kind = PushButton,
         .text = "Exit",
         .x = 26,
         .y = 3,
         .hot_key = 'X',
         .handler = close_handler},
        {.kind = VerticalSlider,
         .x = 30,
         .y = 0,
         .hot_key = 'W',
         .handler = record_slider,
         .size = 3},
    };
    Window dialog{.layout_flags = 15,
                  .width = 36,
                  .height = 5,
                  .scheme = 3,
                  .proc = dialog_loop,
                  .title = "Test",
                  .controls = controls};
    fake::Rig rig;
    Toolkit& tk = rig.tk;

    // Screen position of a control. It is valid only after the dialog has been laid out, so tests
    // that aim the mouse call lay_out first.
    int cx(int i) { return dialog.x + controls[i].offset_x; }
    int cy(int i) { return dialog.y + controls[i].offset_y; }
    void lay_out() { layout_window(dialog); }
};

TEST_F(DialogTest, AControlWithoutHandlerClosesTheDialog) {
    rig.script.key('n');
    const auto before = rig.display.frame;
    run_window(tk, dialog);
    EXPECT_TRUE(rig.script.done());
    // A missing handler counts as a request to close, so the running flag is cleared without any
    // code of the button's own.
    EXPECT_EQ(dialog.running, 0);
    EXPECT_EQ(fake::differing_pixels(before, rig.display.frame), 0u);
}

TEST_F(DialogTest, APressCountsOnlyWhenReleasedOnTheButton) {
    lay_out();
    const int x = cx(0) + 10, y = cy(0) + 5;
    rig.script.press(x, y, 2);
    rig.script.press(x + 200, y, 2);  // outside: no press
    rig.script.release(x + 200, y);
    // The first press ended outside and does not count. Only this second one, released on the
    // button, reaches the handler.
    rig.script.press(x, y, 2);
    rig.script.release(x, y);
    rig.script.key('x');
    run_window(tk, dialog);
    EXPECT_EQ(button_presses, 1);
    EXPECT_TRUE(rig.script.done());
}

TEST_F(DialogTest, PressHighlightIsRemovedWhenThePointerLeaves) {
    lay_out();
    const int x = cx(0), y = cy(0);
    rig.script.press(x + 10, y + 5);
    rig.script.press(x + 200, y + 5, 2);
    rig.script.press(x + 10, y + 5, 2);
    rig.script.release(x + 200, y + 5);
    rig.script.key('x');
    // Button face: colour 6 of scheme 3 is 11; lit with XOR 15 it is 4.
    std::vector<uint8_t> face;
    rig.mouse.on_poll = [&](const host::MouseState&) { face.push_back(rig.px(x + 2, y + 2)); };
    run_window(tk, dialog);
    ASSERT_GE(face.size(), 6u);
    // Each sample precedes the reaction to its poll. The press shows in the second sample, the
    // pointer leaving in the third, its return in the fifth; the release outside then removes the
    // highlight for good.
    EXPECT_EQ(std::vector<uint8_t>(face.begin(), face.begin() + 6),
              (std::vector<uint8_t>{11, 4, 11, 11, 4, 4}));
    EXPECT_EQ(face.back(), 11);
    EXPECT_EQ(button_presses, 0);
}

TEST_F(DialogTest, SliderFromTheKeyboardShowsFocusMovesByFiveAndSteps) {
    lay_out();
    // 'v' gives the slider the focus, Right moves it from 0 to 5 and reports 0 as pending, and
    // Ctrl+Right asks for one step, which the handler turns into 6. Enter gives up the focus, so
    // that 'x' reaches the Exit button.
    rig.script.keys({'v', KeyRight, KeyCtrlRight, KeyEnter, 'x'});
    run_window(tk, dialog);
    ASSERT_EQ(slider_calls.size(), 2u);
    EXPECT_EQ(slider_calls[0].pending, 0);
    EXPECT_EQ(slider_calls[0].position, 5);
    EXPECT_EQ(slider_calls[1].pending, 1);
    EXPECT_EQ(slider_calls[1].position, 5);
    EXPECT_EQ(controls[2].position, 6);
    // The outer focus rectangle is XOR colour 14 over the face (15 ^ 15 = 0).
    EXPECT_EQ(slider_calls[0].outline_pixel, 0);
    EXPECT_EQ(tk.mouse_mode, 0);
}

TEST_F(DialogTest, VerticalSliderTakesTheSameKeys) {
    // The positions run 5, 10, 5, and the single step back then ends on 4. Esc gives up the focus
    // as Enter does.
    rig.script.keys({'w', KeyRight, KeyRight, KeyLeft, KeyCtrlLeft, KeyEsc, 'x'});
    run_window(tk, dialog);
    ASSERT_EQ(slider_calls.size(), 4u);
    EXPECT_EQ(slider_calls[1].position, 10);
    EXPECT_EQ(slider_calls[2].position, 5);
    EXPECT_EQ(slider_calls[3].pending, -1);
    EXPECT_EQ(controls[4].position, 4);
}

TEST_F(DialogTest, SliderFocusOutlineIsRemovedOnEnter) {
    lay_out();
    controls[2].handler = [](Toolkit&, Window&, Control&, int16_t, int16_t) {};
    rig.script.keys({'v', KeyEnter});
    // Static because the handler below has no captures.
    static fake::Frame after_enter;
    static fake::Rig* r;
    r = &rig;
    rig.script.key('g');
    // Pressing Go takes a picture while the dialog is still open but the slider has already lost
    // the focus. After the run the dialog is gone from the screen.
    controls[0].handler = [](Toolkit&, Window&, Control&, int16_t, int16_t) {
        after_enter = r->display.frame;
    };
    rig.script.key('x');
    run_window(tk, dialog);
    // Paint a reference dialog the same way and compare the slider's surroundings.
    fake::Rig reference;
    Window copy = dialog;
    // The copy must not carry over a save area that belongs to the dialog run on the other rig.
    copy.save_area = nullptr;
    reference.display.clear(5);
    paint_window(reference.tk, copy);
    const int x = cx(2), y = cy(2);
    // One column beyond each side takes in the corners of the outer outline. The two rows compared
    // are the one just above the slider and its own top row.
    for (int i = -1; i <= controls[2].width + 1; ++i) {
        EXPECT_EQ(after_enter[(y - 1) * fake::W + x + i], reference.px(x + i, y - 1)) << i;
        EXPECT_EQ(after_enter[y * fake::W + x + i], reference.px(x + i, y)) << i;
    }
}

TEST_F(DialogTest, HoldingTheRightArrowStepsOncePerPass) {
    lay_out();
    static int passes;
    static std::vector<int> pass_of_call;
    passes = 0;
    pass_of_call.clear();
    // The hook runs in each pass of the dialog loop, so the counter tells in which pass a handler
    // call happened.
    tk.idle_hook = [](Toolkit&, Window&) { ++passes; };
    controls[2].handler = [](Toolkit&, Window&, Control& c, int16_t, int16_t) {
        pass_of_call.push_back(passes);
        EXPECT_EQ(c.pending, 1);
        c.pending = static_cast<int16_t>(c.position + 1);
    };
    // Five pixels in from the right end lies on the arrow, not on the track.
    const int x = cx(2) + controls[2].width - 5, y = cy(2) + 6;
    rig.script.press(x, y, 8);
    rig.script.release(x, y);
    rig.script.key('x');
    run_window(tk, dialog);
    ASSERT_GE(pass_of_call.size(), 3u);
    // Consecutive calls must be exactly one pass apart: none skipped and no two in the same pass.
    for (size_t i = 1; i < pass_of_call.size(); ++i)
        EXPECT_EQ(pass_of_call[i], pass_of_call[i - 1] + 1);
    // The slider starts at 0 and each call adds one, so the position equals the number of calls.
    EXPECT_EQ(controls[2].position, static_cast<int>(pass_of_call.size()));
}

TEST_F(DialogTest, DraggingTheThumbMovesItAndReportsTheNewPosition) {
    lay_out();
    const int x = cx(2), y = cy(2) + 6;
    rig.script.press(x + 40, y);
    rig.script.press(x + 60, y, 2);
    rig.script.press(x + 1000, y, 2);  // beyond the track: the outline stops at the end
    rig.script.release(x + 1000, y);
    rig.script.key('x');
    run_window(tk, dialog);
    // The handler hears nothing during the drag and is called once, after the release.
    ASSERT_EQ(slider_calls.size(), 1u);
    EXPECT_EQ(slider_calls[0].pending, 0);
    // Positions run from 0 to range - 1, so a pointer far beyond the track ends on the last one.
    EXPECT_EQ(slider_calls[0].position, controls[2].range - 1);
    EXPECT_EQ(controls[2].pending, controls[2].position);
}

TEST(Input, MouseInAcceptsCornersInAnyOrderAndBeepUsesTheTimerDivisor) {
    fake::Rig rig;
    rig.tk.mouse_state = {0, 10, 20};
    // A box of a single point still contains that point, so both borders belong to the box. The
    // next check gives the corners in reverse, and the last fails because x = 10 lies left of 11.
    EXPECT_TRUE(mouse_in(rig.tk, 10, 20, 10, 20));
    EXPECT_TRUE(mouse_in(rig.tk, 30, 40, 5, 5));
    EXPECT_FALSE(mouse_in(rig.tk, 11, 0, 30, 40));
    beep(rig.tk, BeepWarning);
    ASSERT_EQ(rig.bios.beeps.size(), 1u);
    EXPECT_EQ(rig.bios.beeps[0].frequency_hz, 1193182 / 1028);
    EXPECT_GT(rig.bios.beeps[0].duration_ms, 0);
}

TEST(Input, WithoutAMouseDriverPollingReportsNothing) {
    // Builds a rig without a mouse driver, so the press waiting in the script must stay there.
    fake::Rig rig(false);
    rig.script.press(10, 10);
    EXPECT_EQ(mouse_poll(rig.tk), 0);
    EXPECT_FALSE(rig.script.done());  // the driver was never asked
}

}  // namespace
