// Test files of the benchmarks: voice files of many equal Voice blocks, written straight to
// disk, and input scripts.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "format/voice_format.h"

namespace bench {

// The header, `blocks` Voice blocks of `block_bytes` bytes each (the 4-byte block header
// included, 8000 Hz, unpacked, samples of a ramp) and the Terminator.
inline bool write_voice_file(const std::filesystem::path& path, uint32_t blocks,
                             uint32_t block_bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(voc::VoiceHeader.data(), 1, voc::VoiceHeader.size(), f) ==
              voc::VoiceHeader.size();
    const uint32_t length = block_bytes - 4;
    std::vector<uint8_t> block = {
        1, uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16), 131, 0};
    for (uint32_t i = 0; block.size() < block_bytes; ++i) block.push_back(uint8_t(i));
    for (uint32_t b = 0; b < blocks && ok; ++b)
        ok = std::fwrite(block.data(), 1, block.size(), f) == block.size();
    ok = std::fputc(0, f) == 0 && ok;
    return std::fclose(f) == 0 && ok;
}

inline void write_text(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path) << text;
}

}  // namespace bench
