// The mouse driver: pointer state, visibility nesting, ranges and shape.
#pragma once

#include <array>
#include <cstdint>

namespace host {

inline constexpr uint16_t LeftButton = 1;
inline constexpr uint16_t RightButton = 2;

struct MouseState {
    uint16_t buttons = 0;  // LeftButton | RightButton
    int16_t x = 0;         // screen pixels
    int16_t y = 0;
};

// Hot spot, then 16 screen-mask and 16 cursor-mask words, row 0 first, bit 15 leftmost: a
// pointer pixel is (screen AND screen-mask) XOR cursor-mask.
struct PointerShape {
    int16_t hot_x = 0;
    int16_t hot_y = 0;
    std::array<uint16_t, 16> screen_mask{};
    std::array<uint16_t, 16> cursor_mask{};
};

class MouseServices {
public:
    virtual ~MouseServices() = default;

    // 0 when no mouse can give input, else the number of buttons. Resets visibility to hidden.
    virtual uint16_t reset() = 0;
    // The pointer shows while the show count is 0; reset leaves it at -1, hide lowers it
    // without limit and show raises it up to 0, so shows and hides nest.
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual MouseState state() = 0;
    virtual void set_x_range(int16_t min_x, int16_t max_x) = 0;
    virtual void set_y_range(int16_t min_y, int16_t max_y) = 0;
    virtual void set_shape(const PointerShape& shape) = 0;
};

}  // namespace host
