/*
 * Hands out ranges of one arena by bookkeeping alone: the map of start segments and sizes records
 * what is taken, and the gaps between its entries are the free space. The gap searches rely on its
 * address order and on blocks never overlapping. Releasing a block just erases its entry, which
 * joins its space to the gaps beside it.
 */
#include "host/dos/memory_pool.h"

#include <algorithm>
#include <new>

namespace host::dos {

MemoryPool::MemoryPool(uint32_t bytes)
    // Zeroed by the system page by page as the program touches it: a short run over a large
    // pool (a join, a refused start) pays only for what it uses.
    : memory_(
          static_cast<uint8_t*>(std::calloc(std::max(bytes / ParagraphSize, 1u), ParagraphSize))),
      paragraphs_(bytes / ParagraphSize) {
    if (!memory_) throw std::bad_alloc();
}

DosError MemoryPool::allocate(uint32_t paragraphs, uint32_t& segment) {
    paragraphs = std::max(paragraphs, 1u);
    uint32_t cursor = ReservedParagraphs;
    bool found = false;
    // With blocks 64 (size 16) and 100, a request for 20 finds no gap at 64, moves the cursor to
    // 80 and fits exactly, since 100 - 80 = 20.
    for (const auto& [start, size] : blocks_) {
        if (start - cursor >= paragraphs) {
            found = true;
            break;
        }
        cursor = start + size;
    }
    // The cursor is compared first because the unsigned subtraction would wrap if it lay past the
    // end.
    if (!found && (cursor > paragraphs_ || paragraphs > paragraphs_ - cursor)) {
        return DosError::InsufficientMemory;
    }
    blocks_.emplace(cursor, paragraphs);
    segment = cursor;
    return DosError::None;
}

DosError MemoryPool::release(uint32_t segment) {
    return blocks_.erase(segment) == 1 ? DosError::None : DosError::InvalidBlock;
}

DosError MemoryPool::resize(uint32_t segment, uint32_t paragraphs) {
    paragraphs = std::max(paragraphs, 1u);
    const auto block = blocks_.find(segment);
    if (block == blocks_.end()) return DosError::InvalidBlock;
    const auto next = std::next(block);
    // A block grows only in place, up to its next neighbour or the pool's end.
    const uint32_t room = (next == blocks_.end() ? paragraphs_ : next->first) - segment;
    if (paragraphs > room) return DosError::InsufficientMemory;
    block->second = paragraphs;
    return DosError::None;
}

uint32_t MemoryPool::largest_free() const {
    uint32_t largest = 0;
    uint32_t cursor = ReservedParagraphs;
    for (const auto& [start, size] : blocks_) {
        largest = std::max(largest, start - cursor);
        cursor = start + size;
    }
    return cursor < paragraphs_ ? std::max(largest, paragraphs_ - cursor) : largest;
}

uint32_t MemoryPool::block_size(uint32_t segment) const {
    const auto block = blocks_.find(segment);
    return block == blocks_.end() ? 0 : block->second;
}

}  // namespace host::dos
