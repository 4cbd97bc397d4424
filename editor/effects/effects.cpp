#include "editor/effects/effects.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace editor::effects {

namespace {

// The largest piece scaled at once, as the editor has always worked through its data.
constexpr uint32_t ScalePiece = 65520;

// Clips a range to the bytes held, so that no effect can write outside the store.
uint32_t clipped_count(std::span<uint8_t> bytes, uint32_t position, uint32_t count) {
    if (position >= bytes.size()) return 0;
    return static_cast<uint32_t>(std::min<uint64_t>(count, bytes.size() - position));
}

// The number of samples, `step` bytes apart from `position`, that lie inside `bytes`, at most
// `samples`.
uint32_t sample_limit(std::span<uint8_t> bytes, uint32_t position, uint32_t samples,
                      uint32_t step) {
    if (position >= bytes.size()) return 0;
    const uint64_t held = (bytes.size() - position + step - 1) / step;
    return static_cast<uint32_t>(std::min<uint64_t>(samples, held));
}

// |s| * factor is split at the factor's high byte so that every step fits 16 bits, which lets
// the compiler scale eight or more bytes at once: r = |s| * high + ((|s| * low + 128) >> 8)
// equals (|s| * factor + 128) >> 8, and any r of 128 or more clips to 0 or 255 alike.
inline uint8_t scale_one(uint8_t b, uint16_t high, uint16_t low) {
    const bool negative = b < 128;
    const uint16_t magnitude = negative ? uint16_t(128 - b) : uint16_t(b - 128);
    const uint16_t r = uint16_t(magnitude * high + uint16_t((magnitude * low + 128) >> 8));
    const uint16_t clipped = r < 128 ? r : 128;
    const uint16_t up = uint16_t(128 + clipped);
    return negative ? uint8_t(128 - clipped) : uint8_t(up > 255 ? 255 : up);
}

#if defined(__SSE2__)
// Sixteen bytes at a time, the same arithmetic as scale_one with saturating steps: the
// magnitude |b - 128|, r = |s| * high + ((|s| * low + 128) >> 8) in 16-bit lanes, r limited
// to 128, then 128 + r (saturating at 255) or 128 - r.
void scale_contiguous(uint8_t* p, uint32_t count, uint32_t factor) {
    const uint16_t high = uint16_t(factor >> 8);
    const uint16_t low = uint16_t(factor & 0xFF);
    const __m128i mid = _mm_set1_epi8(char(0x80));
    const __m128i below = _mm_set1_epi8(127);
    const __m128i high16 = _mm_set1_epi16(short(high));
    const __m128i low16 = _mm_set1_epi16(short(low));
    const __m128i round16 = _mm_set1_epi16(128);
    const __m128i zero = _mm_setzero_si128();
    auto lanes = [&](__m128i m16) {
        const __m128i fraction =
            _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(m16, low16), round16), 8);
        const __m128i r = _mm_adds_epu16(_mm_mullo_epi16(m16, high16), fraction);
        return _mm_sub_epi16(r, _mm_subs_epu16(r, round16));
    };
    uint32_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i magnitude = _mm_or_si128(_mm_subs_epu8(x, mid), _mm_subs_epu8(mid, x));
        const __m128i r_lo = lanes(_mm_unpacklo_epi8(magnitude, zero));
        const __m128i r_hi = lanes(_mm_unpackhi_epi8(magnitude, zero));
        const __m128i r = _mm_packus_epi16(r_lo, r_hi);
        const __m128i negative = _mm_cmpeq_epi8(_mm_min_epu8(x, below), x);
        const __m128i up = _mm_adds_epu8(mid, r);
        const __m128i down = _mm_subs_epu8(mid, r);
        const __m128i out =
            _mm_or_si128(_mm_and_si128(negative, down), _mm_andnot_si128(negative, up));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), out);
    }
    for (; i < count; ++i) p[i] = scale_one(p[i], high, low);
}
#else
void scale_contiguous(uint8_t* p, uint32_t count, uint32_t factor) {
    const uint16_t high = uint16_t(factor >> 8);
    const uint16_t low = uint16_t(factor & 0xFF);
    for (uint32_t i = 0; i < count; ++i) p[i] = scale_one(p[i], high, low);
}
#endif

// Scales `samples` samples from `p`, every one or every other byte.
void scale_samples(uint8_t* p, uint32_t samples, uint32_t factor, bool every_other_byte) {
    if (!every_other_byte) {
        scale_contiguous(p, samples, factor);
        return;
    }
    const uint16_t high = uint16_t(factor >> 8);
    const uint16_t low = uint16_t(factor & 0xFF);
    for (uint32_t i = 0; i < samples; ++i) p[2 * i] = scale_one(p[2 * i], high, low);
}

}  // namespace

uint16_t gain_factor(uint32_t percent, uint32_t divisor) {
    if (divisor == 0) return 0;
    const uint32_t whole = (percent / divisor) & 0xFF;
    const uint32_t fraction = static_cast<uint32_t>(uint64_t(percent % divisor) * 256 / divisor);
    return static_cast<uint16_t>(whole * 256 + fraction);
}

void scale_bytes(std::span<uint8_t> bytes, uint32_t position, uint32_t count, uint16_t factor,
                 bool every_other_byte) {
    const uint32_t step = every_other_byte ? 2 : 1;
    scale_samples(bytes.data() + position, sample_limit(bytes, position, count / step, step),
                  factor, every_other_byte);
}

void fade(std::span<uint8_t> bytes, uint32_t position, uint32_t count, bool every_other_byte,
          FadeDirection direction) {
    const uint32_t step_bytes = every_other_byte ? 2 : 1;
    const uint32_t samples = sample_limit(bytes, position, count / step_bytes, step_bytes);
    if (samples == 0) return;
    const bool rising = direction == FadeDirection::Rising;
    const int32_t start_percent = rising ? 0 : 100;
    const int32_t sign = rising ? 1 : -1;
    uint8_t* p = bytes.data() + position;
    if (samples > 100) {
        const uint32_t q = samples / 100;
        const uint32_t r = samples % 100;
        for (uint32_t k = 0; k < 100; ++k) {
            const uint32_t group = q + (k < r ? 1 : 0);
            const uint16_t factor = gain_factor(uint32_t(start_percent + sign * int32_t(k)), 100);
            scale_samples(p, group, factor, every_other_byte);
            p += group * step_bytes;
        }
        return;
    }
    const int32_t step = int32_t(100 / samples);
    for (uint32_t j = 0; j < samples; ++j) {
        const uint16_t factor =
            gain_factor(uint32_t(start_percent + sign * int32_t(j) * step), 100);
        scale_samples(p + j * step_bytes, 1, factor, false);
    }
}

void amplify_range(std::span<uint8_t> bytes, ByteRange range, uint32_t percent) {
    const uint16_t factor = gain_factor(percent, 100);
    uint32_t left = clipped_count(bytes, range.start, range.length);
    uint32_t position = range.start;
    while (left > 0) {
        const uint32_t piece = std::min(left, ScalePiece);
        scale_contiguous(bytes.data() + position, piece, factor);
        position += piece;
        left -= piece;
    }
}

uint32_t echo_distance(uint8_t time_constant, uint32_t delay_ms) {
    const uint32_t rate = 1000000u / (256u - uint32_t(time_constant));
    const uint32_t distance = static_cast<uint32_t>(uint64_t(rate & 0xFFFF) * delay_ms / 1000);
    return (distance + 1) & ~uint32_t(1);
}

bool echo_range(std::span<uint8_t> bytes, ByteRange range, uint32_t distance, uint32_t percent) {
    const uint32_t length = clipped_count(bytes, range.start, range.length);
    if (length <= distance) return false;
    const int32_t g = int32_t(uint64_t(percent) * 128 / 100);
    const int32_t k = int32_t(uint64_t(percent) * 127 / 100);
    uint8_t* base = bytes.data() + range.start;
    // Within a stretch no longer than the distance, every byte read lies before every byte
    // written, so the stretch can run as one independent (vectorisable) loop while the
    // stretches still follow each other in ascending order.
    const uint32_t stretch = distance == 0 ? 1 : distance;
    for (uint32_t t = distance; t < length;) {
        const uint32_t n = std::min(stretch, length - t);
        const uint8_t* __restrict src = base + t - distance;
        uint8_t* __restrict dst = base + t;
        if (distance == 0) {
            const int32_t v = int32_t(dst[0]) + ((int32_t(dst[0]) * g) >> 7) - k;
            dst[0] = uint8_t(std::clamp(v, 0, 255));
        } else {
            for (uint32_t i = 0; i < n; ++i) {
                const int32_t v = int32_t(dst[i]) + ((int32_t(src[i]) * g) >> 7) - k;
                dst[i] = uint8_t(std::clamp(v, 0, 255));
            }
        }
        t += n;
    }
    return true;
}

void fade_in(std::span<uint8_t> bytes, ByteRange range) {
    fade(bytes, range.start, range.length, false, FadeDirection::Rising);
}

void fade_out(std::span<uint8_t> bytes, ByteRange range) {
    fade(bytes, range.start, range.length, false, FadeDirection::Falling);
}

void pan_left_right(std::span<uint8_t> bytes, ByteRange range) {
    if (range.length == 0) return;
    fade(bytes, range.start, range.length, true, FadeDirection::Falling);
    fade(bytes, range.start + 1, range.length - 1, true, FadeDirection::Rising);
}

void pan_right_left(std::span<uint8_t> bytes, ByteRange range) {
    if (range.length == 0) return;
    fade(bytes, range.start, range.length, true, FadeDirection::Rising);
    fade(bytes, range.start + 1, range.length - 1, true, FadeDirection::Falling);
}

}  // namespace editor::effects
