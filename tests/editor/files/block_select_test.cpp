// The block selection dialog of a voice file larger than the store: what its browser shows
// and how it answers a range that cannot be loaded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/files/file_commands.h"
#include "format/voice_format.h"
#include "tests/editor/files/editor_rig.h"
#include "ui/gfx.h"

namespace {

using namespace editor;
using Bytes = std::vector<uint8_t>;

// Twelve Voice blocks of 20000 samples at 8000 Hz, each followed by a Marker numbered from 1:
// 24 blocks, far more than the store of 100000 bytes takes.
Bytes large_file() {
    Bytes file(voc::VoiceHeader.begin(), voc::VoiceHeader.end());
    for (uint8_t i = 1; i <= 12; ++i) {
        file.insert(file.end(), {1, 0x22, 0x4E, 0, 131, 0});  // length 20002
        file.resize(file.size() + 20000, 0x80);
        file.insert(file.end(), {4, 2, 0, 0, i, 0});
    }
    file.push_back(0);
    return file;
}

// An empty editor with a store of 100000 bytes over a directory holding the large file.
struct SelectRig : editor_test::Editor {
    SelectRig() : Editor(100000) { dir.write("BIG.VOC", large_file()); }
};

// The dialog (40 x 14 cells, centred) stands at 156, 48; its browser's first row is line 4
// under the title, its text one cell in.
constexpr int RowsLeft = 156 + 8;
constexpr int FirstRowTop = 48 + 17 + 4 + 4 * 17;

TEST(BlockSelection, TheBrowserShowsThePageEntriesAsTheBlockListDoes) {
    SelectRig r;
    fake::Frame shown{};
    bool taken = false;
    r.rig.mouse.on_poll = [&](const host::MouseState& m) {
        if (m.x == 1 && !taken) {
            shown = r.rig.display.frame;
            taken = true;
        }
    };
    r.rig.script.key(ui::KeyEnter);  // BIG.VOC in the file selector
    r.rig.script.release(1, 1);      // a poll while the selection dialog is open
    r.rig.script.key('x');
    load_file(r.state);
    ASSERT_TRUE(taken);
    EXPECT_TRUE(r.state.no_data());

    // Rows 2 to 5 as they must read, drawn black on the face in the dialog's scheme; row 1
    // carries the bar.
    const std::vector<std::string> expected = {
        "   2 Marker      1",
        "   3 Voice       8000 Hz  UPK   20002",
        "   4 Marker      2",
        "   5 Voice       8000 Hz  UPK   20002",
    };
    fake::Rig reference;
    ui::gfx_select_scheme(reference.tk.gfx, 3);
    for (size_t i = 0; i < expected.size(); ++i) {
        const int top = FirstRowTop + static_cast<int>(i + 1) * 17;
        const int right = RowsLeft + 37 * 8 - 1;
        ui::gfx_fill_rect(reference.tk.gfx, RowsLeft, static_cast<int16_t>(top),
                          static_cast<int16_t>(right), static_cast<int16_t>(top + 14), 3,
                          ui::RopReplace);
        ui::draw_text(reference.tk.gfx, RowsLeft, static_cast<int16_t>(top), expected[i].c_str(),
                      4);
        int differing = 0;
        for (int y = top; y <= top + 14; ++y)
            for (int x = RowsLeft; x <= right; ++x)
                differing += shown[size_t(y * fake::W + x)] != reference.display.at(x, y);
        EXPECT_EQ(differing, 0) << expected[i];
    }
    // The bar on row 1 inverts its text: both colours show there.
    int white = 0, black = 0;
    for (int y = FirstRowTop + 1; y <= FirstRowTop + 13; ++y) {
        for (int x = RowsLeft; x < RowsLeft + 36 * 8; ++x) {
            white += shown[size_t(y * fake::W + x)] == 15;
            black += shown[size_t(y * fake::W + x)] == 0;
        }
    }
    EXPECT_GT(white, 100);
    EXPECT_GT(black, 100);
}

TEST(BlockSelection, ARangeOutsideTheFileIsRefusedAndAskedAgain) {
    struct Case {
        const char* begin;
        const char* end;
        bool refused;  // otherwise the dialog closes without a word, as with a field unset
    };
    for (const Case& c : {Case{"1", "200", true}, Case{"1", "25", true}, Case{"0", "3", true},
                          Case{"5", "3", true}, Case{"", "3", false}}) {
        SelectRig r;
        r.rig.script.key(ui::KeyEnter);
        if (c.begin[0] != 0) {
            r.rig.script.key('b');
            r.rig.script.text(c.begin);
            r.rig.script.key(ui::KeyEnter);
        }
        r.rig.script.key('e');
        r.rig.script.text(c.end);
        r.rig.script.keys({ui::KeyEnter, ui::KeyEnter});
        if (c.refused) r.rig.script.key('x');
        load_file(r.state);
        EXPECT_TRUE(r.rig.script.done()) << c.begin << ".." << c.end;
        EXPECT_EQ(r.errors.labels,
                  c.refused ? std::vector<std::string>{"Error 5322"} : std::vector<std::string>{})
            << c.begin << ".." << c.end;
        EXPECT_TRUE(r.state.no_data());
        EXPECT_FALSE(r.state.files.partial);
    }

    // The numbers stay as typed: Ok refuses them again, and a corrected End loads the range.
    SelectRig r;
    r.rig.script.keys({ui::KeyEnter, 'b', '1', ui::KeyEnter, 'e', '2', '0', '0', ui::KeyEnter});
    r.rig.script.keys({'o', 'o', 'e', '4', ui::KeyEnter, 'o'});
    load_file(r.state);
    EXPECT_EQ(r.errors.labels, (std::vector<std::string>{"Error 5322", "Error 5322"}));
    EXPECT_TRUE(r.state.files.partial);
    EXPECT_EQ(r.state.files.first_block, 0u);
    EXPECT_EQ(r.state.files.range_block_count, 4u);
    EXPECT_EQ(r.state.file_name, "C:\\BIG.VOC");
}

}  // namespace
