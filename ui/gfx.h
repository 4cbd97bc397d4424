// The graphics kernel: one numbered entry over the 640 x 350 frame buffer, and the thin
// wrappers the rest of the program calls. Drawing takes logical colours that the current
// colour scheme maps to the adapter's 16 physical colours.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "host/api/bios_services.h"
#include "host/api/display_services.h"
#include "host/api/mouse_services.h"

namespace ui {

// Filled by gfx_get_metrics; the toolkit reads these instead of constants.
struct DisplayMetrics {
    int16_t width = 0;          // screen width in pixels
    int16_t height = 0;         // screen height in pixels
    int16_t cell_width = 0;     // pixels per character column
    int16_t line_height = 0;    // pixels per toolkit text line
    int16_t box_factor = 0;     // slider arrow box width in cells, dialog shadow in half cells
    int16_t underline_row = 0;  // hot-key underline below a line's top; slider box height
};

// Screen coordinates and sizes are 16-bit throughout; sums worked out in int come back
// to that width here, as a register would keep them.
constexpr int16_t s16(int v) {
    return static_cast<int16_t>(v);
}

// A rectangle by two corners, both included; used for the clip record of gfx_swap_clip.
struct GfxRect {
    int16_t x1 = 0;
    int16_t y1 = 0;
    int16_t x2 = 0;
    int16_t y2 = 0;
};

using ColourScheme = std::array<uint8_t, 16>;
inline constexpr int SchemeCount = 7;
extern const std::array<ColourScheme, SchemeCount> builtin_schemes;

enum RasterOp : uint16_t { RopReplace = 0, RopAnd = 1, RopOr = 2, RopXor = 3 };

extern const host::PointerShape arrow_pointer;
extern const host::PointerShape busy_pointer;

// The kernel's state for the whole run.
struct Gfx {
    Gfx(host::DisplayServices& display, host::MouseServices& mouse, host::BiosServices& bios)
        : display(display), mouse(mouse), bios(bios) {}

    host::DisplayServices& display;
    host::MouseServices& mouse;
    host::BiosServices& bios;

    int16_t clip_left = 0;
    int16_t clip_right = host::ScreenWidth - 1;
    int16_t clip_top = 0;
    int16_t clip_bottom = host::ScreenHeight - 1;
    uint8_t mouse_present = 0;
    uint8_t cursor_nesting = 1;
    std::span<const ColourScheme> schemes{builtin_schemes};
    uint16_t scheme_index = 0;
    const ColourScheme* scheme = &builtin_schemes[0];
    const uint8_t* font = nullptr;
    int16_t char_height = host::FontHeight;
};

// Arguments of the numbered entry: up to six words and one buffer reference.
struct GfxArgs {
    std::array<int16_t, 6> word{};
    void* buffer = nullptr;
};

inline constexpr int32_t GfxRefused = -1;
inline constexpr int32_t GfxVersion = 0x0301;

// Runs kernel function `function`; GfxRefused for 16 and above and for the unbuilt numbers.
int32_t gfx_entry(Gfx& gfx, uint16_t function, const GfxArgs& args);

// One wrapper per kernel function.
void gfx_get_metrics(Gfx& gfx, DisplayMetrics& metrics);                           // 1
void gfx_init(Gfx& gfx, uint16_t mouse_present);                                   // 2
void gfx_swap_clip(Gfx& gfx, GfxRect& rect);                                       // 3
uint16_t gfx_select_scheme(Gfx& gfx, uint16_t index);                              // 5
uint32_t gfx_area_size(Gfx& gfx, int16_t x1, int16_t y1, int16_t x2, int16_t y2);  // 6
void gfx_save_area(Gfx& gfx, int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t* area);
void gfx_restore_area(Gfx& gfx, int16_t x1, int16_t y1, int16_t x2, int16_t y2,
                      const uint8_t* area);                                         // 8
void gfx_draw_char(Gfx& gfx, int16_t x, int16_t y, uint8_t code, uint16_t colour);  // 9
void gfx_draw_line(Gfx& gfx, int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint16_t colour,
                   uint16_t rop);  // 11
void gfx_fill_rect(Gfx& gfx, int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint16_t colour,
                   uint16_t rop);                    // 12
void gfx_pointer_enable(Gfx& gfx, uint16_t enable);  // 15

// Drawing built on the kernel.
void draw_text(Gfx& gfx, int16_t x, int16_t y, const char* text, uint16_t colour);
void underline_char(Gfx& gfx, int16_t x, int16_t y, int n, uint16_t colour);
void draw_frame(Gfx& gfx, int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint16_t colour,
                uint16_t rop);
int display_class(host::BiosServices& bios);

}  // namespace ui
