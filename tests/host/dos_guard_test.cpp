// What the DOS services keep safe whoever the program is: drives as walls, read-only files,
// and the file an alias names.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>

#include "host/dos/beneath.h"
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

// Drive C holds links: some lead out of it, some stay inside.
class DosLinks : public DosDriveWalls {
protected:
    DosLinks() {
        dir.write("c/KEPT.VOC", {5});
        fs::create_directory_symlink("../outside", dir / "c/LINKDIR");
        fs::create_directory_symlink(dir / "outside", dir / "c/absolute dir");  // ABSOLU~1
        fs::create_directory_symlink("../..", dir / "c/work/UPUP");
        fs::create_symlink("../../outside/SECRET.VOC", dir / "c/work/LINK.VOC");
        fs::create_symlink(dir / "outside/SECRET.VOC", dir / "c/work/a long link.voc");
        fs::create_symlink("../../outside/NEW.VOC", dir / "c/work/DANGLE.VOC");
        fs::create_symlink("../KEPT.VOC", dir / "c/work/INSIDE.VOC");
        fs::create_symlink(dir / "c/KEPT.VOC", dir / "c/work/ABSOLUTE.VOC");
        fs::create_directory_symlink("..", dir / "c/work/UP");
        fs::create_symlink("../MADE.VOC", dir / "c/work/LATER.VOC");
    }
    // What the folder outside holds, name by name.
    std::map<std::string, Bytes> outside() const {
        std::map<std::string, Bytes> files;
        for (const auto& entry : fs::directory_iterator(dir / "outside"))
            files[entry.path().filename().string()] = test::read_file(entry.path());
        return files;
    }
    // The first byte of the file, or the error that opening it gave.
    static std::pair<DosError, uint8_t> first_byte(host::dos::HostDos& dos,
                                                   const std::string& name) {
        FileHandle h = 0;
        const DosError error = dos.open(name, OpenMode::Read, h);
        if (error != DosError::None) return {error, 0};
        uint8_t byte = 0;
        uint32_t done = 0;
        dos.read(h, std::span(&byte, 1), done);
        dos.close(h);
        return {DosError::None, byte};
    }
};

// A link is followed only while it stays inside the drive; one that leads out names a file or
// directory that is not there, to every call.
TEST_F(DosLinks, LinksLeadOnlyWhereTheyStayInside) {
    auto dos = make_dos();
    const struct {
        const char* name;
        DosError error;
    } out[] = {
        {"LINK.VOC", DosError::FileNotFound},
        {"ALONGL~1.VOC", DosError::FileNotFound},  // the alias of "a long link.voc"
        {"DANGLE.VOC", DosError::FileNotFound},
        {"\\LINKDIR\\SECRET.VOC", DosError::PathNotFound},
        {"\\LINKDIR\\NEW.VOC", DosError::PathNotFound},
        {"C:\\ABSOLU~1\\SECRET.VOC", DosError::PathNotFound},
        {"UPUP\\OUTSIDE\\SECRET.VOC", DosError::PathNotFound},
    };
    for (const auto& c : out) {
        SCOPED_TRACE(c.name);
        FileHandle h = 0;
        EXPECT_EQ(dos.open(c.name, OpenMode::Read, h), c.error);
        EXPECT_EQ(dos.open(c.name, OpenMode::ReadWrite, h), c.error);
        EXPECT_EQ(dos.create(c.name, host::AttrArchive, h), c.error);
        // An exclusive create never goes through a link: the link's own name is taken.
        EXPECT_NE(dos.create_new(c.name, host::AttrArchive, h), DosError::None);
    }
    for (const char* directory : {"\\LINKDIR", "C:\\ABSOLU~1", "UPUP"}) {
        SCOPED_TRACE(directory);
        const std::string inside = std::string(directory) + "\\SECRET.VOC";
        host::FindData found;
        EXPECT_EQ(dos.find_first(std::string(directory) + "\\*.*", 0, found),
                  DosError::PathNotFound);
        EXPECT_EQ(dos.set_current_directory(directory), DosError::PathNotFound);
        EXPECT_EQ(dos.remove(inside), DosError::PathNotFound);
        EXPECT_EQ(dos.rename(inside, "GOT.VOC", true), DosError::PathNotFound);
        EXPECT_EQ(dos.rename("\\KEPT.VOC", std::string(directory) + "\\PUT.VOC", true),
                  DosError::PathNotFound);
    }
    // Links that stay inside work as their targets do, an absolute one too.
    for (const char* name :
         {"INSIDE.VOC", "ABSOLUTE.VOC", "UP\\KEPT.VOC", "UP\\WORK\\INSIDE.VOC"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(first_byte(dos, name), std::make_pair(DosError::None, uint8_t{5}));
    }
    FileHandle h = 0;
    ASSERT_EQ(dos.create("LATER.VOC", host::AttrArchive, h), DosError::None);
    dos.close(h);
    EXPECT_TRUE(dir.exists("c/MADE.VOC"));
    // The listing shows what can be opened, no more.
    std::vector<std::string> names;
    host::FindData found;
    for (DosError e = dos.find_first("*.*", host::AttrDirectory, found); e == DosError::None;
         e = dos.find_next(found))
        names.push_back(found.name);
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "ABSOLUTE.VOC", "INSIDE.VOC", "LATER.VOC",
                                               "UP"}));
    ASSERT_EQ(dos.find_first("UP", host::AttrDirectory, found), DosError::None);
    EXPECT_EQ(found.attributes & host::AttrDirectory, host::AttrDirectory);
    // Deleting or renaming a link acts on the link, inside the drive.
    EXPECT_EQ(dos.remove("LINK.VOC"), DosError::None);
    EXPECT_EQ(dos.rename("ALONGL~1.VOC", "MOVED.VOC", false), DosError::None);
    EXPECT_FALSE(fs::is_symlink(dir / "c/work/LINK.VOC"));
    EXPECT_TRUE(fs::is_symlink(dir / "c/work/MOVED.VOC"));
    EXPECT_EQ(first_byte(dos, "MOVED.VOC").first, DosError::FileNotFound);
    EXPECT_EQ(outside(), (std::map<std::string, Bytes>{{"SECRET.VOC", {9}}}));

    // A drive that is the whole host has nothing outside it: there every link leads on.
    host::dos::DosOptions whole;
    whole.current_directory = dir / "c" / "work";
    host::dos::HostDos host_root(whole);
    EXPECT_EQ(first_byte(host_root, "DANGLE.VOC").first, DosError::FileNotFound);
    EXPECT_EQ(first_byte(host_root, "\\" + (dir / "c/LINKDIR/SECRET.VOC").relative_path().string()),
              std::make_pair(DosError::None, uint8_t{9}));
    EXPECT_EQ(first_byte(host_root, "..\\ABSOLU~1\\SECRET.VOC"),
              std::make_pair(DosError::None, uint8_t{9}));
}

// Both ways of resolving a name beneath a root, the kernel's and the walk that stands in for
// it, give the same answers.
class BeneathRoot : public ::testing::TestWithParam<host::dos::Resolution> {
protected:
    BeneathRoot() {
        fs::create_directories(dir / "root/sub");
        fs::create_directories(dir / "out");
        dir.write("root/sub/f", {1});
        dir.write("root/f2", {2});
        dir.write("out/f", {9});
        const fs::path root = dir / "root";
        fs::create_symlink("sub/f", root / "in");
        fs::create_symlink("in", root / "chain");
        fs::create_symlink("../f2", root / "sub/up");
        fs::create_symlink(root / "sub/f", root / "abs_in");
        fs::create_directory_symlink(".", root / "self");
        fs::create_symlink("../out/f", root / "out");
        fs::create_symlink(dir / "out/f", root / "abs_out");
        fs::create_directory_symlink("../out", root / "outdir");
        fs::create_symlink("../../out/f", root / "sub/deep");
        fs::create_symlink("sub/../../out/f", root / "dotdot");
        fs::create_symlink("loop", root / "loop");
        fs::create_symlink("sub/new", root / "dangle_in");
        fs::create_symlink("../out/new", root / "dangle_out");
    }
    test::TempDir dir;
};

TEST_P(BeneathRoot, LinksResolveOnlyInsideTheRoot) {
    const host::dos::Beneath beneath(dir / "root", GetParam());
    // The first byte read, or the errno value of the open.
    const auto read_first = [&](const std::string& relative) -> int {
        const host::dos::Descriptor fd(beneath.open(relative, O_RDONLY));
        if (!fd) return -errno;
        uint8_t byte = 0;
        return ::read(fd.get(), &byte, 1) == 1 ? byte : -EIO;
    };
    const struct {
        const char* relative;
        int expected;
    } cases[] = {
        {"sub/f", 1},         {"in", 1},
        {"chain", 1},         {"sub/up", 2},
        {"abs_in", 1},        {"self/self/sub/f", 1},
        {"out", -EXDEV},      {"abs_out", -EXDEV},
        {"outdir/f", -EXDEV}, {"sub/deep", -EXDEV},
        {"dotdot", -EXDEV},   {"loop", -ELOOP},
        {"missing", -ENOENT}, {"sub/f/x", -ENOTDIR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.relative);
        EXPECT_EQ(read_first(c.relative), c.expected);
    }
    struct stat st {};
    EXPECT_EQ(beneath.stat("", st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(beneath.stat("outdir", st), EXDEV);
    // A dangling link makes its target, inside only; an exclusive create follows no link.
    EXPECT_EQ(host::dos::Descriptor(beneath.open("dangle_out", O_WRONLY | O_CREAT, 0644)).get(),
              -1);
    EXPECT_EQ(errno, EXDEV);
    EXPECT_FALSE(dir.exists("out/new"));
    EXPECT_EQ(
        host::dos::Descriptor(beneath.open("dangle_in", O_WRONLY | O_CREAT | O_EXCL, 0644)).get(),
        -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_TRUE(host::dos::Descriptor(beneath.open("dangle_in", O_WRONLY | O_CREAT, 0644)));
    EXPECT_TRUE(dir.exists("root/sub/new"));
}

INSTANTIATE_TEST_SUITE_P(BothWays, BeneathRoot,
                         ::testing::Values(host::dos::Resolution::Kernel,
                                           host::dos::Resolution::Walk),
                         [](const auto& info) {
                             return info.param == host::dos::Resolution::Kernel ? "Kernel" : "Walk";
                         });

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
