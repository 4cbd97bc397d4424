/*
 * Converts text between one-byte characters and UTF-8 through a single table for the upper 128
 * bytes. Going out, each byte is looked up by its offset in the table and encoded; coming back,
 * each sequence is decoded and checked, and the table is searched for the character, whose
 * position gives the byte. A separate helper shortens UTF-8 text without splitting a character.
 */
#include "qvtool/code_page.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace qvtool {

namespace {

// The characters of bytes 80h to FFh.
constexpr std::array<char16_t, 128> Upper = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Writes at most three bytes, which is enough for the 16-bit values of the table: 2591h becomes E2
// 96 91.
void put_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool continuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// The character that starts at text[at] and its length in bytes; length 0 when the bytes
// there are not UTF-8.
std::pair<char32_t, size_t> decode(std::string_view text, size_t at) {
    const auto b = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = b(0);
    // C0h and C1h could only start overlong forms, and F5h and up only code points past 10FFFFh,
    // so they get 0 like a stray continuation byte.
    size_t n = lead < 0x80                   ? 1
               : lead >= 0xC2 && lead < 0xE0 ? 2
               : lead >= 0xE0 && lead < 0xF0 ? 3
               : lead >= 0xF0 && lead < 0xF5 ? 4
                                             : 0;
    // A sequence cut off by the end of the text is refused before its missing bytes are read. The
    // caller keeps `at` below the size, as the lead byte is read first.
    if (n == 0 || text.size() - at < n) return {0, 0};
    // The mask drops the lead's length bits: 1Fh for two bytes, 0Fh for three, 07h for four.
    char32_t c = n == 1 ? lead : lead & (0x7F >> n);
    for (size_t i = 1; i < n; ++i) {
        if (!continuation(b(i))) return {0, 0};
        c = c << 6 | (b(i) & 0x3F);
    }
    // Overlong forms, surrogates and code points past the last are not UTF-8.
    if ((n == 3 && c < 0x800) || (n == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
        (c >= 0xD800 && c < 0xE000))
        return {0, 0};
    return {c, n};
}

}  // namespace

char16_t cp437_char(unsigned char byte) {
    return byte < 0x80 ? byte : Upper[byte - 0x80];
}

std::string utf8_from_cp437(std::string_view text) {
    std::string out;
    // Only a lower bound: an upper byte takes two or three bytes of UTF-8.
    out.reserve(text.size());
    for (const char ch : text) {
        put_utf8(out, cp437_char(static_cast<unsigned char>(ch)));
    }
    return out;
}

std::string cp437_from_utf8(std::string_view text, size_t& replaced) {
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const auto [c, n] = decode(text, at);
        if (n == 0) {
            // Added to and not reset here, so the caller sets the starting value.
            ++replaced;
            out += '?';
            // The continuation bytes that follow go with the bad one under a single "?": E2 96 41
            // gives "?A" and counts once.
            ++at;
            while (at < text.size() && continuation(static_cast<unsigned char>(text[at]))) ++at;
            continue;
        }
        at += n;
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        // The position found is the byte's offset from 80h: 00E9h stands at index 2, so it becomes
        // 82h.
        const auto found = std::find(Upper.begin(), Upper.end(), c);
        if (found == Upper.end()) {
            ++replaced;
            out += '?';
        } else {
            out += static_cast<char>(0x80 + (found - Upper.begin()));
        }
    }
    return out;
}

std::string_view utf8_prefix(std::string_view text, size_t bytes) {
    if (text.size() <= bytes) return text;
    // text[end] is the first byte left out; while it continues a character, that character would
    // be split, so the cut moves back. For 61 C3 A9 and a limit of 2, it moves from A9 to C3 and
    // leaves "a".
    size_t end = bytes;
    while (end > 0 && continuation(static_cast<unsigned char>(text[end]))) --end;
    return text.substr(0, end);
}

}  // namespace qvtool
