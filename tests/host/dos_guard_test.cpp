// What the DOS services keep safe whoever the program is: drives as walls, read-only files,
// and the file an alias names.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "host/dos/host_dos.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using host::DosError;
using host::FileHandle;
using host::OpenMode;
using Bytes = std::vector<uint8_t>;

mode_t mode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Drive C is `directory`, and the current directory too.
host::dos::HostDos dos_on(const fs::path& directory) {
    host::dos::DosOptions options;
    options.drives = {{'C', directory}};
    options.current_directory = directory;
    return host::dos::HostDos(options);
}

bool inside(const fs::path& path, const fs::path& root) {
    const fs::path relative = path.lexically_normal().lexically_relative(root);
    return !relative.empty() && *relative.begin() != "..";
}

// Drive C is one folder, drive D another; beside them a folder that no name may reach.
class DosDriveWalls : public ::testing::Test {
protected:
    DosDriveWalls() {
        fs::create_directories(dir / "c" / "work");
        fs::create_directories(dir / "d");
        fs::create_directories(dir / "outside");
        dir.write("outside/SECRET.VOC", {9});
    }
    host::dos::HostDos make_dos() {
        host::dos::DosOptions options;
        options.drives = {{'C', dir / "c"}, {'D', dir / "d"}};
        options.current_directory = dir / "c" / "work";
        return host::dos::HostDos(options);
    }
    test::TempDir dir;
};

TEST_F(DosDriveWalls, NoNameReachesOutsideItsDrive) {
    auto dos = make_dos();
    const std::string host_outside = (dir / "outside").string();
    const std::string names[] = {
        "..\\..\\OUTSIDE\\SECRET.VOC",   "..\\..\\..\\..\\..\\..\\..\\..\\OUTSIDE\\NEW.VOC",
        "C:\\..\\OUTSIDE\\SECRET.VOC",   "C:..\\..\\OUTSIDE\\NEW.VOC",
        "D:\\..\\OUTSIDE\\SECRET.VOC",   "D:..\\C\\WORK\\NEW.VOC",
        "/../outside/SECRET.VOC",        "..",
        host_outside + "/SECRET.VOC",  // a host path with forward slashes
        host_outside + "/NEW.VOC",       "C:" + host_outside + "/NEW.VOC",
        "work/../../outside/SECRET.VOC",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const auto translated = dos.translate(name);
        if (translated.error == DosError::None) {
            EXPECT_TRUE(inside(translated.path, dir / "c") || inside(translated.path, dir / "d"))
                << translated.path;
        }
        FileHandle h = 0;
        EXPECT_NE(dos.open(name, OpenMode::Read, h), DosError::None);
        if (dos.create(name, host::AttrArchive, h) == DosError::None) dos.close(h);
    }
    // Nothing was created or read outside: the folder holds what it held.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::recursive_directory_iterator(dir / "outside"))
        ++entries;
    EXPECT_EQ(entries, 1u);
    EXPECT_EQ(dir.read("outside/SECRET.VOC"), Bytes{9});
    // A mapped drive is a drive like C.
    FileHandle h = 0;
    ASSERT_EQ(dos.create("D:\\X.VOC", host::AttrArchive, h), DosError::None);
    dos.close(h);
    EXPECT_TRUE(dir.exists("d/X.VOC"));
}

class DosReadOnly : public ::testing::Test {
protected:
    DosReadOnly() {
        dir.write("OLD.VOC", {1, 2, 3});
        fs::permissions(dir / "OLD.VOC", fs::perms::owner_read | fs::perms::group_read);
        dir.write("NEW.VOC", {4, 5});
    }
    host::dos::HostDos make_dos() { return dos_on(dir.path()); }
    test::TempDir dir;
};

// Root may write any file, so the refusal must come from the file's mode, not from the host.
TEST_F(DosReadOnly, AReadOnlyFileIsNeitherWrittenNorReplaced) {
    auto dos = make_dos();
    FileHandle h = 0;
    EXPECT_EQ(dos.create("OLD.VOC", host::AttrArchive, h), DosError::AccessDenied);
    EXPECT_EQ(dos.create("old.voc", host::AttrArchive, h), DosError::AccessDenied);
    EXPECT_EQ(dos.open("OLD.VOC", OpenMode::Write, h), DosError::AccessDenied);
    EXPECT_EQ(dos.open("OLD.VOC", OpenMode::ReadWrite, h), DosError::AccessDenied);
    EXPECT_EQ(dos.rename("NEW.VOC", "OLD.VOC", true), DosError::AccessDenied);
    EXPECT_EQ(dir.read("OLD.VOC"), (Bytes{1, 2, 3}));
    EXPECT_EQ(mode_of(dir / "OLD.VOC"), 0440u);
    EXPECT_EQ(dir.read("NEW.VOC"), (Bytes{4, 5}));
    // Reading it is what a read-only file is for.
    ASSERT_EQ(dos.open("OLD.VOC", OpenMode::Read, h), DosError::None);
    dos.close(h);
}

TEST_F(DosReadOnly, AReplacedFileKeepsItsMode) {
    auto dos = make_dos();
    dir.write("KEEP.VOC", {7});
    // A mode no usual umask gives a new file.
    fs::permissions(dir / "KEEP.VOC", static_cast<fs::perms>(0604));
    ASSERT_EQ(dos.rename("NEW.VOC", "KEEP.VOC", true), DosError::None);
    EXPECT_EQ(dir.read("KEEP.VOC"), (Bytes{4, 5}));
    EXPECT_EQ(mode_of(dir / "KEEP.VOC"), 0604u);
}

TEST(DosAliasesHeld, AnAliasKeepsItsFileAgainstAnyNameAddedBeside) {
    test::TempDir dir;
    dir.write("longfilename.voc", {1});
    auto dos = dos_on(dir.path());
    host::FindData found;
    ASSERT_EQ(dos.find_first("*.VOC", 0, found), DosError::None);
    ASSERT_EQ(found.name, "LONGFI~1.VOC");
    // Names that would take the alias in a fresh listing: one sorting before it, and a real
    // 8.3 name of the alias's own spelling.
    dir.write("longfileaaa.voc", {2});
    dir.write("LONGFI~1.VOC", {3});
    // Saving goes through a new file that then takes the held name.
    FileHandle h = 0;
    ASSERT_EQ(dos.create_new("SAVING.$$$", 0, h), DosError::None);
    const uint8_t saved[] = {4, 4};
    uint32_t done = 0;
    dos.write(h, saved, done);
    dos.close(h);
    ASSERT_EQ(dos.rename("SAVING.$$$", "LONGFI~1.VOC", true), DosError::None);
    EXPECT_EQ(dir.read("longfilename.voc"), (Bytes{4, 4}));
    EXPECT_EQ(dir.read("longfileaaa.voc"), Bytes{2});
    EXPECT_EQ(dir.read("LONGFI~1.VOC"), Bytes{3});
    // Every file still has a name of its own, and the held one still names the loaded file.
    std::vector<std::string> names;
    for (DosError e = dos.find_first("*.VOC", 0, found); e == DosError::None;
         e = dos.find_next(found))
        names.push_back(found.name);
    EXPECT_EQ(names, (std::vector<std::string>{"LONGFI~1.VOC", "LONGFI~2.VOC", "LONGFI~3.VOC"}));
    ASSERT_EQ(dos.open("LONGFI~1.VOC", OpenMode::Read, h), DosError::None);
    uint8_t byte = 0;
    dos.read(h, std::span(&byte, 1), done);
    dos.close(h);
    EXPECT_EQ(byte, 4);
}

}  // namespace
