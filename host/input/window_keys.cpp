/*
 * Turns SDL key events and typed text into key codes, dividing the work so that a press is not
 * counted twice. Keys listed in the tables, and Space or character keys held with Ctrl or Alt, are
 * answered from the key event; plain characters are left to the text. Both paths get their
 * modifiers from modifiers_of, so they agree on which of them a press belongs to.
 */
#include "host/input/window_keys.h"

#include <SDL_keyboard.h>

#include "host/display/cp437.h"
#include "host/input/key_codes.h"

namespace host::input {
namespace {

struct SymbolKey {
    SDL_Keycode symbol;
    NamedKey key;
};

// Searched whatever the state of Num Lock, which is why the keypad's Enter stands here and not
// with its cursor keys.
constexpr SymbolKey SymbolKeys[] = {
    {SDLK_RETURN, NamedKey::Enter},
    {SDLK_KP_ENTER, NamedKey::Enter},
    {SDLK_ESCAPE, NamedKey::Esc},
    {SDLK_TAB, NamedKey::Tab},
    {SDLK_BACKSPACE, NamedKey::Backspace},
    {SDLK_UP, NamedKey::Up},
    {SDLK_DOWN, NamedKey::Down},
    {SDLK_LEFT, NamedKey::Left},
    {SDLK_RIGHT, NamedKey::Right},
    {SDLK_HOME, NamedKey::Home},
    {SDLK_END, NamedKey::End},
    {SDLK_PAGEUP, NamedKey::PgUp},
    {SDLK_PAGEDOWN, NamedKey::PgDn},
    {SDLK_INSERT, NamedKey::Ins},
    {SDLK_DELETE, NamedKey::Del},
    {SDLK_F1, NamedKey::F1},
    {SDLK_F2, NamedKey::F2},
    {SDLK_F3, NamedKey::F3},
    {SDLK_F4, NamedKey::F4},
    {SDLK_F5, NamedKey::F5},
    {SDLK_F6, NamedKey::F6},
    {SDLK_F7, NamedKey::F7},
    {SDLK_F8, NamedKey::F8},
    {SDLK_F9, NamedKey::F9},
    {SDLK_F10, NamedKey::F10},
    {SDLK_F11, NamedKey::F11},
    {SDLK_F12, NamedKey::F12},
};

// The keypad's cursor keys while Num Lock is off; with it on they type digits as text.
constexpr SymbolKey KeypadKeys[] = {
    {SDLK_KP_8, NamedKey::Up},       {SDLK_KP_2, NamedKey::Down}, {SDLK_KP_4, NamedKey::Left},
    {SDLK_KP_6, NamedKey::Right},    {SDLK_KP_7, NamedKey::Home}, {SDLK_KP_1, NamedKey::End},
    {SDLK_KP_9, NamedKey::PgUp},     {SDLK_KP_3, NamedKey::PgDn}, {SDLK_KP_0, NamedKey::Ins},
    {SDLK_KP_PERIOD, NamedKey::Del},
};

uint8_t modifiers_of(uint16_t window_modifiers) {
    uint8_t modifiers = 0;
    if (window_modifiers & KMOD_SHIFT) modifiers |= ModShift;
    if (window_modifiers & KMOD_CTRL) modifiers |= ModCtrl;
    // AltGr types characters on many layouts; only the left Alt is the PC's Alt there.
    if ((window_modifiers & KMOD_LALT) ||
        ((window_modifiers & KMOD_RALT) && !(window_modifiers & KMOD_MODE)))
        modifiers |= ModAlt;
    return modifiers;
}

}  // namespace

// The first match wins. A plain 'a' matches nothing and gives nullopt, to arrive as text instead;
// with Ctrl it is 61h, inside the character range below, and goes to character_key_code.
std::optional<uint16_t> key_from_window_key(int32_t symbol, uint16_t window_modifiers) {
    const uint8_t modifiers = modifiers_of(window_modifiers);
    for (const auto& entry : SymbolKeys)
        if (entry.symbol == symbol) return named_key_code(entry.key, modifiers);
    // With Num Lock on, a keypad digit falls through to nullopt: SDL's keypad codes lie far above
    // the character range tested below.
    if (!(window_modifiers & KMOD_NUM)) {
        for (const auto& entry : KeypadKeys)
            if (entry.symbol == symbol) return named_key_code(entry.key, modifiers);
    }
    if (symbol == SDLK_SPACE && (modifiers & (ModCtrl | ModAlt)))
        return named_key_code(NamedKey::Space, modifiers);
    // Ctrl and Alt with a character key: the window gives the unshifted character.
    if (symbol >= 0x21 && symbol < 0x7F && (modifiers & (ModCtrl | ModAlt)))
        return character_key_code(static_cast<uint8_t>(symbol), modifiers);
    return std::nullopt;
}

// Shift is not handed on with a character, because the text already contains the shifted one.
std::vector<uint16_t> keys_from_window_text(std::string_view utf8, uint16_t window_modifiers) {
    std::vector<uint16_t> keys;
    if (modifiers_of(window_modifiers) & (ModCtrl | ModAlt)) return keys;  // taken as keys
    // The loop has no step of its own: next_cp437 must move the position forward, also when it
    // gives no character.
    for (size_t at = 0; at < utf8.size();) {
        const auto character = display::next_cp437(utf8, at);
        if (!character || *character < 0x20) continue;
        if (const auto code = character_key_code(*character, 0)) keys.push_back(*code);
    }
    return keys;
}

}  // namespace host::input
