// Key codes as the keyboard BIOS gives them: scan code x 256 + character code, character 0
// for keys that have none (F1 = 3B00h, Ctrl+Left = 7300h).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace host::input {

enum class NamedKey {
    Enter,
    Esc,
    Tab,
    Backspace,
    Space,
    Up,
    Down,
    Left,
    Right,
    Home,
    End,
    PgUp,
    PgDn,
    Ins,
    Del,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12
};

enum Modifier : uint8_t { ModShift = 1, ModCtrl = 2, ModAlt = 4 };

// With several modifiers held, Alt counts over Ctrl and Ctrl over Shift, as on the PC.
// nullopt for combinations that give no key (Alt+Esc goes to the system, for example).
std::optional<uint16_t> named_key_code(NamedKey key, uint8_t modifiers);
// A key that types a character of code page 437; Shift is already in the character ('A').
// Ctrl and Alt combinations exist for the keys of the US layout that have them.
std::optional<uint16_t> character_key_code(uint8_t character, uint8_t modifiers);
// The scan code of the US-layout key that types the character, 0 when none does.
uint8_t scan_code_of(uint8_t character);
// The character Shift makes of it on the US layout ('a' -> 'A', '1' -> '!').
uint8_t shifted(uint8_t character);

// "enter", "esc", "tab", "backspace", "space", "up", ..., "f1" to "f12"; any case.
std::optional<NamedKey> named_key_from_name(std::string_view name);

}  // namespace host::input
