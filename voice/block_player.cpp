/*
 * Plays a block sequence in one forward pass, jumping back only for repeat loops. play_blocks
 * hands a source and a sink to a fresh Walker, whose run loop reads one header at a time and
 * passes the payload to the handler for its type. A handler that returns 0 leaves the source at a
 * block header, which the loop relies on to read the next type byte. Voice state, a pending
 * Extended block and the open loops live in the Walker, because later blocks depend on them.
 */
#include "voice/block_player.h"

#include <algorithm>

#include "format/adpcm.h"
#include "format/voice_format.h"

namespace drivers {

namespace {

// Payload lengths are 24-bit, so a block can hold almost 16 MiB; working in parts bounds the
// buffer and gives the sink a chance to refuse between parts.
constexpr uint32_t PartSize = 32768;
constexpr size_t MaxLoopDepth = 16;
constexpr uint8_t Silent = 0x80;

struct Loop {
    uint64_t start;      // the block after the Repeat
    uint16_t remaining;  // further passes; EndlessRepeat never runs out
};

// The voice data state that Subsequence blocks continue.
struct VoiceState {
    // With these defaults a Subsequence block met before any Voice block plays as unpacked mono at
    // time constant 0.
    uint8_t time_constant = 0;
    voc::PackType pack = voc::PackType::Unpacked;
    bool stereo = false;
    std::optional<uint16_t> extended_constant;  // of the Extended block before the Voice block
    voc::AdpcmState adpcm;
};

class Walker {
public:
    Walker(BlockSource& source, SampleSink& sink) : source_(source), sink_(sink) {}

    uint16_t run() {
        for (;;) {
            if (sink_.stopped()) return 0;
            uint8_t type = 0;
            if (!source_.read(std::span(&type, 1))) return PlayReadError;
            // The type byte has already been read, hence the 1 taken off. The sink is told before
            // the type is checked, so it also hears of the Terminator and of a type that ends the
            // walk.
            sink_.block(source_.position() - 1, type);
            // Tested before the length is read: a Terminator is a single byte and may be the last
            // one in the source.
            if (type == static_cast<uint8_t>(voc::BlockType::Terminator)) return 0;
            if (type > voc::MaxBlockType) return PlayBadBlock;
            uint8_t length_bytes[3];
            if (!source_.read(length_bytes)) return PlayReadError;
            // Low byte first: 10 27 01 in hex gives 0x012710, or 75536 bytes.
            const uint32_t length =
                length_bytes[0] | length_bytes[1] << 8 | uint32_t{length_bytes[2]} << 16;
            const int r = block(static_cast<voc::BlockType>(type), length);
            if (r < 0) return 0;  // the sink ended playing
            if (r > 0) return static_cast<uint16_t>(r);
        }
    }

private:
    // 0 to go on, a positive error code, or -1 when the sink refused.
    int block(voc::BlockType type, uint32_t length) {
        switch (type) {
            case voc::BlockType::Voice:
                return voice(length);
            case voc::BlockType::Subsequence:
                return data(length, false);
            case voc::BlockType::Silence:
                return silence(length);
            case voc::BlockType::Repeat:
                return repeat(length);
            case voc::BlockType::EndRepeat:
                // The payload is passed first, so that when the loop ends the source already
                // stands at the block behind it.
                return skip(length) ? end_repeat() : PlayReadError;
            case voc::BlockType::Extended:
                return extended(length);
            case voc::BlockType::Marker:
                return sink_.wants_events() ? marker(length) : skip_block(length);
            case voc::BlockType::ASCII:
                return sink_.wants_events() ? text(length) : skip_block(length);
            default:
                return skip(length) ? 0 : PlayReadError;
        }
    }

    bool skip(uint32_t length) { return source_.seek(source_.position() + length); }
    int skip_block(uint32_t length) { return skip(length) ? 0 : PlayReadError; }

    int marker(uint32_t length) {
        uint8_t payload[2] = {};
        // A payload shorter than two bytes leaves the missing ones 0: the single byte 5 gives
        // marker 5.
        const uint32_t held = std::min<uint32_t>(length, 2);
        if (!source_.read(std::span(payload, held)) || !skip(length - held)) return PlayReadError;
        sink_.marker(static_cast<uint16_t>(payload[0] | payload[1] << 8));
        return 0;
    }

    // The text up to its first zero byte, read in parts as voice data is.
    int text(uint32_t length) {
        text_.clear();
        bool ended = false;
        while (length > 0) {
            const uint32_t part = std::min(length, PartSize);
            buffer_.resize(part);
            if (!source_.read(buffer_)) return PlayReadError;
            length -= part;
            // Parts behind the zero byte are still read, only to bring the source to the next
            // header.
            if (ended) continue;
            const auto zero = std::find(buffer_.begin(), buffer_.end(), uint8_t{0});
            text_.insert(text_.end(), buffer_.begin(), zero);
            ended = zero != buffer_.end();
        }
        sink_.text(text_);
        return 0;
    }

    int voice(uint32_t length) {
        // Too short for its rate and pack bytes: passed over, with the voice state and a pending
        // Extended block left as they were.
        if (length < 2) return skip(length) ? 0 : PlayReadError;
        uint8_t head[2];
        if (!source_.read(head)) return PlayReadError;
        if (extended_pending_) {
            // The Extended block before it sets the rate, packing and channels.
            state_.time_constant = static_cast<uint8_t>(extended_constant_ >> 8);
            state_.pack = static_cast<voc::PackType>(extended_pack_);
            state_.stereo = extended_stereo_;
            state_.extended_constant = extended_constant_;
            extended_pending_ = false;
        } else {
            state_.time_constant = head[0];
            state_.pack = static_cast<voc::PackType>(head[1]);
            state_.stereo = false;
            state_.extended_constant.reset();
        }
        // Checked after either branch, since the pack byte may come from the Extended block as
        // well.
        if (static_cast<uint8_t>(state_.pack) > static_cast<uint8_t>(voc::PackType::Adpcm2))
            return PlayBadVoiceFile;
        return data(length - 2, true);
    }

    // Voice data of a Voice block (`first`) or of a Subsequence block continuing it.
    int data(uint32_t length, bool first) {
        // A Subsequence block uses up a pending Extended block without taking its values, so the
        // next Voice block goes by its own head.
        extended_pending_ = false;
        // Repeated for Subsequence blocks because a Silence in between has set the sink's constant
        // to none.
        sink_.stated_constant(state_.extended_constant);
        bool lead = state_.pack != voc::PackType::Unpacked;  // reference or lead byte
        while (length > 0) {
            const uint32_t part = std::min(length, PartSize);
            std::span<const uint8_t> bytes;
            if (const uint8_t* in_place = source_.view(part)) {
                bytes = {in_place, part};
            } else {
                buffer_.resize(part);
                if (!source_.read(buffer_)) return PlayReadError;
                bytes = buffer_;
            }
            length -= part;
            if (state_.pack == voc::PackType::Unpacked) {
                if (!sink_.play(bytes, state_.time_constant, state_.stereo)) return -1;
                continue;
            }
            samples_.clear();
            // Only the block's first part has this byte: 40000 bytes come as 32768 and 7232, and
            // the second part is all codes. A reference byte restarts the decoder and is itself a
            // sample; a lead byte is dropped and the carried state goes on.
            if (lead) {
                lead = false;
                if (first) {
                    state_.adpcm = {bytes[0], 1};
                    samples_.push_back(bytes[0]);
                }
                bytes = bytes.subspan(1);
            }
            voc::adpcm_decode(state_.pack, bytes, state_.adpcm, samples_);
            // Empty when a Subsequence block holds nothing but its lead byte.
            if (!samples_.empty() && !sink_.play(samples_, state_.time_constant, false)) return -1;
        }
        return 0;
    }

    int silence(uint32_t length) {
        uint8_t payload[3];
        // Too few bytes for the fields ends the walk, unlike a short Voice block.
        if (length < 3 || !source_.read(payload)) return PlayReadError;
        if (!skip(length - 3)) return PlayReadError;
        uint32_t periods = payload[0] | payload[1] << 8;
        sink_.stated_constant(std::nullopt);
        // Filled once and reused: 40000 periods play as 32768 and then the first 7232 bytes again.
        // The voice state stays untouched, so a Subsequence block behind the silence continues the
        // earlier voice.
        buffer_.assign(std::min(periods, PartSize), Silent);
        while (periods > 0) {
            const uint32_t part = std::min(periods, PartSize);
            if (!sink_.play(std::span(buffer_).first(part), payload[2], false)) return -1;
            periods -= part;
        }
        return 0;
    }

    int extended(uint32_t length) {
        uint8_t payload[4];
        if (length < 4 || !source_.read(payload)) return PlayReadError;
        if (!skip(length - 4)) return PlayReadError;
        extended_constant_ = static_cast<uint16_t>(payload[0] | payload[1] << 8);
        extended_pack_ = payload[2];
        extended_stereo_ = payload[3] & 1;
        extended_pending_ = true;
        return 0;
    }

    int repeat(uint32_t length) {
        uint8_t payload[2];
        if (length < 2 || !source_.read(payload)) return PlayReadError;
        if (!skip(length - 2)) return PlayReadError;
        if (loops_.size() == MaxLoopDepth) return 0;  // deeper loops play once
        const auto count = static_cast<uint16_t>(payload[0] | payload[1] << 8);
        // The position is taken after the payload, so a jump back lands on the loop's first block
        // and does not open the loop again.
        loops_.push_back({source_.position(), sink_.repeat(count)});
        return 0;
    }

    int end_repeat() {
        if (loops_.empty()) return 0;
        Loop& loop = loops_.back();
        sink_.end_repeat(loop.remaining == 0);
        // A count of 2 gives three passes: the first two EndRepeats lower it to 1 and 0 and jump
        // back, the third closes the loop.
        if (loop.remaining == 0) {
            loops_.pop_back();
            return 0;
        }
        if (loop.remaining != EndlessRepeat) --loop.remaining;
        return source_.seek(loop.start) ? 0 : PlayReadError;
    }

    BlockSource& source_;
    SampleSink& sink_;
    VoiceState state_;
    bool extended_pending_ = false;
    uint16_t extended_constant_ = 0;
    uint8_t extended_pack_ = 0;
    bool extended_stereo_ = false;
    std::vector<Loop> loops_;
    // Scratch space reused from part to part. Spans handed to the sink can point into these
    // vectors, so their bytes hold only until the sink call returns.
    std::vector<uint8_t> buffer_;
    std::vector<uint8_t> samples_;
    std::vector<uint8_t> text_;
};

}  // namespace

// Starts wherever the source stands; no voice state or open loop carries over from an earlier
// call.
uint16_t play_blocks(BlockSource& source, SampleSink& sink) {
    return Walker(source, sink).run();
}

}  // namespace drivers
