/*
 * Feeds command-line arguments to the recorder's option parser and compares what comes out: the
 * verdict, the settings, the exact console text and the calls made on the driver. Each parse gets
 * its own temporary file as DOS handle 1, which is read back once the console is gone, so runs
 * share no state. A separate test checks the layout of the usage text and two formatted error
 * messages without running the parser.
 */
#include "recorder/options.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/dos/host_dos.h"
#include "tests/support/temp_dir.h"

namespace {

using recorder::RecorderSettings;

// Takes the place of the driver while switches are parsed. Calls are kept in arrival order, so a
// test can check the sequence as well as the values; volumes have their own list because they
// arrive through a separate method.
struct Recorded : recorder::OptionActions {
    std::vector<std::pair<uint16_t, uint16_t>> calls;
    std::vector<int> volumes;
    void driver_function(uint16_t f, uint16_t ax) override { calls.emplace_back(f, ax); }
    void set_line_volume(uint8_t level) override { volumes.push_back(level); }
};

struct Parsed {
    bool ok;
    RecorderSettings settings;
    std::string output;
    Recorded actions;
};

Parsed parse(std::vector<std::string_view> args) {
    test::TempDir dir;
    const auto out = dir / "out.txt";
    const int fd = ::open(out.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    host::dos::DosOptions options;
    options.std_fds[1] = fd;
    // Value-initialised, so ok is false and the settings hold their own defaults until the parser
    // changes them.
    Parsed p{};
    {
        // The block ends the console and the DOS host while fd is still open; the file is closed
        // and read only after both are gone.
        host::dos::HostDos dos(options);
        recorder::RecorderConsole console(dos);
        p.ok = recorder::parse_options(args, p.settings, console, p.actions);
    }
    ::close(fd);
    const auto bytes = test::read_file(out);
    p.output.assign(bytes.begin(), bytes.end());
    return p;
}

const std::string Banner(recorder::BannerText);

TEST(RecorderOptions, Refusals) {
    const struct {
        const char* arg;
        const char* message;
    } cases[] = {
        {"/B:0", "Error 5501 : Buffer size too small. Valid range : 1 - 32\n"},
        {"/S:3999", "Error 5503 : Invalid sampling rate /S:3999. ( range = 4000-44100 )\n"},
        {"/S:44101", "Error 5503 : Invalid sampling rate /S:44101. ( range = 4000-44100 )\n"},
        // Past 44100 before any cut to 16 bits (70000 and 73536 would be 4464 and 8000).
        {"/S:70000", "Error 5503 : Invalid sampling rate /S:70000. ( range = 4000-44100 )\n"},
        {"/S:73536", "Error 5503 : Invalid sampling rate /S:73536. ( range = 4000-44100 )\n"},
        // Nor past 32 bits, nor below 0: 4294971296 would be 4000, -4294963196 4100.
        {"/S:4294971296",
         "Error 5503 : Invalid sampling rate /S:4294971296. ( range = 4000-44100 )\n"},
        {"/S:-4294963196",
         "Error 5503 : Invalid sampling rate /S:-4294963196. ( range = 4000-44100 )\n"},
        {"/T:0", "Error 5504 : Invalid timer value /T:0. ( range = 1 - 65535 )\n"},
        {"/T:4294967297",
         "Error 5504 : Invalid timer value /T:4294967297. ( range = 1 - 65535 )\n"},
        {"/T:65536", "Error 5504 : Invalid timer value /T:65536. ( range = 1 - 65535 )\n"},
        {"/M:MONOX", "Error 5521 : Invalid recording mode /M:MONOX. Use MONO or STEREO\n"},
        {"/A:mike", "Error 5522 : Invalid recording source /A:MIKE. Use MIC, CD or LINE\n"},
        {"/F:MID", "Error 5523 : Invalid recording frequency /F:MID. Use LOW or HIGH\n"},
        {"/L:16", "Error 5524 : Invalid Line volume /L:16. ( range = 0 - 15 )\n"},
        // 65536 and 65551 would be 0 and 15: a silent or a full recording nobody asked for.
        {"/L:65536", "Error 5524 : Invalid Line volume /L:65536. ( range = 0 - 15 )\n"},
        {"/L:65551", "Error 5524 : Invalid Line volume /L:65551. ( range = 0 - 15 )\n"},
        {"/Z", "Error 5505 : Unknown switch /Z.\n"},
        {"/S8000", "Error 5505 : Unknown switch /S8000.\n"},
        {"/", "Error 5505 : Unknown switch /.\n"},
        {"/X",
         "Error 5520 : Bad specification of command line. /x must follow by an '=' sign\n"
         "             and 'command line' must be enclosed in \" \".\n"
         "example    : /x=\"dir c:\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arg);
        // The arguments after a refusal are still read.
        const Parsed p = parse({c.arg, "take", "/S:5000"});
        EXPECT_FALSE(p.ok);
        // Equality over the whole output also proves that the banner comes once and that the valid
        // arguments after the refusal print nothing.
        EXPECT_EQ(p.output, Banner + c.message);
        EXPECT_EQ(p.settings.file_name, "TAKE");
        // Had parsing stopped at the refusal, the rate would not be the 5000 of the last argument.
        EXPECT_EQ(p.settings.sampling_rate, 5000);
    }
}

// Switch letters and their word values are taken in either case: /b, /t, /m:stereo and /x work
// like their capitals.
TEST(RecorderOptions, AcceptedSwitches) {
    const Parsed p = parse({"first", "/b:40", "/S:44100", "/t:3", "/m:stereo", "/A:LINE", "/F:HIGH",
                            "/L:7", "/Q", "/$", "/x=dir c:", "c:\\rec.d\\x"});
    EXPECT_TRUE(p.ok);
    // /B above 32 is only corrected, with its message.
    EXPECT_EQ(p.output, Banner + "Error 5500 : Buffer size /B:40 too big. Set to maximum = 32\n");
    EXPECT_EQ(p.settings.buffer_size, 32);
    // However far past 32, not what is left after a cut to 16 bits (0 and 1).
    for (const char* big : {"/B:65536", "/B:65537", "/B:99999999999"}) {
        const Parsed b = parse({big, "take"});
        EXPECT_TRUE(b.ok) << big;
        EXPECT_EQ(b.output,
                  Banner + "Error 5500 : Buffer size " + big + " too big. Set to maximum = 32\n");
        EXPECT_EQ(b.settings.buffer_size, 32) << big;
    }
    EXPECT_EQ(p.settings.sampling_rate, 44100);
    // /T counts in seconds: 3 becomes 3 x 1000 = 3000 ms.
    EXPECT_EQ(p.settings.time_limit_ms, 3000u);
    EXPECT_TRUE(p.settings.time_limit_set);
    EXPECT_EQ(p.settings.stereo, 1);
    EXPECT_TRUE(p.settings.quiet);
    EXPECT_TRUE(p.settings.show_dos_errors);
    EXPECT_TRUE(p.settings.command_given);
    EXPECT_EQ(p.settings.command, "dir c:");          // as typed
    EXPECT_EQ(p.settings.file_name, "C:\\REC.D\\X");  // the last name counts
    EXPECT_EQ(p.actions.calls,
              (std::vector<std::pair<uint16_t, uint16_t>>{{0x10, 1}, {0x11, 3}, {0x12, 1}}));
    EXPECT_EQ(p.actions.volumes, std::vector<int>{7});

    // No file name is given and the parse still succeeds; it is the recorder's main flow that
    // refuses this, with error 5506. /A given twice sends two calls, the second does not replace
    // the first.
    const Parsed defaults = parse({"/A:MIC", "/A:CD", "/F:LOW", "/M:MONO", "/B:1"});
    EXPECT_TRUE(defaults.ok);
    // A parse without messages prints nothing, not even the banner.
    EXPECT_EQ(defaults.output, "");
    EXPECT_EQ(defaults.settings.buffer_size, 1);
    EXPECT_EQ(defaults.settings.sampling_rate, 8000);
    EXPECT_FALSE(defaults.settings.time_limit_set);
    EXPECT_EQ(defaults.actions.calls, (std::vector<std::pair<uint16_t, uint16_t>>{
                                          {0x11, 0}, {0x11, 1}, {0x12, 0}, {0x10, 0}}));
}

TEST(RecorderMessages, UsageLayout) {
    const std::string usage(recorder::UsageText);
    std::vector<std::string> lines;
    // Cuts at each newline and drops it. The text has to end in a newline: without one find gives
    // npos, and npos + 1 wraps to 0, so the loop would start over.
    for (size_t at = 0; at < usage.size();) {
        const size_t end = usage.find('\n', at);
        lines.push_back(usage.substr(at, end - at));
        at = end + 1;
    }
    // An ASSERT, because the checks below index up to lines[13].
    ASSERT_EQ(lines.size(), 14u);  // 13 lines and the empty one after the second
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines[7], "\t" + std::string(36, ' ') + "hh = 22050  (for stereo)");
    EXPECT_EQ(lines[13],
              "\t" + std::string(20, ' ') + "command line is a set of executable statement. ");
    EXPECT_EQ(recorder::error_text(recorder::Message::CannotCreate, "TAKE.VOC"),
              "Error 5516 : File 'TAKE.VOC' cannot be created.\n");
    EXPECT_EQ(recorder::error_text(recorder::Message::ShellError),
              "Error 5519 : DOS shell error.\n\n");
}

}  // namespace
