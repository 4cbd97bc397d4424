// Packing voice data of the store in place with the adaptive delta encoders, and replacing
// long near-silent stretches of unpacked data by Silence blocks.
#pragma once

#include <cstdint>
#include <span>

#include "format/adpcm.h"
#include "format/voice_format.h"
#include "voice/block_buffer.h"

namespace voice {

// Where the data of a packer call starts. A Voice block's data begins with the reference byte,
// which starts the predictor (and the step at 1) and stays as it is; a Subsequence block
// continues the state of the block before it and has no reference byte.
enum class DataStart : uint8_t { Reference, Continued };

// Encode `count` data bytes at `data` in `bytes` in place and return the output length counted
// from `data`, the first byte (reference or lead byte) included: 1 + the code bytes, 0 for no
// data. Trailing samples that do not fill a code byte are dropped. `state` comes in as the
// carried state (for Continued) and goes out as the state after the last sample encoded. The
// 2-bit encoder looks at the byte after the data for its last sample, or 0 at the buffer's end.
uint32_t pack_4bit(std::span<uint8_t> bytes, uint32_t data, uint32_t count, voc::AdpcmState& state,
                   DataStart start);
uint32_t pack_26bit(std::span<uint8_t> bytes, uint32_t data, uint32_t count, voc::AdpcmState& state,
                    DataStart start);
uint32_t pack_2bit(std::span<uint8_t> bytes, uint32_t data, uint32_t count, voc::AdpcmState& state,
                   DataStart start);
// The one of the three that `pack` names (Adpcm4, Adpcm26 or Adpcm2).
uint32_t pack_data(voc::PackType pack, std::span<uint8_t> bytes, uint32_t data, uint32_t count,
                   voc::AdpcmState& state, DataStart start);

// Unpacked Voice data at these rates and below is packed; faster data loses too much.
inline constexpr uint8_t MaxPackTimeConstant = 167;  // 11235 Hz

// Which blocks are packed, decided block by block in their order (the state carries over from
// a Voice block into the Subsequence blocks continuing it, also across other blocks).
class PackEligibility {
public:
    enum class Action : uint8_t { Pass, PackVoice, PackSubsequence };

    // For a block of `type` and payload `length`; for a Voice block also its time constant and
    // pack type.
    Action next(uint8_t type, uint32_t length, uint8_t time_constant, uint8_t pack_type);

private:
    bool chain_ = false;           // the last Voice block is being packed
    bool after_extended_ = false;  // this block is described by the Extended block before it
};

struct PackResult {
    uint32_t length = 0;  // bytes from the start position through the Terminator, afterwards
    StoreError error = StoreError::None;
};

// Packs every eligible block from `start` up to the Terminator and moves the blocks together.
// Eligible: a Voice block with pack type 0, a time constant of at most 167 and at least its
// reference byte, not described by an Extended block; and the Subsequence blocks that continue
// such a block (also across other blocks between them, as players carry the state over).
// When nothing is eligible the data stays as it was and the length is the length before.
// Data that the walk cannot follow to a Terminator is left alone with VoiceFileDataError.
PackResult pack_store(BlockBuffer& store, uint32_t start, voc::PackType pack);

// The sound of silence suppression: a threshold around the silence level and the shortest
// stretch that is taken as silence, in samples.
struct SilenceSettings {
    uint16_t threshold = 3;
    uint16_t window = 150;
};
inline constexpr uint16_t MinSilenceThreshold = 1;
inline constexpr uint16_t MaxSilenceThreshold = 50;
inline constexpr uint16_t MinSilenceWindow = 100;

// Replaces near-silent stretches of unpacked voice data by Silence blocks, from `start` up to
// the Terminator, in place:
// - the silence level is the most frequent of the byte values 126 to 132 over all eligible
//   data (the lower value on a tie); with none of them present nothing is found;
// - a stretch is a run of at least `window` bytes within one block, every one at most
//   `threshold` away from the level; it becomes Silence blocks of the same number of sample
//   periods (65535 at most each) at the block's time constant;
// - the voice data around a stretch stays byte for byte; data after a stretch starts a new
//   Voice block with the chain's time constant (also when it is the next Subsequence block).
// Eligible data is that of unpacked Voice blocks not described by an Extended block and of the
// Subsequence blocks continuing them. The data never grows: every stretch saves more than the
// headers it costs. The length returned equals the length before when nothing was found.
PackResult suppress_silence(BlockBuffer& store, uint32_t start, SilenceSettings settings);

}  // namespace voice
