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
using voice::StoreUnitSize;

// The store's memory is the largest free block of the pool less this many units, which stay
// free for window save areas, the block table of the loader and temporary buffers.
inline constexpr uint32_t StoreReserveUnits = 0x1020;
// Below this largest free block the editor cannot start.
inline constexpr uint32_t StoreMinimumPoolUnits = 0x2520;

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

// The size of the store in units for a pool whose largest free block is `largest_free_units`;
// OutOfSystemMemory below the minimum. The units are 32-bit: the pool may hold far more
// than 64K paragraphs.
StoreError store_units_for_pool(uint32_t largest_free_units, uint32_t& units);

// The store's memory block in the pool, taken at start-up and given back at exit.
struct StoreMemory {
    uint32_t segment = 0;
    uint32_t units = 0;
};

StoreError allocate_store_memory(host::MemoryServices& pool, StoreMemory& memory);
std::span<uint8_t> store_memory_bytes(host::MemoryServices& pool, const StoreMemory& memory);
void release_store_memory(host::MemoryServices& pool, const StoreMemory& memory);

}  // namespace editor
