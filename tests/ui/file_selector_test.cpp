#include "ui/file_selector.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/dos/host_dos.h"
#include "tests/support/fake_toolkit.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace ui;

constexpr uint16_t AltM = 0x3200;

// A drive C over a fresh directory holding the given files (a trailing backslash makes a
// directory), and the toolkit fakes.
struct Selector {
    explicit Selector(const std::vector<std::string>& names) {
        for (const auto& n : names) {
            if (!n.empty() && n.back() == '\\') {
                std::filesystem::create_directories(dir / n.substr(0, n.size() - 1));
            } else {
                std::filesystem::create_directories((dir / n).parent_path());
                test::write_file(dir / n, {1, 2, 3});
            }
        }
        host::dos::DosOptions options;
        options.drives = {{'C', dir.path()}};
        options.current_directory = dir.path();
        dos = std::make_unique<host::dos::HostDos>(options);
    }
    uint16_t run(bool hide = true, bool accept_new = false) {
        return file_selector(rig.tk, *dos, file_selector_window, path, name, 256, hide, accept_new);
    }

    test::TempDir dir;
    std::unique_ptr<host::dos::HostDos> dos;
    fake::Rig rig;
    std::string path = "C:\\";
    std::string name = "*.VOC";
};

TEST(FileSelector, HiddenExtensionsAreListedWithoutAndReturnedWith) {
    Selector s({"TEST.VOC", "OTHER.WAV"});
    s.rig.script.key(KeyEnter);
    EXPECT_EQ(s.run(), 1);
    EXPECT_EQ(s.name, "TEST.VOC");
    EXPECT_EQ(s.path, "C:\\");
}

TEST(FileSelector, ParentOfASubdirectoryIsTheRootWhichHasNoParentEntry) {
    Selector s({"VOICE\\", "VOICE\\A.WAV"});
    s.path = "C:\\VOICE\\";
    // No VOC file: the directory list is current, ".." first; at the root the first entry is
    // VOICE, so entering it again proves there is no "..".
    s.rig.script.keys({KeyEnter, KeyEnter, KeyEsc});
    EXPECT_EQ(s.run(), 0);
    EXPECT_EQ(s.path, "C:\\VOICE");
    Selector t({"VOICE\\"});
    t.path = "C:\\VOICE";
    t.rig.script.keys({KeyEnter, KeyEsc});
    EXPECT_EQ(t.run(), 0);
    EXPECT_EQ(t.path, "C:\\");
}

TEST(FileSelector, NameFieldAcceptsANewNameOrServesAsThePattern) {
    {
        Selector s({"OLD.VOC"});
        s.rig.script.key('f');
        s.rig.script.text("newfile");
        s.rig.script.key(KeyEnter);
        EXPECT_EQ(s.run(true, true), 1);
        EXPECT_EQ(s.name, "NEWFILE.VOC");
    }
    {
        // Without accept-new a name that matches nothing empties the file list; the
        // directory list is current and Enter enters a drive instead of choosing.
        Selector s({"OLD.VOC"});
        s.rig.script.key('f');
        s.rig.script.text("newfile");
        s.rig.script.keys({KeyEnter, KeyLeft, KeyEsc});
        EXPECT_EQ(s.run(true, false), 0);
        EXPECT_EQ(s.name, "NEWFILE.VOC");
    }
    {
        // "*" with hidden extensions lists every file with the saved extension.
        Selector s({"B.VOC", "A.VOC", "C.WAV"});
        s.name = "B.VOC";
        s.rig.script.key('f');
        s.rig.script.text("*");
        s.rig.script.keys({KeyEnter, KeyEnter});
        EXPECT_EQ(s.run(), 1);
        EXPECT_EQ(s.name, "A.VOC");
    }
    {
        // The filter refuses the full stop while extensions are hidden; Esc keeps the name.
        Selector s({"A.VOC"});
        s.rig.script.key('f');
        s.rig.script.text("x.");
        s.rig.script.keys({KeyEsc, KeyEnter});
        EXPECT_EQ(s.run(), 1);
        EXPECT_EQ(s.name, "A.VOC");
        EXPECT_EQ(s.rig.bios.beeps.size(), 1u);
    }
}

TEST(FileSelector, ListKeysMoveThroughTheSortedEntries) {
    struct Case {
        std::vector<uint16_t> keys;
        const char* chosen;
    };
    std::vector<std::string> files;
    for (const char* n : {"K", "A", "MOON", "B", "MIKE", "C", "D", "E", "F", "G", "Z"})
        files.push_back(std::string(n) + ".VOC");
    const std::vector<Case> cases = {
        {{AltM}, "MIKE.VOC"},
        {{KeyEnd}, "Z.VOC"},
        {{KeyEnd, KeyHome}, "A.VOC"},
        {{KeyDown, KeyDown, KeyUp}, "B.VOC"},
        {{KeyDown, KeyDown, KeyDown, KeyDown, KeyDown, KeyDown}, "G.VOC"},
        {{0x5100}, "K.VOC"},                  // PgDn: a page on, the row in the middle
        {{0x5100, 0x5100}, "MIKE.VOC"},       // not past the last page
        {{0x5100, 0x5100, 0x5100}, "Z.VOC"},  // on the last page: the last entry
        {{0x5100, 0x4900}, "C.VOC"},
        {{KeyUp}, "A.VOC"},
        {{KeyRight, KeyLeft}, "A.VOC"},
    };
    for (const Case& c : cases) {
        Selector s(files);
        for (uint16_t k : c.keys) s.rig.script.key(k);
        s.rig.script.key(KeyEnter);
        EXPECT_EQ(s.run(), 1);
        EXPECT_EQ(s.name, c.chosen) << c.keys.size();
    }
    // Without an entry starting with M the nearest following one is highlighted.
    Selector s({"A.VOC", "NOVA.VOC", "ZED.VOC"});
    s.rig.script.keys({AltM, KeyEnter});
    EXPECT_EQ(s.run(), 1);
    EXPECT_EQ(s.name, "NOVA.VOC");
}

TEST(FileSelector, LeftAndRightDoNothingWhileTheFileListIsEmpty) {
    Selector s({"SUB\\"});
    // Directory list: SUB, then [-C-]. Down, Left, Right, Enter enters the drive entry.
    s.rig.script.keys({KeyDown, KeyLeft, KeyRight, KeyEnter, KeyEsc});
    EXPECT_EQ(s.run(), 0);
    EXPECT_EQ(s.path, "C:\\");
}

TEST(FileSelector, ClickSelectsARowAndASecondClickChoosesIt) {
    Selector s({"A.VOC", "B.VOC", "C.VOC"});
    layout_window(file_selector_window);
    const Control& slider = file_selector_controls[1];
    const int x = file_selector_window.x + slider.offset_x - 60;
    const int y = file_selector_window.y + slider.offset_y + 8 + 17 + 5;
    s.rig.script.click(x, y);
    s.rig.script.click(x, y);
    EXPECT_EQ(s.run(), 1);
    EXPECT_EQ(s.name, "B.VOC");
}

TEST(FileSelector, WithoutMemoryForTheEntriesItReturnsNothing) {
    Selector s({"A.VOC"});
    s.rig.memory.refuse = false;
    // Room for the window's save area but not for 4000 entries of 13 bytes.
    fake::Rig& rig = s.rig;
    const uint16_t r =
        file_selector(rig.tk, *s.dos, file_selector_window, s.path, s.name, 60000, true, false);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(file_selector_window.save_area, nullptr);
}

TEST(FileSelectorHelpers, PathsNamesAndSorting) {
    EXPECT_EQ(join_path("C:\\VOICE", "A.VOC"), "C:\\VOICE\\A.VOC");
    EXPECT_EQ(join_path("C:\\", "A.VOC"), "C:\\A.VOC");
    EXPECT_EQ(join_path("C:", "A.VOC"), "C:A.VOC");
    EXPECT_EQ(join_path("", "A.VOC"), "A.VOC");
    EXPECT_EQ(replace_extension("TAKE.VOC", ".RAW"), "TAKE.RAW");
    EXPECT_EQ(replace_extension("TAKE", ".VOC"), "TAKE.VOC");
    EXPECT_EQ(replace_extension("C:\\V.1\\TAKE.A.B", ".VOC"), "C:\\V.1\\TAKE.VOC");
    EXPECT_EQ(replace_extension("C:/V.1/TAKE.A.B", ".VOC"), "C:/V.1/TAKE.VOC");
    EXPECT_EQ(shortened_path("C:\\SHORT", 20), "C:\\SHORT");
    EXPECT_EQ(shortened_path("C:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD", 24),
              "C:\\...\\CCCCCCCC\\DDDDDDDD");
    EXPECT_EQ(letter_of_scan_code(0x32), 'M');
    EXPECT_EQ(letter_of_scan_code(0x10), 'Q');
    EXPECT_EQ(letter_of_scan_code(0x02), 0);

    const std::vector<std::string> names = {"ZED", "A", "AB", "..", "MIKE", "B", "AA", "Q"};
    std::vector<uint8_t> records(names.size() * EntrySize, 0);
    for (size_t i = 0; i < names.size(); ++i)
        std::memcpy(&records[i * EntrySize], names[i].data(), names[i].size());
    sort_entries(records.data(), records.data() + (names.size() - 1) * EntrySize, EntrySize,
                 compare_names);
    std::vector<std::string> sorted;
    for (size_t i = 0; i < names.size(); ++i)
        sorted.emplace_back(reinterpret_cast<const char*>(&records[i * EntrySize]));
    EXPECT_EQ(sorted, (std::vector<std::string>{"..", "A", "AA", "AB", "B", "MIKE", "Q", "ZED"}));
}

}  // namespace

namespace {

TEST(FileSelector, ADirectoryLargerThanTheCapacityIsShownUpToIt) {
    Selector s({"A.VOC", "B.VOC", "C.VOC", "D.VOC", "E.VOC"});
    // At the root: no "..", one drive entry, so three of four slots remain for files.
    s.rig.script.keys({ui::KeyEnd, ui::KeyEnter});
    EXPECT_EQ(file_selector(s.rig.tk, *s.dos, file_selector_window, s.path, s.name, 4, true, false),
              1);
    EXPECT_EQ(s.name, "C.VOC");
}

}  // namespace
