// What the file commands keep between commands: the names last chosen, whether the file
// has a header, and which range of a file larger than the store the store holds.
#pragma once

#include <cstdint>
#include <string>

namespace editor {

struct FileState {
    std::string work_file_name;  // the name chosen last, with its directory
    std::string name_field;      // the name the file-name dialog starts from
    bool has_header = true;
    // A range of a voice file larger than the store: the store holds its blocks
    // first .. first + range_block_count - 1, which are range_byte_length bytes in the file.
    bool partial = false;
    uint32_t first_block = 0;
    uint32_t range_block_count = 0;
    uint32_t range_byte_length = 0;
};

}  // namespace editor
