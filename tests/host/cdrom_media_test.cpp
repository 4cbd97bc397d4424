// The drive reports a new disc when the files of its disc change, and only then: files that
// merely lie beside them (screenshots, recordings, notes) are no part of the disc.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "host/cdrom/virtual_drive.h"
#include "tests/editor/cd/cd_discs.h"

namespace {

// The byte the media-changed request answers: 1 not changed, FFh changed.
uint8_t media_changed(host::cdrom::VirtualDrive& drive) {
    std::array<uint8_t, 26> request = {26, 0, 0x03};
    std::array<uint8_t, 2> block = {0x09};
    drive.send_request(host::cdrom::DriveLetter, request, block);
    return block[1];
}

std::vector<uint8_t> bytes_of(const std::string& text) {
    return {text.begin(), text.end()};
}

TEST(DriveMedia, OnlyAChangeOfTheDiscsOwnFilesIsANewDisc) {
    const std::string sheet =
        "FILE \"disc.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\n"
        "INDEX 01 00:00:02\nTRACK 03 AUDIO\nINDEX 01 00:00:04\n";
    struct Step {
        const char* what;
        std::function<void(const test::TempDir&)> act;
        uint8_t expected;
    };
    const Step steps[] = {
        {"a screenshot written beside the sheet",
         [](const test::TempDir& d) {
             d.write("panel.png", {1, 2, 3});
         },
         1},
        {"that file rewritten",
         [](const test::TempDir& d) {
             d.write("panel.png", {4, 5});
         },
         1},
        {"a folder made beside it",
         [](const test::TempDir& d) { std::filesystem::create_directory(d / "shots"); }, 1},
        {"the image rewritten",
         [](const test::TempDir& d) { d.write("disc.bin", test::cd_audio(9)); }, 0xFF},
        {"the sheet rewritten",
         [&](const test::TempDir& d) { d.write("disc.cue", bytes_of(sheet + "REM again\n")); },
         0xFF},
        {"nothing", [](const test::TempDir&) {}, 1},
    };
    test::TempDir dir;
    dir.write("disc.bin", test::cd_audio(6));
    dir.write("disc.cue", bytes_of(sheet));
    std::vector<std::string> messages;
    auto drive = host::cdrom::make_virtual_drive((dir / "disc.cue").c_str(), messages);
    ASSERT_NE(drive, nullptr);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act(dir);
        EXPECT_EQ(media_changed(*drive), step.expected);
    }

    // A folder disc is made of its WAV files alone.
    test::TempDir folder_dir;
    const auto folder = test::wav_disc(folder_dir, {75, 75});
    auto folder_drive = host::cdrom::make_virtual_drive(folder.c_str(), messages);
    ASSERT_NE(folder_drive, nullptr);
    folder_dir.write("disc/notes.txt", bytes_of("side A"));
    EXPECT_EQ(media_changed(*folder_drive), 1);
    folder_dir.write("disc/track20.wav", test::wav_file(test::cd_audio(75)));
    EXPECT_EQ(media_changed(*folder_drive), 0xFF);
}

}  // namespace
