/*
 * Builds key codes from two constant tables. Named keys carry a ready code for each modifier;
 * characters are looked up in the rows of the US layout, where the position gives both the scan
 * code and the partner under Shift. The lookups keep no state, so they may be called in any order.
 * The script parser and the terminal reader both draw their codes from here.
 */
#include "host/input/key_codes.h"

#include <array>
#include <cctype>
#include <string>

namespace host::input {
namespace {

// One row serves both lookups, by key and by name. Names must be lower case, since
// named_key_from_name lowers what it is given before it compares.
struct NamedKeyCodes {
    NamedKey key;
    const char* name;
    uint16_t plain, shift, ctrl, alt;  // 0: no key
};

constexpr NamedKeyCodes NamedKeys[] = {
    {NamedKey::Enter, "enter", 0x1C0D, 0x1C0D, 0x1C0A, 0x1C00},
    {NamedKey::Esc, "esc", 0x011B, 0x011B, 0x011B, 0},
    {NamedKey::Tab, "tab", 0x0F09, 0x0F00, 0x9400, 0},
    {NamedKey::Backspace, "backspace", 0x0E08, 0x0E08, 0x0E7F, 0x0E00},
    {NamedKey::Space, "space", 0x3920, 0x3920, 0x3920, 0x3920},
    {NamedKey::Up, "up", 0x4800, 0x4800, 0x8D00, 0x9800},
    {NamedKey::Down, "down", 0x5000, 0x5000, 0x9100, 0xA000},
    {NamedKey::Left, "left", 0x4B00, 0x4B00, 0x7300, 0x9B00},
    {NamedKey::Right, "right", 0x4D00, 0x4D00, 0x7400, 0x9D00},
    {NamedKey::Home, "home", 0x4700, 0x4700, 0x7700, 0x9700},
    {NamedKey::End, "end", 0x4F00, 0x4F00, 0x7500, 0x9F00},
    {NamedKey::PgUp, "pgup", 0x4900, 0x4900, 0x8400, 0x9900},
    {NamedKey::PgDn, "pgdn", 0x5100, 0x5100, 0x7600, 0xA100},
    {NamedKey::Ins, "ins", 0x5200, 0x5200, 0x9200, 0xA200},
    {NamedKey::Del, "del", 0x5300, 0x5300, 0x9300, 0xA300},
    {NamedKey::F1, "f1", 0x3B00, 0x5400, 0x5E00, 0x6800},
    {NamedKey::F2, "f2", 0x3C00, 0x5500, 0x5F00, 0x6900},
    {NamedKey::F3, "f3", 0x3D00, 0x5600, 0x6000, 0x6A00},
    {NamedKey::F4, "f4", 0x3E00, 0x5700, 0x6100, 0x6B00},
    {NamedKey::F5, "f5", 0x3F00, 0x5800, 0x6200, 0x6C00},
    {NamedKey::F6, "f6", 0x4000, 0x5900, 0x6300, 0x6D00},
    {NamedKey::F7, "f7", 0x4100, 0x5A00, 0x6400, 0x6E00},
    {NamedKey::F8, "f8", 0x4200, 0x5B00, 0x6500, 0x6F00},
    {NamedKey::F9, "f9", 0x4300, 0x5C00, 0x6600, 0x7000},
    {NamedKey::F10, "f10", 0x4400, 0x5D00, 0x6700, 0x7100},
    {NamedKey::F11, "f11", 0x8500, 0x8700, 0x8900, 0x8B00},
    {NamedKey::F12, "f12", 0x8600, 0x8800, 0x8A00, 0x8C00},
};

// The US layout: each row of keys with its scan codes, unshifted and shifted characters.
struct KeyRow {
    // Scan code of column 0; each further column adds one, so e in column 2 of the second row has
    // 10h + 2 = 12h. The two strings must stay equally long and in step, as shifted() takes a
    // column found in one as an index into the other.
    uint8_t first_scan;
    const char* plain;
    const char* shift;
};

constexpr KeyRow KeyRows[] = {
    {0x02, "1234567890-=", "!@#$%^&*()_+"},
    {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
    {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
};

// Alt with the digit row gives codes of its own instead of the scan code.
constexpr uint8_t AltDigitRow[] = {0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D,
                                   0x7E, 0x7F, 0x80, 0x81, 0x82, 0x83};

// The defaults stand for a character that no key types; callers test for row -1 or scan code 0.
struct KeyPlace {
    uint8_t scan = 0;
    int row = -1;
    int column = 0;
    bool shifted = false;
};

KeyPlace place_of(uint8_t character) {
    for (int row = 0; row < static_cast<int>(std::size(KeyRows)); ++row) {
        const std::string_view plain = KeyRows[row].plain, shift = KeyRows[row].shift;
        if (auto at = plain.find(static_cast<char>(character)); at != std::string_view::npos)
            return {static_cast<uint8_t>(KeyRows[row].first_scan + at), row, static_cast<int>(at),
                    false};
        if (auto at = shift.find(static_cast<char>(character)); at != std::string_view::npos)
            return {static_cast<uint8_t>(KeyRows[row].first_scan + at), row, static_cast<int>(at),
                    true};
    }
    return {};
}

}  // namespace

std::optional<uint16_t> named_key_code(NamedKey key, uint8_t modifiers) {
    for (const auto& entry : NamedKeys) {
        if (entry.key != key) continue;
        // The tests run from Alt down to Shift, which settles combinations: Ctrl+Shift+Left takes
        // the ctrl column, 7300h.
        const uint16_t code = (modifiers & ModAlt)     ? entry.alt
                              : (modifiers & ModCtrl)  ? entry.ctrl
                              : (modifiers & ModShift) ? entry.shift
                                                       : entry.plain;
        if (code == 0) return std::nullopt;
        return code;
    }
    return std::nullopt;
}

uint8_t scan_code_of(uint8_t character) {
    if (character == ' ') return 0x39;
    return place_of(character).scan;
}

uint8_t shifted(uint8_t character) {
    const KeyPlace place = place_of(character);
    if (place.row < 0 || place.shifted) return character;
    return static_cast<uint8_t>(KeyRows[place.row].shift[place.column]);
}

std::optional<uint16_t> character_key_code(uint8_t character, uint8_t modifiers) {
    if (character == 0) return std::nullopt;
    const KeyPlace place = place_of(character);
    // The space is in no row, so its scan code is put in by hand and place.row stays -1.
    const uint8_t scan = character == ' ' ? 0x39 : place.scan;
    if (modifiers & ModAlt) {
        if (scan == 0) return std::nullopt;
        // Only the first row has codes of its own under Alt: 1 is in column 0 and gives 7800h,
        // while f in another row keeps its scan code and gives 2100h. The low byte is 0 in both.
        if (place.row == 0) return static_cast<uint16_t>(AltDigitRow[place.column] << 8);
        return static_cast<uint16_t>(scan << 8);
    }
    if (modifiers & ModCtrl) {
        // Upper case first, so that c and C give the same: 43h - 40h = 3, with scan code 2Eh,
        // makes 2E03h.
        const uint8_t upper = static_cast<uint8_t>(std::toupper(character));
        // Ctrl turns @ A-Z [ \ ] ^ _ into the control characters 0-31.
        if ((upper >= 'A' && upper <= 'Z') || character == '[' || character == '\\' ||
            character == ']')
            return static_cast<uint16_t>((scan << 8) | (upper - '@'));
        if (character == '2' || character == '@') return 0x0300;
        if (character == '6' || character == '^') return 0x071E;
        if (character == '-' || character == '_') return 0x0C1F;
        return std::nullopt;
    }
    // A character with no US key has scan code 0 and still types: 82h gives 0082h.
    return static_cast<uint16_t>((scan << 8) | character);
}

std::optional<NamedKey> named_key_from_name(std::string_view name) {
    std::string lower(name);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& entry : NamedKeys)
        if (lower == entry.name) return entry.key;
    return std::nullopt;
}

}  // namespace host::input
