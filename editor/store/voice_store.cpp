/*
 * Resets the voice store and manages the pool memory beneath it. allocate_store_memory sizes and
 * takes the block, store_memory_bytes turns it into the span a store can work on, and
 * release_store_memory gives it back.
 */
#include "editor/store/voice_store.h"

namespace editor {

VoiceStore::VoiceStore(std::span<uint8_t> buffer, host::MemoryServices* pool)
    : voice::BlockBuffer(buffer, pool) {}

void VoiceStore::clear() {
    voice::BlockBuffer::clear();
    // Drops the marks too, which would otherwise name rows that are gone.
    state = StoreState{};
}

StoreError store_units_for_pool(uint32_t largest_free_units, uint32_t& units) {
    if (largest_free_units < StoreMinimumPoolUnits) return StoreError::OutOfSystemMemory;
    // At the minimum of 0x2520 free units the store gets 0x1500.
    units = largest_free_units - StoreReserveUnits;
    return StoreError::None;
}

StoreError allocate_store_memory(host::MemoryServices& pool, StoreMemory& memory) {
    uint32_t units = 0;
    if (const StoreError error = store_units_for_pool(pool.largest_free(), units);
        error != StoreError::None)
        return error;
    uint32_t segment = 0;
    if (pool.allocate(units, segment) != host::DosError::None) return StoreError::OutOfSystemMemory;
    memory = {segment, units};
    return StoreError::None;
}

std::span<uint8_t> store_memory_bytes(host::MemoryServices& pool, const StoreMemory& memory) {
    return pool.arena().subspan(size_t{memory.segment} * StoreUnitSize,
                                size_t{memory.units} * StoreUnitSize);
}

void release_store_memory(host::MemoryServices& pool, const StoreMemory& memory) {
    pool.release(memory.segment);
}

}  // namespace editor
