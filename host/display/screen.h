// The 640 x 350 frame buffer that system code draws into, and what the user sees of it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "host/api/display_services.h"
#include "host/api/mouse_services.h"
#include "host/display/font.h"

namespace host::display {

inline constexpr int ScreenPixels = ScreenWidth * ScreenHeight;

// The mouse pointer as the presenter draws it over the frame buffer.
struct PointerOverlay {
    bool visible = false;
    int x = 0;  // screen pixels of the hot spot
    int y = 0;
    PointerShape shape;
};

// 0xRRGGBB a pixel, row by row.
using RgbFrame = std::vector<uint32_t>;

// The picture the user sees: the frame buffer in the default palette with the pointer drawn
// over it as screen AND screen-mask XOR cursor-mask, applied to colour numbers.
void compose_frame(std::span<const uint8_t, ScreenPixels> pixels, const PointerOverlay& pointer,
                   RgbFrame& out);

class Screen final : public DisplayServices {
  public:
    explicit Screen(const FontBitmap& font) : font_(font) {}

    std::span<uint8_t, ScreenPixels> pixels() override { return pixels_; }
    std::span<const uint8_t, ScreenPixels> pixels() const { return pixels_; }
    void changed() override;
    std::span<const uint8_t, FontGlyphs * FontHeight> font() const override { return font_; }

    void clear();
    // A change since the last take_change().
    bool take_change();
    // Called on every change, so that a long drawing run without polls still shows.
    void on_change(std::function<void()> listener) { listener_ = std::move(listener); }

  private:
    std::array<uint8_t, ScreenPixels> pixels_{};
    FontBitmap font_;
    bool changed_ = false;
    std::function<void()> listener_;
};

}  // namespace host::display
