// kaldo2 loading and saving voice files as a user does, headless, driven by input scripts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/display/png.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> voice_file(uint32_t samples) {
    std::vector<uint8_t> file = {'Q', 'u',  'o',  'r',  'v',  'i',  'a',  'l', ' ',
                                 'V', 'o',  'i',  'c',  'e',  ' ',  'F',  'i', 'l',
                                 'e', 0x1A, 0x1A, 0x00, 0x0A, 0x01, 0x29, 0x11};
    // The length also counts the time constant and pack bytes, hence the 2: 3000 samples give
    // 3002, 0x0BBA, stored low byte first as BA 0B 00.
    const uint32_t length = samples + 2;
    file.insert(file.end(),
                {1, uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16), 131, 0});
    for (uint32_t i = 0; i < samples; ++i) file.push_back(uint8_t(i));
    file.insert(file.end(), {4, 2, 0, 0, 7, 0, 0});  // a Marker, then the Terminator
    return file;
}

class Kaldo2Files : public ::testing::Test {
protected:
    test::ProgramRun run(const std::string& script, uint64_t file_size_limit = 0) {
        // The temporary stream closes at the end of this statement, so the whole script is on disk
        // before the program starts and reads it.
        std::ofstream(dir / "script.txt") << script;
        test::ProgramOptions options = test::simulated_pc_options(dir.path());
        options.environment.insert(options.environment.end(),
                                   {{"PC_SCRIPT", (dir / "script.txt").string()}});
        options.timeout_seconds = 30;
        // This caps the files the program writes. TAKE.VOC is not affected, because each test
        // writes it from its own process before the run.
        options.file_size_limit = file_size_limit;
        return test::run_program(test::built_program("kaldo2"), {}, options);
    }
    size_t files_in_dir() const {
        size_t n = 0;
        for (const auto& entry : fs::directory_iterator(dir.path())) n += entry.is_regular_file();
        return n;
    }

    test::TempDir dir;
};

const std::string Leave = "key alt+f\nkey x\nkey y\nwait 5000\n";

// The typed name has no extension and is in lower case, yet the result is read as COPY.VOC. The
// Marker after the samples shows that later blocks survive the round trip too.
TEST_F(Kaldo2Files, LoadShowsTheBlocksAndSaveAsWritesTheSameBytes) {
    const auto file = voice_file(3000);
    dir.write("TAKE.VOC", file);
    const auto r =
        run("key esc\nkey alt+f\nkey l\nkey enter\nmove 621 340\nshot list.png\n"
            "key alt+f\nkey a\nkey f\ntype copy\nkey enter\n" +
            Leave);
    EXPECT_EQ(r.exit_status, 0) << r.output;
    EXPECT_EQ(dir.read("COPY.VOC"), file);
    const auto image = host::display::read_png(dir / "list.png");
    ASSERT_TRUE(image.has_value());
    // Rows 1 and 2 (Voice, Marker) carry text; the fourth row is empty face.
    auto inked = [&](int top) {
        const uint32_t face = image->pixels[static_cast<size_t>((top + 15) * image->width + 200)];
        int n = 0;
        for (int y = top; y < top + 13; ++y)
            for (int x = 48; x < 300; ++x)
                n += image->pixels[static_cast<size_t>(y * image->width + x)] != face;
        return n;
    };
    EXPECT_GT(inked(76), 50);
    EXPECT_GT(inked(93), 30);
    // Rows are 17 pixels apart, so the fourth starts at 76 + 51 = 127.
    EXPECT_EQ(inked(76 + 3 * 17), 0);
}

// The file takes 26 + 6 + 40000 + 7 = 40039 bytes, about twice the limit of 20000, so saving it
// under its own name must fail partway. The old contents have to survive that.
TEST_F(Kaldo2Files, ASaveThatRunsOutOfDiskLeavesTheOldFile) {
    const auto file = voice_file(40000);
    dir.write("TAKE.VOC", file);
    const auto r =
        run("key esc\nkey alt+f\nkey l\nkey enter\n"
            "key alt+f\nkey a\nkey enter\nmove 621 340\nshot error.png\nkey esc\n" +
                Leave,
            20000);
    EXPECT_EQ(r.exit_status, 0) << r.output;
    EXPECT_EQ(dir.read("TAKE.VOC"), file);
    // A partly written file left behind by the failed save would be a fourth.
    EXPECT_EQ(files_in_dir(), 3u);  // TAKE.VOC, the script and the screenshot
}

}  // namespace
