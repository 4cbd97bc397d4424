#include "editor/app/main_window.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "editor/cd/cd_panel.h"
#include "editor/core/editor_state.h"
#include "ui/dialogs.h"
#include "ui/gfx.h"

namespace editor {

namespace {

using ui::Disabled;
using ui::Enabled;
using ui::MenuItem;
using ui::MenuTitle;
using ui::Separator;
using ui::Window;

// Alt+letter codes: the letter key's scan code x 256.
constexpr uint16_t AltA = 0x1E00;
constexpr uint16_t AltC = 0x2E00;
constexpr uint16_t AltE = 0x1200;
constexpr uint16_t AltF = 0x2100;
constexpr uint16_t AltO = 0x1800;
constexpr uint16_t AltP = 0x1900;
constexpr uint16_t AltR = 0x1300;
constexpr uint16_t AltV = 0x2F00;

constexpr int16_t MainMenuWidthCells = 20;
constexpr int16_t OptionMenuWidthCells = 23;

void intro_handler(ui::Toolkit& tk, Window&);
void exit_handler(ui::Toolkit& tk, Window&);

MenuItem item(const char* text, uint16_t state, uint16_t underline,
              ui::ItemHandler handler = nullptr) {
    char hot = text[underline - 1];
    if (hot >= 'a' && hot <= 'z') hot = static_cast<char>(hot - 'a' + 'A');
    return {text, state, underline, static_cast<uint16_t>(hot), handler, 0};
}

MenuItem separator() {
    return {"", Separator, 0, 0, nullptr, 0};
}

// The states at start, kept to put the tree back (at start-up and in tests).
struct ItemStart {
    MenuItem* item;
    uint16_t state;
};

MenuItem file_items[] = {
    item("Load", Enabled, 1),
    item("Save", Disabled, 1),
    item("Save as", Disabled, 6),
    item("Write", Disabled, 1),
    separator(),
    item("Intro", Enabled, 1, intro_handler),
    item("Exit", Enabled, 2, exit_handler),
};
MenuItem record_items[] = {
    item("Setting", Enabled, 1),    item("To Memory", Enabled, 4),
    item("To Disk", Disabled, 4),   separator(),
    item("Scan Input", Enabled, 2),
};
MenuItem play_items[] = {
    item("From Memory", Disabled, 6),
    item("Selected Blocks", Disabled, 10),
    item("From Disk", Enabled, 6),
};
MenuItem pack_items[] = {
    item("Memory", Disabled, 1),
    item("Disk", Enabled, 1),
};
MenuItem edit_items[] = {
    item("Insert", Enabled, 1),   item("Delete", Disabled, 1),
    item("Modify", Disabled, 2),  separator(),
    item("Move", Disabled, 1),    item("Copy", Disabled, 1),
    item("Combine", Disabled, 4),
};
MenuItem cd_items[] = {
    item("CD Player", Disabled, 1, cd::cd_player_item),
};
MenuItem volume_items[] = {
    item("Master", Enabled, 1),
    item("Voice", Enabled, 1),
    item("CDisc", Enabled, 1),
    item("Line In", Enabled, 1),
};

MenuItem option_items[] = {
    item("Split block", Enabled, 1),
    item("Edit sampling rate", Enabled, 1),
    separator(),
    item("Exit", Enabled, 2),
};
MenuItem selection_items[] = {
    item("Save", Disabled, 1), item("Cut", Disabled, 1),    item("Paste", Disabled, 1),
    item("Fill", Disabled, 1), item("Insert", Disabled, 1),
};
MenuItem effect_items[] = {
    item("Amplify", Enabled, 1),         item("Echo", Enabled, 1),
    item("Fade Out", Enabled, 6),        item("Fade In", Enabled, 6),
    item("Pan Left-Right", Disabled, 5), item("Pan Right-Left", Disabled, 5),
};

Window pull_down(std::span<MenuItem> items, int16_t width_cells) {
    Window w;
    w.kind = ui::PullDown;
    w.scheme = 2;
    w.width_cells = width_cells;
    w.items = items;
    return w;
}

Window file_menu = pull_down(file_items, MainMenuWidthCells);
Window record_menu = pull_down(record_items, MainMenuWidthCells);
Window play_menu = pull_down(play_items, MainMenuWidthCells);
Window pack_menu = pull_down(pack_items, MainMenuWidthCells);
Window edit_menu = pull_down(edit_items, MainMenuWidthCells);
Window cd_menu = pull_down(cd_items, MainMenuWidthCells);
Window volume_menu = pull_down(volume_items, MainMenuWidthCells);

Window option_menu = pull_down(option_items, OptionMenuWidthCells);
Window selection_menu = pull_down(selection_items, MainMenuWidthCells);
Window effect_menu = pull_down(effect_items, MainMenuWidthCells);

MenuTitle main_titles[] = {
    {"File ", 2, 0, 1, AltF, &file_menu},     {"Record ", 0, 0, 1, AltR, &record_menu},
    {"Play ", 0, 0, 1, AltP, &play_menu},     {"Pack ", 0, 0, 2, AltA, &pack_menu},
    {"Edit ", 0, 0, 1, AltE, &edit_menu},     {"CDisc ", 0, 0, 1, AltC, &cd_menu},
    {"Volume ", 0, 0, 1, AltV, &volume_menu},
};

MenuTitle editing_titles[] = {
    {"Option  ", 2, 0, 1, AltO, &option_menu},
    {"Edit  ", 0, 0, 1, AltE, &selection_menu},
    {"Effect ", 0, 0, 2, AltF, &effect_menu},
};

// Start states, taken before any command changes a record.
std::vector<ItemStart> take_start_states() {
    std::vector<ItemStart> starts;
    for (std::span<MenuItem> items :
         {std::span<MenuItem>(file_items), std::span<MenuItem>(record_items),
          std::span<MenuItem>(play_items), std::span<MenuItem>(pack_items),
          std::span<MenuItem>(edit_items), std::span<MenuItem>(cd_items),
          std::span<MenuItem>(volume_items), std::span<MenuItem>(option_items),
          std::span<MenuItem>(selection_items), std::span<MenuItem>(effect_items)}) {
        for (MenuItem& i : items) starts.push_back({&i, i.state});
    }
    return starts;
}
const std::vector<ItemStart> start_states = take_start_states();

// The introduction: the card, the program, the year, the maker and the authors.
constexpr int16_t centred_cell(const char* text) {
    return static_cast<int16_t>((33 - static_cast<int>(std::char_traits<char>::length(text))) / 2);
}
#define INTRO_LINE(text, line) \
    { text, centred_cell(text), line, 4 }
ui::Label intro_labels[] = {
    INTRO_LINE("Sound Marbelon Pro", 0),
    INTRO_LINE("Voice Editor  Ver 2.10", 1),
    INTRO_LINE("Copyright (C) 1992", 3),
    INTRO_LINE("Quorvial Sound Works", 4),
    INTRO_LINE("All rights reserved.", 5),
    INTRO_LINE("Written by", 6),
    INTRO_LINE("Ilse Varnholm", 7),
    INTRO_LINE("Teodor Brask", 8),
    INTRO_LINE("and Mira Oyelaran", 9),
    INTRO_LINE("Press a key or click", 10),
    INTRO_LINE("to begin", 11),
};
#undef INTRO_LINE

// Waits for a press or a waiting key; the key stays for the main loop to handle.
uint16_t wait_for_input(ui::Toolkit& tk, Window&) {
    while (!tk.bios.key_ready() && !ui::mouse_poll(tk)) {
    }
    return 0;
}

void yes_handler(ui::Toolkit&, Window& window, ui::Control&, int16_t, int16_t) {
    globals.running = 0;
    window.running = 0;
}

ui::Label exit_labels[] = {
    {"Exit to DOS ?", 2, 0, 4},
};
ui::Control exit_buttons[] = {
    {.kind = ui::PushButton,
     .text = "Yes",
     .x = 3,
     .y = 2,
     .hot_key = 'Y',
     .underline = 1,
     .handler = yes_handler},
    {.kind = ui::PushButton,
     .text = "No",
     .x = 18,
     .y = 2,
     .hot_key = 'N',
     .underline = 1,
     .handler = ui::close_handler},
};

void intro_handler(ui::Toolkit& tk, Window&) {
    ui::run_window(tk, intro_window);
}

// Leaving drops whatever is in the store, so unsaved data gets the question Load asks first.
void exit_handler(ui::Toolkit& tk, Window&) {
    if (!may_discard_data(tk, "Exit")) return;
    ui::run_window(tk, exit_window);
}

void set_states(std::initializer_list<MainItem> items, uint16_t state) {
    for (MainItem i : items) main_item(i).state = state;
}

}  // namespace

BlockListHooks block_list_hooks;

Window main_menu_bar = {
    .kind = ui::MenuBar,
    .scheme = 1,
    .proc = main_loop,
    .title = "Quorvial Voice Editor    Ver 2.10",
    .titles = main_titles,
};

Window editing_menu_bar = {
    .kind = ui::MenuBar,
    .scheme = 1,
    .title = "Editing Voice Data",
    .titles = editing_titles,
};

Window intro_window = {
    .layout_flags =
        ui::SizeInCells | ui::PositionInCells | ui::CentreHorizontally | ui::CentreVertically,
    .kind = ui::Dialog,
    .width = 34,
    .height = 13,
    .scheme = 3,
    .proc = wait_for_input,
    .title = "Introduction",
    .labels = intro_labels,
};

Window exit_window = {
    .layout_flags = ui::SizeInCells | ui::PositionInCells | ui::CentreHorizontally,
    .kind = ui::Dialog,
    .y = 6,
    .width = 30,
    .height = 4,
    .scheme = 3,
    .proc = ui::dialog_loop,
    .title = "* EXIT *",
    .controls = exit_buttons,
    .labels = exit_labels,
};

bool may_discard_data(ui::Toolkit& tk, const char* title) {
    if (globals.no_data() || globals.saved) return true;
    ui::confirm_window.title = title;
    ui::confirm_labels[0].text = "Current file not saved.";
    ui::confirm_labels[1].text = "Continue WITHOUT saving ?";
    tk.confirmed = 0;
    ui::confirm_box(tk);
    return tk.confirmed != 0;
}

ui::MenuItem& main_item(MainItem which) {
    static const std::array<MenuItem*, 26> items = {
        &file_items[0],   &file_items[1],   &file_items[2],   &file_items[3],   &file_items[5],
        &file_items[6],   &record_items[0], &record_items[1], &record_items[2], &record_items[4],
        &play_items[0],   &play_items[1],   &play_items[2],   &pack_items[0],   &pack_items[1],
        &edit_items[0],   &edit_items[1],   &edit_items[2],   &edit_items[4],   &edit_items[5],
        &edit_items[6],   &cd_items[0],     &volume_items[0], &volume_items[1], &volume_items[2],
        &volume_items[3],
    };
    return *items[static_cast<size_t>(which)];
}

ui::MenuItem& editing_item(EditingItem which) {
    static const std::array<MenuItem*, 14> items = {
        &option_items[0],    &option_items[1],    &option_items[3],    &selection_items[0],
        &selection_items[1], &selection_items[2], &selection_items[3], &selection_items[4],
        &effect_items[0],    &effect_items[1],    &effect_items[2],    &effect_items[3],
        &effect_items[4],    &effect_items[5],
    };
    return *items[static_cast<size_t>(which)];
}

void reset_menu_states() {
    for (const ItemStart& s : start_states) s.item->state = s.state;
}

void on_store_filled() {
    using enum MainItem;
    set_states({Modify, Delete, PackMemory, FromMemory, SaveAs}, Enabled);
}

void on_store_emptied() {
    using enum MainItem;
    set_states({Delete, Modify, Combine, Copy, Move, PackMemory, FromMemory, Save, SaveAs},
               Disabled);
    if (globals.store != nullptr) globals.store->state.no_data = true;
}

void on_data_changed(bool changed) {
    main_item(MainItem::Save).state = changed ? Enabled : Disabled;
}

void on_blocks_marked(bool marked) {
    using enum MainItem;
    set_states({Write, SelectedBlocks, Move, Copy, Combine}, marked ? Enabled : Disabled);
}

void on_destination_chosen(RecordDestination destination) {
    const bool memory = destination == RecordDestination::Memory;
    main_item(MainItem::ToMemory).state = memory ? Enabled : Disabled;
    main_item(MainItem::ToDisk).state = memory ? Disabled : Enabled;
}

void on_cd_drive(bool present) {
    globals.cd_drive_present = present;
    main_item(MainItem::CdPlayer).state = present ? Enabled : Disabled;
}

uint16_t main_loop(ui::Toolkit& tk, Window& bar) {
    if (block_list_hooks.prepare) block_list_hooks.prepare(tk);
    ui::run_window(tk, intro_window);
    while (globals.running != 0) {
        if (tk.bios.key_ready()) {
            tk.mouse_mode = 0;
            const uint16_t key = tk.bios.read_key();
            if (ui::dispatch_key(tk, bar, key) == 0 && !globals.no_data()) {
                if (block_list_hooks.key) block_list_hooks.key(tk, key);
                if (block_list_hooks.refresh) block_list_hooks.refresh(tk);
            }
        }
        if (ui::mouse_poll(tk)) {
            if (ui::dispatch_click(tk, bar) == 0 && !globals.no_data() && block_list_hooks.click) {
                block_list_hooks.click(tk);
            }
        } else if (!globals.no_data() && block_list_hooks.hover) {
            block_list_hooks.hover(tk);
        }
        if (globals.redraw_fields && globals.graphics) {
            globals.redraw_fields = false;
            show_file_name(globals.file_name);
            show_data_size();
        }
    }
    return 0;
}

void run_main_window(ui::Toolkit& tk) {
    ui::DisplayMetrics metrics;
    ui::gfx_get_metrics(tk.gfx, metrics);
    for (Window* bar : {&main_menu_bar, &editing_menu_bar}) {
        ui::layout_window(*bar);
        bar->x = 0;
        bar->y = 0;
        bar->width = static_cast<int16_t>(metrics.width - 1);
        bar->height = static_cast<int16_t>(metrics.height - 1);
    }
    for (Window* window : {&intro_window, &exit_window, &ui::message_window, &ui::confirm_window,
                           &ui::text_entry_window, &ui::text_entry_append_window}) {
        ui::layout_window(*window);
    }
    if (globals.store != nullptr) {
        globals.store->state.no_data = true;
        globals.store->state.begin_mark = 0;
        globals.store->state.end_mark = 0;
    }
    globals.running = 1;
    globals.graphics = true;
    globals.redraw_fields = true;
    ui::show_window(tk, main_menu_bar);
}

std::string name_field_text(std::string_view path) {
    const size_t slash = path.find_last_of("\\/:");
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    std::string text(name);
    if (text.size() < 12) text.insert(0, 12 - text.size(), ' ');
    const size_t dot = text.find('.');
    if (dot != std::string::npos) text.erase(dot);
    return text;
}

namespace {

// Status fields use the identity scheme, whatever window is current.
void draw_field(int16_t x, int16_t cells, const std::string& text) {
    ui::Toolkit* tk = globals.tk;
    if (tk == nullptr || !globals.graphics) return;
    const uint16_t previous = ui::gfx_select_scheme(tk->gfx, 0);
    ui::gfx_pointer_enable(tk->gfx, 0);
    ui::gfx_fill_rect(tk->gfx, x, 17, static_cast<int16_t>(x + cells * 8 - 1), 33, 11,
                      ui::RopReplace);
    if (!text.empty()) ui::draw_text(tk->gfx, x, 17, text.c_str(), 1);
    ui::gfx_pointer_enable(tk->gfx, 1);
    ui::gfx_select_scheme(tk->gfx, previous);
}

}  // namespace

void show_file_name(std::string_view name) {
    // The name field ends where the size field begins, so that a new name never wipes the
    // size figure beside it.
    draw_field(NameFieldX, (SizeFieldX - NameFieldX) / 8,
               name.empty() ? "" : name_field_text(name));
}

void show_data_size() {
    std::string text;
    VoiceStore* store = globals.store;
    if (store != nullptr && !store->state.no_data && store->state.row_count > 1) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%6ld Bytes",
                      static_cast<long>(store->data_length(0).length));
        text = buffer;
    }
    draw_field(SizeFieldX, SizeFieldCells, text);
}

void clear_data() {
    globals.file_name.clear();
    if (globals.store != nullptr) {
        globals.store->clear();
        globals.store->state.row_count = 0;
        globals.store->state.no_data = true;
    }
    globals.redraw_fields = true;
    show_file_name("");
    show_data_size();
}

}  // namespace editor
