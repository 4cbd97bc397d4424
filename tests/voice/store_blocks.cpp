/*
 * Generates repeatable test audio as unsigned 8-bit samples around 128, with the same seed and
 * count giving the same bytes.
 */
#include "tests/voice/store_blocks.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace pack_test {

std::vector<uint8_t> voice_like(size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 6.0);
    std::vector<uint8_t> out(count);
    for (size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i);
        const double swell = 0.5 + 0.5 * std::sin(t / 3000.0);
        const double v =
            128.0 + swell * (70.0 * std::sin(t / 7.3) + 35.0 * std::sin(t / 2.1)) + noise(random);
        // Clamped before the cast, because a double beyond a byte's range has no defined
        // conversion.
        out[i] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
    }
    return out;
}

}  // namespace pack_test
