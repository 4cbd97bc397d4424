// The voice file: a 26-byte header, then typed blocks ending in a one-byte Terminator.
// The same block sequence, without the header, is the editor's in-memory form of the data.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

namespace voc {

enum class BlockType : uint8_t {
    Terminator = 0,
    Voice = 1,
    Subsequence = 2,
    Silence = 3,
    Marker = 4,
    ASCII = 5,
    Repeat = 6,
    EndRepeat = 7,
    Extended = 8,
};

// Types above this are not voice data; walks in memory treat them as a data error.
inline constexpr uint8_t MaxBlockType = 8;

enum class PackType : uint8_t {
    Unpacked = 0,
    Adpcm4 = 1,   // 2 : 1, two 4-bit codes a byte
    Adpcm26 = 2,  // 3 : 1, codes of 3, 3 and 2 bits
    Adpcm2 = 3,   // 4 : 1, four 2-bit codes a byte
};

inline constexpr uint32_t HeaderSize = 26;
inline constexpr uint32_t BlockHeaderSize = 4;  // type byte and 24-bit length
inline constexpr uint32_t MaxBlockLength = 0xFFFFFF;
inline constexpr uint16_t HeaderVersion = 0x010A;
inline constexpr uint16_t HeaderCheckBias = 0x1234;

using Header = std::array<uint8_t, HeaderSize>;

// The header exactly as every writer emits it: signature text, 1Ah, data offset 26,
// version 1.10 and the check word ~version + 1234h.
extern const Header VoiceHeader;

// True when the check word equals the complement of the version plus 1234h. Nothing else
// in the header is examined.
bool header_is_valid(std::span<const uint8_t, HeaderSize> header);

// Block reading over a byte sequence. The caller guarantees that the bytes read lie inside
// `bytes`: one byte for the type, four for type and length.
inline uint8_t block_type(std::span<const uint8_t> bytes, uint32_t pos) {
    return bytes[pos];
}

inline uint32_t block_length(std::span<const uint8_t> bytes, uint32_t pos) {
    return uint32_t{bytes[pos + 1]} | uint32_t{bytes[pos + 2]} << 8 |
           uint32_t{bytes[pos + 3]} << 16;
}

// The 24-bit length of the block whose four header bytes start at `header`, read as one word:
// the walks over many blocks wait on this read once per block.
inline uint32_t header_length(const uint8_t* header) {
    if constexpr (std::endian::native == std::endian::little) {
        uint32_t word;
        std::memcpy(&word, header, sizeof word);
        return word >> 8;
    } else {
        return uint32_t{header[1]} | uint32_t{header[2]} << 8 | uint32_t{header[3]} << 16;
    }
}

// Position of the block after the one at `pos` whose length field is `length`.
inline constexpr uint64_t next_block(uint64_t pos, uint32_t length) {
    return pos + BlockHeaderSize + length;
}

struct BlockHeader {
    uint8_t type;
    uint32_t length;  // 0 for the Terminator
};

// The header of the block at `pos`, or nothing when it does not fit in `bytes` (the type byte
// for a Terminator, all four bytes for any other type).
std::optional<BlockHeader> read_block_header(std::span<const uint8_t> bytes, uint64_t pos);

// Stores a 24-bit length into bytes[pos + 1 .. pos + 3].
void store_block_length(std::span<uint8_t> bytes, uint32_t pos, uint32_t length);

// Sampling-rate arithmetic. Every division truncates and every result wraps as the stored
// field does; the conversions are deliberately not exact inverses of each other.
uint32_t rate_from_time_constant(uint8_t time_constant);
uint8_t time_constant_from_rate(uint32_t rate);
uint32_t rate_from_extended_constant(uint16_t extended_constant, bool stereo);
uint16_t extended_constant_from_rate(uint32_t rate, bool stereo);

// "Voice", "Silence", ...; "" for a type above 8.
std::string_view block_type_name(uint8_t type);
// "2 : 1", "3 : 1", "4 : 1"; "" for unpacked data and unknown pack types.
std::string_view pack_type_name(uint8_t pack_type);

}  // namespace voc
