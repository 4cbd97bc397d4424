// kaldo2 in a real X window: a virtual X server, keys sent through the X server, and a
// screenshot of the window taken by the X server itself.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::optional<fs::path> find_in_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string paths = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= paths.size()) {
        const size_t end = std::min(paths.find(':', start), paths.size());
        const fs::path candidate = fs::path(paths.substr(start, end - start)) / name;
        if (!candidate.empty() && fs::exists(candidate)) return candidate;
        start = end + 1;
    }
    return std::nullopt;
}

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // 0xRRGGBB
};

uint32_t big_endian(const std::vector<uint8_t>& bytes, size_t at) {
    return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 |
           uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

// A window dump of a true-colour visual (ZPixmap, 32 bits a pixel), as the X server's dump
// tool writes it.
std::optional<Picture> read_window_dump(const fs::path& file) {
    const std::vector<uint8_t> bytes = test::read_file(file);
    if (bytes.size() < 100) return std::nullopt;
    auto field = [&](int n) { return big_endian(bytes, static_cast<size_t>(n) * 4); };
    const uint32_t header_size = field(0), format = field(2), width = field(4), height = field(5);
    const uint32_t byte_order = field(7), bits_per_pixel = field(11), bytes_per_line = field(12);
    const uint32_t colours = field(19);
    if (format != 2 || bits_per_pixel != 32) return std::nullopt;
    const size_t data = header_size + colours * 12u;
    if (bytes.size() < data + size_t{bytes_per_line} * height) return std::nullopt;
    Picture picture{static_cast<int>(width), static_cast<int>(height), {}};
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const size_t at = data + size_t{y} * bytes_per_line + x * 4u;
            const uint32_t value = byte_order == 0
                                       ? uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 |
                                             uint32_t{bytes[at + 2]} << 16
                                       : big_endian(bytes, at) & 0xFFFFFF;
            picture.pixels.push_back(value & 0xFFFFFF);
        }
    }
    return picture;
}

// The colours met going down one column, each run of the same colour counted once.
std::vector<uint32_t> colour_runs(const Picture& picture, int x) {
    std::vector<uint32_t> runs;
    for (int y = 0; y < picture.height; ++y) {
        const uint32_t c = picture.pixels[static_cast<size_t>(y * picture.width + x)];
        if (runs.empty() || runs.back() != c) runs.push_back(c);
    }
    return runs;
}

const char* const Session = R"(
set -u
"$KALDO2" > run.txt 2>&1 &
pid=$!
wid=
for i in $(seq 200); do
    wid=$(xdotool search --name '^kaldo2$' 2>/dev/null | head -n 1)
    [ -n "$wid" ] && break
    sleep 0.1
done
if [ -z "$wid" ]; then echo "no window"; kill $pid; exit 2; fi
sleep 1
xdotool windowfocus --sync "$wid"
xdotool key alt+f
sleep 1
xdotool key x
sleep 2
xwd -id "$wid" -silent > shot.xwd
xdotool key y
for i in $(seq 200); do
    kill -0 $pid 2>/dev/null || break
    sleep 0.1
done
wait $pid
echo "status $?"
)";

TEST(Kaldo2Window, RunsInAnXWindowAndLeavesByAltFXY) {
    const auto xvfb_run = find_in_path("xvfb-run");
    if (!xvfb_run) GTEST_SKIP() << "xvfb-run is not installed (scripts/setup.sh installs xvfb)";
    ASSERT_TRUE(find_in_path("xdotool")) << "xdotool is missing (scripts/setup.sh installs it)";
    ASSERT_TRUE(find_in_path("xwd")) << "xwd is missing (scripts/setup.sh installs x11-apps)";

    test::TempDir dir;
    const fs::path program = fs::absolute(test::built_program("kaldo2"));
    test::ProgramOptions options;
    options.working_directory = dir.path();
    options.environment = {
        {"KALDO2", program.string()},
        {"MARBELON", "A220 I5 D1 T3"},
        {"SOUND", program.parent_path().parent_path().string()},
        {"PC_DISPLAY", "window"},
        {"PC_AUDIO_OUT", "NONE"},
        {"PC_AUDIO_IN", "NONE"},
        {"SDL_AUDIODRIVER", "dummy"},
    };
    options.timeout_seconds = 120;
    // Other tests may start virtual X servers at the same moment; starting the search for a
    // free display number at one of our own keeps two runs from picking the same.
    const std::string first_display = std::to_string(200 + ::getpid() % 500);
    const auto run = test::run_program(
        *xvfb_run,
        {"-a", "-n", first_display, "-s", "-screen 0 1024x768x24", "bash", "-c", Session}, options);
    ASSERT_EQ(run.exit_status, 0) << run.output;
    EXPECT_NE(run.output.find("status 0"), std::string::npos) << run.output;

    const std::string console =
        dir.exists("run.txt")
            ? std::string(reinterpret_cast<const char*>(dir.read("run.txt").data()),
                          dir.read("run.txt").size())
            : std::string();
    const std::string banner = "Quorvial Voice Editor    Ver 2.10\n\n";
    const size_t first = console.find(banner);
    ASSERT_NE(first, std::string::npos) << console;
    EXPECT_NE(console.find(banner, first + 1), std::string::npos)
        << "the banner again at the end:\n"
        << console;

    const auto picture = read_window_dump(dir / "shot.xwd");
    ASSERT_TRUE(picture.has_value()) << "no window dump";
    // Down the left edge of the window: the title line in light blue, the titles' line in
    // light cyan, then the light grey face of the main screen.
    const auto runs = colour_runs(*picture, picture->width / 100);
    const std::vector<uint32_t> expected = {0x5555FF, 0x55FFFF, 0xAAAAAA};
    auto at = runs.begin();
    for (uint32_t colour : expected) {
        at = std::find(at, runs.end(), colour);
        EXPECT_NE(at, runs.end()) << std::hex << "colour " << colour << " in its place";
    }
}

}  // namespace
