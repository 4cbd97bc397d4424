#include "format/adpcm.h"

#include <algorithm>

namespace voc {

namespace {

// One code: its width, and how many magnitudes it has before the top one doubles the step.
struct CodeShape {
    int bits;
    int magnitudes;     // 8 (4-bit), 4 (3-bit), 2 (2-bit)
    int doubling_from;  // magnitude from which the step doubles
};

constexpr int Never = 8;
constexpr CodeShape Code4{4, 8, 5};
constexpr CodeShape Code3{3, 4, 3};
constexpr CodeShape Code2{2, 2, 1};
// The third code of a 2.6-bit byte leaves the step alone at its top magnitude.
constexpr CodeShape Code2Third{2, 2, Never};

CodeShape shape_at(PackType pack, uint32_t index) {
    switch (pack) {
        case PackType::Adpcm4:
            return Code4;
        case PackType::Adpcm26:
            return index < 2 ? Code3 : Code2Third;
        default:
            return Code2;
    }
}

void clamp(AdpcmState& s, PackType pack) {
    s.predictor = std::clamp<int16_t>(s.predictor, 0, 255);
    if (s.step == 0) s.step = 1;
    if (s.step > max_step(pack)) s.step = max_step(pack);
}

// Applies magnitude k with the given sign to the state, as both sides do. The predictor
// moves by (2k + 1) t / 2; a zero magnitude halves the step, the top ones double it.
void apply(AdpcmState& s, PackType pack, uint32_t index, int k, bool negative) {
    const CodeShape shape = shape_at(pack, index);
    const int t = s.step;
    const int change = k == 0 ? t >> 1 : ((2 * k + 1) * t) / 2;
    s.predictor = static_cast<int16_t>(s.predictor + (negative ? -change : change));
    if (k == 0) {
        s.step = static_cast<uint8_t>(t >> 1);
    } else if (k >= shape.doubling_from) {
        s.step = static_cast<uint8_t>(std::min(t * 2, 255));
    }
    clamp(s, pack);
}

}  // namespace

uint32_t samples_per_byte(PackType pack) {
    switch (pack) {
        case PackType::Adpcm4:
            return 2;
        case PackType::Adpcm26:
            return 3;
        case PackType::Adpcm2:
            return 4;
        default:
            return 1;
    }
}

uint8_t max_step(PackType pack) {
    switch (pack) {
        case PackType::Adpcm4:
            return 8;
        case PackType::Adpcm26:
            return 16;
        default:
            return 32;
    }
}

std::vector<uint8_t> adpcm_encode(PackType pack, std::span<const uint8_t> samples,
                                  AdpcmState& state, uint8_t after) {
    const uint32_t per_byte = samples_per_byte(pack);
    const size_t bytes = samples.size() / per_byte;
    std::vector<uint8_t> codes(bytes, 0);
    for (size_t i = 0; i < bytes * per_byte; ++i) {
        const auto index = static_cast<uint32_t>(i % per_byte);
        const CodeShape shape = shape_at(pack, index);
        const int s = samples[i];
        const int p = state.predictor;
        const int t = state.step;
        const bool negative = s < p;
        const int d = negative ? p - s : s - p;
        int k = std::min(d / t, shape.magnitudes - 1);
        if (pack == PackType::Adpcm2 && k == 1) {
            // The 2-bit encoder overshoots by 3t/2 and, when the next sample already lies
            // back across the new predictor, takes a step of t back with a halved step.
            // That nets t >> 1 and a halved step: exactly what magnitude 0 does.
            const int next = i + 1 < samples.size() ? samples[i + 1] : after;
            const int moved = negative ? p - (3 * t) / 2 : p + (3 * t) / 2;
            if (negative ? next > moved : next < moved) k = 0;
        }
        apply(state, pack, index, k, negative);
        const int sign_bit = 1 << (shape.bits - 1);
        const int code = (negative ? sign_bit : 0) | k;
        int shift = 8;
        for (uint32_t j = 0; j <= index; ++j) shift -= shape_at(pack, j).bits;
        codes[i / per_byte] = static_cast<uint8_t>(codes[i / per_byte] | code << shift);
    }
    return codes;
}

void adpcm_decode(PackType pack, std::span<const uint8_t> codes, AdpcmState& state,
                  std::vector<uint8_t>& out) {
    const uint32_t per_byte = samples_per_byte(pack);
    for (const uint8_t byte : codes) {
        int shift = 8;
        for (uint32_t index = 0; index < per_byte; ++index) {
            const CodeShape shape = shape_at(pack, index);
            shift -= shape.bits;
            const int code = (byte >> shift) & ((1 << shape.bits) - 1);
            const int sign_bit = 1 << (shape.bits - 1);
            apply(state, pack, index, code & (sign_bit - 1), (code & sign_bit) != 0);
            out.push_back(static_cast<uint8_t>(state.predictor));
        }
    }
}

std::vector<uint8_t> pack_voice_data(PackType pack, std::span<const uint8_t> samples,
                                     AdpcmState& state, uint8_t after) {
    state = {samples[0], 1};
    std::vector<uint8_t> data{samples[0]};
    const auto codes = adpcm_encode(pack, samples.subspan(1), state, after);
    data.insert(data.end(), codes.begin(), codes.end());
    return data;
}

std::vector<uint8_t> pack_subsequence_data(PackType pack, std::span<const uint8_t> samples,
                                           AdpcmState& state, uint8_t after) {
    std::vector<uint8_t> data{samples.empty() ? uint8_t{0} : samples[0]};
    const auto codes = adpcm_encode(pack, samples, state, after);
    data.insert(data.end(), codes.begin(), codes.end());
    return data;
}

void unpack_voice_data(PackType pack, std::span<const uint8_t> data, AdpcmState& state,
                       std::vector<uint8_t>& out) {
    if (data.empty()) return;
    state = {data[0], 1};
    out.push_back(data[0]);
    adpcm_decode(pack, data.subspan(1), state, out);
}

void unpack_subsequence_data(PackType pack, std::span<const uint8_t> data, AdpcmState& state,
                             std::vector<uint8_t>& out) {
    if (data.empty()) return;
    adpcm_decode(pack, data.subspan(1), state, out);
}

}  // namespace voc
