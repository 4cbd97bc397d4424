// A small program drawn through the screen, keyboard and mouse services, for trying them by
// hand (PC_DISPLAY=window) or from an input script. Esc ends it. Not shipped.
#include <cstdio>
#include <string>

#include "host/bios/host_frontend.h"

namespace {

// Both corners are inclusive: y1 0 and y2 16 paint 17 rows. Nothing is clipped here, so callers
// must keep x within 0 to 639 and y within 0 to 349.
void fill(host::DisplayServices& display, int x1, int y1, int x2, int y2, uint8_t colour) {
    auto pixels = display.pixels();
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x) pixels[y * host::ScreenWidth + x] = colour;
}

// Sets only the lit pixels of each glyph and keeps the background, so text drawn over older text
// needs a fill first.
void draw_text(host::DisplayServices& display, int x, int y, const std::string& text,
               uint8_t colour) {
    auto pixels = display.pixels();
    const auto font = display.font();
    for (const char c : text) {
        for (int row = 0; row < host::FontHeight; ++row) {
            // The cast matters where char is signed: code DBh would otherwise give a negative
            // index instead of 219.
            const uint8_t bits = font[static_cast<uint8_t>(c) * host::FontHeight + row];
            for (int column = 0; column < 8; ++column)
                if (bits & (0x80 >> column))
                    pixels[(y + row) * host::ScreenWidth + x + column] = colour;
        }
        x += 8;
    }
}

void draw_glyph_table(host::DisplayServices& display) {
    for (int code = 0; code < 256; ++code) {
        // A grid of 32 columns by 8 rows: code 255 lands in column 31, row 7, at x 560, y 179.
        const int x = 64 + (code % 32) * 16, y = 60 + (code / 32) * 17;
        draw_text(display, x, y, std::string(1, static_cast<char>(code)), 15);
    }
}

}  // namespace

int main() {
    auto read = host::bios::settings_from_environment("display demo");
    if (!read.error.empty()) {
        std::fprintf(stderr, "%s\n", read.error.c_str());
        return 1;
    }
    host::bios::HostFrontend pc(std::move(read.settings));
    auto& bios = pc.bios();
    auto& display = pc.display();
    auto& mouse = pc.mouse();
    if (bios.display_class() < 2) {
        std::fprintf(stderr, "no screen can be opened\n");
        return 2;
    }
    bios.set_video_mode(host::GraphicsMode);
    const bool has_mouse = mouse.reset() != 0;
    fill(display, 0, 0, 639, 349, 1);
    fill(display, 0, 0, 639, 16, 7);
    draw_text(display, 8, 1, "Screen services \x10 keys, pointer and font \x11", 0);
    for (int colour = 0; colour < 16; ++colour)
        fill(display, 64 + colour * 32, 30, 64 + colour * 32 + 31, 45,
             static_cast<uint8_t>(colour));
    draw_glyph_table(display);
    draw_text(display, 64, 210, "Last key:", 14);
    display.changed();
    if (has_mouse) mouse.show();
    // From here on every key and click is answered: a test driving the window waits for it.
    std::printf("ready\n");
    // Output to a pipe is buffered in blocks, so without the flush a waiting reader would not get
    // the line yet.
    std::fflush(stdout);
    uint16_t last_key = 0;
    uint16_t last_buttons = 0;
    for (;;) {
        if (bios.key_ready()) {
            const uint16_t key = bios.read_key();
            last_key = key;
            std::printf("key %04Xh\n", key);
            std::fflush(stdout);
            char text[32];
            std::snprintf(text, sizeof text, "%04Xh", key);
            if (has_mouse) mouse.hide();
            // Erases the previous code. The new one is five characters of 8 pixels, x 144 to 183,
            // inside this box.
            fill(display, 144, 210, 200, 224, 1);
            draw_text(display, 144, 210, text, 14);
            display.changed();
            if (has_mouse) mouse.show();
            // 011Bh is Esc. The test comes last, so Esc is drawn and printed like other keys
            // before the loop ends.
            if (key == 0x011B) break;
        }
        const host::MouseState state = mouse.state();
        // Compared with the previous pass, so a held button reports one press, while the block
        // below paints on every pass.
        if ((state.buttons & host::LeftButton) && !(last_buttons & host::LeftButton)) {
            std::printf("press %d %d\n", state.x, state.y);
            std::fflush(stdout);
        }
        last_buttons = state.buttons;
        if (state.buttons & host::LeftButton) {
            mouse.hide();
            // Cut off at the edge because fill does not clip: at x 638 the square is two pixels
            // wide.
            fill(display, state.x, state.y, std::min(state.x + 3, 639), std::min(state.y + 3, 349),
                 14);
            display.changed();
            mouse.show();
        }
    }
    bios.set_video_mode(host::TextMode);
    std::printf("last key %04Xh\n", last_key);
    return 0;
}
