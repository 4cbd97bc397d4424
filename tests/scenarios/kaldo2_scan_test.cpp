// Record > Scan Input on the simulated card fed from a file: each column of the scan shows
// the lowest to the highest sample of the input during its timer tick.
#include <gtest/gtest.h>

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
    // A ramp 0..255 over and over, 8-bit mono at 8000 Hz: a tick of 55 ms holds 439 samples,
    // more than the ramp's 256, so every column must show all of it.
    std::vector<uint8_t> ramp(8000 * 20);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<uint8_t>(i);
    dir.write("ramp.wav", test::wav_file(ramp, 1, 8000, 8));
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
    // drawn from the base line 114 down over 128 rows (the samples halved), so the whole
    // ramp spans rows 114 to 241. A column's line is what differs there from the fill,
    // which its first and last rows keep.
    constexpr int BandTop = 113;
    constexpr int BandBottom = 242;
    const auto pixel = [&](int x, int y) {
        return shot->pixels[static_cast<size_t>(y * shot->width + x)];
    };
    int drawn = 0;
    int short_count = 0;
    std::string short_columns;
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
        if (top != BandTop + 1 || bottom != BandBottom - 1) {
            ++short_count;
            short_columns += " x " + std::to_string(x) + ": " + std::to_string(top) + ".." +
                             std::to_string(bottom);
        }
    }
    EXPECT_GE(drawn, 10) << "a column takes one tick; 1.5 s draw about 27";
    // A column that the host held up for long just before its tick ended hands its last
    // samples to the next column and may come out short; on a busy machine one or two may.
    EXPECT_LE(short_count, drawn / 10) << drawn << " columns drawn, short ones:" << short_columns;
}

}  // namespace
