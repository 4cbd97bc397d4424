#include "voice/block_buffer.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "format/voice_format.h"
#include "host/api/check.h"

namespace voice {

namespace {

constexpr uint8_t ExtendedType = static_cast<uint8_t>(voc::BlockType::Extended);
constexpr uint32_t ExchangeBufferParagraphs = ExchangeBufferSize / host::ParagraphSize;
constexpr uint64_t SwapGroup = 64;
// How many blocks ahead a walk asks for the memory of.
constexpr uint64_t WalkLookahead = 32;

// A walk waits for each block's header before it knows where the next one is, so on its own
// it pays the full memory latency per block. Blocks often come in runs of one size: asking
// early for the header that lies as many blocks on at the current block's size keeps such a
// run in the cache by the time the walk gets there, and costs little when the guess is wrong.
inline void prefetch_ahead(const uint8_t* data, uint64_t size, uint64_t pos, uint64_t next) {
    const uint64_t ahead = next + (next - pos) * WalkLookahead;
    if (ahead < size) __builtin_prefetch(data + ahead);
}

// Swaps two ranges that do not overlap. The groups of 64 bytes go through registers, so the
// swap needs no buffer of its own and still runs at memory speed.
void swap_bytes(uint8_t* x, uint8_t* y, uint64_t count) {
    for (; count >= SwapGroup; count -= SwapGroup, x += SwapGroup, y += SwapGroup) {
        uint8_t held[SwapGroup];
        std::memcpy(held, x, SwapGroup);
        std::memcpy(x, y, SwapGroup);
        std::memcpy(y, held, SwapGroup);
    }
    for (; count > 0; --count, ++x, ++y) std::swap(*x, *y);
}

// Exchanges the adjacent ranges [p, p + a) and [p + a, p + a + b) with the help of `buffer`,
// which may be empty. Ranges that fit in the buffer are parked there; otherwise equal-length
// swaps put one range into its final place and the rest is exchanged in turn.
void exchange_adjacent(uint8_t* p, uint64_t a, uint64_t b, std::span<uint8_t> buffer) {
    uint8_t* held = buffer.data();
    const uint64_t room = buffer.size();
    while (a != 0 && b != 0) {
        if (a == b) {
            swap_bytes(p, p + a, a);
            return;
        }
        if (a <= room) {
            std::memcpy(held, p, a);
            std::memmove(p, p + a, b);
            std::memcpy(p + b, held, a);
            return;
        }
        if (b <= room) {
            std::memcpy(held, p + a, b);
            std::memmove(p + b, p, a);
            std::memcpy(p, held, b);
            return;
        }
        if (b > a) {
            // The first range goes behind the second's head; the second's tail now lies at p.
            swap_bytes(p, p + b, a);
            b -= a;
        } else {
            // The second range goes to p; the first range's head now lies behind its tail.
            swap_bytes(p, p + a, b);
            p += b;
            a -= b;
        }
    }
}

// A temporary buffer from the pool for one exchange: 8192 bytes, or the largest block the
// pool still has, or none at all. Given back when it goes out of scope.
class PoolBuffer {
public:
    explicit PoolBuffer(host::MemoryServices& pool) : pool_(pool) {
        uint32_t paragraphs = ExchangeBufferParagraphs;
        if (pool_.allocate(paragraphs, segment_) != host::DosError::None) {
            paragraphs = pool_.largest_free();
            if (paragraphs == 0 || pool_.allocate(paragraphs, segment_) != host::DosError::None)
                return;
        }
        bytes_ = {pool_.address(segment_), size_t{paragraphs} * host::ParagraphSize};
    }
    ~PoolBuffer() {
        if (!bytes_.empty()) pool_.release(segment_);
    }
    PoolBuffer(const PoolBuffer&) = delete;
    PoolBuffer& operator=(const PoolBuffer&) = delete;

    std::span<uint8_t> bytes() const { return bytes_; }

private:
    host::MemoryServices& pool_;
    uint32_t segment_ = 0;
    std::span<uint8_t> bytes_;
};

}  // namespace

BlockBuffer::BlockBuffer(std::span<uint8_t> buffer, host::MemoryServices* pool)
    : bytes_(buffer.first(std::min<size_t>(buffer.size(), UINT32_MAX))), pool_(pool) {
    VT_CHECK(!bytes_.empty(), "a voice buffer with room for its Terminator");
    clear();
}

void BlockBuffer::clear() {
    bytes_[0] = static_cast<uint8_t>(voc::BlockType::Terminator);
}

DataLength BlockBuffer::data_length(uint32_t position) const {
    if (position == 0 && remembering_ != 0) {
        if (!remembered_) walk_from_start();
        return remembered_length_;
    }
    const uint8_t* data = bytes_.data();
    const uint64_t size = bytes_.size();
    if (position >= size) return {0, StoreError::VoiceFileDataError};
    uint64_t pos = position;
    if (data[pos] != 0) {
        for (;;) {
            // The block must end before the last byte, so that a Terminator can still follow
            // it.
            if (pos + voc::BlockHeaderSize >= size) break;
            const uint64_t next = voc::next_block(pos, voc::header_length(data + pos));
            if (next >= size) break;
            prefetch_ahead(data, size, pos, next);
            pos = next;
            const uint8_t type = data[pos];
            if (type == 0 || type > voc::MaxBlockType) break;
        }
    }
    const auto length = static_cast<uint32_t>(pos - position + 1);
    if (data[pos] != 0) return {length, StoreError::VoiceFileDataError};
    return {length, StoreError::None};
}

BlockFound BlockBuffer::find_block(uint32_t start, uint32_t count) const {
    const uint8_t* data = bytes_.data();
    const uint64_t size = bytes_.size();
    if (start >= size) return {start, 1, StoreError::VoiceFileDataError};
    uint64_t pos = start;
    uint32_t number = 1;
    while (count > 0) {
        const uint8_t type = data[pos];
        if (type == 0) break;
        if (pos + voc::BlockHeaderSize >= size)
            return {uint32_t(pos), number, StoreError::VoiceFileDataError};
        const uint64_t next = voc::next_block(pos, voc::header_length(data + pos));
        if (next >= size) return {uint32_t(pos), number, StoreError::VoiceFileDataError};
        prefetch_ahead(data, size, pos, next);
        const uint32_t counted = type != ExtendedType ? 1 : 0;
        number += counted;
        count -= counted;
        pos = next;
    }
    return {static_cast<uint32_t>(pos), number, StoreError::None};
}

uint32_t BlockBuffer::count_rows() const {
    if (remembering_ != 0) {
        if (!remembered_) walk_from_start();
        return remembered_rows_;
    }
    return find_block(0, CountRowsLimit).number;
}

// The steps of data_length(0) and of find_block(0, CountRowsLimit) side by side, for as long
// as neither has stopped: the length stops, besides where both do, at a type above 8 behind
// the first block, the row count after its limit. Whichever walk is left goes on alone.
void BlockBuffer::walk_from_start() const {
    const uint8_t* data = bytes_.data();
    const uint64_t size = bytes_.size();
    uint64_t pos = 0;
    uint32_t number = 1;
    uint32_t count = CountRowsLimit;
    const auto length_here = [&] {
        return DataLength{static_cast<uint32_t>(pos + 1),
                          data[pos] != 0 ? StoreError::VoiceFileDataError : StoreError::None};
    };
    for (;;) {
        const uint8_t type = data[pos];
        if (pos != 0 && type > voc::MaxBlockType) {
            remembered_length_ = length_here();
            remembered_rows_ = number + find_block(static_cast<uint32_t>(pos), count).number - 1;
            break;
        }
        if (count == 0) {
            // The type here is known not to stop the length walk, which goes on from here.
            const DataLength rest = data_length(static_cast<uint32_t>(pos));
            remembered_length_ = {static_cast<uint32_t>(pos + rest.length), rest.error};
            remembered_rows_ = number;
            break;
        }
        const bool ends = type == 0 || pos + voc::BlockHeaderSize >= size;
        const uint64_t next = ends ? pos : voc::next_block(pos, voc::header_length(data + pos));
        if (ends || next >= size) {
            remembered_length_ = length_here();
            remembered_rows_ = number;
            break;
        }
        prefetch_ahead(data, size, pos, next);
        if (type != ExtendedType) {
            ++number;
            --count;
        }
        pos = next;
    }
    remembered_ = true;
}

BlockBuffer::RememberedWalks::RememberedWalks(const BlockBuffer& store) : store_(store) {
    ++store_.remembering_;
}

BlockBuffer::RememberedWalks::RememberedWalks(const BlockBuffer& store, DataLength length,
                                              uint32_t rows)
    : store_(store) {
    ++store_.remembering_;
    store_.remembered_length_ = length;
    store_.remembered_rows_ = rows;
    store_.remembered_ = true;
}

BlockBuffer::RememberedWalks::~RememberedWalks() {
    if (--store_.remembering_ == 0) store_.remembered_ = false;
}

bool BlockBuffer::move_bytes(uint32_t source, uint32_t destination, uint32_t count) {
    const uint64_t size = bytes_.size();
    if (uint64_t{source} + count > size || uint64_t{destination} + count > size) return false;
    if (count != 0) std::memmove(bytes_.data() + destination, bytes_.data() + source, count);
    return true;
}

bool BlockBuffer::exchange_ranges(uint32_t first, uint32_t first_length, uint32_t second,
                                  uint32_t second_length) {
    // An empty range at the other's position counts as lying in front of it.
    if (second < first || (second == first && first_length != 0)) {
        std::swap(first, second);
        std::swap(first_length, second_length);
    }
    if (uint64_t{first} + first_length != second ||
        uint64_t{second} + second_length > bytes_.size())
        return false;
    uint8_t* p = bytes_.data() + first;
    if (first_length == 0 || second_length == 0) return true;
    if (first_length == second_length) {
        swap_bytes(p, p + first_length, first_length);
        return true;
    }
    if (pool_ == nullptr) {
        std::array<uint8_t, ExchangeBufferSize> buffer;
        exchange_adjacent(p, first_length, second_length, buffer);
    } else {
        PoolBuffer buffer(*pool_);
        // Without memory from the pool a short range still goes through registers; longer
        // ones are exchanged by the swaps alone.
        std::array<uint8_t, SwapGroup> registers;
        exchange_adjacent(p, first_length, second_length,
                          buffer.bytes().empty() ? std::span<uint8_t>(registers) : buffer.bytes());
    }
    return true;
}

StoreError BlockBuffer::check_growth(uint32_t added) const {
    const uint64_t used = data_length(0).length;
    return used + added > bytes_.size() ? StoreError::InsufficientMemory : StoreError::None;
}

StoreError BlockBuffer::check_block_growth(uint32_t block, uint32_t added) const {
    if (uint64_t{block} + voc::BlockHeaderSize > bytes_.size())
        return StoreError::VoiceFileDataError;
    if (uint64_t{voc::block_length(bytes_, block)} + added > voc::MaxBlockLength)
        return StoreError::InsufficientMemory;
    return check_growth(added);
}

std::optional<uint32_t> copy_text(std::span<uint8_t> destination, std::span<const uint8_t> source,
                                  uint8_t delimiter, uint32_t maximum) {
    const size_t limit = std::min({size_t{maximum}, destination.size(), source.size()});
    if (limit == 0) return std::nullopt;
    size_t copied = 0;
    while (copied < limit) {
        const uint8_t byte = source[copied];
        destination[copied++] = byte;
        if (byte == delimiter) break;
    }
    destination[copied - 1] = 0;
    return static_cast<uint32_t>(copied - 1);
}

}  // namespace voice
