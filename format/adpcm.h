// The ADPCM codes of packed voice data (pack types 1 to 3) and their framing in blocks.
//
// Framing. A packed Voice block's data is the reference byte (the first sample, as it was)
// followed by the code bytes. A packed Subsequence block continues the predictor and step
// where the block before it ended; its data is one lead byte, which the packer leaves in
// place because its output runs one byte behind its input and which players skip, followed
// by the code bytes, and its length is 1 + the number of code bytes. Within a byte the
// first code is in the most significant bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "format/voice_format.h"

namespace voc {

// The state both sides share: the predictor is also the sample the player reproduces.
struct AdpcmState {
    int16_t predictor = 128;
    uint8_t step = 1;
};

// 2, 3 or 4 for the packed types; 1 for unpacked data.
uint32_t samples_per_byte(PackType pack);
// The largest step of each encoder: 8, 16 and 32.
uint8_t max_step(PackType pack);

// Encodes whole bytes of codes: samples.size() / samples_per_byte bytes, the trailing
// samples dropped. The 2-bit encoder looks one sample ahead; for the last sample it looks
// at `after`, the byte that follows the samples where they lie.
std::vector<uint8_t> adpcm_encode(PackType pack, std::span<const uint8_t> samples,
                                  AdpcmState& state, uint8_t after);

// The same codes written to `out`, which may be the samples' own memory: the encoder writes
// byte j only after it has read every sample it still needs below samples.data() + j + 1, so
// `out` may start anywhere up to one byte above samples.data() (packing in place, output
// behind input). Returns the number of code bytes written.
size_t adpcm_encode_to(PackType pack, std::span<const uint8_t> samples, AdpcmState& state,
                       uint8_t after, uint8_t* out);

// Decodes code bytes, appending samples_per_byte samples per byte to `out`.
void adpcm_decode(PackType pack, std::span<const uint8_t> codes, AdpcmState& state,
                  std::vector<uint8_t>& out);

// The data of a packed Voice block for these samples (reference byte and codes); starts
// the state. `samples` must not be empty.
std::vector<uint8_t> pack_voice_data(PackType pack, std::span<const uint8_t> samples,
                                     AdpcmState& state, uint8_t after);
// The data of a packed Subsequence block continuing `state` (lead byte and codes).
std::vector<uint8_t> pack_subsequence_data(PackType pack, std::span<const uint8_t> samples,
                                           AdpcmState& state, uint8_t after);

// The samples of a packed Voice block's data; starts the state from the reference byte.
void unpack_voice_data(PackType pack, std::span<const uint8_t> data, AdpcmState& state,
                       std::vector<uint8_t>& out);
// The samples of a packed Subsequence block's data, continuing the state.
void unpack_subsequence_data(PackType pack, std::span<const uint8_t> data, AdpcmState& state,
                             std::vector<uint8_t>& out);

}  // namespace voc
