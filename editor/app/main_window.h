// The editor's main screen: the full-screen menu bar whose window procedure is the main
// loop, the main menu tree with the command of every item, the introduction and the exit
// confirmation. What the commands change on it is in editor/core/main_screen.h.
#pragma once

#include <cstdint>
#include <string_view>

#include "editor/core/main_screen.h"
#include "ui/toolkit.h"

namespace editor {

inline constexpr std::string_view MainTitle = "Quorvial Voice Editor    Ver 2.10";

extern ui::Window main_menu_bar;
extern ui::Window intro_window;
extern ui::Window exit_window;

// Names the main menu bar and the items whose state follows the data in the state, for the
// commands to switch; the program does so once at start-up.
void name_main_screen(EditorState& state);
// The main menu's item `text` under the title `title` (with its trailing blank).
ui::MenuItem& main_menu_item(std::string_view title, std::string_view text);
// Every item of both menu bars back to its state at start.
void reset_menu_states();

// Lays out both menu bars and the windows whose geometry depends on the screen, clears the
// no-data and marking state, then runs the main menu bar until the user leaves.
void run_main_window(ui::Toolkit& tk);
// The main menu bar's window procedure.
uint16_t main_loop(ui::Toolkit& tk, ui::Window& bar);

}  // namespace editor
