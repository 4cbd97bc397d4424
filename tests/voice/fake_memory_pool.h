// A small memory pool for tests: a first-fit paragraph allocator over its own arena, which
// records what it handed out so that a test can see every block given back.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <span>
#include <vector>

#include "host/api/memory_services.h"

namespace test {

// Hands out runs of paragraphs, numbered from 0, by keeping a map ordered by start. Free space is
// not stored: it is the gaps between entries plus the rest up to the arena's end, so erasing an
// entry merges neighbouring gaps by itself. The arena's bytes are not touched by any of this.
class FakeMemoryPool : public host::MemoryServices {
  public:
    explicit FakeMemoryPool(uint32_t paragraphs)
        : arena_(size_t{paragraphs} * host::ParagraphSize) {}

    host::DosError allocate(uint32_t paragraphs, uint32_t& segment) override {
        if (paragraphs == 0) paragraphs = 1;
        uint32_t start = 0;
        for (const auto& [used, length] : blocks_) {
            // With blocks at 0 (length 2) and 5 (length 1), a request for 3 skips the empty gap at
            // 0, then fits 5 - 2 = 3 and gets segment 2.
            if (used - start >= paragraphs) break;
            start = used + length;
        }
        if (total() - start < paragraphs) return host::DosError::InsufficientMemory;
        blocks_[start] = paragraphs;
        segment = start;
        ++allocations;
        return host::DosError::None;
    }
    host::DosError release(uint32_t segment) override {
        if (blocks_.erase(segment) == 0) return host::DosError::InvalidBlock;
        return host::DosError::None;
    }
    host::DosError resize(uint32_t segment, uint32_t paragraphs) override {
        const auto block = blocks_.find(segment);
        if (block == blocks_.end()) return host::DosError::InvalidBlock;
        const auto next = std::next(block);
        const uint32_t limit = next == blocks_.end() ? total() : next->first;
        // Blocks grow only in place, up to the next block's start; a refused resize keeps the old
        // length.
        if (limit - segment < paragraphs) return host::DosError::InsufficientMemory;
        block->second = paragraphs;
        return host::DosError::None;
    }
    uint32_t largest_free() const override {
        uint32_t largest = 0;
        uint32_t start = 0;
        for (const auto& [used, length] : blocks_) {
            largest = std::max(largest, used - start);
            start = used + length;
        }
        return std::max(largest, total() - start);
    }
    std::span<uint8_t> arena() override { return arena_; }

    size_t blocks_held() const { return blocks_.size(); }
    // Counts successful allocations and is not lowered by release, unlike blocks_held().
    int allocations = 0;

  private:
    uint32_t total() const { return static_cast<uint32_t>(arena_.size() / host::ParagraphSize); }

    std::vector<uint8_t> arena_;
    std::map<uint32_t, uint32_t> blocks_;  // segment -> paragraphs
};

}  // namespace test
