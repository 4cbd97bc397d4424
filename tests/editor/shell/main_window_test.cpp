#include "editor/app/main_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/core/editor_state.h"
#include "editor/core/error_box.h"
#include "host/dos/host_dos.h"
#include "tests/ui/fakes.h"
#include "ui/dialogs.h"

namespace {

using editor::MainItem;

constexpr uint16_t AltF = 0x2100;
constexpr uint16_t AltA = 0x1E00;
constexpr uint16_t AltE = 0x1200;
constexpr uint16_t AltP = 0x1900;
constexpr uint16_t AltR = 0x1300;
constexpr uint16_t AltC = 0x2E00;

int chosen_count = 0;
void count_choice(ui::Toolkit&, ui::Window&) {
    ++chosen_count;
}

class MainWindow : public ::testing::Test {
protected:
    MainWindow() : store(store_bytes, &rig.memory) {}

    void SetUp() override {
        editor::globals = editor::EditorState{};
        editor::globals.tk = &rig.tk;
        editor::globals.store = &store;
        editor::reset_menu_states();
        chosen_count = 0;
    }
    void TearDown() override {
        for (auto* item : handlers_set) item->handler = nullptr;
        editor::globals = editor::EditorState{};
    }

    void count_on(MainItem item) {
        ui::MenuItem& record = editor::main_item(item);
        record.handler = count_choice;
        handlers_set.push_back(&record);
    }
    // The keys that leave the program at the end of a script.
    void exit_keys() { rig.script.keys({AltF, 'x', 'y'}); }
    void run() {
        editor::run_main_window(rig.tk);
        EXPECT_TRUE(rig.script.done()) << "the program ended before the script did";
    }

    fake::Rig rig;
    std::vector<uint8_t> store_bytes = std::vector<uint8_t>(4096);
    editor::VoiceStore store;
    std::vector<ui::MenuItem*> handlers_set;
};

TEST_F(MainWindow, AltFClosesTheIntroductionAndOpensFile) {
    // Alt+F while the introduction shows, then X and Y in the File menu and the dialog.
    exit_keys();
    run();
    EXPECT_EQ(editor::globals.running, 0);
    // The main screen: title line light blue, titles' line light cyan, face light grey.
    EXPECT_EQ(rig.px(2, 5), 9);
    EXPECT_EQ(rig.px(600, 20), 11);
    EXPECT_EQ(rig.px(320, 200), 7);
}

TEST_F(MainWindow, ExitThenNoReturnsToTheMainScreen) {
    count_on(MainItem::Insert);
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
void record_unsaved(ui::Toolkit&, ui::Window&) {
    editor::VoiceStore& store = *editor::globals.store;
    const uint8_t blocks[] = {3, 3, 0, 0, 0x10, 0x00, 0x40, 0};
    std::copy(std::begin(blocks), std::end(blocks), store.bytes().begin());
    store.state.no_data = false;
    store.state.row_count = 2;
    editor::globals.saved = 0;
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
    ui::MenuItem& to_memory = editor::main_item(MainItem::ToMemory);
    to_memory.handler = record_unsaved;
    handlers_set.push_back(&to_memory);
    for (const Case& c : cases) {
        SetUp();
        if (c.saved_after_recording) {
            to_memory.handler = [](ui::Toolkit& tk, ui::Window& w) {
                record_unsaved(tk, w);
                editor::globals.saved = 1;
            };
        }
        rig.script.key(27);  // closes the introduction
        for (uint16_t k : c.keys) rig.script.key(k);
        run();
        EXPECT_EQ(editor::globals.running, 0);
        EXPECT_FALSE(editor::globals.no_data()) << "the data stays until the program ends";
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
    {AltF, 's', MainItem::Save},           {AltF, 'a', MainItem::SaveAs},
    {AltF, 'w', MainItem::Write},          {AltP, 'm', MainItem::FromMemory},
    {AltP, 'b', MainItem::SelectedBlocks}, {AltA, 'm', MainItem::PackMemory},
    {AltE, 'd', MainItem::Delete},         {AltE, 'o', MainItem::Modify},
    {AltE, 'm', MainItem::Move},           {AltE, 'c', MainItem::Copy},
    {AltE, 'b', MainItem::Combine},        {AltC, 'c', MainItem::CdPlayer},
    {AltR, 'd', MainItem::ToDisk},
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
    editor::on_store_filled();
    editor::on_data_changed(true);
    editor::on_blocks_marked(true);
    editor::on_cd_drive(true);
    editor::on_destination_chosen(editor::RecordDestination::Disk);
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
    count_on(MainItem::PackDisk);
    count_on(MainItem::Combine);
    editor::on_blocks_marked(true);
    rig.script.keys({AltA, 'd', AltE, 'b'});
    exit_keys();
    run();
    EXPECT_EQ(chosen_count, 2);
}

TEST_F(MainWindow, GreyedItemsCannotBeChosenByMouse) {
    count_on(MainItem::Save);
    count_on(MainItem::Load);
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

int list_clicks = 0;
int list_keys = 0;
bool count_click(ui::Toolkit&) {
    ++list_clicks;
    return true;
}
bool count_key(ui::Toolkit&, uint16_t) {
    ++list_keys;
    return true;
}

TEST_F(MainWindow, KeysAndPressesReachTheBlockListOnlyWithData) {
    list_clicks = 0;
    list_keys = 0;
    editor::block_list_hooks.click = count_click;
    editor::block_list_hooks.key = count_key;
    // Empty store: the Down key and a click in the list area reach nothing but the menu bar.
    rig.script.key(27);
    rig.script.key(0x5000);
    rig.script.click(300, 200);
    exit_keys();
    run();
    EXPECT_EQ(list_keys, 0);
    EXPECT_EQ(list_clicks, 0);

    // With data (the list's preparation finds some) they go on to the list.
    editor::block_list_hooks.prepare = [](ui::Toolkit&) {
        editor::globals.store->state.no_data = false;
    };
    rig.script.key(27);
    rig.script.key(0x5000);
    rig.script.click(300, 200);
    exit_keys();
    editor::run_main_window(rig.tk);
    editor::block_list_hooks = {};
    EXPECT_EQ(list_keys, 2) << "Esc closing the introduction, then Down";
    EXPECT_GE(list_clicks, 1);
}

TEST_F(MainWindow, StateChangesFollowTheStore) {
    using enum MainItem;
    auto state = [](MainItem i) { return editor::main_item(i).state; };
    editor::on_store_filled();
    for (MainItem i : {Modify, Delete, PackMemory, FromMemory, SaveAs}) EXPECT_EQ(state(i), 1);
    EXPECT_EQ(state(Save), 2);
    editor::on_data_changed(true);
    editor::on_blocks_marked(true);
    for (MainItem i : {Save, Write, SelectedBlocks, Move, Copy, Combine}) EXPECT_EQ(state(i), 1);
    store.state.no_data = false;
    editor::on_store_emptied();
    for (MainItem i : {Delete, Modify, Combine, Copy, Move, PackMemory, FromMemory, Save, SaveAs}) {
        EXPECT_EQ(state(i), 2);
    }
    EXPECT_TRUE(store.state.no_data);
    editor::on_destination_chosen(editor::RecordDestination::Disk);
    EXPECT_EQ(state(ToMemory), 2);
    EXPECT_EQ(state(ToDisk), 1);
    editor::on_destination_chosen(editor::RecordDestination::Memory);
    EXPECT_EQ(state(ToMemory), 1);
    EXPECT_EQ(state(ToDisk), 2);
}

TEST(StatusField, NameIsRightAlignedInTwelveWithoutItsExtension) {
    EXPECT_EQ(editor::name_field_text("C:\\VOICE\\HELLO.VOC"), "   HELLO");
    EXPECT_EQ(editor::name_field_text("A.VOC"), "       A");
    EXPECT_EQ(editor::name_field_text("D:RAWDATA"), "     RAWDATA");
}

TEST_F(MainWindow, StatusFieldShowsNameAndSizeInBlue) {
    editor::globals.graphics = true;
    // A Silence block of 3 bytes and the Terminator: 8 bytes.
    const uint8_t blocks[] = {3, 3, 0, 0, 0x10, 0x00, 0x40, 0};
    std::copy(std::begin(blocks), std::end(blocks), store_bytes.begin());
    store.state.no_data = false;
    store.state.row_count = 2;
    editor::show_file_name("C:\\HELLO.VOC");
    editor::show_data_size();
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

    editor::clear_data();
    EXPECT_EQ(blue_in(456, 631), 0);
    EXPECT_TRUE(store.state.no_data);
    EXPECT_EQ(store_bytes[0], 0);
    EXPECT_TRUE(editor::globals.file_name.empty());
}

TEST_F(MainWindow, ASmallerSizeLeavesNothingOfTheLongerFigureBehind) {
    editor::globals.graphics = true;
    // One Voice block that makes 16516585 bytes of data with the Terminator.
    std::vector<uint8_t> big(16516585 + 16);
    editor::VoiceStore large(big, nullptr);
    const uint32_t length = 16516585 - 5;
    big[0] = 1;
    big[1] = static_cast<uint8_t>(length);
    big[2] = static_cast<uint8_t>(length >> 8);
    big[3] = static_cast<uint8_t>(length >> 16);
    big[4] = 131;
    editor::globals.store = &large;
    large.state.no_data = false;
    large.state.row_count = 2;
    auto blue_in = [&](int x1, int x2) {
        int n = 0;
        for (int y = 17; y <= 33; ++y)
            for (int x = x1; x <= x2; ++x) n += rig.px(x, y) == 1;
        return n;
    };
    editor::show_data_size();
    ASSERT_GT(blue_in(632, 639), 0) << "the \"s\" of \"16516585 Bytes\"";

    // Shrunk to a Silence block: "     8 Bytes" ends at 623.
    const uint8_t silence[] = {3, 3, 0, 0, 0x10, 0x00, 0x40, 0};
    std::copy(std::begin(silence), std::end(silence), big.begin());
    editor::show_data_size();
    EXPECT_GT(blue_in(528 + 5 * 8, 623), 0);
    EXPECT_EQ(blue_in(624, 639), 0);

    large.state.no_data = true;  // emptied, as Pack > Disk leaves it
    editor::show_data_size();
    EXPECT_EQ(blue_in(456, 639), 0);
    int off_face = 0;
    for (int y = 17; y <= 33; ++y)
        for (int x = 528; x <= 639; ++x) off_face += rig.px(x, y) != 11;
    EXPECT_EQ(off_face, 0) << "the field is light cyan to the line's end";
    editor::globals.store = &store;
}

TEST_F(MainWindow, ErrorBoxIsSizedToItsLinesAndTakesTheClosingKey) {
    host::dos::HostDos dos;
    editor::globals.graphics = true;
    editor::ToolkitErrorOutput output(rig.tk, dos, editor::globals);
    rig.script.key('q');
    editor::report_error(output, editor::ErrorCode::CannotOpenFile, "C:\\A.VOC");
    EXPECT_EQ(ui::message_window.width + 1, 22 * 8);
    EXPECT_EQ(ui::message_window.x, (640 - (22 * 8 - 1)) / 2);
    EXPECT_TRUE(rig.script.done()) << "the key that closed the box is taken";
    ASSERT_EQ(rig.bios.beeps.size(), 1u);
    EXPECT_EQ(editor::globals.operation_ok, 1) << "boxes leave the flag to the caller";
}

}  // namespace
