/*
 * Holds the main screen's menus and dialogs as static tables and runs the loop that feeds keys and
 * mouse input to them. name_main_screen hands out pointers to single menu items, through which
 * commands switch them, and reset_menu_states puts the start states back. run_main_window lays out
 * the windows, sets the state's flags and shows the bar, whose procedure is main_loop. That loop
 * goes on until the state's running flag is 0, which the Yes button of the exit dialog sets.
 */
#include "editor/app/main_window.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "editor/blocks/block_commands.h"
#include "editor/cd/cd_panel.h"
#include "editor/core/editor_state.h"
#include "editor/core/main_screen.h"
#include "editor/files/block_list.h"
#include "editor/files/file_commands.h"
#include "editor/pack/pack_dialogs.h"
#include "editor/record/record_commands.h"
#include "editor/record/volume.h"
#include "editor/waveform/waveform_window.h"
#include "ui/dialogs.h"
#include "ui/gfx.h"

namespace editor {

namespace {

using ui::Disabled;
using ui::Enabled;
using ui::MenuItem;
using ui::MenuTitle;
using ui::Window;

constexpr int16_t MainMenuWidthCells = 20;

// Declared ahead because the File table names them, while their bodies follow the dialog tables.
void intro_handler(ui::Toolkit& tk, Window&);
void exit_handler(ui::Toolkit& tk, Window&);

// Each item with its text, state at start, underlined letter and the command it runs.
MenuItem file_items[] = {
    menu_item("Load", Enabled, 1, load_handler),
    menu_item("Save", Disabled, 1, save_handler),
    menu_item("Save as", Disabled, 6, save_as_handler),
    menu_item("Write", Disabled, 1, write_handler),
    menu_separator(),
    menu_item("Intro", Enabled, 1, intro_handler),
    menu_item("Exit", Enabled, 2, exit_handler),
};
// Underline positions count from 1. Position 4 is the M of "To Memory" and the D of "To Disk", as
// the T they share could not tell them apart.
MenuItem record_items[] = {
    menu_item("Setting", Enabled, 1, setting_item),
    menu_item("To Memory", Enabled, 4, to_memory_item),
    menu_item("To Disk", Disabled, 4, to_disk_item),
    menu_separator(),
    menu_item("Scan Input", Enabled, 2, scan_input_item),
};
MenuItem play_items[] = {
    menu_item("From Memory", Disabled, 6, from_memory_item),
    menu_item("Selected Blocks", Disabled, 10, selected_blocks_item),
    menu_item("From Disk", Enabled, 6, from_disk_item),
};
MenuItem pack_items[] = {
    menu_item("Memory", Disabled, 1, pack_memory_item),
    menu_item("Disk", Enabled, 1, pack_disk_item),
};
// Letters must differ within a menu: Move has M, so Modify takes its o, and Copy has C, so Combine
// takes its b at position 4.
MenuItem edit_items[] = {
    menu_item("Insert", Enabled, 1, blocks::open_insert_dialog),
    menu_item("Delete", Disabled, 1, blocks::delete_item),
    menu_item("Modify", Disabled, 2, waveform::modify_item),
    menu_separator(),
    menu_item("Move", Disabled, 1, blocks::move_item),
    menu_item("Copy", Disabled, 1, blocks::copy_item),
    menu_item("Combine", Disabled, 4, blocks::combine_item),
};
MenuItem cd_items[] = {
    menu_item("CD Player", Disabled, 1, cd::cd_player_item),
};
MenuItem volume_items[] = {
    menu_item("Master", Enabled, 1, master_volume_item),
    menu_item("Voice", Enabled, 1, voice_volume_item),
    menu_item("CDisc", Enabled, 1, cd_volume_item),
    menu_item("Line In", Enabled, 1, line_in_volume_item),
};

Window file_menu = pull_down_menu(file_items, MainMenuWidthCells);
Window record_menu = pull_down_menu(record_items, MainMenuWidthCells);
Window play_menu = pull_down_menu(play_items, MainMenuWidthCells);
Window pack_menu = pull_down_menu(pack_items, MainMenuWidthCells);
Window edit_menu = pull_down_menu(edit_items, MainMenuWidthCells);
Window cd_menu = pull_down_menu(cd_items, MainMenuWidthCells);
Window volume_menu = pull_down_menu(volume_items, MainMenuWidthCells);

// The texts end in a space, which is part of the name main_menu_item compares: "File " is found,
// "File" is not. Play holds P, so Pack underlines its second letter and goes with AltA.
MenuTitle main_titles[] = {
    {"File ", 2, 0, 1, AltF, &file_menu},     {"Record ", 0, 0, 1, AltR, &record_menu},
    {"Play ", 0, 0, 1, AltP, &play_menu},     {"Pack ", 0, 0, 2, AltA, &pack_menu},
    {"Edit ", 0, 0, 1, AltE, &edit_menu},     {"CDisc ", 0, 0, 1, AltC, &cd_menu},
    {"Volume ", 0, 0, 1, AltV, &volume_menu},
};

// Start states, taken before any command changes a record.
const std::vector<ItemStart> start_states = take_start_states(
    {file_items, record_items, play_items, pack_items, edit_items, cd_items, volume_items});

// The introduction: the card, the program, the year, the maker and the authors.
constexpr int16_t centred_cell(const char* text) {
    // Centres a text in 33 cells: "to begin" has 8 characters, so it starts at (33 - 8) / 2 = 12,
    // the odd cell falling to the right. A text longer than 34 characters would start at a
    // negative cell.
    return static_cast<int16_t>((33 - static_cast<int>(std::char_traits<char>::length(text))) / 2);
}
// The text is used twice, as the label and for its own centring, so a changed wording stays
// centred.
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
    // The body is empty because the tests do the work. With a key waiting the mouse is not polled
    // at all.
    while (!tk.bios.key_ready() && !ui::mouse_poll(tk)) {
    }
    return 0;
}

// Two loops have to end. The state's flag stops main_loop, but control gets back there only after
// the dialog has returned, so the window's own flag is cleared as well.
void yes_handler(ui::Toolkit& tk, Window& window, ui::Control&, int16_t, int16_t) {
    editor_state(tk).running = 0;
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

// The same window main_loop runs at the start, here on request from the File menu.
void intro_handler(ui::Toolkit& tk, Window&) {
    ui::run_window(tk, intro_window);
}

// Leaving drops whatever is in the store, so unsaved data gets the question Load asks first.
void exit_handler(ui::Toolkit& tk, Window&) {
    // A refusal here ends the command before the exit dialog opens. Agreeing does not leave yet;
    // the dialog still asks.
    if (!may_discard_data(tk, "Exit")) return;
    ui::run_window(tk, exit_window);
}

}  // namespace

// No size is given because run_main_window stretches the bar over the whole screen.
Window main_menu_bar = {
    .kind = ui::MenuBar,
    .scheme = 1,
    .proc = main_loop,
    .title = "Quorvial Voice Editor    Ver 2.10",
    .titles = main_titles,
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

// The bar and the items the commands switch, named from the tables above.
void name_main_screen(EditorState& state) {
    // The state keeps the addresses of the static records, so a command changes the table entry
    // itself. Items are looked up by text, so one renamed in its table must be renamed here too.
    // The fields must stay in the order of their declaration, as C++ demands of designated
    // initialisers.
    state.main_screen = {
        .bar = &main_menu_bar,
        .save = &find_item(file_items, "Save"),
        .save_as = &find_item(file_items, "Save as"),
        .write = &find_item(file_items, "Write"),
        .to_memory = &find_item(record_items, "To Memory"),
        .to_disk = &find_item(record_items, "To Disk"),
        .from_memory = &find_item(play_items, "From Memory"),
        .selected_blocks = &find_item(play_items, "Selected Blocks"),
        .pack_memory = &find_item(pack_items, "Memory"),
        .delete_blocks = &find_item(edit_items, "Delete"),
        .modify = &find_item(edit_items, "Modify"),
        .move = &find_item(edit_items, "Move"),
        .copy = &find_item(edit_items, "Copy"),
        .combine = &find_item(edit_items, "Combine"),
        .cd_player = &find_item(cd_items, "CD Player"),
    };
}

// The title needs its trailing space, as in "Edit ". An unknown title searches an empty list, so
// find_item deals with a missing title as it does with a missing item.
ui::MenuItem& main_menu_item(std::string_view title, std::string_view text) {
    for (const MenuTitle& t : main_titles) {
        if (title == t.text) return find_item(t.window->items, text);
    }
    return find_item({}, title);
}

// The records are static and keep what commands did to them, so without this a second run would
// begin with the item states the last one left.
void reset_menu_states() {
    restore_start_states(start_states);
    waveform::reset_editing_states();
}

uint16_t main_loop(ui::Toolkit& tk, Window& bar) {
    EditorState& state = editor_state(tk);
    // The introduction leaves the key that ended it unread, so the loop below takes that key as
    // its first command.
    ui::run_window(tk, intro_window);
    while (state.running != 0) {
        if (tk.bios.key_ready()) {
            tk.mouse_mode = 0;
            const uint16_t key = tk.bios.read_key();
            // The menus get the key first. A result of 0 passes it on to the block list, and only
            // when there is data to list.
            if (ui::dispatch_key(tk, bar, key) == 0 && !state.no_data()) {
                block_list_key(tk, key);
                refresh_edit_panel(tk);
            }
        }
        if (ui::mouse_poll(tk)) {
            // Clicks follow the same order as keys: menu bar first, then the block list. Hovering
            // is handled only in turns without a press.
            if (ui::dispatch_click(tk, bar) == 0 && !state.no_data()) block_list_click(tk);
        } else if (!state.no_data()) {
            block_list_hover(tk);
        }
        if (state.redraw_fields && state.graphics) {
            // Cleared before drawing, so a request raised meanwhile is served in the next turn.
            // While graphics are off the request stays pending.
            state.redraw_fields = false;
            show_file_name(state, state.file_name);
            show_data_size(state);
        }
    }
    return 0;
}

void run_main_window(ui::Toolkit& tk) {
    ui::DisplayMetrics metrics;
    ui::gfx_get_metrics(tk.gfx, metrics);
    for (Window* bar : {&main_menu_bar, &waveform::editing_menu_bar}) {
        // Layout comes first, as the fixed values below must replace whatever position and size it
        // works out. A screen of 640 by 480 gives 639 and 479.
        ui::layout_window(*bar);
        bar->x = 0;
        bar->y = 0;
        bar->width = static_cast<int16_t>(metrics.width - 1);
        bar->height = static_cast<int16_t>(metrics.height - 1);
    }
    // The toolkit's shared message, confirm and text entry windows are laid out here too, before
    // any command can open them.
    for (Window* window : {&intro_window, &exit_window, &ui::message_window, &ui::confirm_window,
                           &ui::text_entry_window, &ui::text_entry_append_window}) {
        ui::layout_window(*window);
    }
    EditorState& state = editor_state(tk);
    // The store may be missing. One that exists starts out empty, with both marks at 0.
    if (state.store != nullptr) {
        state.store->state.no_data = true;
        state.store->state.begin_mark = 0;
        state.store->state.end_mark = 0;
    }
    // Set before the bar is shown, because main_loop tests running at the top of each turn and
    // would end at once on 0. The redraw request makes its first turn draw the file name and data
    // size.
    state.running = 1;
    state.graphics = true;
    state.redraw_fields = true;
    ui::show_window(tk, main_menu_bar);
}

}  // namespace editor
