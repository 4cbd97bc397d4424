// The voice store: the editor's one buffer of voice data, a block buffer of the voice library,
// with the list state of the block list beside it. Every command works in place on its bytes
// through the buffer's walks and moves.
#pragma once

#include <cstdint>
#include <span>

#include "host/api/memory_services.h"
#include "voice/block_buffer.h"

namespace editor {

// The store's vocabulary, as the editor's commands name it.
using voice::CountRowsLimit;
using voice::DataLength;
using voice::StoreError;

// The shared list state beside the store. The counts are 32-bit: with a pool of megabytes a
// store holds far more blocks than a 16-bit row number could address.
struct StoreState {
    int32_t row_count = 1;      // logical blocks plus the Terminator row
    int32_t current_block = 0;  // 0-based row
    int32_t begin_mark = 0;     // 1-based row, 0 = not set
    int32_t end_mark = 0;       // 1-based row, 0 = not set
    int32_t top_row = 0;        // 0-based row shown first in the block list
    bool no_data = true;        // the store holds only the Terminator
};

class VoiceStore : public voice::BlockBuffer {
public:
    // A store over `buffer`, set to empty with the list state reset; see BlockBuffer.
    VoiceStore(std::span<uint8_t> buffer, host::MemoryServices* pool);

    // A Terminator at position 0, the no-data flag set and the list state reset.
    void clear();

    StoreState state;
};

}  // namespace editor
