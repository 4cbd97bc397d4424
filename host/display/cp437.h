// Code page 437: the Unicode character each of the 256 codes shows on screen.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace host::display {

// Code 0 shows nothing and maps to U+0000; codes 1-31 and 127 are the graphic characters the
// adapter draws for them, not control characters.
extern const std::array<char32_t, 256> Cp437ToUnicode;

// The code that shows the character, if code page 437 has it.
std::optional<uint8_t> cp437_from_unicode(char32_t character);

// Decodes the UTF-8 sequence at data[at] and moves at past it.
char32_t next_utf8(const uint8_t* data, size_t size, size_t& at);

// The code page 437 code of the next UTF-8 character of text, nullopt when it has none.
std::optional<uint8_t> next_cp437(std::string_view text, size_t& at);

}  // namespace host::display
