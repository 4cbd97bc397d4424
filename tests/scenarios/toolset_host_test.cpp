// The three programs as host programs: --help and --version, and files the host protects.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "format/voice_format.h"
#include "host/display/png.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Standard output alone: the shell drops standard error.
test::ProgramRun standard_output(const std::string& program, const std::string& option,
                                 const fs::path& directory) {
    test::ProgramOptions options = test::simulated_pc_options(directory);
    return test::run_program(
        "/bin/sh",
        {"-c", "exec \"$0\" \"$1\" 2>/dev/null", test::built_program(program).string(), option},
        options);
}

// Three dot-separated runs of digits, as 1.0.0.
bool is_version_number(const std::string& text) {
    int parts = 0;
    size_t at = 0;
    while (at <= text.size()) {
        const size_t end = std::min(text.find('.', at), text.size());
        if (end == at || text.find_first_not_of("0123456789", at) < end) return false;
        ++parts;
        at = end + 1;
    }
    return parts == 3;
}

TEST(HostOptions, HelpAndVersionAnswerBeforeTheDosCommandLine) {
    std::string versions;
    for (const std::string program : {"kaldo2", "MURL", "TESSAKIN"}) {
        SCOPED_TRACE(program);
        test::TempDir dir;
        const auto help = standard_output(program, "--help", dir.path());
        EXPECT_EQ(help.exit_status, 0);
        EXPECT_EQ(help.output.rfind("Usage: " + program + " ", 0), 0u) << help.output;
        EXPECT_NE(help.output.find("--version"), std::string::npos);
        const auto version = standard_output(program, "--version", dir.path());
        EXPECT_EQ(version.exit_status, 0);
        const std::string prefix = program + " (Quorvial voice tools) ";
        ASSERT_EQ(version.output.rfind(prefix, 0), 0u) << version.output;
        ASSERT_FALSE(version.output.empty());
        ASSERT_EQ(version.output.back(), '\n') << version.output;
        const std::string number =
            version.output.substr(prefix.size(), version.output.size() - prefix.size() - 1);
        EXPECT_TRUE(is_version_number(number)) << number;
        if (versions.empty()) versions = number;
        EXPECT_EQ(number, versions);  // one version for the whole toolset
        // Nothing was recorded, joined or written: the option named no file.
        EXPECT_TRUE(fs::is_empty(dir.path()));
    }
    // After the DOS-style arguments it is still an option; after "--" it is a name again.
    test::TempDir dir;
    test::ProgramOptions options = test::simulated_pc_options(dir.path());
    const auto late =
        test::run_program(test::built_program("TESSAKIN"), {"/TOUT", "--help"}, options);
    EXPECT_EQ(late.exit_status, 0);
    EXPECT_EQ(late.output.rfind("Usage: TESSAKIN ", 0), 0u);
    EXPECT_FALSE(dir.exists("OUT.VOC"));
    const auto named =
        test::run_program(test::built_program("TESSAKIN"), {"/TOUT", "--", "--help"}, options);
    EXPECT_EQ(named.exit_status, 1);
    EXPECT_NE(named.output.find("Open source file --HELP.VOC error."), std::string::npos)
        << named.output;
}

std::string text_of(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The pages say what the programs do: the host options, and when MURL runs a /X command.
TEST(ManualPages, DescribeTheProgramsAsTheyRun) {
    const fs::path doc = fs::path(VT_SOURCE_DIR) / "doc";
    for (const char* page : {"kaldo2.1", "MURL.1", "TESSAKIN.1"}) {
        SCOPED_TRACE(page);
        const std::string text = text_of(doc / page);
        EXPECT_NE(text.find(".B \\-\\-help\n"), std::string::npos);
        EXPECT_NE(text.find(".B \\-\\-version\n"), std::string::npos);
    }
    // The page's paragraph on /X: the command runs at the start, and S is the interpreter.
    const std::string murl = text_of(doc / "MURL.1");
    const size_t option = murl.find(".BI /X= ");
    ASSERT_NE(option, std::string::npos);
    const std::string paragraph = murl.substr(option, murl.find(".TP", option) - option);
    EXPECT_NE(paragraph.find("at the start of the recording"), std::string::npos) << paragraph;
    EXPECT_EQ(murl.find("that S runs"), std::string::npos);
    EXPECT_EQ(murl.find("(or runs the"), std::string::npos);
}

// MURL's page, its --help and the README say what it does with a name's extension and at
// which rate the card records stereo: the rate of the time constant the driver gives it.
TEST(ManualPages, MurlTellsTheExtensionRuleAndTheStereoRateItRecordsAt) {
    const std::string per_channel =
        std::to_string(voc::rate_from_time_constant(voc::time_constant_from_rate(44100)) / 2) +
        " Hz a channel";
    test::TempDir dir;
    const auto help = standard_output("MURL", "--help", dir.path());
    const fs::path source(VT_SOURCE_DIR);
    const struct {
        const char* name;
        std::string text;
        const char* extension;
    } texts[] = {
        {"MURL.1", text_of(source / "doc/MURL.1"), ".B TAKE.WAV\nrecords to\n.BR TAKE.VOC )"},
        {"--help", help.output, "(TAKE.WAV records to TAKE.VOC)"},
        {"README.md", text_of(source / "README.md"), "the name's extension, whatever it is"},
    };
    for (const auto& t : texts) {
        SCOPED_TRACE(t.name);
        EXPECT_NE(t.text.find(t.extension), std::string::npos);
        EXPECT_EQ(t.text.find("unless it has one"), std::string::npos);
        EXPECT_EQ(t.text.find(".VOC unless"), std::string::npos);
        EXPECT_NE(t.text.find(per_channel), std::string::npos) << per_channel;
    }
}

// Run as root as well: what protects the file is its mode.
TEST(HostFiles, SaveAsOntoAReadOnlyFileShowsTheErrorAndKeepsTheFile) {
    test::TempDir dir;
    Bytes take(voc::VoiceHeader.begin(), voc::VoiceHeader.end());
    take.insert(take.end(), {1, 6, 0, 0, 131, 0, 10, 20, 30, 40, 0});
    dir.write("A.VOC", take);
    const Bytes old = {1, 2, 3};
    dir.write("OUT.VOC", old);
    fs::permissions(dir / "OUT.VOC", static_cast<fs::perms>(0444));
    // Load A.VOC, the first in the list; Save as OUT (the first Enter takes the name from the
    // list, the second the dialog); the box shows until Esc.
    std::ofstream(dir / "script.txt")
        << "key esc\nkey alt+f\nkey l\nkey enter\n"
           "key alt+f\nkey a\nkey f\ntype out\nkey enter\nkey enter\nmove 621 340\nshot box.png\n"
           "key esc\nshot after.png\n"
           "key alt+f\nkey x\nkey y\nkey y\nwait 5000\n";
    test::ProgramOptions options = test::simulated_pc_options(dir.path());
    options.environment.push_back({"PC_SCRIPT", (dir / "script.txt").string()});
    options.timeout_seconds = 30;
    const auto run = test::run_program(test::built_program("kaldo2"), {}, options);
    EXPECT_EQ(run.exit_status, 0) << run.output;
    EXPECT_EQ(dir.read("OUT.VOC"), old);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "OUT.VOC").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++files;
    EXPECT_EQ(files, 5u);  // A.VOC, OUT.VOC, the script and two screenshots: no temporary
    // The error box, its title bar light red, showed until Esc took it away.
    const auto box = host::display::read_png(dir / "box.png");
    const auto after = host::display::read_png(dir / "after.png");
    ASSERT_TRUE(box && after);
    auto title_pixels = [](const host::display::RgbImage& image) {
        int n = 0;
        for (int y = 143; y < 155; ++y)
            for (int x = 232; x < 400; ++x)
                n += image.pixels[static_cast<size_t>(y * image.width + x)] == 0xFF5555;
        return n;
    };
    EXPECT_GT(title_pixels(*box), 1000);
    EXPECT_EQ(title_pixels(*after), 0);
}

// Drive C is a folder with a link in it to a voice file outside: the Load dialog does not list
// it, and typing its name loads nothing; what is loaded and saved is the file inside.
TEST(HostFiles, LoadReachesNoFileThroughALinkOutOfTheDrive) {
    test::TempDir dir;
    fs::create_directories(dir / "c");
    fs::create_directories(dir / "outside");
    Bytes inside(voc::VoiceHeader.begin(), voc::VoiceHeader.end());
    inside.insert(inside.end(), {1, 6, 0, 0, 131, 0, 10, 20, 30, 40, 0});
    Bytes secret(voc::VoiceHeader.begin(), voc::VoiceHeader.end());
    secret.insert(secret.end(), {1, 6, 0, 0, 131, 0, 99, 98, 97, 96, 0});
    dir.write("c/Z.VOC", inside);
    dir.write("outside/SECRET.VOC", secret);
    fs::create_symlink("../outside/SECRET.VOC", dir / "c/LINK.VOC");  // would be listed first
    // Load the first in the list; Load again by the link's name, which keeps the dialog open
    // until Esc; Save as COPY.
    std::ofstream(dir / "c/script.txt") << "key esc\nkey alt+f\nkey l\nkey enter\n"
                                           "key alt+f\nkey l\nkey f\ntype link\nkey enter\n"
                                           "key enter\nkey esc\n"
                                           "key alt+f\nkey a\nkey f\ntype copy\nkey enter\n"
                                           "key alt+f\nkey x\nkey y\nwait 5000\n";
    test::ProgramOptions options = test::simulated_pc_options(dir / "c");
    options.environment.push_back({"PC_SCRIPT", (dir / "c/script.txt").string()});
    options.timeout_seconds = 30;
    const auto run = test::run_program(test::built_program("kaldo2"), {}, options);
    EXPECT_EQ(run.exit_status, 0) << run.output;
    EXPECT_EQ(dir.read("c/COPY.VOC"), inside);
    EXPECT_EQ(dir.read("outside/SECRET.VOC"), secret);
    EXPECT_TRUE(fs::is_symlink(dir / "c/LINK.VOC"));
}

}  // namespace
