/*
 * Runs the confirm box, message box, line editor and text entry windows against a fake toolkit,
 * and checks the flags, text, beeps and pixels they leave. Each test queues its keys and clicks
 * first, because the call under test keeps reading input until something closes it. The windows
 * and their control tables are shared objects outside the rig, so a new rig does not reset what a
 * test writes into them.
 */
#include "ui/dialogs.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/fake_toolkit.h"

namespace {

using namespace ui;

// The expected widths follow (longest text + 5) * 8, with the title counted as a text and the
// longest taken as at least 20. "Continue WITHOUT saving ?" has 25 characters, so 30 * 8 = 240,
// and centring on 640 pixels gives x = (640 - 240) / 2 = 200.
TEST(ConfirmBox, WidthFollowsTheLongestTextButNotBelowTwentyCells) {
    struct Case {
        const char* title;
        const char* first;
        const char* second;
        int width, x, yes, no;
    };
    // The case table keeps only a pointer into this string, so it must live as long as the table.
    const std::string thirty(30, 'T');
    const std::vector<Case> cases = {
        {"Exit", "Short.", "Also short ?", 200, 220, 21, 107},
        {thirty.c_str(), "Short.", "Also short ?", 280, 180, 48, 160},
        {"Exit", "Current file not saved.", "Continue WITHOUT saving ?", 240, 200, 34, 134},
        {"Exit", "A first line of twenty-six", "A second of twenty-six ch.", 248, 196, 37, 139},
    };
    for (const Case& c : cases) {
        fake::Rig rig;
        confirm_window.title = c.title;
        confirm_labels[0].text = c.first;
        confirm_labels[1].text = c.second;
        rig.script.key('n');
        // Taken before the box opens, so that the comparison below proves the box puts back every
        // pixel it covered.
        const auto before = rig.display.frame;
        confirm_box(rig.tk);
        EXPECT_EQ(std::vector<int>({confirm_window.width, confirm_window.x,
                                    confirm_buttons[0].offset_x, confirm_buttons[1].offset_x}),
                  std::vector<int>({c.width, c.x, c.yes, c.no}))
            << c.first;
        EXPECT_EQ(rig.tk.confirmed, 0);
        EXPECT_TRUE(rig.script.done());
        EXPECT_EQ(fake::differing_pixels(before, rig.display.frame), 0u);
    }
}

TEST(ConfirmBox, YesSetsTheConfirmedFlagAndOtherWaysLeaveIt) {
    struct Case {
        std::vector<uint16_t> keys;
        uint8_t before, after;
    };
    // In the second case 'q' has no meaning and the box waits on for 'N'. The third shows that No
    // does not clear a flag that was already 1, so callers have to clear it before asking.
    for (const Case& c : {Case{{'y'}, 0, 1}, Case{{'q', 'N'}, 0, 0}, Case{{'n'}, 1, 1}}) {
        fake::Rig rig;
        rig.tk.confirmed = c.before;
        for (uint16_t k : c.keys) rig.script.key(k);
        confirm_box(rig.tk);
        EXPECT_EQ(rig.tk.confirmed, c.after);
    }
    fake::Rig rig;
    rig.memory.refuse = true;
    confirm_box(rig.tk);  // cannot open: returns at once, flag still clear
    EXPECT_EQ(rig.tk.confirmed, 0);
}

TEST(MessageBox, ClosesOnAKeyWithoutTakingItOrOnAPress) {
    fake::Rig rig;
    message_labels[0].text = "cannot open file: ";
    message_labels[1].text = "C:\\A.VOC";
    rig.script.key('a');
    message_box(rig.tk);
    EXPECT_TRUE(rig.bios.key_ready());
    // Reading the key also empties the queue. Left there, it would close the second box before the
    // click was seen.
    EXPECT_EQ(rig.bios.read_console_char(), 'a');  // left for the window below
    rig.script.click(5, 5);
    message_box(rig.tk);
    EXPECT_EQ(rig.tk.mouse_state.buttons, host::LeftButton);
}

// One editing run: the text at the start, the keys typed, and what must be in the buffer
// afterwards. The length is the most characters the line may hold, so the buffer needs one more
// for the terminator.
struct EditCase {
    const char* what;
    const char* start;
    int length;
    std::vector<uint16_t> keys;  // Enter is added
    const char* result;
    // Counts refused keys, one beep for each.
    size_t beeps;
};

TEST(EditLine, KeysEditTheTextInPlace) {
    constexpr uint16_t Tab = 9;
    // A printable key typed first clears the old text, while a cursor or mode key first keeps it.
    // On a full line of 3 the cursor rests on the last cell, so End then 'x' turns "abc" into
    // "abx", and typing a, b, c, d leaves "abd". In insert mode a full line refuses the key,
    // because the tail has no room to move.
    const std::vector<EditCase> cases = {
        {"typing first replaces the text", "abc", 10, {'x'}, "x", 0},
        {"End first keeps it and appends", "abc", 10, {KeyEnd, 'd'}, "abcd", 0},
        {"Del removes the character under the cursor", "abc", 10, {KeyRight, KeyDel}, "ac", 0},
        {"Backspace removes the one before",
         "abc",
         10,
         {KeyEnd, KeyBackspace, KeyBackspace},
         "a",
         0},
        {"Backspace at the start does nothing", "abc", 10, {KeyHome, KeyBackspace}, "abc", 0},
        {"Ctrl+End cuts at the cursor", "abc", 10, {KeyRight, KeyCtrlEnd}, "a", 0},
        {"insert mode moves the tail", "abc", 10, {KeyRight, KeyIns, 'x'}, "axbc", 0},
        {"End on a full line stays on the last cell", "abc", 3, {KeyEnd, 'x'}, "abx", 0},
        {"insert into a full line beeps", "abc", 3, {KeyIns, 'x', 'y'}, "abc", 2},
        {"Right stops after the last character",
         "abc",
         10,
         {KeyRight, KeyRight, KeyRight, KeyRight, 'x'},
         "abcx",
         0},
        {"Left at the start stays", "ab", 10, {KeyLeft, 'x'}, "xb", 0},
        {"overwrite walks right", "abc", 10, {KeyHome, 'x', 'y'}, "xyc", 0},
        {"typing stops on the last cell", "", 3, {'a', 'b', 'c', 'd'}, "abd", 0},
        {"keys without a meaning beep", "abc", 10, {Tab, 0x3B00}, "abc", 2},
    };
    for (const EditCase& c : cases) {
        fake::Rig rig;
        std::array<char, 16> text{};
        std::strcpy(text.data(), c.start);
        for (uint16_t k : c.keys) rig.script.key(k);
        // The low byte 0x0D is the Enter character. Other tests send a plain 13, and the line has
        // to end on either form.
        rig.script.key(0x1C0D);
        EXPECT_EQ(edit_line(rig.tk, 100, 50, text, c.length, false, 15, 1, nullptr), 1) << c.what;
        EXPECT_STREQ(text.data(), c.result) << c.what;
        EXPECT_EQ(rig.bios.beeps.size(), c.beeps) << c.what;
    }
}

TEST(EditLine, NumericFilterRefusesLettersOnly) {
    fake::Rig rig;
    std::array<char, 16> text{};
    // 'a' and 'b' are refused with a beep each. The accepted keys give "1- ", Left steps back onto
    // the blank, and '7' overwrites it, which makes "1-7".
    rig.script.keys({'a', '1', '-', ' ', 'b', KeyLeft, '7', 0x1C0D});
    EXPECT_EQ(edit_line(rig.tk, 0, 0, text, 10, false, 15, 1, numeric_key_filter), 1);
    EXPECT_STREQ(text.data(), "1-7");
    EXPECT_EQ(rig.bios.beeps.size(), 2u);
    // Integer division of the PC timer clock by the divisor, which gives 1160 Hz.
    EXPECT_EQ(rig.bios.beeps[0].frequency_hz, 1193182 / 1028);
}

TEST(EditLine, FilterTablesAndUpperCase) {
    // Editing keys, blank, digits and minus must pass, and so must codes from 128 up, which lets
    // cursor keys through. The refused list below ends at 127 to pin that border.
    for (uint16_t key : {uint16_t{8}, uint16_t{13}, uint16_t{27}, uint16_t{32}, uint16_t{'0'},
                         uint16_t{'9'}, uint16_t{'-'}, uint16_t{128}, uint16_t{255}, KeyLeft}) {
        EXPECT_TRUE(numeric_key_filter(key)) << key;
    }
    for (int key : std::initializer_list<int>{'a', 'Z', '.', '+', '/', ':', 127})
        EXPECT_FALSE(numeric_key_filter(static_cast<uint16_t>(key))) << key;
    EXPECT_TRUE(accept_all_keys('a'));

    fake::Rig rig;
    std::array<char, 8> text{};
    rig.script.keys({'a', 'b', 27});
    // Esc returns 0 but leaves the edited text in the buffer, in upper case as asked. Putting the
    // old text back is up to the caller, as the text entry field does.
    EXPECT_EQ(edit_line(rig.tk, 0, 0, text, 5, true, 15, 1, accept_all_keys), 0);
    EXPECT_STREQ(text.data(), "AB");
}

TEST(EditLine, DrawsGlyphsFromItsTopRowAndTakesTheCursorAway) {
    fake::Rig rig;
    // A colour the line does not use, so that pixels it never touched can be told apart.
    rig.display.clear(9);
    std::array<char, 8> text{};
    std::strcpy(text.data(), "A");
    rig.script.key(13);
    edit_line(rig.tk, 100, 50, text, 4, false, 15, 1, nullptr);
    for (int r = 0; r < 13; ++r) {
        for (int i = 0; i < 8; ++i) {
            // The top bit of a glyph row is its leftmost pixel, hence 0x80 shifted right by the
            // column.
            const bool ink = fake::glyph_row('A', r) & (0x80 >> i);
            EXPECT_EQ(rig.px(100 + i, 50 + r), ink ? 15 : 1) << i << "," << r;
        }
    }
    EXPECT_EQ(rig.px(131, 62), 1);  // the line is length x 8 cells wide
    EXPECT_EQ(rig.px(132, 62), 9);
    for (int i = 0; i < 8; ++i) {  // no cursor left behind; only the glyph's last row
        const bool ink = fake::glyph_row('A', 13) & (0x80 >> i);
        EXPECT_EQ(rig.px(100 + i, 63), ink ? 15 : 9) << i;
    }
    EXPECT_EQ(rig.mouse.show_count, 0);
}

// Gives the toolkit a buffer and a filter that accepts every key. The toolkit works directly on
// this buffer, so tests set it before running a window and read the result from it afterwards.
class TextEntryTest : public ::testing::Test {
public:
    void SetUp() override {
        rig.tk.text_buffer = buffer;
        rig.tk.key_filter = accept_all_keys;
    }
    void set(const char* text) { std::strcpy(buffer.data(), text); }

    std::array<char, 80> buffer{};
    fake::Rig rig;
    std::vector<uint8_t> inner_seen;
};

TEST_F(TextEntryTest, EscInTheFieldRestoresTheText) {
    set("OLD.VOC");
    // 'f' enters the field, Esc drops the typed letters, and 'o' then confirms the restored text.
    rig.script.keys({'f', 'N', 'E', 'W', KeyEsc, 'o'});
    run_window(rig.tk, text_entry_window);
    EXPECT_STREQ(buffer.data(), "OLD.VOC");
    EXPECT_EQ(rig.tk.confirmed, 1);
    EXPECT_TRUE(rig.script.done());
}

TEST_F(TextEntryTest, EnterKeepsTheNewTextAndOkConfirms) {
    set("OLD.VOC  ");
    // The first letter replaces the old name with its blanks, so nothing of it is left to trim.
    rig.script.keys({'f', 'N', 'E', 'W', 13, 'o'});
    run_window(rig.tk, text_entry_window);
    EXPECT_STREQ(buffer.data(), "NEW");
    EXPECT_EQ(rig.tk.confirmed, 1);
}

TEST_F(TextEntryTest, FieldCutsToItsLengthAndTrailingBlanks) {
    set("ABCDEFGHIJ  ");
    // A copy, so that the changed size does not stay in the shared control table. Here size is the
    // text length: the first text is cut to 4 characters, and the second loses the blanks that
    // still fit.
    Control field = text_entry_controls[0];
    field.size = 4;
    field.width = 39;
    field.height = 15;
    rig.script.key(13);
    text_field_handler(rig.tk, text_entry_window, field, 10, 10);
    EXPECT_STREQ(buffer.data(), "ABCD");
    set("AB   ");
    rig.script.key(13);
    text_field_handler(rig.tk, text_entry_window, field, 10, 10);
    EXPECT_STREQ(buffer.data(), "AB");
}

TEST_F(TextEntryTest, OkWithAnEmptyBufferClosesWithoutConfirming) {
    set("");
    // The window closes all the same, so only the flag tells the caller that there is no name.
    rig.script.key('o');
    run_window(rig.tk, text_entry_window);
    EXPECT_EQ(rig.tk.confirmed, 0);
    EXPECT_TRUE(rig.script.done());
}

TEST_F(TextEntryTest, ExitEmptiesTheBufferAndClearsTheFlag) {
    set("KEEP.VOC");
    // Set beforehand to prove that Exit clears it, unlike No in the confirm box.
    rig.tk.confirmed = 1;
    rig.script.key('x');
    run_window(rig.tk, text_entry_window);
    EXPECT_STREQ(buffer.data(), "");
    EXPECT_EQ(rig.tk.confirmed, 0);
}

TEST_F(TextEntryTest, AppendCheckBoxTogglesTheFlagAndItsBox) {
    set("A.VOC");
    rig.tk.append_flag = 0;
    // The hook is a lambda without captures, so it reaches the fixture through a static pointer.
    static TextEntryTest* self;
    self = this;
    rig.tk.idle_hook = [](Toolkit&, Window& w) {
        const Control& box = w.controls[1];
        self->inner_seen.push_back(self->rig.px(w.x + box.offset_x + 3, w.y + box.offset_y + 3));
    };
    rig.script.keys({'p', 'o'});
    run_window(rig.tk, text_entry_append_window);
    rig.tk.idle_hook = nullptr;
    EXPECT_EQ(rig.tk.append_flag, 1);
    // For a check box the size field holds the checked state.
    EXPECT_EQ(text_entry_append_controls[1].size, 1);
    // The first and last samples must come from different idle passes, one before 'p' takes effect
    // and one after.
    ASSERT_GE(inner_seen.size(), 2u);
    EXPECT_EQ(inner_seen.front(), 15);  // unchecked: face
    EXPECT_EQ(inner_seen.back(), 0);    // checked: colour 4 of scheme 3
    EXPECT_EQ(rig.tk.confirmed, 1);
}

TEST_F(TextEntryTest, FieldPainterShowsTheBufferInsideTheBox) {
    set("Z");
    Control field{.kind = FieldBox, .width = 40, .height = 15};
    rig.display.clear(9);
    gfx_select_scheme(rig.tk.gfx, 3);
    text_field_painter(rig.tk, field, 20, 30);
    EXPECT_EQ(rig.px(20, 30), 9);   // the frame is not the painter's
    EXPECT_EQ(rig.px(21, 31), 15);  // the inside, colour 3
    for (int i = 0; i < 8; ++i) {
        // Row 2 of the glyph lies at y = 33, so the text starts one pixel below the top of the box
        // and four in from its left edge.
        const bool ink = fake::glyph_row('Z', 2) & (0x80 >> i);
        EXPECT_EQ(rig.px(24 + i, 33), ink ? 0 : 15) << i;
    }
}

}  // namespace
