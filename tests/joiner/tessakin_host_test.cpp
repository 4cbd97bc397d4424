// TESSAKIN on the host's settings: its drives, its memory, bad settings and read-only targets.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "format/voice_format.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Printed once the settings have been accepted; a run stopped by a bad setting shows its own
// message without it.
const std::string Title = "Quorvial Voice File Utility    Version 1.00\n\n";

Bytes voice_file(const Bytes& blocks) {
    Bytes out(voc::VoiceHeader.begin(), voc::VoiceHeader.end());
    out.insert(out.end(), blocks.begin(), blocks.end());
    out.push_back(0);
    return out;
}

// The mask drops the file type and keeps the permission bits with set-id and sticky. If stat
// fails, the zeroed struct gives mode 0 besides the failed expectation.
mode_t mode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Drive C is the folder c, drive D the folder d, the run starts in c/work; the folder
// outside is beside the drives.
class TessakinOnDrives : public ::testing::Test {
protected:
    // The test framework builds a new fixture for each test, so these folders start fresh.
    // SECRET.VOC is the one entry in outside, which is why the tests expect entries_outside() to
    // stay at 1.
    TessakinOnDrives() {
        fs::create_directories(dir / "c" / "work");
        fs::create_directories(dir / "d");
        fs::create_directories(dir / "outside");
        dir.write("c/work/A.VOC", a);
        dir.write("outside/SECRET.VOC", voice_file({4, 2, 0, 0, 9, 9}));
    }
    test::ProgramRun tessakin(const std::vector<std::string>& args,
                              std::vector<std::pair<std::string, std::string>> settings = {}) {
        test::ProgramOptions options;
        options.working_directory = dir / "c" / "work";
        options.environment = {
            {"PC_DRIVES", "C=" + (dir / "c").string() + ";D=" + (dir / "d").string()}};
        // Keeps a PC_MEMORY of the developer's own shell from reaching the program. A case that
        // passes one in settings relies on it still arriving.
        options.unset = {"PC_MEMORY"};
        // Added after the default PC_DRIVES, so a case with its own PC_DRIVES relies on the later
        // entry of the same name winning.
        for (auto& s : settings) options.environment.push_back(std::move(s));
        return test::run_program(test::built_program("TESSAKIN"), args, options);
    }
    size_t entries_outside() const {
        size_t n = 0;
        for ([[maybe_unused]] const auto& e : fs::recursive_directory_iterator(dir / "outside"))
            ++n;
        return n;
    }

    test::TempDir dir;
    const Bytes a = voice_file({1, 3, 0, 0, 131, 0, 0x80});
};

TEST_F(TessakinOnDrives, TheDrivesOfTheSettingsAreTheOnlyOnes) {
    // A drive the settings add is a target like any other, and a small pool is enough.
    const auto on_d = tessakin({"/TD:\\X", "A"}, {{"PC_MEMORY", "64K"}});
    EXPECT_EQ(on_d.exit_status, 0) << on_d.output;
    // Joining a single source without switches gives back its blocks unchanged, so the target
    // equals A.VOC byte for byte.
    EXPECT_EQ(dir.read("d/X.VOC"), a);

    // In host terms two steps up from c/work is the folder that holds outside, so
    // ..\..\OUTSIDE\ESCAPE would land there if parent steps were passed on to the host. The first
    // target climbs far past the root of the drive and the second is an absolute host path.
    const std::string outside = (dir / "outside").string();
    for (const std::string& target :
         std::vector<std::string>{"/T..\\..\\..\\..\\..\\..\\..\\..\\..\\OUTSIDE\\ESCAPE",
                                  "/T" + outside + "/ESCAPE", "/T..\\..\\OUTSIDE\\ESCAPE"}) {
        SCOPED_TRACE(target);
        const auto run = tessakin({target, "A"});
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_NE(run.output.find("Error in creating"), std::string::npos) << run.output;
    }
    // (A source beginning with a slash is a switch, so host paths cannot name sources.)
    const auto source =
        tessakin({"/TJOINED", "..\\..\\OUTSIDE\\SECRET", "c:\\..\\outside\\secret"});
    EXPECT_EQ(source.exit_status, 1);
    // Both names are reported: a source that cannot be opened does not stop the run from trying
    // the next, but the exit status is still 1.
    EXPECT_EQ(source.output, Title +
                                 "..\\..\\OUTSIDE\\SECRET\n"
                                 "Open source file ..\\..\\OUTSIDE\\SECRET.VOC error.\n"
                                 "C:\\..\\OUTSIDE\\SECRET\n"
                                 "Open source file C:\\..\\OUTSIDE\\SECRET.VOC error.\n");
    // The target was created before the sources failed, so it remains as a header and terminator
    // with no blocks.
    EXPECT_EQ(dir.read("c/work/JOINED.VOC"), voice_file({}));
    EXPECT_EQ(entries_outside(), 1u);
}

// Links in drive C to a folder outside (one by the alias of its long name) and to a file
// outside: no source is read and no target made through them.
TEST_F(TessakinOnDrives, NoLinkLeadsOutOfTheDrives) {
    // The links resolve on the host, to existing files or folders, so a refusal below comes from
    // where they lead and not from a dangling link. Relative link texts count from the folder that
    // holds the link.
    fs::create_directory_symlink("../outside", dir / "c/LINKDIR");
    fs::create_directory_symlink(dir / "outside", dir / "c/link to outside");  // LINKTO~1
    fs::create_symlink("../../outside/SECRET.VOC", dir / "c/work/LINK.VOC");
    const auto sources = tessakin({"/TJOINED", "LINK", "\\LINKDIR\\SECRET"});
    EXPECT_EQ(sources.exit_status, 1);
    EXPECT_EQ(sources.output, Title +
                                  "LINK\n"
                                  "Open source file LINK.VOC error.\n"
                                  "\\LINKDIR\\SECRET\n"
                                  "Open source file \\LINKDIR\\SECRET.VOC error.\n");
    EXPECT_EQ(dir.read("c/work/JOINED.VOC"), voice_file({}));
    for (const std::string target : {"\\LINKDIR\\T6", "\\LINKTO~1\\T6", "C:\\LINKDIR\\T6"}) {
        SCOPED_TRACE(target);
        const auto run = tessakin({"/T" + target, "A"});
        EXPECT_EQ(run.exit_status, 1);
        // The whole output is compared, so the source A is not even named: the run ends at the
        // target.
        EXPECT_EQ(run.output, Title + "Error in creating " + target + ".VOC.\n");
    }
    EXPECT_EQ(entries_outside(), 1u);
    EXPECT_EQ(dir.read("outside/SECRET.VOC"), voice_file({4, 2, 0, 0, 9, 9}));
}

// The cases are a size that is no number, a size too small to run in, a drive without a folder and
// a drive whose folder does not exist.
TEST_F(TessakinOnDrives, ABadSettingEndsTheRunWithOneMessage) {
    const struct {
        const char* name;
        std::string value;
    } cases[] = {
        {"PC_MEMORY", "lots"},
        {"PC_MEMORY", "1K"},
        {"PC_DRIVES", "D"},
        {"PC_DRIVES", "D=" + (dir / "missing").string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        const auto run = tessakin({"/TJOINED", "A"}, {{c.name, c.value}});
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(run.output.rfind("TESSAKIN: " + std::string(c.name) + ": ", 0), 0u) << run.output;
        // The first newline must be the last character, which makes the output one line. Empty
        // output would pass this by wraparound, as both sides would be the largest size_t, but the
        // prefix check before it rules that out.
        EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << run.output;
        // Settings are checked before the target is made.
        EXPECT_FALSE(dir.exists("c/work/JOINED.VOC"));
    }
}

// Run as root as well: the refusal rests on the file's mode.
TEST_F(TessakinOnDrives, AReadOnlyTargetIsRefusedAndAReplacedOneKeepsItsMode) {
    // Differs from A.VOC, so a target left alone and one replaced cannot be mistaken for each
    // other.
    const Bytes old = voice_file({4, 2, 0, 0, 1, 0});
    dir.write("c/work/LOCKED.VOC", old);
    fs::permissions(dir / "c/work/LOCKED.VOC", static_cast<fs::perms>(0444));
    const auto refused = tessakin({"/TLOCKED", "A"});
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_EQ(refused.output, Title + "Error in creating LOCKED.VOC.\n");
    EXPECT_EQ(dir.read("c/work/LOCKED.VOC"), old);
    EXPECT_EQ(mode_of(dir / "c/work/LOCKED.VOC"), 0444u);

    dir.write("c/work/SHARED.VOC", old);
    // 0604 is not a mode the usual umasks give a new file, so it survives only if the program
    // carries the old mode over to the replacement.
    fs::permissions(dir / "c/work/SHARED.VOC", static_cast<fs::perms>(0604));
    const auto replaced = tessakin({"/TSHARED", "A"});
    EXPECT_EQ(replaced.exit_status, 0) << replaced.output;
    EXPECT_EQ(dir.read("c/work/SHARED.VOC"), a);
    EXPECT_EQ(mode_of(dir / "c/work/SHARED.VOC"), 0604u);
}

}  // namespace
