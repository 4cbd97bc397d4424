// The memory pool of the tests and benchmarks: a first-fit paragraph allocator over its own
// arena, which records what it handed out so that a test can see every block given back,
// and can be told to refuse every allocation.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <span>
#include <vector>

#include "host/api/memory_services.h"

namespace test {

class FakeMemory : public host::MemoryServices {
public:
    // `paragraphs` of arena; the segments below `first_segment` are never handed out, as a
    // PC's low memory is taken before a program runs.
    explicit FakeMemory(uint32_t paragraphs = 16384, uint32_t first_segment = 0)
        : arena_(size_t{paragraphs} * host::ParagraphSize), first_segment_(first_segment) {}

    host::DosError allocate(uint32_t paragraphs, uint32_t& segment) override {
        if (refuse) return host::DosError::InsufficientMemory;
        if (paragraphs == 0) paragraphs = 1;
        uint32_t start = first_segment_;
        for (const auto& [used, length] : blocks) {
            if (used - start >= paragraphs) break;
            start = used + length;
        }
        if (start > total() || total() - start < paragraphs)
            return host::DosError::InsufficientMemory;
        blocks[start] = paragraphs;
        segment = start;
        ++allocations;
        return host::DosError::None;
    }
    host::DosError release(uint32_t segment) override {
        return blocks.erase(segment) ? host::DosError::None : host::DosError::InvalidBlock;
    }
    host::DosError resize(uint32_t segment, uint32_t paragraphs) override {
        const auto block = blocks.find(segment);
        if (block == blocks.end()) return host::DosError::InvalidBlock;
        const auto next = std::next(block);
        const uint32_t limit = next == blocks.end() ? total() : next->first;
        if (limit - segment < paragraphs) return host::DosError::InsufficientMemory;
        block->second = paragraphs;
        return host::DosError::None;
    }
    uint32_t largest_free() const override {
        if (refuse) return 0;
        uint32_t largest = 0;
        uint32_t start = first_segment_;
        for (const auto& [used, length] : blocks) {
            largest = std::max(largest, used - start);
            start = used + length;
        }
        return std::max(largest, total() - std::min(start, total()));
    }
    std::span<uint8_t> arena() override { return arena_; }

    uint32_t total() const { return static_cast<uint32_t>(arena_.size() / host::ParagraphSize); }
    size_t blocks_held() const { return blocks.size(); }

    std::map<uint32_t, uint32_t> blocks;  // segment -> paragraphs
    bool refuse = false;
    int allocations = 0;

private:
    std::vector<uint8_t> arena_;
    uint32_t first_segment_;
};

}  // namespace test
