/*
 * Turns the frame buffer's colour numbers into the RGB picture with the pointer laid over it, and
 * reports changes. A change to the pixels sets a flag for take_change() to collect and also calls
 * a listener at once; the title has a listener of its own, called only when a value differs.
 */
#include "host/display/screen.h"

#include "host/display/palette.h"

namespace host::display {

void compose_frame(std::span<const uint8_t, ScreenPixels> pixels, const PointerOverlay& pointer,
                   RgbFrame& out) {
    std::array<uint8_t, ScreenPixels> colours;
    std::copy(pixels.begin(), pixels.end(), colours.begin());
    if (pointer.visible) {
        const int left = pointer.x - pointer.shape.hot_x;
        const int top = pointer.y - pointer.shape.hot_y;
        for (int row = 0; row < 16; ++row) {
            const int y = top + row;
            if (y < 0 || y >= ScreenHeight) continue;
            for (int column = 0; column < 16; ++column) {
                const int x = left + column;
                if (x < 0 || x >= ScreenWidth) continue;
                const uint16_t bit = static_cast<uint16_t>(0x8000 >> column);
                uint8_t& colour = colours[y * ScreenWidth + x];
                // Over colour 7, a clear screen bit with a set cursor bit gives 0 ^ 15 = 15; both
                // set give 7 ^ 15 = 8, and a second XOR would restore 7.
                if (!(pointer.shape.screen_mask[row] & bit)) colour = 0;
                if (pointer.shape.cursor_mask[row] & bit) colour ^= 0x0F;
            }
        }
    }
    out.resize(ScreenPixels);
    for (int i = 0; i < ScreenPixels; ++i) out[i] = DefaultPalette[colours[i] & 0x0F];
}

void Screen::changed() {
    changed_ = true;
    // The flag is already set, so a listener that calls take_change() finds the change.
    if (listener_) listener_();
}

void Screen::title_file(std::string_view name) {
    if (title_.file == name) return;
    title_.file = name;
    if (title_listener_) title_listener_(title_);
}

void Screen::title_activity(Activity activity) {
    if (title_.activity == activity) return;
    title_.activity = activity;
    if (title_listener_) title_listener_(title_);
}

void Screen::clear() {
    pixels_.fill(0);
    changed();
}

bool Screen::take_change() {
    const bool was = changed_;
    changed_ = false;
    return was;
}

}  // namespace host::display
