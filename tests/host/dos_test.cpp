#include "host/dos/host_dos.h"

#include <gtest/gtest.h>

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
