// The 640 x 350 16-colour screen as a frame buffer, and the 8 x 14 text font.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace host {

inline constexpr int ScreenWidth = 640;
inline constexpr int ScreenHeight = 350;
inline constexpr int FontHeight = 14;
inline constexpr int FontGlyphs = 256;

// What a program is busy with, for the title of a desktop window.
enum class Activity : uint8_t { Idle, Playing, Recording };

class DisplayServices {
public:
    virtual ~DisplayServices() = default;

    // One byte a pixel, the colour number 0-15 (the adapter's default palette), row by row
    // from the top left.
    virtual std::span<uint8_t, ScreenWidth * ScreenHeight> pixels() = 0;
    // Tells the presenter that pixels changed; it shows them at its next poll.
    virtual void changed() = 0;
    // 256 glyphs of 14 rows, one byte a row, most significant bit leftmost; code page 437.
    virtual std::span<const uint8_t, FontGlyphs * FontHeight> font() const = 0;

    // The title of a desktop window names the current file and, while one lasts, a playback
    // or recording with its running time; the picture itself is not touched. Without a
    // window these go nowhere. The name may be a whole path: the title shows its last part.
    virtual void title_file(std::string_view /*name*/) {}
    virtual void title_activity(Activity /*activity*/) {}
};

}  // namespace host
