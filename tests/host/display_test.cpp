#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "host/display/font.h"
#include "host/display/palette.h"
#include "host/display/png.h"
#include "host/display/screen.h"
#include "tests/support/temp_dir.h"

namespace {

using host::FontHeight;
using namespace host::display;

std::vector<uint8_t> glyph(const FontBitmap& font, int code) {
    return {font.begin() + code * FontHeight, font.begin() + (code + 1) * FontHeight};
}

bool blank(const std::vector<uint8_t>& rows) {
    return std::all_of(rows.begin(), rows.end(), [](uint8_t row) { return row == 0; });
}

TEST(Font, CodePage437FromTheConsoleFont) {
    const FontLoad font = load_console_font(DefaultFontPath);
    ASSERT_EQ(font.error, "");
    EXPECT_TRUE(blank(glyph(font.glyphs, 0x00)));
    EXPECT_TRUE(blank(glyph(font.glyphs, ' ')));
    // Box drawing and block characters are where code page 437 puts them.
    const auto full_block = glyph(font.glyphs, 0xDB);
    EXPECT_TRUE(
        std::all_of(full_block.begin(), full_block.end(), [](uint8_t r) { return r == 0xFF; }));
    const auto horizontal = glyph(font.glyphs, 0xC4);
    EXPECT_EQ(std::count(horizontal.begin(), horizontal.end(), 0xFF), 1);
    EXPECT_EQ(std::count(horizontal.begin(), horizontal.end(), 0x00), FontHeight - 1);
    const auto vertical = glyph(font.glyphs, 0xB3);
    EXPECT_TRUE(std::all_of(vertical.begin(), vertical.end(),
                            [&](uint8_t r) { return r == vertical[0] && r != 0; }));
    // Upper and lower case differ; every printable character has a glyph.
    EXPECT_NE(glyph(font.glyphs, 'A'), glyph(font.glyphs, 'a'));
    for (int code = 1; code < 256; ++code) {
        if (code == ' ' || code == 0xFF) continue;  // 0xFF is the no-break space
        EXPECT_FALSE(blank(glyph(font.glyphs, code))) << "code " << code;
    }
    // The font lacks a few glyphs, among them the pointers 10h and 11h; they are drawn here
    // as mirror images of each other in the same seven columns.
    EXPECT_GE(font.drawn_here, 2);
    auto right = glyph(font.glyphs, 0x10), left = glyph(font.glyphs, 0x11);
    for (auto& row : left) {
        uint8_t mirrored = 0;
        for (int bit = 0; bit < 8; ++bit)
            if (row & (1 << bit)) mirrored |= static_cast<uint8_t>(0x80 >> bit);
        row = static_cast<uint8_t>(mirrored << 1);
    }
    EXPECT_EQ(right, left);
}

TEST(Font, AMissingOrWrongFontSaysWhatToInstall) {
    test::TempDir dir;
    const FontLoad missing = load_console_font(dir / "none.psf.gz");
    EXPECT_NE(missing.error.find("console-setup-linux"), std::string::npos) << missing.error;
    EXPECT_TRUE(blank({missing.glyphs.begin(), missing.glyphs.end()}));

    dir.write("bad.psf", {0x36, 0x04, 0x02, 16});  // a PSF 1 header of an 8 x 16 font
    EXPECT_NE(load_console_font(dir / "bad.psf").error.find("not 8 x 14"), std::string::npos);
    dir.write("text.psf", {'h', 'i'});
    EXPECT_NE(load_console_font(dir / "text.psf").error.find("not a PSF"), std::string::npos);
}

TEST(Font, ReadsAPlainPsf2FontWithItsUnicodeTable) {
    // Two glyphs: glyph 0 is U+2592 (shade), glyph 1 is 'A' and also U+0391 (Alpha).
    std::vector<uint8_t> psf = {0x72, 0xB5, 0x4A, 0x86, 0,  0, 0, 0, 32, 0, 0, 0, 1, 0, 0, 0,
                                2,    0,    0,    0,    14, 0, 0, 0, 14, 0, 0, 0, 8, 0, 0, 0};
    for (int row = 0; row < 14; ++row) psf.push_back(row % 2 ? 0x55 : 0xAA);
    for (int row = 0; row < 14; ++row) psf.push_back(static_cast<uint8_t>(row + 1));
    psf.insert(psf.end(), {0xE2, 0x96, 0x92, 0xFF, 'A', 0xCE, 0x91, 0xFF});
    test::TempDir dir;
    dir.write("two.psfu", psf);
    const FontLoad font = load_console_font(dir / "two.psfu");
    ASSERT_EQ(font.error, "");
    EXPECT_EQ(glyph(font.glyphs, 0xB1)[0], 0xAA);  // shade
    EXPECT_EQ(glyph(font.glyphs, 'A')[13], 14);
    EXPECT_TRUE(blank(glyph(font.glyphs, 'B')));
    EXPECT_FALSE(blank(glyph(font.glyphs, 0x10)));  // drawn here
}

TEST(Picture, PointerMasksCombineWithTheColourNumbers) {
    Screen screen(FontBitmap{});
    auto pixels = screen.pixels();
    std::fill(pixels.begin(), pixels.end(), uint8_t{5});
    PointerOverlay pointer;
    pointer.visible = true;
    pointer.x = 11;  // hot spot 1, 2: the shape's top left lands on 10, 20
    pointer.y = 22;
    pointer.shape.hot_x = 1;
    pointer.shape.hot_y = 2;
    pointer.shape.screen_mask.fill(0xFFFF);
    // Row 0: screen mask 0, cursor 0 (black); 0, 1 (white); 1, 0 (unchanged); 1, 1 (inverted).
    pointer.shape.screen_mask[0] = 0x3FFF;
    pointer.shape.cursor_mask[0] = 0x5000;
    RgbFrame frame;
    compose_frame(std::as_const(screen).pixels(), pointer, frame);
    const auto at = [&](int x, int y) { return frame[y * host::ScreenWidth + x]; };
    EXPECT_EQ(at(10, 20), DefaultPalette[0]);
    EXPECT_EQ(at(11, 20), DefaultPalette[15]);
    EXPECT_EQ(at(12, 20), DefaultPalette[5]);
    EXPECT_EQ(at(13, 20), DefaultPalette[5 ^ 15]);
    EXPECT_EQ(at(9, 20), DefaultPalette[5]);
    EXPECT_EQ(at(10, 21), DefaultPalette[5]);
    // The frame buffer itself keeps no trace of the pointer.
    EXPECT_EQ(std::as_const(screen).pixels()[20 * host::ScreenWidth + 10], 5);

    // A pointer at the screen's edge is cut off there.
    pointer.x = 639;
    pointer.y = 349;
    pointer.shape.hot_x = 0;
    pointer.shape.hot_y = 0;
    pointer.shape.screen_mask.fill(0);
    compose_frame(std::as_const(screen).pixels(), pointer, frame);
    EXPECT_EQ(at(639, 349), DefaultPalette[0]);
    EXPECT_EQ(at(638, 349), DefaultPalette[5]);
}

TEST(Picture, ScreenshotRoundTrip) {
    RgbImage image{host::ScreenWidth, host::ScreenHeight, {}};
    image.pixels.resize(host::ScreenWidth * host::ScreenHeight);
    for (size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = DefaultPalette[(i * 7 + i / 640) % 16];
    test::TempDir dir;
    ASSERT_TRUE(write_png(dir / "shot.png", image));
    const auto back = read_png(dir / "shot.png");
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->width, host::ScreenWidth);
    EXPECT_EQ(back->height, host::ScreenHeight);
    EXPECT_EQ(back->pixels, image.pixels);

    EXPECT_FALSE(write_png(dir / "no such dir" / "shot.png", image));
    dir.write("not.png", {1, 2, 3});
    EXPECT_FALSE(read_png(dir / "not.png").has_value());
}

}  // namespace
