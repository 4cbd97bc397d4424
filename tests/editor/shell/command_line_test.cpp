/*
 * Runs argument lists through parse_command_line and compares the buffer value, error number and
 * offending character it returns. A second test cuts program paths after their last separator.
 */
#include "editor/app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Case {
    std::vector<std::string_view> args;
    uint16_t kk;
    int error;
    char character;
};

TEST(CommandLine, Cases) {
    // Numbers are held to 1 through 32, so 0 gives 1 and 40 gives 32, and letters after the digits
    // are ignored. After an error the value stays at 16, even when a valid /B:4 follows.
    const std::vector<Case> cases = {
        {{}, 16, 0, 0},
        {{"/B:8", "EXTRA"}, 8, 0, 0},
        {{"/b:40"}, 32, 0, 0},
        {{"/B:0"}, 1, 0, 0},
        {{"/B5"}, 5, 0, 0},
        {{"/B:99999999999"}, 32, 0, 0},
        {{"/B:12X"}, 12, 0, 0},
        {{"/X"}, 16, 1, 'X'},
        {{"/x:3"}, 16, 1, 'X'},
        {{"VOICE.VOC"}, 16, 2, 'V'},
        {{"voice.voc", "/B:4"}, 16, 2, 'V'},
        {{"/B"}, 16, 26, 'B'},
        {{"/B:"}, 16, 26, ':'},
        {{"/B:X"}, 16, 26, ':'},
        {{"/BX"}, 16, 26, 'B'},
    };
    for (const auto& c : cases) {
        const auto r = editor::parse_command_line(c.args);
        const std::string shown = c.args.empty() ? "(none)" : std::string(c.args[0]);
        EXPECT_EQ(r.disk_buffer_kk, c.kk) << shown;
        EXPECT_EQ(r.error, c.error) << shown;
        EXPECT_EQ(r.error_character, c.character) << shown;
    }
}

TEST(CommandLine, ProgramDirectoryEndsAtTheLastBackslash) {
    EXPECT_EQ(editor::program_directory("C:\\VOICE\\TOOLS\\KALDO2.EXE"), "C:\\VOICE\\TOOLS\\");
    EXPECT_EQ(editor::program_directory("/work/build/bin/kaldo2"), "/work/build/bin/");
    EXPECT_EQ(editor::program_directory("KALDO2"), "");
}

}  // namespace
