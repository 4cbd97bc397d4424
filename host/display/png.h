// Screenshots: the picture as the user sees it, as PNG files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace host::display {

struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // 0xRRGGBB, row by row
};

// False when the file cannot be written.
bool write_png(const std::filesystem::path& path, const RgbImage& image);
// Any 8-bit PNG, converted to RGB; nullopt when it cannot be read.
std::optional<RgbImage> read_png(const std::filesystem::path& path);

}  // namespace host::display
