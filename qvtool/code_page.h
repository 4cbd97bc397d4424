// The voice file's texts are in the PC's code page 437; the audio files' comments and
// labels are UTF-8. Bytes below 80h are ASCII in both.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qvtool {

std::string utf8_from_cp437(std::string_view text);

// The character of one byte.
char16_t cp437_char(unsigned char byte);

// Characters code page 437 has no byte for, and bytes that are not UTF-8, become "?";
// `replaced` counts them.
std::string cp437_from_utf8(std::string_view text, size_t& replaced);

// The longest start of a UTF-8 text of at most `bytes` bytes that ends on a whole character.
std::string_view utf8_prefix(std::string_view text, size_t bytes);

}  // namespace qvtool
