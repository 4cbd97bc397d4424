/*
 * Keeps the main window's menu items, its status fields and the question about unsaved data in
 * step with the voice store. The commands call the `on_...` functions after a change, and these
 * switch items through the pointers held in `main_screen`. A null pointer is skipped, so the same
 * calls work before a window has named its items. Both status fields are painted by one shared
 * routine, which does nothing without a toolkit or outside graphics.
 */
#include "editor/core/main_screen.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "editor/core/editor_state.h"
#include "host/api/check.h"
#include "ui/dialogs.h"
#include "ui/gfx.h"

namespace editor {

namespace {

using ui::Disabled;
using ui::Enabled;

void set_states(std::initializer_list<ui::MenuItem*> items, uint16_t state) {
    for (ui::MenuItem* i : items) set_item_state(i, state);
}

}  // namespace

ui::Window pull_down_menu(std::span<ui::MenuItem> items, int16_t width_cells) {
    ui::Window w;
    w.kind = ui::PullDown;
    w.scheme = 2;
    w.width_cells = width_cells;
    w.items = items;
    return w;
}

// The entries point into the callers' item arrays, so those arrays must stay in place until
// restore_start_states has used the list.
std::vector<ItemStart> take_start_states(std::initializer_list<std::span<ui::MenuItem>> menus) {
    std::vector<ItemStart> starts;
    for (std::span<ui::MenuItem> items : menus) {
        for (ui::MenuItem& i : items) starts.push_back({&i, i.state});
    }
    return starts;
}

void restore_start_states(const std::vector<ItemStart>& starts) {
    for (const ItemStart& s : starts) s.item->state = s.state;
}

ui::MenuItem& find_item(std::span<ui::MenuItem> items, std::string_view text) {
    const auto item = std::find_if(items.begin(), items.end(), [&](const ui::MenuItem& i) {
        // An item without text is passed over first, since comparing a string_view with a null
        // pointer would read through it.
        return i.text != nullptr && text == i.text;
    });
    VT_CHECK(item != items.end(), "a menu item \"" + std::string(text) + "\"");
    return *item;
}

void set_item_state(ui::MenuItem* item, uint16_t state) {
    if (item != nullptr) item->state = state;
}

void paint_main_bar(ui::Toolkit& tk) {
    ui::Window* const bar = editor_state(tk).main_screen.bar;
    if (bar != nullptr) ui::paint_window(tk, *bar);
}

// "Save" is left out because it follows whether the data changed (on_data_changed), and the items
// that need a marked range wait for on_blocks_marked.
void on_store_filled(const EditorState& state) {
    const MainScreen& m = state.main_screen;
    set_states({m.modify, m.delete_blocks, m.pack_memory, m.from_memory, m.save_as}, Enabled);
}

void on_store_emptied(const EditorState& state) {
    const MainScreen& m = state.main_screen;
    set_states({m.delete_blocks, m.modify, m.combine, m.copy, m.move, m.pack_memory, m.from_memory,
                m.save, m.save_as},
               Disabled);
    if (state.store != nullptr) state.store->state.no_data = true;
}

void on_data_changed(const EditorState& state, bool changed) {
    set_item_state(state.main_screen.save, changed ? Enabled : Disabled);
}

void on_blocks_marked(const EditorState& state, bool marked) {
    const MainScreen& m = state.main_screen;
    set_states({m.write, m.selected_blocks, m.move, m.copy, m.combine},
               marked ? Enabled : Disabled);
}

// The two items exclude each other: choosing memory enables one and disables the other in the same
// call.
void on_destination_chosen(const EditorState& state, RecordDestination destination) {
    const bool memory = destination == RecordDestination::Memory;
    set_item_state(state.main_screen.to_memory, memory ? Enabled : Disabled);
    set_item_state(state.main_screen.to_disk, memory ? Disabled : Enabled);
}

void on_cd_drive(EditorState& state, bool present) {
    state.cd_drive_present = present;
    set_item_state(state.main_screen.cd_player, present ? Enabled : Disabled);
}

bool may_discard_data(ui::Toolkit& tk, const char* title) {
    const EditorState& state = editor_state(tk);
    if (state.no_data() || state.saved) return true;
    return ui::confirm(tk, title, "Current file not saved.", "Continue WITHOUT saving ?");
}

// For "C:\VOC\HELLO.VOC" the name is "HELLO.VOC", 9 characters, so 3 spaces go in front, and the
// cut at the dot leaves "   HELLO". The colon counts as a separator, so "C:HELLO.VOC" gives the
// same.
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
void draw_field(const EditorState& state, int16_t x, int16_t cells, const std::string& text) {
    ui::Toolkit* tk = state.tk;
    if (tk == nullptr || !state.graphics) return;
    ui::ToolkitScope scope(*tk);
    scope.select_scheme(0);
    ui::gfx_pointer_enable(tk->gfx, 0);
    // The last pixel column is included, hence the - 1: the name field has (528 - 456) / 8 = 9
    // cells and fills 456 to 527, just short of the size field.
    ui::gfx_fill_rect(tk->gfx, x, 17, static_cast<int16_t>(x + cells * 8 - 1), 33, 11,
                      ui::RopReplace);
    // An empty text leaves the filled background, which is how a field is wiped.
    if (!text.empty()) ui::draw_text(tk->gfx, x, 17, text.c_str(), 1);
    ui::gfx_pointer_enable(tk->gfx, 1);
}

}  // namespace

void show_file_name(const EditorState& state, std::string_view name) {
    if (state.tk != nullptr) state.tk->display.title_file(name);
    // The name field ends where the size field begins, so that a new name never wipes the
    // size figure beside it.
    draw_field(state, NameFieldX, (SizeFieldX - NameFieldX) / 8,
               name.empty() ? "" : name_field_text(name));
}

void show_data_size(const EditorState& state) {
    std::string text;
    VoiceStore* store = state.store;
    // The row count includes the Terminator's row, so a count of 1 means no blocks and the field
    // stays blank.
    if (store != nullptr && !store->state.no_data && store->state.row_count > 1) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%6ld Bytes",
                      static_cast<long>(store->data_length(0).length));
        text = buffer;
    }
    draw_field(state, SizeFieldX, SizeFieldCells, text);
}

// The store is emptied before the fields are drawn, because show_data_size reads the store's flags
// to decide that there is nothing to show.
void clear_data(EditorState& state) {
    state.file_name.clear();
    if (state.store != nullptr) {
        state.store->clear();
        state.store->state.row_count = 0;
        state.store->state.no_data = true;
    }
    state.redraw_fields = true;
    show_file_name(state, "");
    show_data_size(state);
}

}  // namespace editor
