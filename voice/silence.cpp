#include <algorithm>
#include <array>
#include <cstdlib>

#include "host/api/check.h"
#include "voice/pack.h"

namespace voice {

namespace {

constexpr uint8_t LowestLevel = 126;
constexpr uint8_t HighestLevel = 132;
constexpr uint32_t MaxSilencePeriod = 0xFFFF;
constexpr uint32_t SilenceBlockSize = voc::BlockHeaderSize + 3;
constexpr uint32_t VoiceHeaderSize = voc::BlockHeaderSize + 2;
constexpr uint32_t MaxVoiceData = voc::MaxBlockLength - 2;

uint8_t type_of(voc::BlockType type) {
    return static_cast<uint8_t>(type);
}

// The blocks whose data is looked at: unpacked Voice blocks of their own rate and the
// Subsequence blocks continuing them.
class EligibleWalk {
public:
    // True when the block at `pos` carries eligible data; `time_constant` is then its chain's.
    bool eligible(std::span<const uint8_t> bytes, uint32_t pos) {
        const uint8_t type = bytes[pos];
        const uint32_t length = voc::block_length(bytes, pos);
        bool result = false;
        if (type == type_of(voc::BlockType::Voice)) {
            chain_ = !after_extended_ && length >= 2 && bytes[pos + 5] == 0;
            time_constant = chain_ ? bytes[pos + 4] : 0;
            result = chain_;
        } else if (type == type_of(voc::BlockType::Subsequence)) {
            result = chain_ && !after_extended_;
        }
        after_extended_ = type == type_of(voc::BlockType::Extended);
        return result;
    }

    uint8_t time_constant = 0;

private:
    bool chain_ = false;
    bool after_extended_ = false;
};

// Writes the output of the pass. Output never overtakes the input still to be read: each
// stretch replaced saves at least the window (100 or more) less a Silence block and one new
// Voice header, far more than the headers written ahead of data later.
class Writer {
public:
    Writer(BlockBuffer& store, uint32_t to) : store_(store), bytes_(store.bytes()), to_(to) {}

    uint32_t position() const { return to_; }

    void copy(uint32_t from, uint32_t size) {
        if (from != to_) (void)store_.move_bytes(from, to_, size);
        to_ += size;
    }

    // Voice data from `from`: a Voice block with the chain's time constant when `open`, else
    // a Subsequence block; further Subsequence blocks where one length field is full.
    void voice(uint32_t from, uint32_t size, bool open, uint8_t time_constant) {
        while (size > 0) {
            const uint32_t header = open ? VoiceHeaderSize : voc::BlockHeaderSize;
            const uint32_t part = std::min(size, open ? MaxVoiceData : voc::MaxBlockLength);
            check_behind(from, header);
            bytes_[to_] = type_of(open ? voc::BlockType::Voice : voc::BlockType::Subsequence);
            voc::store_block_length(bytes_, to_, open ? part + 2 : part);
            if (open) {
                bytes_[to_ + 4] = time_constant;
                bytes_[to_ + 5] = 0;
            }
            to_ += header;
            copy(from, part);
            from += part;
            size -= part;
            open = false;
        }
    }

    // Silence blocks for `periods` sample periods; the unread input resumes at `input`.
    void silence(uint32_t input, uint32_t periods, uint8_t time_constant) {
        while (periods > 0) {
            const uint32_t part = std::min(periods, MaxSilencePeriod);
            check_behind(input, SilenceBlockSize);
            bytes_[to_] = type_of(voc::BlockType::Silence);
            voc::store_block_length(bytes_, to_, 3);
            bytes_[to_ + 4] = static_cast<uint8_t>(part);
            bytes_[to_ + 5] = static_cast<uint8_t>(part >> 8);
            bytes_[to_ + 6] = time_constant;
            to_ += SilenceBlockSize;
            periods -= part;
        }
    }

private:
    // The header must land before the unread input at `from`.
    void check_behind(uint32_t from, uint32_t header) const {
        VT_CHECK(uint64_t{to_} + header <= from, "a block header written before the unread input");
    }

    BlockBuffer& store_;
    std::span<uint8_t> bytes_;
    uint32_t to_;
};

struct Stretch {
    uint32_t begin;
    uint32_t end;
};

// The next silent stretch of at least `window` bytes in [from, end), or {end, end}.
Stretch next_stretch(std::span<const uint8_t> bytes, uint32_t from, uint32_t end,
                     const std::array<bool, 256>& quiet, uint32_t window) {
    uint32_t run = from;
    for (uint32_t i = from; i < end; ++i) {
        if (!quiet[bytes[i]]) {
            if (i - run >= window) return {run, i};
            run = i + 1;
        }
    }
    if (end - run >= window) return {run, end};
    return {end, end};
}

}  // namespace

PackResult suppress_silence(BlockBuffer& store, uint32_t start, SilenceSettings settings) {
    const DataLength before = store.data_length(start);
    if (before.error != StoreError::None) return {before.length, before.error};
    const std::span<uint8_t> bytes = store.bytes();
    const uint32_t terminator = start + before.length - 1;
    const uint32_t window = std::max<uint32_t>(settings.window, MinSilenceWindow);

    // The silence level: the most frequent of the values around the zero line.
    std::array<uint64_t, 256> tally{};
    EligibleWalk tally_walk;
    for (uint32_t pos = start; pos < terminator;) {
        const uint32_t length = voc::block_length(bytes, pos);
        if (tally_walk.eligible(bytes, pos)) {
            const uint32_t head = bytes[pos] == type_of(voc::BlockType::Voice) ? 2 : 0;
            for (uint32_t i = pos + 4 + head; i < pos + 4 + length; ++i) ++tally[bytes[i]];
        }
        pos = static_cast<uint32_t>(voc::next_block(pos, length));
    }
    int level = LowestLevel;
    for (int v = LowestLevel; v <= HighestLevel; ++v)
        if (tally[v] > tally[level]) level = v;
    if (tally[level] == 0) return {before.length, StoreError::None};
    std::array<bool, 256> quiet{};
    for (int v = 0; v < 256; ++v) quiet[v] = std::abs(v - level) <= settings.threshold;

    Writer out(store, start);
    EligibleWalk walk;
    bool open = true;  // the next voice data needs a Voice block of its own
    for (uint32_t pos = start; pos < terminator;) {
        const uint32_t length = voc::block_length(bytes, pos);
        const uint32_t next = static_cast<uint32_t>(voc::next_block(pos, length));
        const bool is_voice = bytes[pos] == type_of(voc::BlockType::Voice);
        if (!walk.eligible(bytes, pos) || (is_voice && length == 2)) {
            out.copy(pos, voc::BlockHeaderSize + length);
            if (is_voice) open = false;
            pos = next;
            continue;
        }
        if (is_voice) open = true;
        const uint32_t data = pos + voc::BlockHeaderSize + (is_voice ? 2 : 0);
        for (uint32_t from = data; from < next;) {
            const Stretch s = next_stretch(bytes, from, next, quiet, window);
            if (s.begin > from) {
                out.voice(from, s.begin - from, open, walk.time_constant);
                open = false;
            }
            if (s.end > s.begin) {
                out.silence(s.end, s.end - s.begin, walk.time_constant);
                open = true;
            }
            from = s.end;
        }
        pos = next;
    }
    bytes[out.position()] = type_of(voc::BlockType::Terminator);
    return {out.position() + 1 - start, StoreError::None};
}

}  // namespace voice
