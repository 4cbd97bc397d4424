// The 8 x 14 screen font: glyphs taken from an installed console font (PSF with a Unicode
// table) and arranged in code page 437 order.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "host/api/display_services.h"

namespace host::display {

using FontBitmap = std::array<uint8_t, FontGlyphs * FontHeight>;

// The console font shipped by Debian's console-setup-linux package that the screen uses.
inline const std::filesystem::path DefaultFontPath = "/usr/share/consolefonts/Uni2-VGA14.psf.gz";

struct FontLoad {
    FontBitmap glyphs{};  // all blank when loading failed
    std::string error;    // empty on success
    int drawn_here = 0;   // codes the console font lacked, drawn from this program's own glyphs
};

// Reads a PSF 1 or 2 font (gzip-compressed or plain) whose glyphs are 8 x 14 and that has a
// Unicode table.
FontLoad load_console_font(const std::filesystem::path& path);

}  // namespace host::display
