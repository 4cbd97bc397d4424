// The file selector: one dialog through which every command asks for a file. It shows the
// path, a name field that doubles as the search pattern, the matching files and the
// subdirectories and drives, and lets the user walk through directories and drives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "host/api/dos_services.h"
#include "ui/toolkit.h"

namespace ui {

// The dialog record, "Get File" unless the caller puts another title in.
extern Window file_selector_window;
extern Control file_selector_controls[5];
extern Label file_selector_labels[3];

inline constexpr int EntrySize = 13;  // one zero-terminated 8.3 name a slot

// Runs the dialog on `path` (a directory with its drive) and `name` (a file name or a
// pattern). 1 when a name was chosen: `path` then holds its directory and `name` the name,
// extension included; 0 when the dialog was left or got no memory for its `capacity`
// entries. Both buffers may have changed either way.
uint16_t file_selector(Toolkit& tk, host::DosServices& dos, Window& dialog, std::string& path,
                       std::string& name, int capacity, bool hide_extension, bool accept_new);

// Appends `name` with a backslash between, unless `path` is empty or ends in "\" or ":".
std::string join_path(std::string_view path, std::string_view name);
// Cuts the file part of `name` at its first "." (or takes all of it) and appends
// `extension`.
std::string replace_extension(std::string_view name, std::string_view extension);

using EntryCompare = int (*)(const uint8_t* a, const uint8_t* b);
// In-place quicksort of the fixed-size records first .. last (both included).
void sort_entries(uint8_t* first, uint8_t* last, size_t size, EntryCompare compare);
// Byte-wise comparison of up to 13 characters; a shorter name sorts first.
int compare_names(const uint8_t* a, const uint8_t* b);

// What the path line shows of `path` in `width` characters.
std::string shortened_path(std::string_view path, int width);
// The letter a key's scan code stands for in Alt+letter, or 0.
char letter_of_scan_code(uint8_t scan);

}  // namespace ui
