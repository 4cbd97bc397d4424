/*
 * Checks how window key events, window text and terminal bytes turn into 16-bit BIOS key codes,
 * with the scan code in the high byte and the character in the low one. The conversion functions
 * are called directly, with no window or terminal open, and table rows name themselves through
 * SCOPED_TRACE when they fail. Key events and text share the work for a window: a keystroke has to
 * give its code through one of the two and nothing through the other, or a program would see it
 * twice.
 */
#include <SDL_keyboard.h>
#include <gtest/gtest.h>

#include <cstdio>

#include "host/input/key_codes.h"
#include "host/input/terminal_keys.h"
#include "host/input/window_keys.h"

namespace {

using host::input::key_from_window_key;
using host::input::keys_from_window_text;

// Codes are compared as text so that a failure shows 1C0D rather than 7181. Four digits hold any
// uint16_t, so the result and its terminator fit in the eight bytes.
std::string hex(uint16_t code) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", code);
    return text;
}

// Modifiers change the code in different ways. Left is 0x4B00 but 0x7300 with Ctrl, a new scan
// code; Ctrl+B keeps the scan code 0x30 of B and has 2, the letter's place in the alphabet, as its
// character; Alt+F keeps 0x21 and has character 0.
TEST(WindowKeys, EveryKeyTheProgramsUseGivesItsBiosCode) {
    const struct {
        const char* name;
        SDL_Keycode symbol;
        uint16_t modifiers;
        uint16_t code;
    } cases[] = {
        {"Enter", SDLK_RETURN, 0, 0x1C0D},
        {"keypad Enter", SDLK_KP_ENTER, KMOD_NUM, 0x1C0D},
        {"Esc", SDLK_ESCAPE, 0, 0x011B},
        {"Tab", SDLK_TAB, 0, 0x0F09},
        {"Shift+Tab", SDLK_TAB, KMOD_LSHIFT, 0x0F00},
        {"Backspace", SDLK_BACKSPACE, 0, 0x0E08},
        {"Up", SDLK_UP, 0, 0x4800},
        {"Down", SDLK_DOWN, 0, 0x5000},
        {"Left", SDLK_LEFT, 0, 0x4B00},
        {"Right", SDLK_RIGHT, 0, 0x4D00},
        {"Ctrl+Left", SDLK_LEFT, KMOD_LCTRL, 0x7300},
        {"Ctrl+Right", SDLK_RIGHT, KMOD_RCTRL, 0x7400},
        {"Home", SDLK_HOME, 0, 0x4700},
        {"End", SDLK_END, 0, 0x4F00},
        {"Ctrl+Home", SDLK_HOME, KMOD_LCTRL, 0x7700},
        {"Ctrl+End", SDLK_END, KMOD_LCTRL, 0x7500},
        {"PgUp", SDLK_PAGEUP, 0, 0x4900},
        {"PgDn", SDLK_PAGEDOWN, 0, 0x5100},
        {"Ins", SDLK_INSERT, 0, 0x5200},
        {"Del", SDLK_DELETE, 0, 0x5300},
        {"F1", SDLK_F1, 0, 0x3B00},
        {"F10", SDLK_F10, 0, 0x4400},
        {"F11", SDLK_F11, 0, 0x8500},
        {"F12", SDLK_F12, 0, 0x8600},
        {"Shift+F1", SDLK_F1, KMOD_LSHIFT, 0x5400},
        {"Alt+F", SDLK_f, KMOD_LALT, 0x2100},
        {"Alt+F with Shift", SDLK_f, KMOD_LALT | KMOD_LSHIFT, 0x2100},
        {"Alt+P", SDLK_p, KMOD_LALT, 0x1900},
        {"Alt+A", SDLK_a, KMOD_LALT, 0x1E00},
        {"Alt+R", SDLK_r, KMOD_LALT, 0x1300},
        {"Alt+E", SDLK_e, KMOD_LALT, 0x1200},
        {"Alt+C", SDLK_c, KMOD_LALT, 0x2E00},
        {"Alt+V", SDLK_v, KMOD_LALT, 0x2F00},
        {"Alt+O", SDLK_o, KMOD_LALT, 0x1800},
        {"Alt+1", SDLK_1, KMOD_LALT, 0x7800},
        {"Ctrl+B", SDLK_b, KMOD_LCTRL, 0x3002},
        {"Ctrl+E", SDLK_e, KMOD_LCTRL, 0x1205},
        {"Ctrl+R", SDLK_r, KMOD_LCTRL, 0x1312},
        {"Ctrl+Space", SDLK_SPACE, KMOD_LCTRL, 0x3920},
        {"keypad 8 without Num Lock", SDLK_KP_8, 0, 0x4800},
        {"keypad period without Num Lock", SDLK_KP_PERIOD, 0, 0x5300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto code = key_from_window_key(c.symbol, c.modifiers);
        // An empty result ends the test here, before the next line would dereference it.
        ASSERT_TRUE(code.has_value());
        EXPECT_EQ(hex(*code), hex(c.code));
    }
}

TEST(WindowKeys, PrintableKeysComeFromTheTextOnly) {
    // The key events of printable keys give nothing, so that no character arrives twice.
    EXPECT_FALSE(key_from_window_key(SDLK_a, 0).has_value());
    EXPECT_FALSE(key_from_window_key(SDLK_a, KMOD_LSHIFT).has_value());
    EXPECT_FALSE(key_from_window_key(SDLK_SPACE, 0).has_value());
    EXPECT_FALSE(key_from_window_key(SDLK_KP_8, KMOD_NUM).has_value());  // a digit, as text
    // Alt+Esc belongs to the desktop on the PC too.
    EXPECT_FALSE(key_from_window_key(SDLK_ESCAPE, KMOD_LALT).has_value());

    const struct {
        const char* text;
        uint16_t modifiers;
        // A list, because one text can give several codes or none: "ab" gives two, the euro sign
        // an empty list. Shift shows in the character alone, 0x1E61 for a and 0x1E41 for A.
        std::vector<uint16_t> codes;
    } cases[] = {
        {"a", 0, {0x1E61}},
        {"A", KMOD_LSHIFT, {0x1E41}},
        {"7", 0, {0x0837}},
        {",", 0, {0x332C}},
        {".", 0, {0x342E}},
        {" ", 0, {0x3920}},
        {"!", KMOD_LSHIFT, {0x0221}},
        {"\xC3\xA9", 0, {0x0082}},  // e acute: code page 437 has it,
                                    // without a key of its own
        {"\xE2\x82\xAC", 0, {}},    // the euro sign is not in code page 437
        {"f", KMOD_LALT, {}},       // Alt+F came as a key already
        {"ab", 0, {0x1E61, 0x3062}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(keys_from_window_text(c.text, c.modifiers), c.codes);
    }
}

// AltGr reverses what left Alt does: the key event gives nothing and the text gives the code. In
// 0x0340 the scan code is 0x03, the 2 key that carries @ on a US keyboard, although Q was the key
// pressed.
TEST(WindowKeys, AltGrTypesCharactersInsteadOfAltCombinations) {
    EXPECT_FALSE(key_from_window_key(SDLK_q, KMOD_RALT | KMOD_MODE).has_value());
    EXPECT_EQ(keys_from_window_text("@", KMOD_RALT | KMOD_MODE), std::vector<uint16_t>{0x0340});
}

// ESC has three readings: alone it is the Esc key, before a letter it means Alt, and before [ or O
// it starts a sequence. The Alt+F literal is split in two because f is a hex digit and would
// otherwise become part of the \x1b escape.
TEST(TerminalKeys, BytesOfATerminalGiveBiosCodes) {
    const struct {
        const char* bytes;
        std::vector<uint16_t> codes;
    } cases[] = {
        {"aA7,.", {0x1E61, 0x1E41, 0x0837, 0x332C, 0x342E}},
        {"\r", {0x1C0D}},
        {"\n", {0x1C0D}},
        {"\t", {0x0F09}},
        {"\x7f", {0x0E08}},
        {"\x1b", {0x011B}},
        {"\x1b\x1b", {0x011B, 0x011B}},
        {"\x02\x05\x12", {0x3002, 0x1205, 0x1312}},  // Ctrl+B, Ctrl+E, Ctrl+R
        {"\x1b"
         "f",
         {0x2100}},  // Alt+F
        {"\x1b[A\x1b[B\x1b[C\x1b[D", {0x4800, 0x5000, 0x4D00, 0x4B00}},
        {"\x1bOA", {0x4800}},
        {"\x1b[H\x1b[F\x1b[1~\x1b[4~", {0x4700, 0x4F00, 0x4700, 0x4F00}},
        {"\x1b[5~\x1b[6~\x1b[2~\x1b[3~", {0x4900, 0x5100, 0x5200, 0x5300}},
        {"\x1b[1;5C\x1b[1;5D", {0x7400, 0x7300}},  // Ctrl+Right, Ctrl+Left
        {"\x1b[1;5H\x1b[1;5F", {0x7700, 0x7500}},  // Ctrl+Home, Ctrl+End
        {"\x1b[Z", {0x0F00}},                      // Shift+Tab
        {"\x1bOP\x1b[15~\x1b[21~\x1b[24~", {0x3B00, 0x3F00, 0x4400, 0x8600}},
        {"\x1b[3;2~", {0x5300}},
        {"\xc3\xa9", {0x0082}},
        {"\x1b[99~x", {0x2D78}},  // an unknown sequence is skipped
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        // Made anew for each row, so that codes from one row cannot be counted in the next.
        std::vector<uint16_t> keys;
        host::input::keys_from_terminal_bytes(c.bytes, keys);
        EXPECT_EQ(keys, c.codes);
    }
}

}  // namespace
