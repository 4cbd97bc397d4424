#include "qvtool/survey.h"

#include <map>

#include "format/block_info.h"
#include "format/voice_format.h"
#include "qvtool/voice_file.h"

namespace qvtool {

namespace {

using voc::BlockType;

uint16_t word_at(std::span<const uint8_t> p, uint64_t at) {
    return static_cast<uint16_t>(p[at] | p[at + 1] << 8);
}

std::string trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// What each block sounds like as the drivers play it, every loop once.
struct Played {
    double seconds = 0;
    uint32_t rate_hz = 0;
    int channels = 0;
};

class TimingSink : public drivers::SampleSink {
public:
    std::map<uint64_t, Played> blocks;
    bool play(std::span<const uint8_t> samples, uint8_t time_constant, bool stereo) override {
        Played& p = blocks[current_];
        p.channels = stereo ? 2 : 1;
        p.rate_hz = byte_rate(time_constant) / static_cast<uint32_t>(p.channels);
        p.seconds += static_cast<double>(samples.size()) / byte_rate(time_constant);
        return true;
    }
    void block(uint64_t position, uint8_t) override { current_ = position; }
    uint16_t repeat(uint16_t) override { return 0; }

private:
    uint64_t current_ = 0;
};

// The smallest length each block type's fields need.
uint32_t least_length(BlockType type) {
    switch (type) {
        case BlockType::Voice:
        case BlockType::Marker:
        case BlockType::Repeat:
            return 2;
        case BlockType::Silence:
            return 3;
        case BlockType::Extended:
            return 4;
        default:
            return 0;
    }
}

}  // namespace

Survey survey(std::span<const uint8_t> file) {
    Survey s;
    s.bytes = file.size();
    for (size_t i = 0; i < 20 && file[i] != 0x1A; ++i)
        s.signature.push_back(static_cast<char>(file[i]));
    s.data_offset = word_at(file, 20);
    s.version = word_at(file, 22);
    s.check = word_at(file, 24);

    TimingSink timing;
    FileBytesSource source(file);
    drivers::play_blocks(source, timing);

    uint64_t pos = voc::HeaderSize;
    voc::ExtendedValues remembered;
    constexpr uint64_t NoExtended = UINT64_MAX;
    uint64_t extended_at = NoExtended;  // the Extended block waiting for its Voice block
    uint8_t voice_pack = 0;
    bool voice_seen = false;
    auto fail = [&](uint64_t at, std::string what) { s.fault = Fault{at, std::move(what)}; };
    for (;;) {
        if (pos >= file.size()) {
            fail(pos, "the file ends without a Terminator");
            break;
        }
        const uint8_t type = file[pos];
        if (type > voc::MaxBlockType) {
            fail(pos, "unknown block type " + std::to_string(type));
            break;
        }
        const auto kind = static_cast<BlockType>(type);
        if (extended_at != NoExtended && kind != BlockType::Voice) {
            fail(extended_at, "an Extended block not followed by a Voice block");
            break;
        }
        if (kind == BlockType::Terminator) {
            BlockRow row{pos, type, 0, false, trimmed(voc::block_row_name(type)), ""};
            s.rows.push_back(row);
            pos += 1;
            break;
        }
        if (file.size() - pos < voc::BlockHeaderSize) {
            fail(pos, "the block's header is cut short by the end of the file");
            break;
        }
        const uint32_t length = voc::block_length(file, static_cast<uint32_t>(pos));
        const uint64_t end = voc::next_block(pos, length);
        const std::string name(voc::block_type_name(type));
        if (end > file.size()) {
            fail(pos, name + " block of " + std::to_string(length) + " bytes runs " +
                          std::to_string(end - file.size()) + " bytes past the end of the file");
            break;
        }
        if (length < least_length(kind)) {
            fail(pos, name + " block of " + std::to_string(length) + " bytes; it needs " +
                          std::to_string(least_length(kind)));
            break;
        }
        const auto payload = file.subspan(pos + voc::BlockHeaderSize, length);
        if (kind == BlockType::Voice && extended_at == NoExtended && payload[1] > 3) {
            fail(pos, "Voice block with unknown pack type " + std::to_string(payload[1]));
            break;
        }
        if (kind == BlockType::Extended && payload[2] > 3) {
            fail(pos, "Extended block with unknown pack type " + std::to_string(payload[2]));
            break;
        }
        if (kind == BlockType::Subsequence && !voice_seen) {
            fail(pos, "a Subsequence block with no Voice block before it to continue");
            break;
        }

        std::string info;
        voc::block_info_text(type, length, payload, remembered, info);
        if (kind == BlockType::Extended) {
            extended_at = pos;
            voice_pack = payload[2];
            pos = end;
            continue;
        }
        BlockRow row;
        row.offset = extended_at != NoExtended ? extended_at : pos;
        row.type = type;
        row.length = length;
        row.extended = extended_at != NoExtended;
        row.name = trimmed(voc::block_row_name(type));
        row.info = info;
        if (kind == BlockType::Voice) {
            if (extended_at == NoExtended) voice_pack = payload[1];
            voice_seen = true;
        }
        if (kind == BlockType::Voice || kind == BlockType::Subsequence)
            row.packing = std::string(voc::pack_type_name(voice_pack));
        if (kind == BlockType::Marker) row.marker = static_cast<int16_t>(word_at(payload, 0));
        if (kind == BlockType::Repeat) row.repeat = word_at(payload, 0);
        if (kind == BlockType::ASCII) {
            std::string text;
            for (const uint8_t c : payload) {
                if (c == 0) break;
                text.push_back(static_cast<char>(c));
            }
            row.text = text;
        }
        if (const auto played = timing.blocks.find(pos); played != timing.blocks.end()) {
            row.rate_hz = played->second.rate_hz;
            row.channels = played->second.channels;
            row.seconds = played->second.seconds;
        }
        extended_at = NoExtended;
        s.rows.push_back(row);
        pos = end;
    }
    s.whole_blocks = s.rows.size();
    s.whole_bytes = s.fault ? s.fault->offset : pos;
    for (const BlockRow& row : s.rows) s.seconds += row.seconds;
    return s;
}

}  // namespace qvtool
