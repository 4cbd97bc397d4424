// The DOS memory pool: one arena handed out in 16-byte paragraphs. A block is named by its
// segment, the index of its first paragraph; its bytes start at arena()[segment * 16]. The
// arena is also the PC's physical memory as the DMA controller addresses it.
#pragma once

#include <cstdint>
#include <span>

#include "host/api/dos_services.h"

namespace host {

inline constexpr uint32_t ParagraphSize = 16;

// The paragraphs that hold `bytes` bytes.
inline constexpr uint32_t paragraphs_for(uint32_t bytes) {
    return static_cast<uint32_t>((uint64_t{bytes} + ParagraphSize - 1) / ParagraphSize);
}

class MemoryServices {
public:
    virtual ~MemoryServices() = default;

    // Allocates `paragraphs` paragraphs (at least 1); InsufficientMemory when no free block
    // is that large.
    virtual DosError allocate(uint32_t paragraphs, uint32_t& segment) = 0;
    // Releases a block allocate() returned; InvalidBlock for anything else.
    virtual DosError release(uint32_t segment) = 0;
    // Grows or shrinks a block in place.
    virtual DosError resize(uint32_t segment, uint32_t paragraphs) = 0;
    // The largest block allocate() would give now, in paragraphs.
    virtual uint32_t largest_free() const = 0;
    virtual std::span<uint8_t> arena() = 0;

    uint8_t* address(uint32_t segment) { return arena().data() + size_t{segment} * ParagraphSize; }
};

}  // namespace host
