// The first byte of a fuzz_qvtool input chooses how the rest is exported. The target reads
// it and the seed writer makes it, both from this one layout, so a container added to
// qvtool's table is fuzzed and seeded as itself. Bit 0: sampler loops kept; bits 1-2: bits
// a sample (0: 8, 2: 24, otherwise 16); bit 3: split; bit 6: the card's rates; bits 4, 5
// and 7: the container, by its index in the table.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz_qvtool {

// How many containers the choice byte can tell apart.
inline constexpr size_t ChoosableContainers = 8;

inline size_t container_index(uint8_t choice) {
    return static_cast<size_t>((choice >> 4 & 3) | (choice >> 5 & 4));
}

// The container bits of a choice byte for the container at `index`.
inline uint8_t container_bits(size_t index) {
    return static_cast<uint8_t>((index & 3) << 4 | (index & 4) << 5);
}

}  // namespace fuzz_qvtool
