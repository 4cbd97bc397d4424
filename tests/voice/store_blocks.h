// Building small block sequences for the pack tests.
#pragma once

#include <cstdint>
#include <vector>

#include "format/voice_format.h"

namespace pack_test {

// The length goes out low byte first in 24 bits, so anything above bit 23 is dropped. It counts
// what follows the four header bytes: 502 is written as F6 01 00.
inline void put_header(std::vector<uint8_t>& out, voc::BlockType type, uint32_t length) {
    out.push_back(static_cast<uint8_t>(type));
    out.push_back(static_cast<uint8_t>(length));
    out.push_back(static_cast<uint8_t>(length >> 8));
    out.push_back(static_cast<uint8_t>(length >> 16));
}

// The length takes in the time constant and the packing byte, so 500 samples give 502.
inline void voice(std::vector<uint8_t>& out, uint8_t time_constant, uint8_t pack,
                  const std::vector<uint8_t>& data) {
    put_header(out, voc::BlockType::Voice, static_cast<uint32_t>(data.size() + 2));
    out.push_back(time_constant);
    out.push_back(pack);
    out.insert(out.end(), data.begin(), data.end());
}

// Carries samples without a time constant, so the blocks before it have to supply one.
inline void subsequence(std::vector<uint8_t>& out, const std::vector<uint8_t>& data) {
    put_header(out, voc::BlockType::Subsequence, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
}

// One block covers at most 65535 periods, so a stretch of 70000 needs two calls, 65535 and 4465.
inline void silence(std::vector<uint8_t>& out, uint16_t periods, uint8_t time_constant) {
    put_header(out, voc::BlockType::Silence, 3);
    out.push_back(static_cast<uint8_t>(periods));
    out.push_back(static_cast<uint8_t>(periods >> 8));
    out.push_back(time_constant);
}

inline void marker(std::vector<uint8_t>& out, uint16_t value) {
    put_header(out, voc::BlockType::Marker, 2);
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

// The constant takes two bytes here, against one in a Voice block.
inline void extended(std::vector<uint8_t>& out, uint16_t constant, uint8_t pack, uint8_t mode) {
    put_header(out, voc::BlockType::Extended, 4);
    out.push_back(static_cast<uint8_t>(constant));
    out.push_back(static_cast<uint8_t>(constant >> 8));
    out.push_back(pack);
    out.push_back(mode);
}

// Voice-like samples: two tones, a slow swell and some noise, around the zero line.
std::vector<uint8_t> voice_like(size_t count, uint32_t seed);

}  // namespace pack_test
