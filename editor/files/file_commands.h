// The file commands of the editor: the file-name dialog, loading voice and raw files (whole,
// or a range of blocks of a file larger than the store), saving them back, and the disk
// helpers those commands share. Results are status values: 1 for success, 0 for failure,
// with the failure already reported.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/api/dos_services.h"
#include "ui/toolkit.h"

namespace editor {

struct EditorState;

// One block header of a page of a large file.
struct TableEntry {
    uint8_t type = 0;
    uint32_t length = 0;  // for a Voice block behind an Extended block: length + 8
    uint8_t payload[7] = {};
    uint32_t position = 0;  // of the type byte (of the Extended block for such a pair)
};
inline constexpr uint32_t BlocksPerPage = 253;
struct BlockTable {
    std::vector<TableEntry> entries;  // at most BlocksPerPage
    uint32_t page = 0;                // 1-based page held
    uint32_t first_block = 0;         // the file's block index of entries[0]
};

// The file-name dialog over the file selector: "*.VOC", names shown without extension,
// room for 256 entries. On success the work file name is the directory path joined with the
// name chosen, and the result is 1; on cancel `name_field` gets its old text back.
uint16_t ask_file_name(EditorState& state, std::string& name_field, bool accept_new,
                       const char* title);

// File > Load. 1 when a whole file was loaded.
uint16_t load_file(EditorState& state);
// True when the first 26 bytes are a valid header; otherwise the file position is back at 0.
bool header_test(EditorState& state, host::FileHandle handle);
uint32_t seek_block(EditorState& state, host::FileHandle handle, uint32_t n, bool has_header);
struct Skipped {
    uint32_t blocks = 0;  // the Terminator counts as one when it is reached
    uint32_t bytes = 0;
};
Skipped skip_blocks(EditorState& state, host::FileHandle handle, uint32_t n);
void scan_page(EditorState& state, BlockTable& table, host::FileHandle handle, uint32_t page,
               bool has_header);
uint32_t range_size(EditorState& state, const BlockTable& table, host::FileHandle handle,
                    uint32_t first, uint32_t count);
uint16_t load_blocks(EditorState& state, host::FileHandle handle, uint32_t first, uint32_t count,
                     bool has_header);
uint16_t add_header_in_place(EditorState& state, host::FileHandle handle);
// The block selection dialog: the range chosen, or false when the user left it.
struct BlockRange {
    uint32_t first = 0;
    uint32_t count = 0;
    uint32_t bytes = 0;
};
bool select_blocks(EditorState& state, BlockTable& table, host::FileHandle handle,
                   uint32_t total_blocks, BlockRange& range);

// File > Save, Save as, Write.
uint16_t save_file(EditorState& state);
uint16_t save_file_as(EditorState& state);
uint16_t write_blocks(EditorState& state);
// A complete voice file from the block sequence at `position`, Terminator included. An
// existing file is replaced only once the new one is complete.
uint16_t write_voice_file(EditorState& state, const std::string& name, uint32_t position);
uint16_t write_bytes(EditorState& state, const std::string& name, host::FileHandle handle,
                     uint32_t& position, uint32_t count);
uint16_t read_bytes(EditorState& state, host::FileHandle handle, uint32_t& position, uint32_t count,
                    uint32_t room);
uint16_t shift_file_tail(EditorState& state, host::FileHandle handle, uint8_t* buffer,
                         uint32_t size, int64_t delta);

// Marks the store as changed: the saved flag cleared, "Save" enabled.
void mark_modified(EditorState& state);
// The state after a successful load: fields, flags, list state and menu items.
void after_load_reset(EditorState& state);

// File > Load, Save, Save as and Write.
void load_handler(ui::Toolkit& tk, ui::Window& pull_down);
void save_handler(ui::Toolkit& tk, ui::Window& pull_down);
void save_as_handler(ui::Toolkit& tk, ui::Window& pull_down);
void write_handler(ui::Toolkit& tk, ui::Window& pull_down);

}  // namespace editor
