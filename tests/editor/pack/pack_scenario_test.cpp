// kaldo2 run headless from an input script: Pack > Disk end to end, with a target name equal
// to the source's asked again after error 33.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tests/voice/store_blocks.h"
#include "voice/pack.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

TEST(PackScenario, PackFileFromTheMenu) {
    test::TempDir dir;
    Bytes blocks;
    pack_test::voice(blocks, 131, 0, pack_test::voice_like(20001, 3));
    pack_test::marker(blocks, 1);
    blocks.push_back(0);
    Bytes file(voc::VoiceHeader.begin(), voc::VoiceHeader.end());
    file.insert(file.end(), blocks.begin(), blocks.end());
    dir.write("SRC.VOC", file);

    // Expected: the header and the blocks as pack_store packs them in memory.
    Bytes buffer = blocks;
    buffer.resize(blocks.size() + 16);
    voice::BlockBuffer store(buffer, nullptr);
    std::copy(blocks.begin(), blocks.end(), buffer.begin());
    const auto packed = voice::pack_store(store, 0, voc::PackType::Adpcm4);
    Bytes expected(voc::VoiceHeader.begin(), voc::VoiceHeader.end());
    expected.insert(expected.end(), buffer.begin(), buffer.begin() + packed.length);

    const std::string script =
        "key esc\n"           // the introduction
        "key alt+a\nkey d\n"  // Pack > Disk
        "key 2\n"             // 2 : 1
        "key enter\n"         // Source File: the one file listed
        // Target File: the source's name, refused with error 33 ...
        "key f\nkey backspace\nkey backspace\ntype src\nkey enter\nkey enter\n"
        // ... the message box goes on a key, and the target is asked again.
        "wait 300\nkey space\nkey f\nkey backspace\nkey backspace\nkey backspace\ntype out\nkey "
        "enter\n"
        "wait 1000\n"
        "key alt+f\nkey x\nkey y\nwait 5000\n";
    std::ofstream(dir / "script.txt") << script;
    const fs::path build = fs::absolute(test::built_program("kaldo2")).parent_path().parent_path();
    test::ProgramOptions options;
    options.working_directory = dir.path();
    // The test's directory is the root of C: and the build's that of D:, so that no path
    // needs a short alias, whose spelling could change as other tests' directories come and go.
    options.environment = {{"MARBELON", "A220 I5 D1 T3"},
                           {"PC_CARD", "A220 I5 D1 T3"},
                           {"PC_DRIVES", "C=" + dir.path().string() + ";D=" + build.string()},
                           {"SOUND", "D:\\"},
                           {"PC_DISPLAY", "headless"},
                           {"PC_AUDIO_OUT", "NONE"},
                           {"PC_AUDIO_IN", "NONE"},
                           {"PC_SCRIPT", (dir / "script.txt").string()}};
    options.timeout_seconds = 30;
    const auto r = test::run_program(test::built_program("kaldo2"), {}, options);
    EXPECT_EQ(r.exit_status, 0) << r.output;
    ASSERT_TRUE(dir.exists("OUT.VOC")) << r.output;
    EXPECT_EQ(dir.read("OUT.VOC"), expected);
    EXPECT_EQ(dir.read("SRC.VOC"), file);
}

}  // namespace
