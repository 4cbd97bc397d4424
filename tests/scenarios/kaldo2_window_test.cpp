// kaldo2 in a real X window: a virtual X server, keys sent through the X server, the
// window's title, and screenshots of the window taken by the X server itself. Every step
// waits for its effect, up to a deadline, never for a fixed time.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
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

// The editor under a virtual X server of its own. The server picks a free display number
// itself (other tests, and other builds' tests, start servers at the same time: a number
// chosen beforehand may be gone by then), on Linux's abstract socket alone, so that no
// socket file of a server shutting down is in the way. A server can still report a number
// it failed to listen on, where another test's server answers for a while, so the number
// counts only once a client sees this server's own screen width (made from this shell's
// process id); a server not seen so within 10 s is replaced by a new one. The number goes
// to display.txt, the editor's process id to pid.txt, so that a failing test can end it.
const char* const Session = R"SH(
set -u
server=
trap '[ -n "$server" ] && kill $server 2> /dev/null' EXIT
takes_clients() {
    for i in $(seq 500); do
        kill -0 $server 2> /dev/null || return 1
        [ "$(DISPLAY=:$1 xdotool getdisplaygeometry 2> /dev/null)" = "$width 768" ] && return 0
        sleep 0.02
    done
    return 1
}
number=
width=$((1024 + $$ % 1000))
for attempt in 1 2 3; do
    : > number.txt
    Xvfb -displayfd 3 -screen 0 ${width}x768x24 -nolisten tcp -nolisten unix 3> number.txt \
        > xvfb.log 2>&1 &
    server=$!
    for i in $(seq 1000); do
        [ -n "$(cat number.txt)" ] && break
        kill -0 $server 2> /dev/null || break
        sleep 0.01
    done
    number=$(cat number.txt)
    [ -n "$number" ] && takes_clients "$number" && break
    echo "attempt $attempt: the server on :$number takes no clients" >> attempts.log
    cat xvfb.log >> attempts.log
    kill $server 2> /dev/null
    wait $server 2> /dev/null
    server=
    number=
done
if [ -z "$number" ]; then
    echo "no X server:"
    cat attempts.log
    exit 3
fi
echo "$number" > display.txt
export DISPLAY=:$number
"$KALDO2" > run.txt 2>&1 &
echo $! > pid.txt
wait $!
echo "status $?"
)SH";

// Three seconds at 8000 Hz of a square wave, in one Voice block.
std::vector<uint8_t> tone_file() {
    std::vector<uint8_t> file = {'Q', 'u',  'o',  'r',  'v',  'i',  'a',  'l', ' ',
                                 'V', 'o',  'i',  'c',  'e',  ' ',  'F',  'i', 'l',
                                 'e', 0x1A, 0x1A, 0x00, 0x0A, 0x01, 0x29, 0x11};
    constexpr uint32_t Samples = 3 * 8000;
    constexpr uint32_t Length = Samples + 2;
    file.insert(file.end(),
                {1, uint8_t(Length), uint8_t(Length >> 8), uint8_t(Length >> 16), 131, 0});
    for (uint32_t i = 0; i < Samples; ++i) file.push_back((i / 16) % 2 ? 255 : 0);
    file.push_back(0);
    return file;
}

// Calls the condition every 10 ms until it holds; false after the deadline.
bool poll_until(const std::function<bool()>& done,
                std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::string text_of(const test::TempDir& dir, const std::string& name) {
    if (!dir.exists(name)) return {};
    const auto bytes = dir.read(name);
    return std::string(bytes.begin(), bytes.end());
}

std::string first_line(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

// The left edge of the main screen: the title line in light blue, the titles' line in light
// cyan, then the light grey face.
bool shows_main_screen(const Picture& picture) {
    const auto runs = colour_runs(picture, picture.width / 100);
    auto at = runs.begin();
    for (uint32_t colour : {0x5555FFu, 0x55FFFFu, 0xAAAAAAu}) {
        at = std::find(at, runs.end(), colour);
        if (at == runs.end()) return false;
    }
    return true;
}

class Kaldo2Window : public ::testing::Test {
protected:
    void TearDown() override {
        // A test that gave up leaves no editor behind.
        const std::string pid = first_line(text_of(dir, "pid.txt"));
        if (session.valid() && !pid.empty() &&
            session.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            ::kill(std::stoi(pid), SIGTERM);
        if (session.valid()) session.wait();
    }

    // An X tool run against the virtual server.
    test::ProgramRun x(const std::string& tool, const std::vector<std::string>& args) const {
        test::ProgramOptions options;
        options.working_directory = dir.path();
        options.environment = {{"DISPLAY", display}};
        options.timeout_seconds = 20;
        return test::run_program(find_in_path(tool).value_or(tool), args, options);
    }
    std::string window_name() const {
        return first_line(x("xdotool", {"getwindowname", window}).output);
    }
    std::optional<Picture> shot() const {
        if (x("xwd", {"-id", window, "-silent", "-out", "shot.xwd"}).exit_status != 0)
            return std::nullopt;
        return read_window_dump(dir / "shot.xwd");
    }
    int send_keys(const std::vector<std::string>& names) const {
        std::vector<std::string> args = {"key", "--delay", "20"};
        args.insert(args.end(), names.begin(), names.end());
        return x("xdotool", args).exit_status;
    }
    void keys(const std::vector<std::string>& names) const { EXPECT_EQ(send_keys(names), 0); }

    test::TempDir dir;
    std::future<test::ProgramRun> session;
    std::string display, window;
};

TEST_F(Kaldo2Window, RunsInAnXWindowWithItsFileInTheTitleAndLeavesByAltFXY) {
    if (!find_in_path("Xvfb"))
        GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs xvfb)";
    ASSERT_TRUE(find_in_path("xdotool")) << "xdotool is missing (scripts/setup.sh installs it)";
    ASSERT_TRUE(find_in_path("xwd")) << "xwd is missing (scripts/setup.sh installs x11-apps)";

    dir.write("TONE.VOC", tone_file());
    test::ProgramOptions options = test::simulated_pc_options(dir.path());
    const fs::path program = fs::absolute(test::built_program("kaldo2"));
    options.environment.insert(
        options.environment.end(),
        {{"KALDO2", program.string()}, {"PC_DISPLAY", "window"}, {"SDL_AUDIODRIVER", "dummy"}});
    options.timeout_seconds = 120;
    session = std::async(std::launch::async, [options] {
        return test::run_program("/bin/bash", {"-c", Session}, options);
    });

    ASSERT_TRUE(poll_until(
        [&] {
            return text_of(dir, "display.txt").find('\n') != std::string::npos ||
                   session.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        },
        std::chrono::seconds(90)))
        << "no virtual X server: " << text_of(dir, "attempts.log");
    ASSERT_NE(text_of(dir, "display.txt"), "")
        << "no virtual X server: " << text_of(dir, "attempts.log");
    display = ":" + first_line(text_of(dir, "display.txt"));
    // Mapped and showing the main screen (the window may be made again as its renderer
    // starts, so it is looked for again until it shows), then focused.
    ASSERT_TRUE(poll_until([&] {
        window = first_line(x("xdotool", {"search", "--onlyvisible", "--name", "^kaldo2$"}).output);
        const auto picture = window.empty() ? std::nullopt : shot();
        return picture && shows_main_screen(*picture);
    })) << "the main screen is not shown in window "
        << window << " of " << display << ": " << text_of(dir, "run.txt")
        << "\nX server: " << text_of(dir, "xvfb.log") << text_of(dir, "attempts.log");
    x("xdotool", {"windowfocus", window});
    ASSERT_TRUE(poll_until([&] {
        return first_line(x("xdotool", {"getwindowfocus"}).output) == window;
    })) << "the window never has the focus";

    // File > Load > File, the name, Enter: the title names the file.
    keys({"Escape", "alt+f", "l", "f", "t", "o", "n", "e", "Return", "Return"});
    ASSERT_TRUE(poll_until([&] { return window_name() == "kaldo2 - TONE.VOC"; })) << window_name();
    // Play > Memory: the title tells of the playback and its time, then of the file alone
    // again.
    keys({"alt+p", "m"});
    std::vector<std::string> titles;
    EXPECT_TRUE(poll_until([&] {
        const std::string name = window_name();
        if (titles.empty() || titles.back() != name) titles.push_back(name);
        return titles.size() > 1 && name == "kaldo2 - TONE.VOC";
    })) << ::testing::PrintToString(titles);
    const std::vector<std::string> playing = {"kaldo2 - TONE.VOC - playing 0:00",
                                              "kaldo2 - TONE.VOC - playing 0:01",
                                              "kaldo2 - TONE.VOC - playing 0:02"};
    auto seen = titles.begin();
    for (const auto& title : playing) {
        seen = std::find(seen, titles.end(), title);
        EXPECT_NE(seen, titles.end()) << title << " in " << ::testing::PrintToString(titles);
    }
    // The title never draws on the screen.
    const auto picture = shot();
    ASSERT_TRUE(picture.has_value()) << "no window dump";
    EXPECT_TRUE(shows_main_screen(*picture));

    // The last key ends the editor: its window may be gone before the key is released, so
    // the sender may fail; what counts is that the editor ends well.
    send_keys({"alt+f", "x", "y"});
    ASSERT_EQ(session.wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << "the editor did not end";
    const auto run = session.get();
    ASSERT_EQ(run.exit_status, 0) << run.output;
    EXPECT_NE(run.output.find("status 0"), std::string::npos) << run.output;

    const std::string console = text_of(dir, "run.txt");
    const std::string banner = "Quorvial Voice Editor    Ver 2.10\n\n";
    const size_t first = console.find(banner);
    ASSERT_NE(first, std::string::npos) << console;
    EXPECT_NE(console.find(banner, first + 1), std::string::npos)
        << "the banner again at the end:\n"
        << console;
}

}  // namespace
