// The DOS memory pool: one arena of a fixed size, allocated once and never moved (the DMA
// controller addresses it as physical memory), handed out in 16-byte paragraphs first fit.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <span>

#include "host/api/memory_services.h"

namespace host::dos {

inline constexpr uint32_t DefaultMemoryBytes = 16 * 1024 * 1024;

// The first kilobyte is where a PC keeps its interrupt vectors; it is never handed out, so
// no block starts at segment 0 and a zero segment never names a block.
inline constexpr uint32_t ReservedParagraphs = 1024 / ParagraphSize;

class MemoryPool final : public MemoryServices {
public:
    // `bytes` is rounded down to whole paragraphs; the arena starts zeroed.
    explicit MemoryPool(uint32_t bytes = DefaultMemoryBytes);

    // A request for 0 paragraphs is served as one.
    DosError allocate(uint32_t paragraphs, uint32_t& segment) override;
    DosError release(uint32_t segment) override;
    DosError resize(uint32_t segment, uint32_t paragraphs) override;
    uint32_t largest_free() const override;
    std::span<uint8_t> arena() override { return {memory_.get(), size_t{paragraphs_} * 16}; }

    // The size of an allocated block in paragraphs, 0 for anything else.
    uint32_t block_size(uint32_t segment) const;

private:
    struct Free {
        void operator()(uint8_t* memory) const { std::free(memory); }
    };
    std::unique_ptr<uint8_t[], Free> memory_;
    uint32_t paragraphs_;
    std::map<uint32_t, uint32_t> blocks_;  // segment -> paragraphs, in address order
};

}  // namespace host::dos
