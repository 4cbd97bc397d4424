// What `info` lists and `check` judges: the header's fields, one row per block as the
// editor's block list words it, the time each block plays for, and the first fault.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qvtool {

struct BlockRow {
    uint64_t offset = 0;  // of the block; of its Extended block for an Extended + Voice pair
    uint8_t type = 0;
    uint32_t length = 0;  // the 24-bit length field (the Voice block's for a pair)
    bool extended = false;
    std::string name;      // the editor's type column
    std::string info;      // the editor's information text
    uint32_t rate_hz = 0;  // frames a second of what it plays; 0 when it plays nothing
    std::string packing;   // "2 : 1" and its kin; empty for unpacked data
    int channels = 0;
    double seconds = 0;  // as played once
    std::optional<int> marker;
    std::optional<std::string> text;
    std::optional<int> repeat;  // the stored count; 65535 is the endless loop
};

struct Fault {
    uint64_t offset = 0;
    std::string what;
};

struct Survey {
    std::string signature;  // the header's text up to its 1Ah
    uint16_t data_offset = 0;
    uint16_t version = 0;
    uint16_t check = 0;
    std::vector<BlockRow> rows;  // up to the Terminator or the first fault
    size_t whole_blocks = 0;     // rows before the fault (all of them without one)
    uint64_t whole_bytes = 0;    // bytes from the file's start to the end of those blocks
    std::optional<Fault> fault;
    double seconds = 0;  // play time with every loop counted once
    uint64_t bytes = 0;  // the file's size
};

// `file` is a whole voice file whose header has been checked.
Survey survey(std::span<const uint8_t> file);

}  // namespace qvtool
