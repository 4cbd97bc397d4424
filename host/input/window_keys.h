// Keys typed in the window, as key codes. A printable key without Ctrl or Alt arrives twice
// from the window system, as a key and as text; the text, which knows the keyboard layout,
// gives its character, and the key itself gives nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace host::input {

// symbol and modifiers are the window system's (SDL keycode and keymod).
std::optional<uint16_t> key_from_window_key(int32_t symbol, uint16_t modifiers);
std::vector<uint16_t> keys_from_window_text(std::string_view utf8, uint16_t modifiers);

}  // namespace host::input
