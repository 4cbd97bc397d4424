// The picture on a headless screen: columns as vertical lines, the polyline of one sample a
// column, the two stereo bands, the end mark and the selection highlight.
#include <gtest/gtest.h>

#include <vector>

#include "editor/core/editor_state.h"
#include "editor/waveform/waveform_window.h"
#include "tests/support/fake_toolkit.h"

namespace {

using namespace editor::waveform;

struct PictureRig {
    explicit PictureRig(const std::vector<uint8_t>& samples, bool stereo = false)
        : buffer(samples.size() + 64, 0), store(buffer, nullptr) {
        const uint32_t length = uint32_t(samples.size()) + 2;
        const uint8_t head[] = {
            1, uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16), 131, 0};
        std::copy(std::begin(head), std::end(head), buffer.begin());
        std::copy(samples.begin(), samples.end(), buffer.begin() + 6);
        buffer[6 + samples.size()] = 0;
        state.store = &store;
        editor::attach(state, rig.tk);
        BlockContext context;
        context.stereo = stereo;
        context.extended_applies = stereo;
        open_waveform_state(waveform(rig.tk), store, 0, context);
    }
    uint8_t px(int x, int y) { return rig.px(x, y); }
    uint8_t background() { return px(PictureLeft + 300, PictureTop + 1); }

    fake::Rig rig;
    std::vector<uint8_t> buffer;
    editor::VoiceStore store;
    editor::EditorState state;
};

TEST(Picture, ColumnsAndTheEndMarkOfThirtyThousandSamples) {
    std::vector<uint8_t> samples(30000, 128);
    samples[29960] = 228;  // the last, partial column reaches y = 179 - 114 = 65
    PictureRig p(samples);
    p.rig.display.clear(0);
    draw_picture(p.rig.tk);
    const uint8_t bg = p.background();
    const uint8_t ink = p.px(PictureLeft, MonoBaseline - 64);  // silence: y = 179 - 64 = 115
    ASSERT_NE(ink, bg);
    for (int y = PictureTop + 1; y <= PictureBottom - 1; ++y) {
        ASSERT_EQ(p.px(485, y), ink) << y;
        ASSERT_EQ(p.px(486, y), bg) << y;
        ASSERT_EQ(p.px(487, y), ink) << y;
    }
    EXPECT_EQ(p.px(484, 65), ink);
    EXPECT_EQ(p.px(484, 115), ink);
    EXPECT_EQ(p.px(484, 64), bg);
    EXPECT_EQ(p.px(483, 65), bg);
    EXPECT_EQ(p.px(488, 100), bg);
    // The frame around the picture.
    EXPECT_EQ(p.px(PictureLeft - 2, 100), p.px(PictureRight + 2, 100));
    EXPECT_NE(p.px(PictureLeft - 2, 100), bg);
}

TEST(Picture, ZoomLevelZeroIsAPolyline) {
    std::vector<uint8_t> samples(2000);
    for (uint32_t i = 0; i < samples.size(); ++i) samples[i] = uint8_t(128 + (i % 40) * 2);
    PictureRig p(samples);
    Waveform& wave = waveform(p.rig.tk);
    set_zoom(wave, 0);
    rebuild_columns(wave, p.store);
    draw_picture(p.rig.tk);
    const uint8_t bg = p.background();
    // Column i's line ends at (X0 + i + 1, its sample's y); the sample at i = 39 then falls
    // from y 179 - 103 = 76 back to 115 in one steep segment from x = X0 + 40 to X0 + 41.
    for (int i = 0; i < 40; ++i) {
        const int y = MonoBaseline - ((128 + (i % 40) * 2) >> 1);
        EXPECT_NE(p.px(PictureLeft + i + 1, y), bg) << i;
    }
    for (int y = 77; y < 115; ++y) {
        EXPECT_TRUE(p.px(PictureLeft + 40, y) != bg || p.px(PictureLeft + 41, y) != bg) << y;
    }
    // No vertical line spans a single column's samples as the wider zoom levels draw them.
    EXPECT_EQ(p.px(PictureLeft + 10, MonoBaseline - 64 - 30), bg);
}

TEST(Picture, StereoChannelsInTheirOwnBands) {
    std::vector<uint8_t> samples(4000);
    for (uint32_t i = 0; i < samples.size(); ++i) samples[i] = i % 2 ? 128 : 255;
    PictureRig p(samples, true);
    Waveform& wave = waveform(p.rig.tk);
    draw_picture(p.rig.tk);
    const uint8_t bg = p.background();
    EXPECT_NE(p.px(PictureLeft + 5, LeftBaseline - 63), bg);   // left at full height
    EXPECT_NE(p.px(PictureLeft + 5, RightBaseline - 32), bg);  // right at silence
    EXPECT_EQ(p.px(PictureLeft + 5, RightBaseline - 50), bg);
    set_zoom(wave, 0);
    EXPECT_EQ(wave.bytes_per_column, 2u);
}

TEST(Picture, SelectionHighlightIsInvertedOverItsColumns) {
    PictureRig p(std::vector<uint8_t>(30000, 128));
    Waveform& wave = waveform(p.rig.tk);
    draw_picture(p.rig.tk);
    const uint8_t bg = p.background();
    set_selection_begin(wave, p.store, wave.data_start + 64 * 10);
    set_selection_end(wave, p.store, wave.data_start + 64 * 20);
    draw_picture(p.rig.tk);
    EXPECT_EQ(p.px(PictureLeft + 9, 60), bg);
    EXPECT_NE(p.px(PictureLeft + 10, 60), bg);
    EXPECT_NE(p.px(PictureLeft + 20, 60), bg);
    EXPECT_EQ(p.px(PictureLeft + 21, 60), bg);
}

}  // namespace
