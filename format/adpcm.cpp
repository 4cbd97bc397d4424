#include "format/adpcm.h"

#include <algorithm>
#include <bit>
#include <cstddef>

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

// What magnitude k does to a step t, as both sides do: the predictor moves by (2k + 1) t / 2
// (t >> 1 for magnitude 0), a zero magnitude halves the step and the top ones double it.
// The step comes back within its bounds; the predictor is clamped by the caller.
struct Transition {
    int change;
    uint8_t step;
};

Transition transition(PackType pack, CodeShape shape, int t, int k) {
    const int change = k == 0 ? t >> 1 : ((2 * k + 1) * t) / 2;
    int step = t;
    if (k == 0) {
        step = t >> 1;
    } else if (k >= shape.doubling_from) {
        step = std::min(t * 2, 255);
    }
    return {change, static_cast<uint8_t>(std::clamp(step, 1, int{max_step(pack)}))};
}

// Applies magnitude k with the given sign to the state.
void apply(AdpcmState& s, PackType pack, uint32_t index, int k, bool negative) {
    const Transition tr = transition(pack, shape_at(pack, index), s.step, k);
    s.predictor = static_cast<int16_t>(s.predictor + (negative ? -tr.change : tr.change));
    s.step = tr.step;
    clamp(s, pack);
}

// The encoder runs on tables built from transition(): one row of 512 entries per step, the
// entry for sample s and predictor p at Centre + s - p. The running position
// (step - 1) * 512 + Centre - p then finds the entry for sample s at position + s, and each
// entry holds how the position moves (when the predictor needs no clamp), so the loop's
// chain from one sample to the next is one load and one addition.
constexpr int RowSize = 512;
constexpr int Centre = 255;

struct Entry {
    int16_t next;         // added to the running position
    int16_t change_code;  // predictor change * 16 + code
};

struct EncodeTable {
    // A row of margin on either side: the running position may pass a row's ends for the
    // moment between a predictor change and its clamp.
    std::vector<Entry> entries;
    const Entry* rows() const { return entries.data() + RowSize; }
    // Per step, magnitude 0 with either sign (at 2 (t - 1) and 2 (t - 1) + 1): the 2-bit
    // encoder's second thought. A step of 1 has no negative magnitude 0 among the entries.
    std::vector<Entry> zeros;
};

Entry make_entry(PackType pack, CodeShape shape, int t, int k, bool negative) {
    const Transition tr = transition(pack, shape, t, k);
    const int change = negative ? -tr.change : tr.change;
    const int code = (negative ? 1 << (shape.bits - 1) : 0) | k;
    return {static_cast<int16_t>((tr.step - t) * RowSize - change),
            static_cast<int16_t>(change * 16 + code)};
}

EncodeTable build_table(PackType pack, CodeShape shape) {
    EncodeTable table;
    table.entries.resize((size_t{max_step(pack)} + 2) * RowSize);
    for (int t = 1; t <= max_step(pack); ++t) {
        for (int diff = -255; diff <= 255; ++diff) {
            const bool negative = diff < 0;
            const int d = negative ? -diff : diff;
            const int k = std::min(d / t, shape.magnitudes - 1);
            table.entries[size_t(t) * RowSize + size_t(Centre + diff)] =
                make_entry(pack, shape, t, k, negative);
        }
        table.zeros.push_back(make_entry(pack, shape, t, 0, false));
        table.zeros.push_back(make_entry(pack, shape, t, 0, true));
    }
    return table;
}

const EncodeTable& table_for(PackType pack, uint32_t index) {
    static const EncodeTable code4 = build_table(PackType::Adpcm4, Code4);
    static const EncodeTable code3 = build_table(PackType::Adpcm26, Code3);
    static const EncodeTable code2_third = build_table(PackType::Adpcm26, Code2Third);
    static const EncodeTable code2 = build_table(PackType::Adpcm2, Code2);
    switch (pack) {
        case PackType::Adpcm4:
            return code4;
        case PackType::Adpcm26:
            return index < 2 ? code3 : code2_third;
        default:
            return code2;
    }
}

// The running encoder state: the predictor and the position in the table, kept in step with
// each other (the entry for sample s is at[s]).
struct Cursor {
    int p;
    const Entry* at;
    const Entry* rows;

    int step() const { return static_cast<int>(((at - rows) + p - Centre) >> 9) + 1; }

    // Takes one entry; returns its code.
    int take(Entry e) {
        at += e.next;
        p += e.change_code >> 4;
        if (static_cast<unsigned>(p) > 255u) [[unlikely]] {
            const int clamped = p < 0 ? 0 : 255;
            at += p - clamped;
            p = clamped;
        }
        return e.change_code & 15;
    }
};

// The 2-bit encoder's look-ahead: an overshooting code whose next sample already lies back
// across the moved predictor becomes magnitude 0 (a net move of t >> 1 and a halved step).
// Written without branches: the choice depends on noise and a branch would mispredict
// half the time.
Entry look_ahead(const EncodeTable& table, const Cursor& c, Entry e, int next) {
    const int code = e.change_code & 3;
    const int negative = code >> 1;
    const int beyond = next - (c.p + (e.change_code >> 4));
    // Across means below the moved predictor after a step up, above it after a step down.
    const int across = ((beyond ^ -negative) + negative) < 0;
    const uint32_t mask = 0u - static_cast<uint32_t>(code & across);
    const uint32_t zero =
        std::bit_cast<uint32_t>(table.zeros[size_t(2 * (c.step() - 1) + negative)]);
    const uint32_t taken = std::bit_cast<uint32_t>(e);
    return std::bit_cast<Entry>(taken ^ ((taken ^ zero) & mask));
}

// One byte's codes applied to the state one by one, the samples written to `to`.
void decode_codes(PackType pack, uint8_t byte, AdpcmState& state, uint8_t* to) {
    int shift = 8;
    for (uint32_t index = 0; index < samples_per_byte(pack); ++index) {
        const CodeShape shape = shape_at(pack, index);
        shift -= shape.bits;
        const int code = (byte >> shift) & ((1 << shape.bits) - 1);
        const int sign_bit = 1 << (shape.bits - 1);
        apply(state, pack, index, code & (sign_bit - 1), (code & sign_bit) != 0);
        to[index] = static_cast<uint8_t>(state.predictor);
    }
}

// The decoder runs a byte at a time: for each step and code byte, the predictor's running
// change after each of its codes, the lowest and highest of them and the step after the
// byte. The predictor only moves by these sums as long as none of them leaves 0..255 (no
// clamp); the rare byte that clamps goes code by code.
struct ByteEntry {
    int16_t sums[4];
    int16_t lowest;
    int16_t highest;
    uint8_t step;
};

struct ByteDecodeTable {
    std::vector<ByteEntry> entries;  // (step - 1) * 256 + byte
};

ByteDecodeTable build_byte_table(PackType pack) {
    ByteDecodeTable table;
    table.entries.resize(size_t{max_step(pack)} * 256);
    for (int t = 1; t <= max_step(pack); ++t) {
        for (int byte = 0; byte < 256; ++byte) {
            ByteEntry& e = table.entries[size_t(t - 1) * 256 + size_t(byte)];
            int shift = 8;
            int sum = 0;
            int step = t;
            e.lowest = 0;
            e.highest = 0;
            for (uint32_t index = 0; index < samples_per_byte(pack); ++index) {
                const CodeShape shape = shape_at(pack, index);
                shift -= shape.bits;
                const int code = (byte >> shift) & ((1 << shape.bits) - 1);
                const int sign_bit = 1 << (shape.bits - 1);
                const Transition tr = transition(pack, shape, step, code & (sign_bit - 1));
                sum += (code & sign_bit) != 0 ? -tr.change : tr.change;
                step = tr.step;
                e.sums[index] = static_cast<int16_t>(sum);
                e.lowest = static_cast<int16_t>(std::min<int>(e.lowest, sum));
                e.highest = static_cast<int16_t>(std::max<int>(e.highest, sum));
            }
            e.step = static_cast<uint8_t>(step);
        }
    }
    return table;
}

const ByteDecodeTable& byte_table_for(PackType pack) {
    static const ByteDecodeTable code4 = build_byte_table(PackType::Adpcm4);
    static const ByteDecodeTable code26 = build_byte_table(PackType::Adpcm26);
    static const ByteDecodeTable code2 = build_byte_table(PackType::Adpcm2);
    switch (pack) {
        case PackType::Adpcm4:
            return code4;
        case PackType::Adpcm26:
            return code26;
        default:
            return code2;
    }
}

template <uint32_t PerByte>
void decode_bytes(PackType pack, std::span<const uint8_t> codes, AdpcmState& state, uint8_t* to) {
    const ByteEntry* table = byte_table_for(pack).entries.data();
    AdpcmState s = state;
    clamp(s, pack);
    int p = s.predictor;
    int step = s.step;
    for (const uint8_t byte : codes) {
        const ByteEntry& e = table[size_t(step - 1) * 256 + byte];
        if (p + e.lowest >= 0 && p + e.highest <= 255) [[likely]] {
            for (uint32_t i = 0; i < PerByte; ++i) to[i] = static_cast<uint8_t>(p + e.sums[i]);
            p += e.sums[PerByte - 1];
            step = e.step;
        } else {
            // A predictor clamped on the way: code by code.
            s = {static_cast<int16_t>(p), static_cast<uint8_t>(step)};
            decode_codes(pack, byte, s, to);
            p = s.predictor;
            step = s.step;
        }
        to += PerByte;
    }
    state = {static_cast<int16_t>(p), static_cast<uint8_t>(step)};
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

size_t adpcm_encode_to(PackType pack, std::span<const uint8_t> samples, AdpcmState& state,
                       uint8_t after, uint8_t* out) {
    const uint32_t per_byte = samples_per_byte(pack);
    const size_t bytes = samples.size() / per_byte;
    const uint8_t* in = samples.data();
    const int p = std::clamp<int>(state.predictor, 0, 255);
    const int row = std::clamp<int>(state.step, 1, max_step(pack)) - 1;
    const EncodeTable& table = table_for(pack, 0);
    Cursor c{p, table.rows() + row * RowSize + Centre - p, table.rows()};
    switch (pack) {
        case PackType::Adpcm4: {
            for (size_t j = 0; j < bytes; ++j, in += 2) {
                const int hi = c.take(c.at[in[0]]);
                const int lo = c.take(c.at[in[1]]);
                out[j] = static_cast<uint8_t>(hi << 4 | lo);
            }
            break;
        }
        case PackType::Adpcm26: {
            // The third code's table has the same layout: the same position, another table.
            const ptrdiff_t third = table_for(pack, 2).rows() - table.rows();
            for (size_t j = 0; j < bytes; ++j, in += 3) {
                const int a = c.take(c.at[in[0]]);
                const int b = c.take(c.at[in[1]]);
                const int d = c.take(c.at[third + in[2]]);
                out[j] = static_cast<uint8_t>(a << 5 | b << 2 | d);
            }
            break;
        }
        default: {
            auto take = [&](int sample, int next) {
                return c.take(look_ahead(table, c, c.at[sample], next));
            };
            for (size_t j = 0; j < bytes; ++j, in += 4) {
                const int next = j + 1 < bytes || samples.size() > bytes * 4 ? in[4] : after;
                const int a = take(in[0], in[1]);
                const int b = take(in[1], in[2]);
                const int d = take(in[2], in[3]);
                const int e = take(in[3], next);
                out[j] = static_cast<uint8_t>(a << 6 | b << 4 | d << 2 | e);
            }
            break;
        }
    }
    state.predictor = static_cast<int16_t>(c.p);
    state.step = static_cast<uint8_t>(c.step());
    return bytes;
}

std::vector<uint8_t> adpcm_encode(PackType pack, std::span<const uint8_t> samples,
                                  AdpcmState& state, uint8_t after) {
    std::vector<uint8_t> codes(samples.size() / samples_per_byte(pack));
    adpcm_encode_to(pack, samples, state, after, codes.data());
    return codes;
}

void adpcm_decode(PackType pack, std::span<const uint8_t> codes, AdpcmState& state,
                  std::vector<uint8_t>& out) {
    const size_t start = out.size();
    out.resize(start + codes.size() * samples_per_byte(pack));
    switch (samples_per_byte(pack)) {
        case 2:
            decode_bytes<2>(pack, codes, state, out.data() + start);
            break;
        case 3:
            decode_bytes<3>(pack, codes, state, out.data() + start);
            break;
        case 4:
            decode_bytes<4>(pack, codes, state, out.data() + start);
            break;
        default:
            decode_bytes<1>(pack, codes, state, out.data() + start);
            break;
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
