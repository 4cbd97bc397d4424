#include "editor/app/main_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "editor/core/editor_state.h"
#include "editor/core/error_box.h"
#include "editor/files/block_list.h"
#include "editor/store/voice_store.h"
#include "host/dos/host_dos.h"
#include "tests/support/fake_toolkit.h"
#include "ui/dialogs.h"

namespace {

// A main menu item by its title and text.
struct MainItem {
    const char* title;
    const char* text;
    ui::MenuItem& record() const { return editor::main_menu_item(title, text); }
};
constexpr MainItem Load{"File ", "Load"}, Save{"File ", "Save"}, SaveAs{"File ", "Save as"},
    Write{"File ", "Write"}, ToMemory{"Record ", "To Memory"}, ToDisk{"Record ", "To Disk"},
    FromMemory{"Play ", "From Memory"}, SelectedBlocks{"Play ", "Selected Blocks"},
    PackMemory{"Pack ", "Memory"}, PackDisk{"Pack ", "Disk"}, Insert{"Edit ", "Insert"},
    Delete{"Edit ", "Delete"}, Modify{"Edit ", "Modify"}, Move{"Edit ", "Move"},
    Copy{"Edit ", "Copy"}, Combine{"Edit ", "Combine"}, CdPlayer{"CDisc ", "CD Player"},
    MasterVolume{"Volume ", "Master"};

constexpr uint16_t AltF = 0x2100;
constexpr uint16_t AltA = 0x1E00;
constexpr uint16_t AltE = 0x1200;
constexpr uint16_t AltP = 0x1900;
constexpr uint16_t AltR = 0x1300;
constexpr uint16_t AltC = 0x2E00;
constexpr uint16_t AltV = 0x2F00;

int chosen_count = 0;
void count_choice(ui::Toolkit&, ui::Window&) {
    ++chosen_count;
}

class MainWindow : public ::testing::Test {
protected:
    MainWindow() : store(store_bytes, &rig.memory) {}

    void SetUp() override {
        state = editor::EditorState{};  // a case of a table starts afresh as well
        editor::attach(state, rig.tk);
        state.store = &store;
        editor::name_main_screen(state);
        editor::reset_menu_states();
        chosen_count = 0;
    }
    void TearDown() override {
        for (auto i = handlers_set.rbegin(); i != handlers_set.rend(); ++i) {
            i->first->handler = i->second;
        }
    }

    void count_on(MainItem item) { set_handler(item, count_choice); }
    // The item runs `handler` for the test; its own command is put back afterwards.
    void set_handler(MainItem item, ui::ItemHandler handler) {
        ui::MenuItem& record = item.record();
        handlers_set.push_back({&record, record.handler});
        record.handler = handler;
    }
    // The keys that leave the program at the end of a script.
    void exit_keys() { rig.script.keys({AltF, 'x', 'y'}); }
    void run() {
        editor::run_main_window(rig.tk);
        EXPECT_TRUE(rig.script.done()) << "the program ended before the script did";
    }

    fake::Rig rig;
    editor::EditorState state;
    std::vector<uint8_t> store_bytes = std::vector<uint8_t>(4096);
    editor::VoiceStore store;
    std::vector<std::pair<ui::MenuItem*, ui::ItemHandler>> handlers_set;
};

TEST_F(MainWindow, AltFClosesTheIntroductionAndOpensFile) {
    // Alt+F while the introduction shows, then X and Y in the File menu and the dialog.
    exit_keys();
    run();
    EXPECT_EQ(state.running, 0);
    // The main screen: title line light blue, titles' line light cyan, face light grey.
    EXPECT_EQ(rig.px(2, 5), 9);
    EXPECT_EQ(rig.px(600, 20), 11);
    EXPECT_EQ(rig.px(320, 200), 7);
}

TEST_F(MainWindow, ExitThenNoReturnsToTheMainScreen) {
    count_on(Insert);
    rig.script.keys({AltF, 'x', 'n'});  // the introduction closes, Exit, No
    rig.script.keys({AltF, 'x'});       // Exit again ...
    rig.script.click(300, 140);         // ... a click beside the buttons changes nothing
    rig.script.key(27);                 // Esc is no button either
    rig.script.key('N');                // No
    rig.script.keys({AltE, 'i'});       // the main loop still runs
    exit_keys();
    run();
    EXPECT_EQ(chosen_count, 1);
}

// A recording stand-in: one Silence block lands in the store, unsaved as a take is.
void record_unsaved(ui::Toolkit& tk, ui::Window&) {
    editor::EditorState& state = editor::editor_state(tk);
    editor::VoiceStore& store = *state.store;
    const uint8_t blocks[] = {3, 3, 0, 0, 0x10, 0x00, 0x40, 0};
    std::copy(std::begin(blocks), std::end(blocks), store.bytes().begin());
    store.state.no_data = false;
    store.state.row_count = 2;
    state.saved = 0;
}

TEST_F(MainWindow, ExitWithUnsavedDataAsksTheNotSavedQuestionFirst) {
    struct Case {
        bool saved_after_recording;
        std::vector<uint16_t> keys;
    };
    const std::vector<Case> cases = {
        // Unsaved: No to the question keeps the editor; Yes leads to the exit question, whose
        // No keeps it too; Yes and Yes leave.
        {false, {AltR, 'm', AltF, 'x', 'n', AltF, 'x', 'y', 'n', AltF, 'x', 'y', 'y'}},
        // Saved data, like an empty store, goes straight to the exit question.
        {true, {AltR, 'm', AltF, 'x', 'y'}},
    };
    set_handler(ToMemory, record_unsaved);
    ui::MenuItem& to_memory = ToMemory.record();
    for (const Case& c : cases) {
        SetUp();
        if (c.saved_after_recording) {
            to_memory.handler = [](ui::Toolkit& tk, ui::Window& w) {
                record_unsaved(tk, w);
                editor::editor_state(tk).saved = 1;
            };
        }
        rig.script.key(27);  // closes the introduction
        for (uint16_t k : c.keys) rig.script.key(k);
        run();
        EXPECT_EQ(state.running, 0);
        EXPECT_FALSE(state.no_data()) << "the data stays until the program ends";
        if (!c.saved_after_recording) {
            EXPECT_STREQ(ui::confirm_window.title, "Exit");
            EXPECT_STREQ(ui::confirm_labels[0].text, "Current file not saved.");
            EXPECT_STREQ(ui::confirm_labels[1].text, "Continue WITHOUT saving ?");
        }
    }
}

struct GreyCase {
    uint16_t title_key;
    uint16_t item_key;
    MainItem item;
};

const std::vector<GreyCase> grey_cases = {
    {AltF, 's', Save},       {AltF, 'a', SaveAs},         {AltF, 'w', Write},
    {AltP, 'm', FromMemory}, {AltP, 'b', SelectedBlocks}, {AltA, 'm', PackMemory},
    {AltE, 'd', Delete},     {AltE, 'o', Modify},         {AltE, 'm', Move},
    {AltE, 'c', Copy},       {AltE, 'b', Combine},        {AltC, 'c', CdPlayer},
    {AltR, 'd', ToDisk},
};

TEST_F(MainWindow, GreyedItemsCannotBeChosenByKey) {
    rig.script.key(27);  // closes the introduction; the key itself matches nothing
    for (const auto& c : grey_cases) {
        count_on(c.item);
        // The greyed item's key leaves the menu open; Esc closes it.
        rig.script.keys({c.title_key, c.item_key, 27});
    }
    exit_keys();
    run();
    EXPECT_EQ(chosen_count, 0);
}

TEST_F(MainWindow, EnabledItemsAreChosenByKey) {
    editor::on_store_filled(state);
    editor::on_data_changed(state, true);
    editor::on_blocks_marked(state, true);
    editor::on_cd_drive(state, true);
    editor::on_destination_chosen(state, editor::RecordDestination::Disk);
    rig.script.key(27);
    for (const auto& c : grey_cases) {
        count_on(c.item);
        rig.script.keys({c.title_key, c.item_key});
    }
    exit_keys();
    run();
    EXPECT_EQ(chosen_count, static_cast<int>(grey_cases.size()));
}

TEST_F(MainWindow, AltAOpensPackAndBChoosesCombine) {
    count_on(PackDisk);
    count_on(Combine);
    editor::on_blocks_marked(state, true);
    rig.script.keys({AltA, 'd', AltE, 'b'});
    exit_keys();
    run();
    EXPECT_EQ(chosen_count, 2);
}

TEST_F(MainWindow, GreyedItemsCannotBeChosenByMouse) {
    count_on(Save);
    count_on(Load);
    rig.script.key(27);
    // Press on "File ", release there (the menu stays open), then click on "Save" (the
    // second item: its line starts 4 + 17 pixels under the menu's top at y 34).
    rig.script.click(20, 25);
    rig.script.click(60, 34 + 4 + 17 + 8);
    // The same on "Load" chooses it.
    rig.script.click(20, 25);
    rig.script.click(60, 34 + 4 + 8);
    exit_keys();
    run();
    EXPECT_EQ(chosen_count, 1);
}

// Three Silence blocks and the Terminator, shown in the list as Insert would leave them.
void fill_store(ui::Toolkit& tk, ui::Window&) {
    editor::VoiceStore& store = *editor::editor_state(tk).store;
    const uint8_t silence[] = {3, 3, 0, 0, 0x0F, 0x00, 0xA5};
    auto bytes = store.bytes();
    for (size_t i = 0; i < 3; ++i) std::copy(std::begin(silence), std::end(silence), &bytes[i * 7]);
    bytes[21] = 0;
    store.state.no_data = false;
    editor::draw_block_list(tk);
}

fake::Display* shown_display = nullptr;
std::vector<fake::Frame> frames_seen;  // taken by "Load"
int32_t current_seen = -1;             // taken by "Master"

TEST_F(MainWindow, KeysAndPressesReachTheBlockListOnlyWithData) {
    shown_display = &rig.display;
    frames_seen.clear();
    set_handler(Load,
                [](ui::Toolkit&, ui::Window&) { frames_seen.push_back(shown_display->frame); });
    set_handler(Insert, fill_store);
    set_handler(MasterVolume, [](ui::Toolkit& tk, ui::Window&) {
        current_seen = editor::editor_state(tk).store->state.current_block;
    });
    // Empty store: the Down key and a click in the list area reach nothing but the menu bar,
    // so the screen is the same before and after them.
    rig.script.keys({27, AltF, 'l', 0x5000});
    rig.script.click(300, 200);
    rig.script.keys({AltF, 'l'});
    // With data (Insert puts three blocks in) Down moves the cursor bar to the second block,
    // and a press on the third row makes that one current. The block window stands at line 3
    // (y 51); its rows begin a line and a half under its top, 17 pixels each.
    rig.script.keys({AltE, 'i', 0x5000, AltV, 'm'});
    const int third_row_y = 51 + 17 + 8 + 2 * 17 + 8;
    rig.script.press(100, third_row_y, 3);
    rig.script.release(100, third_row_y);
    exit_keys();
    run();
    ASSERT_EQ(frames_seen.size(), 2u);
    EXPECT_EQ(fake::differing_pixels(frames_seen[0], frames_seen[1]), 0u);
    EXPECT_EQ(current_seen, 1);
    EXPECT_EQ(store.state.current_block, 2);
}

TEST_F(MainWindow, StateChangesFollowTheStore) {
    auto item_state = [](MainItem i) { return i.record().state; };
    editor::on_store_filled(state);
    for (MainItem i : {Modify, Delete, PackMemory, FromMemory, SaveAs}) EXPECT_EQ(item_state(i), 1);
    EXPECT_EQ(item_state(Save), 2);
    editor::on_data_changed(state, true);
    editor::on_blocks_marked(state, true);
    for (MainItem i : {Save, Write, SelectedBlocks, Move, Copy, Combine})
        EXPECT_EQ(item_state(i), 1);
    store.state.no_data = false;
    editor::on_store_emptied(state);
    for (MainItem i : {Delete, Modify, Combine, Copy, Move, PackMemory, FromMemory, Save, SaveAs}) {
        EXPECT_EQ(item_state(i), 2);
    }
    EXPECT_TRUE(store.state.no_data);
    editor::on_destination_chosen(state, editor::RecordDestination::Disk);
    EXPECT_EQ(item_state(ToMemory), 2);
    EXPECT_EQ(item_state(ToDisk), 1);
    editor::on_destination_chosen(state, editor::RecordDestination::Memory);
    EXPECT_EQ(item_state(ToMemory), 1);
    EXPECT_EQ(item_state(ToDisk), 2);
}

TEST(StatusField, NameIsRightAlignedInTwelveWithoutItsExtension) {
    EXPECT_EQ(editor::name_field_text("C:\\VOICE\\HELLO.VOC"), "   HELLO");
    EXPECT_EQ(editor::name_field_text("A.VOC"), "       A");
    EXPECT_EQ(editor::name_field_text("D:RAWDATA"), "     RAWDATA");
}

TEST_F(MainWindow, StatusFieldShowsNameAndSizeInBlue) {
    state.graphics = true;
    // A Silence block of 3 bytes and the Terminator: 8 bytes.
    const uint8_t blocks[] = {3, 3, 0, 0, 0x10, 0x00, 0x40, 0};
    std::copy(std::begin(blocks), std::end(blocks), store_bytes.begin());
    store.state.no_data = false;
    store.state.row_count = 2;
    editor::show_file_name(state, "C:\\HELLO.VOC");
    editor::show_data_size(state);
    auto blue_in = [&](int x1, int x2) {
        int n = 0;
        for (int y = 17; y <= 33; ++y)
            for (int x = x1; x <= x2; ++x) n += rig.px(x, y) == 1;
        return n;
    };
    EXPECT_GT(blue_in(456 + 3 * 8, 456 + 8 * 8 - 1), 0) << "HELLO";
    EXPECT_EQ(blue_in(456 + 8 * 8, 527), 0) << "the extension is cut off";
    EXPECT_GT(blue_in(528, 631), 0) << "     8 Bytes";
    EXPECT_EQ(rig.px(456, 17), 11);

    editor::clear_data(state);
    EXPECT_EQ(blue_in(456, 631), 0);
    EXPECT_TRUE(store.state.no_data);
    EXPECT_EQ(store_bytes[0], 0);
    EXPECT_TRUE(state.file_name.empty());
}

TEST_F(MainWindow, ASmallerSizeLeavesNothingOfTheLongerFigureBehind) {
    state.graphics = true;
    // One Voice block that makes 16516585 bytes of data with the Terminator.
    std::vector<uint8_t> big(16516585 + 16);
    editor::VoiceStore large(big, nullptr);
    const uint32_t length = 16516585 - 5;
    big[0] = 1;
    big[1] = static_cast<uint8_t>(length);
    big[2] = static_cast<uint8_t>(length >> 8);
    big[3] = static_cast<uint8_t>(length >> 16);
    big[4] = 131;
    state.store = &large;
    large.state.no_data = false;
    large.state.row_count = 2;
    auto blue_in = [&](int x1, int x2) {
        int n = 0;
        for (int y = 17; y <= 33; ++y)
            for (int x = x1; x <= x2; ++x) n += rig.px(x, y) == 1;
        return n;
    };
    editor::show_data_size(state);
    ASSERT_GT(blue_in(632, 639), 0) << "the \"s\" of \"16516585 Bytes\"";

    // Shrunk to a Silence block: "     8 Bytes" ends at 623.
    const uint8_t silence[] = {3, 3, 0, 0, 0x10, 0x00, 0x40, 0};
    std::copy(std::begin(silence), std::end(silence), big.begin());
    editor::show_data_size(state);
    EXPECT_GT(blue_in(528 + 5 * 8, 623), 0);
    EXPECT_EQ(blue_in(624, 639), 0);

    large.state.no_data = true;  // emptied, as Pack > Disk leaves it
    editor::show_data_size(state);
    EXPECT_EQ(blue_in(456, 639), 0);
    int off_face = 0;
    for (int y = 17; y <= 33; ++y)
        for (int x = 528; x <= 639; ++x) off_face += rig.px(x, y) != 11;
    EXPECT_EQ(off_face, 0) << "the field is light cyan to the line's end";
    state.store = &store;
}

TEST_F(MainWindow, ErrorBoxIsSizedToItsLinesAndTakesTheClosingKey) {
    host::dos::HostDos dos;
    state.graphics = true;
    editor::ToolkitErrorOutput output(rig.tk, dos, state);
    rig.script.key('q');
    editor::report_error(output, editor::ErrorCode::CannotOpenFile, "C:\\A.VOC");
    EXPECT_EQ(ui::message_window.width + 1, 22 * 8);
    EXPECT_EQ(ui::message_window.x, (640 - (22 * 8 - 1)) / 2);
    EXPECT_TRUE(rig.script.done()) << "the key that closed the box is taken";
    ASSERT_EQ(rig.bios.beeps.size(), 1u);
    EXPECT_EQ(state.operation_ok, 1) << "boxes leave the flag to the caller";
}

}  // namespace
