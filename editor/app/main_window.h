// The editor's main screen: the full-screen menu bar whose window procedure is the main
// loop, the complete menu tree with the states the commands switch, the editing menu bar of
// the waveform window, the introduction, the exit confirmation and the status field.
#pragma once

#include <cstdint>
#include <string_view>

#include "ui/toolkit.h"

namespace editor {

inline constexpr std::string_view MainTitle = "Quorvial Voice Editor    Ver 2.10";

extern ui::Window main_menu_bar;
extern ui::Window editing_menu_bar;
extern ui::Window intro_window;
extern ui::Window exit_window;

// Every item of the main menu tree, so that commands can reach their records.
enum class MainItem : uint8_t {
    Load,
    Save,
    SaveAs,
    Write,
    Intro,
    Exit,
    RecordSetting,
    ToMemory,
    ToDisk,
    ScanInput,
    FromMemory,
    SelectedBlocks,
    FromDisk,
    PackMemory,
    PackDisk,
    Insert,
    Delete,
    Modify,
    Move,
    Copy,
    Combine,
    CdPlayer,
    MasterVolume,
    VoiceVolume,
    CdVolume,
    LineInVolume,
};

enum class EditingItem : uint8_t {
    SplitBlock,
    EditSamplingRate,
    Exit,
    SaveSelection,
    Cut,
    Paste,
    Fill,
    InsertSelection,
    Amplify,
    Echo,
    FadeOut,
    FadeIn,
    PanLeftRight,
    PanRightLeft,
};

ui::MenuItem& main_item(MainItem item);
ui::MenuItem& editing_item(EditingItem item);
// Every item back to its state at start.
void reset_menu_states();

// State changes the commands make.
void on_store_filled();
void on_store_emptied();
// Recording, inserting and the other edits enable "Save"; loading a voice file and saving
// disable it.
void on_data_changed(bool changed);
void on_blocks_marked(bool marked);
enum class RecordDestination : uint8_t { Memory, Disk };
void on_destination_chosen(RecordDestination destination);
void on_cd_drive(bool present);

// What the block list and its edit panel do in the main loop. Each may be left unset; the
// loop then offers them nothing.
struct BlockListHooks {
    void (*prepare)(ui::Toolkit& tk) = nullptr;            // lays out the list geometry
    bool (*key)(ui::Toolkit& tk, uint16_t key) = nullptr;  // edit panel, then cursor keys
    void (*refresh)(ui::Toolkit& tk) = nullptr;            // redraws the edit panel
    bool (*click)(ui::Toolkit& tk) = nullptr;              // scroll bar, edit panel, list line
    void (*hover)(ui::Toolkit& tk) = nullptr;              // the pointer moved over the list area
};
extern BlockListHooks block_list_hooks;

// True when the store may be dropped: it is empty or saved, or the user answers Yes to
// "Current file not saved." / "Continue WITHOUT saving ?" under `title`.
bool may_discard_data(ui::Toolkit& tk, const char* title);

// Lays out both menu bars and the windows whose geometry depends on the screen, clears the
// no-data and marking state, then runs the main menu bar until the user leaves.
void run_main_window(ui::Toolkit& tk);
// The main menu bar's window procedure.
uint16_t main_loop(ui::Toolkit& tk, ui::Window& bar);

// The status field in the titles' line.
inline constexpr int16_t NameFieldX = 456;  // screen width - 23 cells
inline constexpr int16_t SizeFieldX = 528;  // screen width - 14 cells
// The size field runs to the line's end: "%6ld Bytes" of an 8-digit size takes all 14 cells.
inline constexpr int16_t SizeFieldCells = 14;
// The name without directory and extension, right-aligned as "%12s" of the name with its
// extension, which is then cut off.
std::string name_field_text(std::string_view path);
void show_file_name(std::string_view name);
void show_data_size();
// Empties the editor: fields redrawn, no file name, an empty store, the no-data flag set.
void clear_data();

}  // namespace editor
