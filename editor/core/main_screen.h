// What the commands change on the main screen: the menu bar they paint again, the items whose
// state follows the voice store, the status field and the question asked before data is
// dropped. The main window names its bar and items in the editor's state from its menu
// tables when the program starts; until it has (commands run without the window), nothing is
// switched or painted.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/toolkit.h"

namespace editor {

struct EditorState;

struct MainScreen {
    ui::Window* bar = nullptr;
    ui::MenuItem* save = nullptr;
    ui::MenuItem* save_as = nullptr;
    ui::MenuItem* write = nullptr;
    ui::MenuItem* to_memory = nullptr;
    ui::MenuItem* to_disk = nullptr;
    ui::MenuItem* from_memory = nullptr;
    ui::MenuItem* selected_blocks = nullptr;
    ui::MenuItem* pack_memory = nullptr;
    ui::MenuItem* delete_blocks = nullptr;
    ui::MenuItem* modify = nullptr;
    ui::MenuItem* move = nullptr;
    ui::MenuItem* copy = nullptr;
    ui::MenuItem* combine = nullptr;
    ui::MenuItem* cd_player = nullptr;
};

// Alt+letter codes of the menu titles: the letter key's scan code x 256.
inline constexpr uint16_t AltA = 0x1E00;
inline constexpr uint16_t AltC = 0x2E00;
inline constexpr uint16_t AltE = 0x1200;
inline constexpr uint16_t AltF = 0x2100;
inline constexpr uint16_t AltO = 0x1800;
inline constexpr uint16_t AltP = 0x1900;
inline constexpr uint16_t AltR = 0x1300;
inline constexpr uint16_t AltV = 0x2F00;

// A menu item record; its hot key is the underlined letter (counted from 1) in upper case.
constexpr ui::MenuItem menu_item(const char* text, uint16_t state, uint16_t underline,
                                 ui::ItemHandler handler) {
    char hot = text[underline - 1];
    if (hot >= 'a' && hot <= 'z') hot = static_cast<char>(hot - 'a' + 'A');
    return {text, state, underline, static_cast<uint16_t>(hot), handler, 0};
}
constexpr ui::MenuItem menu_separator() {
    return {"", ui::Separator, 0, 0, nullptr, 0};
}

// A pull-down menu over `items`, `width_cells` wide.
ui::Window pull_down_menu(std::span<ui::MenuItem> items, int16_t width_cells);

// The states of a menu tree's items at start, taken once the tables are built, to put the
// tree back (at start-up and in tests).
struct ItemStart {
    ui::MenuItem* item;
    uint16_t state;
};
std::vector<ItemStart> take_start_states(std::initializer_list<std::span<ui::MenuItem>> menus);
void restore_start_states(const std::vector<ItemStart>& starts);

// The item of `items` shown as `text`. A text missing from its table stops the program, so
// that a misspelt name shows at the first start.
ui::MenuItem& find_item(std::span<ui::MenuItem> items, std::string_view text);
// Sets the state of a named item; an unnamed one is left.
void set_item_state(ui::MenuItem* item, uint16_t state);
// Paints the main menu bar again once a window over it has closed.
void paint_main_bar(ui::Toolkit& tk);

// State changes the commands make.
void on_store_filled(const EditorState& state);
void on_store_emptied(const EditorState& state);
// Recording, inserting and the other edits enable "Save"; loading a voice file and saving
// disable it.
void on_data_changed(const EditorState& state, bool changed);
void on_blocks_marked(const EditorState& state, bool marked);
enum class RecordDestination : uint8_t { Memory, Disk };
void on_destination_chosen(const EditorState& state, RecordDestination destination);
void on_cd_drive(EditorState& state, bool present);

// True when the store may be dropped: it is empty or saved, or the user answers Yes to
// "Current file not saved." / "Continue WITHOUT saving ?" under `title`.
bool may_discard_data(ui::Toolkit& tk, const char* title);

// The status field in the titles' line.
inline constexpr int16_t NameFieldX = 456;  // screen width - 23 cells
inline constexpr int16_t SizeFieldX = 528;  // screen width - 14 cells
// The size field runs to the line's end: "%6ld Bytes" of an 8-digit size takes all 14 cells.
inline constexpr int16_t SizeFieldCells = 14;
// The name without directory and extension, right-aligned as "%12s" of the name with its
// extension, which is then cut off.
std::string name_field_text(std::string_view path);
void show_file_name(const EditorState& state, std::string_view name);
void show_data_size(const EditorState& state);
// Empties the editor: fields redrawn, no file name, an empty store, the no-data flag set.
void clear_data(EditorState& state);

}  // namespace editor
