// The adapter's default 16-colour palette, as 0xRRGGBB values.
#pragma once

#include <array>
#include <cstdint>

namespace host::display {

// Colour 6 is brown rather than dark yellow: the adapter halves its green component.
inline constexpr std::array<uint32_t, 16> DefaultPalette = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

}  // namespace host::display
