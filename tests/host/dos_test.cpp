#include "host/dos/host_dos.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>

#include "tests/support/temp_dir.h"

namespace {

using host::DosError;
using host::FileHandle;

class DosTest : public ::testing::Test {
protected:
    DosTest() {
        std::filesystem::create_directories(dir.path() / "work" / "Sound.d");
        dir.write("work/a.voc", {1, 2, 3});
        dir.write("work/Sound.d/Mixed.Voc", {4});
    }
    host::dos::HostDos make_dos() {
        host::dos::DosOptions options;
        options.drives = {{'C', dir.path()}};
        options.current_directory = dir.path() / "work";
        return host::dos::HostDos(options);
    }
    test::TempDir dir;
};

TEST_F(DosTest, NamesAreFoundWithoutRegardToCase) {
    auto dos = make_dos();
    const struct {
        const char* dos_path;
        const char* host_relative;
    } cases[] = {
        {"A.VOC", "work/a.voc"},
        {"C:\\WORK\\A.VOC", "work/a.voc"},
        {"c:/work/a.voc", "work/a.voc"},
        {"SOUND.D\\MIXED.VOC", "work/Sound.d/Mixed.Voc"},
        {"sound.d/../A.voc", "work/a.voc"},
        {".\\NEW.VOC", "work/NEW.VOC"},  // a new name keeps the spelling given
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dos_path);
        const auto translated = dos.translate(c.dos_path);
        ASSERT_EQ(translated.error, DosError::None);
        EXPECT_EQ(translated.path, dir.path() / c.host_relative);
    }
}

TEST_F(DosTest, PathsStayInsideTheDrive) {
    auto dos = make_dos();
    EXPECT_EQ(dos.translate("C:\\..\\ETC").error, DosError::PathNotFound);
    EXPECT_EQ(dos.translate("..\\..\\X").error, DosError::PathNotFound);
    EXPECT_EQ(dos.translate("D:\\A.VOC").error, DosError::InvalidDrive);
    EXPECT_EQ(dos.translate("NODIR\\A.VOC").error, DosError::PathNotFound);
    EXPECT_EQ(dos.translate("A.VOC\\B").error, DosError::PathNotFound);
    EXPECT_EQ(dos.translate("*.VOC").error, DosError::PathNotFound);
    EXPECT_EQ(dos.translate("SOUND.?\\MIXED.VOC").error, DosError::PathNotFound);
    // A path ends at a zero byte, as a DOS string does.
    using namespace std::string_view_literals;
    EXPECT_EQ(dos.translate("A.VOC\0\\..\\..\\..\\X"sv).path, dir.path() / "work/a.voc");
}

TEST_F(DosTest, FilesThroughHandles) {
    auto dos = make_dos();
    FileHandle h = 0;
    ASSERT_EQ(dos.open("A.VOC", host::OpenMode::Read, h), DosError::None);
    EXPECT_GE(h, 3);
    uint8_t buffer[8];
    uint32_t done = 0;
    ASSERT_EQ(dos.read(h, buffer, done), DosError::None);
    EXPECT_EQ(done, 3u);
    ASSERT_EQ(dos.read(h, buffer, done), DosError::None);
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(dos.write(h, buffer, done), DosError::AccessDenied);  // opened for reading
    EXPECT_EQ(dos.close(h), DosError::None);
    EXPECT_EQ(dos.close(h), DosError::InvalidHandle);

    EXPECT_EQ(dos.open("MISSING.VOC", host::OpenMode::Read, h), DosError::FileNotFound);
    EXPECT_EQ(dos.open("SOUND.D", host::OpenMode::Read, h), DosError::AccessDenied);

    ASSERT_EQ(dos.create("OUT.VOC", host::AttrArchive, h), DosError::None);
    const uint8_t bytes[] = {9, 8, 7};
    ASSERT_EQ(dos.write(h, bytes, done), DosError::None);
    EXPECT_EQ(done, 3u);
    uint32_t position = 0;
    ASSERT_EQ(dos.seek(h, 1, host::SeekOrigin::Start, position), DosError::None);
    EXPECT_EQ(position, 1u);
    dos.close(h);
    EXPECT_EQ(dir.read("work/OUT.VOC"), (std::vector<uint8_t>{9, 8, 7}));

    EXPECT_EQ(dos.create_new("out.voc", 0, h), DosError::FileExists);
    EXPECT_EQ(dos.rename("OUT.VOC", "A.VOC", false), DosError::AccessDenied);
    EXPECT_EQ(dos.rename("OUT.VOC", "A.VOC", true), DosError::None);
    EXPECT_EQ(dir.read("work/a.voc"), (std::vector<uint8_t>{9, 8, 7}));
    EXPECT_EQ(dos.remove("A.VOC"), DosError::None);
    EXPECT_FALSE(dir.exists("work/a.voc"));
}

}  // namespace

namespace {

using host::FindData;

// A directory as a user's disk has it: long names, names differing in case, a hidden file,
// a subdirectory.
class DosDirectoryTest : public ::testing::Test {
protected:
    DosDirectoryTest() {
        std::filesystem::create_directories(dir.path() / "voice" / "Old Takes");
        std::filesystem::create_directories(dir.path() / "other");
        dir.write("voice/TEST.VOC", {1});
        dir.write("voice/take.voc", {1, 2});
        dir.write("voice/My Recording.voc", {1, 2, 3});
        dir.write("voice/notes.txt", {4});
        dir.write("voice/.hidden.voc", {5});
        dir.write("voice/Old Takes/first.voc", {6});
        dir.write("other/x.voc", {7});
    }
    host::dos::HostDos make_dos() {
        host::dos::DosOptions options;
        options.drives = {{'C', dir.path()}, {'D', dir.path() / "other"}};
        options.current_directory = dir.path() / "voice";
        return host::dos::HostDos(options);
    }
    static std::vector<std::string> find_all(host::DosServices& dos, const char* pattern,
                                             uint8_t attributes, DosError* first = nullptr) {
        std::vector<std::string> names;
        FindData data;
        DosError error = dos.find_first(pattern, attributes, data);
        if (first) *first = error;
        if (error != DosError::None) return names;
        while (error == DosError::None) {
            names.push_back(data.name);
            error = dos.find_next(data);
        }
        EXPECT_EQ(error, DosError::NoMoreFiles);
        EXPECT_EQ(dos.find_next(data), DosError::NoMoreFiles);  // and stays at the end
        return names;
    }
    test::TempDir dir;
};

using Names = std::vector<std::string>;

TEST_F(DosDirectoryTest, FindFirstFiltersByPatternAndAttributes) {
    auto dos = make_dos();
    EXPECT_EQ(find_all(dos, "*.VOC", 0), (Names{"MYRECO~1.VOC", "TAKE.VOC", "TEST.VOC"}));
    EXPECT_EQ(find_all(dos, "*.VOC", host::AttrHidden),
              (Names{"HIDDEN~1.VOC", "MYRECO~1.VOC", "TAKE.VOC", "TEST.VOC"}));
    EXPECT_EQ(find_all(dos, "*.*", host::AttrDirectory),
              (Names{".", "..", "MYRECO~1.VOC", "NOTES.TXT", "OLDTAK~1", "TAKE.VOC", "TEST.VOC"}));
    EXPECT_EQ(find_all(dos, "C:\\VOICE\\T???.*", 0), (Names{"TAKE.VOC", "TEST.VOC"}));
    EXPECT_EQ(find_all(dos, "OLDTAK~1\\*.VOC", 0), (Names{"FIRST.VOC"}));
    // The root of a drive has no "." and "..".
    EXPECT_EQ(find_all(dos, "C:\\*.*", host::AttrDirectory), (Names{"OTHER", "VOICE"}));
    EXPECT_EQ(find_all(dos, "D:*.VOC", 0), (Names{"X.VOC"}));

    DosError first = DosError::None;
    EXPECT_TRUE(find_all(dos, "*.WAV", 0, &first).empty());
    EXPECT_EQ(first, DosError::NoMoreFiles);
    EXPECT_TRUE(find_all(dos, "NODIR\\*.*", 0, &first).empty());
    EXPECT_EQ(first, DosError::PathNotFound);
    EXPECT_TRUE(find_all(dos, "Q:\\*.*", 0, &first).empty());
    EXPECT_EQ(first, DosError::InvalidDrive);
}

TEST_F(DosDirectoryTest, FoundEntriesCarrySizeAndAttributes) {
    auto dos = make_dos();
    FindData data;
    ASSERT_EQ(dos.find_first("MY*.VOC", 0, data), DosError::None);
    EXPECT_EQ(data.size, 3u);
    EXPECT_EQ(data.attributes, host::AttrArchive);
    EXPECT_GE(data.date >> 9, 1);  // a year after 1980
    ASSERT_EQ(dos.find_first("OLD*", host::AttrDirectory, data), DosError::None);
    EXPECT_EQ(data.attributes & host::AttrDirectory, host::AttrDirectory);
    std::filesystem::permissions(dir.path() / "voice" / "TEST.VOC",
                                 std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    ASSERT_EQ(dos.find_first("TEST.VOC", 0, data), DosError::None);
    EXPECT_EQ(data.attributes, host::AttrArchive | host::AttrReadOnly);
}

TEST_F(DosDirectoryTest, FoundNamesOpenTheirFiles) {
    auto dos = make_dos();
    const struct {
        const char* dos_path;
        const char* host_relative;
    } cases[] = {
        {"MYRECO~1.VOC", "voice/My Recording.voc"},
        {"myreco~1.voc", "voice/My Recording.voc"},
        {"C:\\VOICE\\OLDTAK~1\\FIRST.VOC", "voice/Old Takes/first.voc"},
        {"HIDDEN~1.VOC", "voice/.hidden.voc"},
        {"my recording.VOC", "voice/My Recording.voc"},  // the long name, typed by a user
        {"OLDTAK~1\\..\\TAKE.VOC", "voice/take.voc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dos_path);
        EXPECT_EQ(dos.translate(c.dos_path).path, dir.path() / c.host_relative);
    }
    FileHandle h = 0;
    ASSERT_EQ(dos.open("MYRECO~1.VOC", host::OpenMode::Read, h), DosError::None);
    uint32_t length = 0;
    EXPECT_EQ(dos.file_length(h, length), DosError::None);
    EXPECT_EQ(length, 3u);
    dos.close(h);
}

TEST_F(DosDirectoryTest, CurrentDirectoriesPerDrive) {
    auto dos = make_dos();
    std::string current;
    EXPECT_EQ(dos.current_drive(), 'C');
    ASSERT_EQ(dos.current_directory('C', current), DosError::None);
    EXPECT_EQ(current, "VOICE");
    ASSERT_EQ(dos.set_current_directory("Old Takes"), DosError::None);
    ASSERT_EQ(dos.current_directory(0, current), DosError::None);
    EXPECT_EQ(current, "VOICE\\OLDTAK~1");
    EXPECT_EQ(dos.translate("FIRST.VOC").path, dir.path() / "voice/Old Takes/first.voc");

    // ".." at a drive's root leads nowhere, and the current directory stays.
    ASSERT_EQ(dos.set_current_directory("\\"), DosError::None);
    EXPECT_EQ(dos.set_current_directory(".."), DosError::PathNotFound);
    EXPECT_EQ(dos.set_current_directory("D:\\.."), DosError::PathNotFound);
    EXPECT_EQ(dos.translate("..\\voice\\take.voc").error, DosError::PathNotFound);
    ASSERT_EQ(dos.current_directory('C', current), DosError::None);
    EXPECT_EQ(current, "");
    EXPECT_EQ(dos.set_current_directory("VOICE\\TAKE.VOC"), DosError::PathNotFound);
    EXPECT_EQ(dos.set_current_directory("C:"), DosError::PathNotFound);

    ASSERT_EQ(dos.set_current_drive('d'), DosError::None);
    EXPECT_EQ(dos.current_drive(), 'D');
    ASSERT_EQ(dos.current_directory(0, current), DosError::None);
    EXPECT_EQ(current, "");
    EXPECT_EQ(dos.translate("X.VOC").path, dir.path() / "other/x.voc");
    EXPECT_EQ(dos.set_current_drive('E'), DosError::InvalidDrive);
    EXPECT_EQ(dos.current_drive(), 'D');
    EXPECT_EQ(dos.current_directory('E', current), DosError::InvalidDrive);
}

TEST_F(DosDirectoryTest, LengthTruncationAndFreeSpace) {
    auto dos = make_dos();
    FileHandle h = 0;
    ASSERT_EQ(dos.create("LEN.VOC", 0, h), DosError::None);
    const uint8_t bytes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    uint32_t done = 0;
    ASSERT_EQ(dos.write(h, bytes, done), DosError::None);
    uint32_t position = 0;
    uint32_t length = 0;
    ASSERT_EQ(dos.seek(h, 4, host::SeekOrigin::Start, position), DosError::None);
    // Writing no bytes cuts the file at the position.
    ASSERT_EQ(dos.write(h, std::span<const uint8_t>{}, done), DosError::None);
    EXPECT_EQ(done, 0u);
    ASSERT_EQ(dos.file_length(h, length), DosError::None);
    EXPECT_EQ(length, 4u);
    ASSERT_EQ(dos.set_length(h, 6), DosError::None);
    ASSERT_EQ(dos.seek(h, 0, host::SeekOrigin::Current, position), DosError::None);
    EXPECT_EQ(position, 4u);
    ASSERT_EQ(dos.seek(h, -1, host::SeekOrigin::End, position), DosError::None);
    EXPECT_EQ(position, 5u);
    EXPECT_NE(dos.seek(h, -10, host::SeekOrigin::Current, position), DosError::None);
    dos.close(h);
    EXPECT_EQ(dir.read("voice/LEN.VOC"), (std::vector<uint8_t>{1, 2, 3, 4, 0, 0}));
    EXPECT_EQ(dos.file_length(h, length), DosError::InvalidHandle);

    host::DiskSpace space;
    ASSERT_EQ(dos.disk_space('D', space), DosError::None);
    EXPECT_GT(space.total_bytes, 0u);
    EXPECT_LE(space.free_bytes, space.total_bytes);
    EXPECT_EQ(dos.disk_space('Q', space), DosError::InvalidDrive);
}

TEST_F(DosDirectoryTest, FullDiskStoresFewerBytesWithoutAnError) {
    // A file size limit makes the host refuse bytes as a full disk would.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto* const saved_handler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);

    auto dos = make_dos();
    FileHandle h = 0;
    ASSERT_EQ(dos.create("FULL.VOC", 0, h), DosError::None);
    const std::vector<uint8_t> bytes(10000, 0x80);
    uint32_t done = 0;
    const DosError first = dos.write(h, bytes, done);
    const uint32_t first_done = done;
    const DosError second = dos.write(h, bytes, done);
    const uint32_t second_done = done;
    dos.close(h);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, saved_handler);

    EXPECT_EQ(first, DosError::None);
    EXPECT_EQ(first_done, 4096u);
    EXPECT_EQ(second, DosError::None);
    EXPECT_EQ(second_done, 0u);
    EXPECT_EQ(dir.read("voice/FULL.VOC").size(), 4096u);
}

TEST_F(DosDirectoryTest, EnvironmentBlockHoldsTheVariables) {
    host::dos::DosOptions options;
    options.drives = {{'C', dir.path()}};
    options.environment = host::Environment{{"PATH", "/bin"}, {"MARBELON", "A220 I5 D1"}};
    host::dos::HostDos dos(options);
    EXPECT_EQ(dos.get_environment("MARBELON"), "A220 I5 D1");
    EXPECT_EQ(dos.get_environment("marbelon"), std::nullopt);
    dos.set_environment("SOUND", "C:\\SB");
    dos.set_environment("PATH", "");
    using namespace std::string_literals;
    const auto bytes = dos.environment_block();
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "MARBELON=A220 I5 D1\0SOUND=C:\\SB\0\0"s);
}

}  // namespace

namespace {

TEST(DosPlainFilesOnly, DevicesAndLinksToThemAreRefused) {
    test::TempDir dir;
    std::filesystem::create_symlink("/dev/null", dir / "NULL.VOC");
    std::filesystem::create_directory(dir / "DIR.VOC");
    std::filesystem::create_directory_symlink(dir / "DIR.VOC", dir / "LINK.VOC");
    // Drive C is the host root, where /dev/null lies inside the drive.
    host::dos::DosOptions options;
    options.current_directory = dir.path();
    host::dos::HostDos dos(options);
    for (const char* name : {"NULL.VOC", "DIR.VOC", "LINK.VOC"}) {
        SCOPED_TRACE(name);
        FileHandle h = 0;
        EXPECT_EQ(dos.create(name, 0, h), DosError::AccessDenied);
        EXPECT_EQ(dos.open(name, host::OpenMode::Read, h), DosError::AccessDenied);
    }
}

}  // namespace

namespace {

TEST(DosAliases, AnAliasGivenOutKeepsNamingItsFile) {
    test::TempDir dir;
    test::write_file(dir / "take number two.voc", {2});
    host::dos::DosOptions options;
    options.drives = {{'C', dir.path()}};
    options.current_directory = dir.path();
    host::dos::HostDos dos(options);
    host::FindData found;
    ASSERT_EQ(dos.find_first("*.VOC", 0, found), DosError::None);
    const std::string alias = found.name;
    EXPECT_EQ(alias, "TAKENU~1.VOC");
    // A name sorting before it appears; the alias the program holds still opens its file.
    test::write_file(dir / "take number one.voc", {1});
    FileHandle h = 0;
    ASSERT_EQ(dos.open(alias, host::OpenMode::Read, h), DosError::None);
    uint8_t byte = 0;
    uint32_t done = 0;
    dos.read(h, std::span(&byte, 1), done);
    dos.close(h);
    EXPECT_EQ(byte, 2);
}

}  // namespace
