/*
 * Checks how text settings become a memory size and a list of drives, first through the parsers
 * alone and then through the environment variables PC_MEMORY and PC_DRIVES. The parsers return
 * false for text they refuse and leave a message that names the variable at fault. The last test
 * changes the environment of the whole process, so it unsets both variables again for whatever
 * runs after it.
 */
#include "host/dos/settings.h"

#include "host/dos/memory_pool.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/temp_dir.h"

namespace {

using host::dos::parse_drive_mappings;
using host::dos::parse_memory_size;

TEST(DosSettingsTest, MemorySizes) {
    const struct {
        const char* text;
        // The pairs 65536 and 63K, 16M and 17M sit on either side of the accepted range, whose two
        // ends are themselves allowed.
        uint32_t bytes;  // 0: refused
    } cases[] = {
        {"16M", 16u << 20},
        {"16m", 16u << 20},
        {"640K", 640u << 10},
        {"65536", 65536},
        {"1048576", 1u << 20},
        {"17M", 0},
        {"63K", 0},
        {"0", 0},
        {"", 0},
        {"M", 0},
        {"12Q", 0},
        {"-1M", 0},
        {"1.5M", 0},
        {"16 M", 0},
        {"99999999999999999999", 0},
        {"4294967312", 0},  // wraps to 16 in 32 bits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        uint32_t bytes = 0;
        std::string message;
        EXPECT_EQ(parse_memory_size(c.text, bytes, message), c.bytes != 0);
        if (c.bytes != 0)
            EXPECT_EQ(bytes, c.bytes);
        else
            EXPECT_NE(message.find("PC_MEMORY"), std::string::npos) << message;
    }
}

TEST(DosSettingsTest, DriveMappings) {
    test::TempDir dir;
    std::filesystem::create_directories(dir.path() / "d");
    std::filesystem::create_directories(dir.path() / "e");
    const std::string d = (dir.path() / "d").string();
    const std::string e = (dir.path() / "e").string();

    std::vector<host::dos::DriveMapping> drives = {{'C', "/"}};
    std::string message;
    // The text also covers a lower-case letter, stored as E, and a closing semicolon, which adds
    // no empty entry. New drives go after the C already in the list.
    ASSERT_TRUE(parse_drive_mappings("D=" + d + ";e=" + e + ";", drives, message)) << message;
    ASSERT_EQ(drives.size(), 3u);
    EXPECT_EQ(drives[1].letter, 'D');
    EXPECT_EQ(drives[1].root, d);
    EXPECT_EQ(drives[2].letter, 'E');

    // The last entry gives D twice: a letter may not repeat within one setting, though C may
    // replace the drive that was there beforehand.
    for (const std::string& bad : std::vector<std::string>{
             "D", "D=", "1=" + d, "DD=" + d, "D:" + d, "D=" + d + "/none", "D=" + d + ";D=" + e}) {
        SCOPED_TRACE(bad);
        // A fresh list and an empty message for each case keep an earlier refusal from deciding
        // this one.
        std::vector<host::dos::DriveMapping> some = {{'C', "/"}};
        message.clear();
        EXPECT_FALSE(parse_drive_mappings(bad, some, message));
        EXPECT_NE(message.find("PC_DRIVES"), std::string::npos) << message;
    }

    // A mapping of C replaces the host root.
    std::vector<host::dos::DriveMapping> replaced = {{'C', "/"}};
    ASSERT_TRUE(parse_drive_mappings("C=" + d, replaced, message));
    ASSERT_EQ(replaced.size(), 1u);
    EXPECT_EQ(replaced[0].root, d);
}

TEST(DosSettingsTest, SettingsComeFromTheEnvironment) {
    uint32_t bytes = 0;
    std::string message;
    ::unsetenv("PC_MEMORY");
    ASSERT_TRUE(host::dos::memory_size_from_settings(bytes, message));
    // An unset variable is not an error; it gives the default size.
    EXPECT_EQ(bytes, host::dos::DefaultMemoryBytes);
    ::setenv("PC_MEMORY", "1M", 1);
    ASSERT_TRUE(host::dos::memory_size_from_settings(bytes, message));
    EXPECT_EQ(bytes, 1u << 20);
    ::setenv("PC_MEMORY", "lots", 1);
    EXPECT_FALSE(host::dos::memory_size_from_settings(bytes, message));
    ::unsetenv("PC_MEMORY");

    test::TempDir dir;
    ::setenv("PC_DRIVES", ("D=" + dir.path().string()).c_str(), 1);
    host::dos::DosOptions options;
    ASSERT_TRUE(host::dos::dos_options_from_settings(options, message)) << message;
    ::unsetenv("PC_DRIVES");
    // PC_DRIVES names only D, so the other entry is there without being asked for.
    ASSERT_EQ(options.drives.size(), 2u);
    host::dos::HostDos dos(options);
    EXPECT_EQ(dos.set_current_drive('D'), host::DosError::None);
}

}  // namespace
