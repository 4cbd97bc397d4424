// The 640 x 350 frame buffer that system code draws into, and what the user sees of it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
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

// What the program last told about its work, for a window's title.
struct TitleState {
    std::string file;  // as the program gave it, possibly a whole path
    Activity activity = Activity::Idle;
    bool operator==(const TitleState&) const = default;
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
    void title_file(std::string_view name) override;
    void title_activity(Activity activity) override;
    const TitleState& title() const { return title_; }

    void clear();
    // A change since the last take_change().
    bool take_change();
    // Called on every change, so that a long drawing run without polls still shows.
    void on_change(std::function<void()> listener) { listener_ = std::move(listener); }
    // Called when the title's file or activity changes.
    void on_title(std::function<void(const TitleState&)> listener) {
        title_listener_ = std::move(listener);
    }

private:
    std::array<uint8_t, ScreenPixels> pixels_{};
    FontBitmap font_;
    bool changed_ = false;
    std::function<void()> listener_;
    TitleState title_;
    std::function<void(const TitleState&)> title_listener_;
};

}  // namespace host::display
