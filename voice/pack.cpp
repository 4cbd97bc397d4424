#include "voice/pack.h"

#include <vector>

namespace voice {

namespace {

constexpr uint32_t VoiceHeaderSize = voc::BlockHeaderSize + 2;  // time constant, pack type

uint8_t type_of(voc::BlockType type) {
    return static_cast<uint8_t>(type);
}

// One block met by the walk: where it lies and the length its header says after packing.
struct BlockRecord {
    uint32_t position;
    uint32_t size;  // whole block, header included; 1 for the Terminator
};

}  // namespace

uint32_t pack_data(voc::PackType pack, std::span<uint8_t> bytes, uint32_t data, uint32_t count,
                   voc::AdpcmState& state, DataStart start) {
    if (count == 0) return 0;
    uint8_t* base = bytes.data() + data;
    // The reference byte stays and starts the predictor; a continued block keeps its first
    // byte as the lead byte and encodes from it. Either way the codes follow one byte in.
    const uint32_t first = start == DataStart::Reference ? 1 : 0;
    if (start == DataStart::Reference) state = {base[0], 1};
    const uint64_t end = uint64_t{data} + count;
    const uint8_t after = end < bytes.size() ? bytes[end] : 0;
    const size_t codes = voc::adpcm_encode_to(
        pack, std::span<const uint8_t>(base + first, count - first), state, after, base + 1);
    return static_cast<uint32_t>(1 + codes);
}

uint32_t pack_4bit(std::span<uint8_t> bytes, uint32_t data, uint32_t count, voc::AdpcmState& state,
                   DataStart start) {
    return pack_data(voc::PackType::Adpcm4, bytes, data, count, state, start);
}

uint32_t pack_26bit(std::span<uint8_t> bytes, uint32_t data, uint32_t count, voc::AdpcmState& state,
                    DataStart start) {
    return pack_data(voc::PackType::Adpcm26, bytes, data, count, state, start);
}

uint32_t pack_2bit(std::span<uint8_t> bytes, uint32_t data, uint32_t count, voc::AdpcmState& state,
                   DataStart start) {
    return pack_data(voc::PackType::Adpcm2, bytes, data, count, state, start);
}

PackEligibility::Action PackEligibility::next(uint8_t type, uint32_t length, uint8_t time_constant,
                                              uint8_t pack_type) {
    Action action = Action::Pass;
    if (type == type_of(voc::BlockType::Voice)) {
        chain_ = !after_extended_ && length > 2 && pack_type == 0 &&
                 time_constant <= MaxPackTimeConstant;
        if (chain_) action = Action::PackVoice;
    } else if (type == type_of(voc::BlockType::Subsequence)) {
        if (chain_ && !after_extended_ && length > 0) action = Action::PackSubsequence;
    }
    after_extended_ = type == type_of(voc::BlockType::Extended);
    return action;
}

PackResult pack_store(BlockBuffer& store, uint32_t start, voc::PackType pack) {
    const DataLength before = store.data_length(start);
    if (before.error != StoreError::None) return {before.length, before.error};
    const std::span<uint8_t> bytes = store.bytes();
    const uint32_t terminator = start + before.length - 1;

    // Pass one packs each eligible block where it lies and records every block's new size.
    std::vector<BlockRecord> records;
    voc::AdpcmState state;
    PackEligibility eligibility;
    for (uint32_t pos = start; pos < terminator;) {
        const uint8_t type = bytes[pos];
        const uint32_t length = voc::block_length(bytes, pos);
        const bool voice = type == type_of(voc::BlockType::Voice) && length >= 2;
        uint32_t new_length = length;
        switch (eligibility.next(type, length, voice ? bytes[pos + 4] : 0,
                                 voice ? bytes[pos + 5] : 0)) {
            case PackEligibility::Action::PackVoice:
                new_length = 2 + pack_data(pack, bytes, pos + VoiceHeaderSize, length - 2, state,
                                           DataStart::Reference);
                bytes[pos + 5] = static_cast<uint8_t>(pack);
                break;
            case PackEligibility::Action::PackSubsequence:
                new_length = pack_data(pack, bytes, pos + voc::BlockHeaderSize, length, state,
                                       DataStart::Continued);
                break;
            case PackEligibility::Action::Pass:
                break;
        }
        if (new_length != length) voc::store_block_length(bytes, pos, new_length);
        records.push_back({pos, voc::BlockHeaderSize + new_length});
        pos = static_cast<uint32_t>(voc::next_block(pos, length));
    }
    records.push_back({terminator, 1});

    // Pass two moves every block down to directly behind its predecessor.
    uint32_t to = start;
    for (const BlockRecord& r : records) {
        if (r.position != to) (void)store.move_bytes(r.position, to, r.size);
        to += r.size;
    }
    return {to - start, StoreError::None};
}

}  // namespace voice
