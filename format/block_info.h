// How a block is worded in a block list: the type name column and the one-line information
// text beside it. The editor's list and qvtool's `info` both print rows from here, so the
// two never drift apart.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace voc {

// Values of the last Extended block met, waiting for the Voice row behind it; rate 0 none.
struct ExtendedValues {
    uint16_t rate = 0;
    uint8_t pack = 0;
    uint8_t mode = 0;
};

// The type name column ("Marker " and its kin are padded as the list shows them); "" for a
// type above 8.
const char* block_row_name(uint8_t type);

// The rate a Voice row shows for a time constant: 44100 from 234 up, 22050 for 211, else
// the read-back rate cut to a multiple of 10.
uint32_t rate_figure(uint8_t time_constant);

// The information text of one block from its type, 24-bit length field and payload (as much
// of it as is held). An Extended block fills `remembered` for the Voice row behind it and
// gets no text of its own. False for a type above 8; the text is then left alone.
bool block_info_text(uint8_t type, uint32_t length, std::span<const uint8_t> payload,
                     ExtendedValues& remembered, std::string& text);

}  // namespace voc
