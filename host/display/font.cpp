#include "host/display/font.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "host/display/cp437.h"

namespace host::display {
namespace {

// Glyphs that console fonts made for Linux usually lack, drawn for this program. Rows 0-13,
// most significant bit leftmost.
struct OwnGlyph {
    uint8_t code;
    std::array<uint8_t, FontHeight> rows;
};

constexpr OwnGlyph OwnGlyphs[] = {
    // Right- and left-pointing pointers, as list and menu markers use them.
    {0x10, {0, 0, 0, 0x80, 0xE0, 0xF8, 0xFE, 0xF8, 0xE0, 0x80, 0, 0, 0, 0}},
    {0x11, {0, 0, 0, 0x02, 0x0E, 0x3E, 0xFE, 0x3E, 0x0E, 0x02, 0, 0, 0, 0}},
    // Pilcrow: the console font has an empty glyph for it.
    {0x14, {0, 0, 0x7F, 0xDB, 0xDB, 0xDB, 0x7B, 0x1B, 0x1B, 0x1B, 0x1B, 0, 0, 0}},
    // Peseta sign.
    {0x9E, {0, 0, 0xF0, 0xD8, 0xD8, 0xF4, 0xCE, 0xC4, 0xC5, 0xC6, 0, 0, 0, 0}},
    // Infinity, intersection, identical to, superscript n.
    {0xEC, {0, 0, 0, 0, 0, 0x66, 0x99, 0x99, 0x66, 0, 0, 0, 0, 0}},
    {0xEF, {0, 0, 0, 0, 0x7C, 0xC6, 0xC6, 0xC6, 0xC6, 0xC6, 0xC6, 0, 0, 0}},
    {0xF0, {0, 0, 0, 0, 0xFE, 0, 0, 0xFE, 0, 0, 0xFE, 0, 0, 0}},
    {0xFC, {0, 0xB8, 0xCC, 0xCC, 0xCC, 0xCC, 0, 0, 0, 0, 0, 0, 0, 0}},
};

constexpr uint8_t ReversedNot = 0xA9;  // drawn as the mirror image of the not sign 0xAA
constexpr uint8_t NotSign = 0xAA;
constexpr uint8_t NoBreakSpace = 0xFF;

struct ParsedFont {
    std::vector<uint8_t> bitmaps;  // glyph_count glyphs of 14 bytes
    std::map<char32_t, int> glyph_of;
};

std::optional<std::vector<uint8_t>> read_gzip_or_plain(const std::filesystem::path& path) {
    gzFile file = gzopen(path.c_str(), "rb");  // reads plain files as they are, too
    if (file == nullptr) return std::nullopt;
    std::vector<uint8_t> bytes;
    uint8_t chunk[16384];
    int got = 0;
    while ((got = gzread(file, chunk, sizeof chunk)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    const bool ok = got == 0;
    gzclose(file);
    if (!ok) return std::nullopt;
    return bytes;
}

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t{b[at + 3]} << 24);
}

std::string parse_psf(const std::vector<uint8_t>& b, ParsedFont& font) {
    size_t glyphs = 0, height = 0, width = 8, bytes_per_glyph = 0, start = 0;
    bool psf2 = false;
    if (b.size() >= 4 && b[0] == 0x36 && b[1] == 0x04) {
        if (!(b[2] & 0x02)) return "it has no Unicode table";
        glyphs = (b[2] & 0x01) ? 512 : 256;
        height = bytes_per_glyph = b[3];
        start = 4;
    } else if (b.size() >= 32 && le32(b, 0) == 0x864AB572) {
        psf2 = true;
        if (!(le32(b, 12) & 1)) return "it has no Unicode table";
        start = le32(b, 8);
        glyphs = le32(b, 16);
        bytes_per_glyph = le32(b, 20);
        height = le32(b, 24);
        width = le32(b, 28);
    } else {
        return "it is not a PSF console font";
    }
    if (width != 8 || height != FontHeight || bytes_per_glyph != FontHeight)
        return "its glyphs are not 8 x 14";
    size_t at = start + glyphs * bytes_per_glyph;
    if (at > b.size()) return "it is cut short";
    font.bitmaps.assign(b.begin() + start, b.begin() + at);
    // Unicode table: per glyph, single characters, then optional sequences, then a terminator.
    for (size_t glyph = 0; glyph < glyphs && at < b.size(); ++glyph) {
        bool in_sequence = false;
        while (at < b.size()) {
            char32_t value = 0;
            if (psf2) {
                if (b[at] == 0xFF) {
                    ++at;
                    break;
                }
                if (b[at] == 0xFE) {
                    ++at;
                    in_sequence = true;
                    continue;
                }
                value = next_utf8(b.data(), b.size(), at);
            } else {
                if (at + 1 >= b.size()) {
                    at = b.size();
                    break;
                }
                value = b[at] | (b[at + 1] << 8);
                at += 2;
                if (value == 0xFFFF) break;
                if (value == 0xFFFE) {
                    in_sequence = true;
                    continue;
                }
            }
            if (!in_sequence) font.glyph_of.emplace(value, static_cast<int>(glyph));
        }
    }
    return {};
}

}  // namespace

FontLoad load_console_font(const std::filesystem::path& path) {
    FontLoad result;
    const auto bytes = read_gzip_or_plain(path);
    if (!bytes) {
        result.error = "the screen font " + path.string() +
                       " cannot be read; install the Debian package console-setup-linux";
        return result;
    }
    ParsedFont font;
    if (std::string why = parse_psf(*bytes, font); !why.empty()) {
        result.error = "the screen font " + path.string() + " cannot be used: " + why;
        return result;
    }
    std::array<bool, FontGlyphs> found{};
    for (int code = 1; code < FontGlyphs; ++code) {
        const auto glyph = font.glyph_of.find(Cp437ToUnicode[code]);
        if (glyph == font.glyph_of.end()) continue;
        const uint8_t* rows = &font.bitmaps[glyph->second * FontHeight];
        // An empty glyph for a visible character is a gap in the font, not a design.
        const bool empty =
            std::all_of(rows, rows + FontHeight, [](uint8_t row) { return row == 0; });
        if (empty && code != ' ' && code != NoBreakSpace) continue;
        std::memcpy(&result.glyphs[code * FontHeight], rows, FontHeight);
        found[code] = true;
    }
    found[0] = true;  // code 0 is blank by design
    for (const auto& own : OwnGlyphs) {
        if (found[own.code]) continue;
        std::memcpy(&result.glyphs[own.code * FontHeight], own.rows.data(), FontHeight);
        found[own.code] = true;
        ++result.drawn_here;
    }
    if (!found[ReversedNot] && found[NotSign]) {
        for (int row = 0; row < FontHeight; ++row) {
            uint8_t bits = result.glyphs[NotSign * FontHeight + row], mirrored = 0;
            for (int bit = 0; bit < 8; ++bit)
                if (bits & (1 << bit)) mirrored |= static_cast<uint8_t>(0x80 >> bit);
            // The not sign's stroke sits in the rightmost used column; keep the mirror in the
            // same columns by shifting out the unused right margin.
            result.glyphs[ReversedNot * FontHeight + row] = static_cast<uint8_t>(mirrored << 1);
        }
        ++result.drawn_here;
    }
    return result;
}

}  // namespace host::display
