// The block buffer: one buffer of voice data, the block sequence of one voice file without its
// header, ending with a Terminator. The editor's store and the converters work in place on
// these bytes through the few walks and moves below. Positions and lengths are 32-bit byte
// counts.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "host/api/memory_services.h"
#include "voice/store_error.h"

namespace voice {

inline constexpr uint32_t StoreUnitSize = host::ParagraphSize;
// count_rows passes at most this many logical blocks.
inline constexpr uint32_t CountRowsLimit = 32768;
// exchange_ranges asks the pool for a temporary buffer of this size.
inline constexpr uint32_t ExchangeBufferSize = 8192;

// Walks never leave the buffer. A walk that meets a block whose header or payload does not
// end before the last byte of the buffer (so no Terminator can follow it) stops at that block
// and treats its first byte as if it were the Terminator, reporting VoiceFileDataError: data
// whose Terminator is missing, or whose lengths run past the end, is malformed voice data
// like a type above 8.
struct DataLength {
    uint32_t length = 0;  // bytes from the start block up to and including the (taken) end
    StoreError error = StoreError::None;
};

struct BlockFound {
    uint32_t position = 0;  // the block reached
    uint32_t number = 1;    // 1-based number of that block: 1 + logical blocks passed
    StoreError error = StoreError::None;
};

class BlockBuffer {
public:
    // A buffer over `buffer` (at least one byte, at most 4 GiB - 1), set to empty. The bytes
    // stay the caller's. `pool` gives exchange_ranges its temporary buffer; without a pool a
    // buffer on the stack is used.
    BlockBuffer(std::span<uint8_t> buffer, host::MemoryServices* pool);

    std::span<uint8_t> bytes() { return bytes_; }
    std::span<const uint8_t> bytes() const { return bytes_; }
    uint32_t capacity_bytes() const { return static_cast<uint32_t>(bytes_.size()); }
    uint32_t capacity_units() const { return capacity_bytes() / StoreUnitSize; }

    // A Terminator at position 0.
    void clear();

    // Bytes from the block at `position` through the Terminator. A type above 8 met behind a
    // passed block gives VoiceFileDataError and the count as if that byte were the Terminator;
    // the start block's own type is not examined.
    DataLength data_length(uint32_t position) const;
    // Passes `count` logical blocks from `start`: an Extended block is passed without being
    // counted, so it travels with the Voice block behind it. Stops early at a Terminator.
    BlockFound find_block(uint32_t start, uint32_t count) const;
    // The logical blocks plus one for the Terminator (a block list's row count): the number
    // reached from position 0 after at most 32768 logical blocks.
    uint32_t count_rows() const;

    // While the returned guard lives, the data is taken as unchanged: the first of
    // count_rows and data_length(0) walks the blocks once for both, and both give that
    // walk's answers until the guard goes. For runs of reads only, such as drawing the list
    // and the status field, where each step would otherwise walk a large store again.
    class RememberedWalks {
    public:
        explicit RememberedWalks(const BlockBuffer& store);
        RememberedWalks(const BlockBuffer& store, DataLength length, uint32_t rows);
        ~RememberedWalks();
        RememberedWalks(const RememberedWalks&) = delete;
        RememberedWalks& operator=(const RememberedWalks&) = delete;

    private:
        const BlockBuffer& store_;
    };
    [[nodiscard]] RememberedWalks remember_walks() const { return RememberedWalks(*this); }
    // The same with the answers of a walk over every block from position 0 that the caller
    // has just made itself (the loader, while the data arrived).
    [[nodiscard]] RememberedWalks remember_walks(DataLength length, uint32_t rows) const {
        return RememberedWalks(*this, length, rows);
    }

    // Copies `count` bytes, correct for overlapping ranges. False, and nothing moved, when a
    // range does not lie inside the buffer.
    [[nodiscard]] bool move_bytes(uint32_t source, uint32_t destination, uint32_t count);
    // Exchanges two adjacent ranges (the second directly behind the first; they may be given
    // in either order) so that the second comes first. False, and nothing moved, when they are
    // not adjacent or do not lie inside the buffer.
    [[nodiscard]] bool exchange_ranges(uint32_t first, uint32_t first_length, uint32_t second,
                                       uint32_t second_length);

    // InsufficientMemory when adding `added` bytes to the data would pass the capacity.
    // Growing commands ask before they move anything.
    StoreError check_growth(uint32_t added) const;
    // The same, and also when the 24-bit length of the block at `block` cannot take `added`
    // bytes more.
    StoreError check_block_growth(uint32_t block, uint32_t added) const;

private:
    // One walk from position 0 that gives both data_length(0) and count_rows().
    void walk_from_start() const;

    std::span<uint8_t> bytes_;
    host::MemoryServices* pool_;
    mutable uint32_t remembering_ = 0;  // guards alive
    mutable bool remembered_ = false;
    mutable DataLength remembered_length_;
    mutable uint32_t remembered_rows_ = 1;
};

// Copies bytes from `source` up to and including the first `delimiter`, or `maximum` bytes
// (or as many as both spans hold), then overwrites the last byte copied with 0. Returns the
// index of that 0 in `destination`; nothing when no byte could be copied.
std::optional<uint32_t> copy_text(std::span<uint8_t> destination, std::span<const uint8_t> source,
                                  uint8_t delimiter, uint32_t maximum);

}  // namespace voice
