// Record > Scan Input on the simulated card fed from a file: each column of the scan shows
// the lowest to the highest sample of the input during its timer tick.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "host/display/png.h"
#include "tests/editor/cd/cd_discs.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(Kaldo2Scan, EachColumnSpansTheInputOfItsTick) {
    test::TempDir dir;
    // A ramp 0..255 over and over, 8-bit mono: 43 rounds a second at 11025 Hz, so every
    // tick of 55 ms holds the whole ramp at least twice.
    std::vector<uint8_t> ramp(11025 * 20);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<uint8_t>(i);
    dir.write("ramp.wav", test::wav_file(ramp, 1, 11025, 8));
    std::ofstream(dir / "script.txt") << "key esc\nkey alt+r\nkey c\nwait 1500\nshot scan.png\n"
                                         "key esc\nkey alt+f\nkey x\nkey y\nwait 3000\n";
    test::ProgramOptions options = test::simulated_pc_options(dir.path());
    options.environment.insert(options.environment.end(),
                               {{"PC_AUDIO_IN", (dir / "ramp.wav").string()},
                                {"PC_SCRIPT", (dir / "script.txt").string()}});
    options.timeout_seconds = 40;
    const auto run = test::run_program(test::built_program("kaldo2"), {}, options);
    EXPECT_EQ(run.exit_status, 0) << run.output;
    const auto shot = host::display::read_png(dir / "scan.png");
    ASSERT_TRUE(shot.has_value());

    // The band the window centres on the screen: filled from row 113 to row 242, its lines
    // drawn from the base line 114 down over 128 rows (the samples halved). A column's line
    // is what differs there from the fill, which its first and last rows keep.
    constexpr int BandTop = 113;
    constexpr int BandBottom = 242;
    const auto pixel = [&](int x, int y) {
        return shot->pixels[static_cast<size_t>(y * shot->width + x)];
    };
    int drawn = 0;
    int full = 0;
    for (int x = 0; x < shot->width; ++x) {
        const uint32_t fill = pixel(x, BandTop);
        if (pixel(x, BandBottom) != fill) continue;
        int top = BandBottom;
        int bottom = BandTop;
        for (int y = BandTop + 1; y < BandBottom; ++y) {
            if (pixel(x, y) == fill) continue;
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
        if (bottom < top) continue;
        ++drawn;
        full += bottom - top + 1 >= 120;
    }
    EXPECT_GE(drawn, 10) << "a column takes one tick; 1.5 s draw about 27";
    EXPECT_GE(full, drawn / 2) << drawn << " columns, " << full << " of them spanning the ramp";
}

}  // namespace
