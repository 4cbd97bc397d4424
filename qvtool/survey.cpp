/*
 * Walks a voice file's blocks, makes a row for each and stops at the first fault. survey() reads
 * the header fields, then lets drivers::play_blocks drive a Surveyor: block() moves the survey's
 * own position along with the walker's, and play() adds playing time to the row that waits in
 * row_. That row is sent when the next step begins. finish() has to come after the walk, as it
 * surveys what the walker left, sends the last row and sets the totals.
 */
#include "qvtool/survey.h"

#include "format/block_info.h"
#include "format/voice_format.h"
#include "qvtool/pcm_blocks.h"
#include "qvtool/voice_file.h"

namespace qvtool {

namespace {

using voc::BlockType;

// Low byte first, with no bounds check: the caller makes sure both bytes exist.
uint16_t word_at(std::span<const uint8_t> p, uint64_t at) {
    return static_cast<uint16_t>(p[at] | p[at + 1] << 8);
}

// The length is the three bytes after the type byte, low byte first: 10 27 00 in hex gives 10000.
// Callers check first that a whole block header is there.
uint32_t length_at(std::span<const uint8_t> p, uint64_t at) {
    return p[at + 1] | p[at + 2] << 8 | uint32_t{p[at + 3]} << 16;
}

std::string trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// The smallest length each block type's fields need.
uint32_t least_length(BlockType type) {
    // These are minimums only. A Marker block of 5 bytes passes here, while parses() in the
    // salvage code wants exactly 2.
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

// The survey runs alongside the drivers' walker, every loop played once, so that each
// row gets the time its block plays for: when the walker reaches a block the row of the
// block before it is complete and goes to the listener. The survey's own checks are
// stricter than the walker's; where they stop first, the walk is stopped with them.
class Surveyor : public drivers::SampleSink {
public:
    Surveyor(std::span<const uint8_t> file, Survey& s, SurveyListener* listener)
        : file_(file), s_(s), listener_(listener) {}

    bool play(std::span<const uint8_t> samples, uint8_t time_constant, bool stereo) override {
        if (!has_row_) return true;
        row_.channels = stereo ? 2 : 1;
        row_.rate_hz = rate_.rate(time_constant, stereo);
        // The samples of both channels are counted together, hence the division by channels: 22050
        // stereo samples at 11025 Hz are 1 s. The time adds up over as many calls as the block
        // takes, and a rate of 0 adds nothing where it would divide by zero.
        if (row_.rate_hz != 0)
            row_.seconds += static_cast<double>(samples.size()) /
                            (double(row_.rate_hz) * double(row_.channels));
        return true;
    }
    void stated_constant(std::optional<uint16_t> constant) override { rate_.stated(constant); }
    // Steps until pos_ is past the block the walker has reached, so that the row waiting is that
    // block's and the samples that follow count towards it. The loop also catches up on blocks the
    // walker did not report.
    void block(uint64_t position, uint8_t) override {
        while (!done_ && pos_ <= position) step();
    }
    bool stopped() override { return done_; }
    uint16_t repeat(uint16_t) override { return 0; }

    // After the walk: the blocks it did not reach are surveyed without their times.
    void finish() {
        while (!done_) step();
        // step() sends a row only when the next step starts, so the last one is still waiting
        // here, unless a fault ended the survey.
        emit();
        s_.blocks = rows_;
        // No fault means a Terminator was reached, and pos_ is just past it: bytes after it count
        // in s_.bytes but not in whole_bytes.
        if (!s_.fault) {
            s_.whole_blocks = rows_;
            s_.whole_bytes = pos_;
            s_.whole_seconds = s_.seconds;
        }
    }

private:
    // An Extended block waiting for its Voice block, with the row count and time as they stood
    // before it, so that fail_extended() can go back to them.
    struct PendingExtended {
        uint64_t offset;
        uint64_t end;
        voc::ExtendedValues values;
        uint8_t pack;
        size_t rows_before;
        double seconds_before;
    };

    // Clearing has_row_ makes a second call harmless, so no row is sent or counted twice.
    void emit() {
        if (!has_row_) return;
        s_.seconds += row_.seconds;
        ++rows_;
        if (listener_) listener_->row(row_);
        has_row_ = false;
    }

    // step() has sent the previous row by now, so rows_ and s_.seconds hold just the blocks before
    // the one at fault.
    void fail(uint64_t at, std::string what) {
        s_.fault = Fault{at, std::move(what)};
        s_.whole_blocks = rows_;
        s_.whole_bytes = at;
        s_.whole_seconds = s_.seconds;
        done_ = true;
    }

    // An Extended block that no Voice block takes: the Voice block it stood for is
    // missing, and the fault is the Extended block's.
    void fail_extended() {
        // The whole counts go back to before the Extended block, though rows sent since then stay
        // sent. With Extended at 100, Silence at 108 and the Terminator at 115, the fault and
        // whole_bytes are both 100.
        const PendingExtended e = *extended_;
        emit();
        s_.fault = Fault{e.offset, "an Extended block not followed by a Voice block"};
        s_.whole_blocks = e.rows_before;
        s_.whole_bytes = e.offset;
        s_.whole_seconds = e.seconds_before;
        done_ = true;
    }

    // Surveys the block at pos_; its row waits in row_ for the time it plays.
    void step() {
        emit();
        const uint64_t pos = pos_;
        // This fault lies at the file's size, which salvage_map takes as a file whole to its end,
        // not as damage.
        if (pos >= file_.size()) {
            if (extended_) return fail_extended();
            return fail(pos, "the file ends without a Terminator");
        }
        const uint8_t type = file_[pos];
        // Has to come before the check for unknown types, as the sound data type is not one of the
        // card's. A Subsequence block goes this way only while sound_ is set; a card block with
        // its own row clears it below.
        if (type == SoundDataBlock || (sound_ && type == uint8_t(BlockType::Subsequence)))
            return sound_data(pos, type);
        if (type > voc::MaxBlockType)
            return fail(pos, "unknown block type " + std::to_string(type));
        const auto kind = static_cast<BlockType>(type);
        // A Terminator is a single byte without a length, so it is handled before the check for a
        // full block header, which would refuse it at the end of the file.
        if (kind == BlockType::Terminator) {
            if (extended_) return fail_extended();
            row_ = BlockRow{pos, type, 0, false, trimmed(voc::block_row_name(type)), ""};
            has_row_ = true;
            pos_ = pos + 1;
            done_ = true;
            return;
        }
        if (file_.size() - pos < voc::BlockHeaderSize)
            return fail(pos, "the block's header is cut short by the end of the file");
        const uint32_t length = length_at(file_, pos);
        const uint64_t end = voc::next_block(pos, length);
        const std::string name(voc::block_type_name(type));
        if (end > file_.size())
            return fail(pos, name + " block of " + std::to_string(length) + " bytes runs " +
                                 std::to_string(end - file_.size()) +
                                 " bytes past the end of the file");
        if (length < least_length(kind))
            return fail(pos, name + " block of " + std::to_string(length) + " bytes; it needs " +
                                 std::to_string(least_length(kind)));
        const auto payload = file_.subspan(pos + voc::BlockHeaderSize, length);
        // With an Extended block pending, its pack type replaces the Voice block's, so the Voice
        // block's own is not tested.
        if (kind == BlockType::Voice && !extended_ && payload[1] > 3)
            return fail(pos, "Voice block with unknown pack type " + std::to_string(payload[1]));
        if (kind == BlockType::Extended && payload[2] > 3)
            return fail(pos, "Extended block with unknown pack type " + std::to_string(payload[2]));
        // Sound data does not set voice_seen_, so sound data, Silence and then Subsequence is a
        // fault when no Voice block came earlier.
        if (kind == BlockType::Subsequence && !voice_seen_)
            return fail(pos, "a Subsequence block with no Voice block before it to continue");
        // The drivers keep an Extended block for the next Voice block, whatever lies between;
        // voice data continued or another Extended block leaves it describing nothing.
        if (extended_ && (kind == BlockType::Subsequence || kind == BlockType::Extended))
            return fail_extended();

        std::string info;
        // Puts back the values of the pending Extended block, whatever the blocks between have
        // left in remembered_, so that the Voice block's text is made from them.
        if (kind == BlockType::Voice && extended_) remembered_ = extended_->values;
        voc::block_info_text(type, length, payload, remembered_, info);
        pos_ = end;
        // An Extended block gets no row of its own; the Voice block that takes it has the row for
        // both.
        if (kind == BlockType::Extended) {
            extended_ = PendingExtended{pos, end, remembered_, payload[2], rows_, s_.seconds};
            return;
        }
        sound_.reset();
        BlockRow row;
        row.offset = pos;
        row.type = type;
        row.length = length;
        row.name = trimmed(voc::block_row_name(type));
        row.info = info;
        if (kind == BlockType::Voice) {
            voice_pack_ = payload[1];
            if (extended_) {
                row.extended = true;
                voice_pack_ = extended_->pack;
                // The row starts at the Extended block only when the two touch: Extended at 100
                // ends at 108, so a Voice block at 108 gives offset 100. With a block between them
                // the row keeps the Voice block's offset.
                if (extended_->end == pos) row.offset = extended_->offset;
                extended_.reset();
            }
            voice_seen_ = true;
        }
        // voice_pack_ outlives the Voice block so that the Subsequence blocks continuing it show
        // the same packing.
        if (kind == BlockType::Voice || kind == BlockType::Subsequence)
            row.packing = std::string(voc::pack_type_name(voice_pack_));
        // A marker is signed and a repeat count is not: the word FFFF is marker -1 but repeat
        // 65535.
        if (kind == BlockType::Marker) row.marker = static_cast<int16_t>(word_at(payload, 0));
        if (kind == BlockType::Repeat) row.repeat = word_at(payload, 0);
        // The text ends at the first zero byte, or at the payload's end if there is none; an empty
        // payload still sets an empty text.
        if (kind == BlockType::ASCII) {
            std::string text;
            for (const uint8_t c : payload) {
                if (c == 0) break;
                text.push_back(static_cast<char>(c));
            }
            row.text = text;
        }
        row_ = std::move(row);
        has_row_ = true;
    }

    // Other programs' sound data block, or a Subsequence block continuing one: the drivers'
    // walker does not play them, so their time comes from their own fields.
    void sound_data(uint64_t pos, uint8_t type) {
        if (extended_) return fail_extended();
        if (file_.size() - pos < voc::BlockHeaderSize)
            return fail(pos, "the block's header is cut short by the end of the file");
        const uint32_t length = length_at(file_, pos);
        const uint64_t end = voc::next_block(pos, length);
        const bool head = type == SoundDataBlock;
        const std::string name = head ? "Sound data" : std::string(voc::block_type_name(type));
        if (end > file_.size())
            return fail(pos, name + " block of " + std::to_string(length) + " bytes runs " +
                                 std::to_string(end - file_.size()) +
                                 " bytes past the end of the file");
        // Only the first block carries the format fields; a Subsequence block is all samples and
        // may have any length.
        if (head && length < SoundDataFields)
            return fail(pos, name + " block of " + std::to_string(length) + " bytes; it needs " +
                                 std::to_string(SoundDataFields));
        if (head) {
            const SoundFormat f = sound_format(file_.subspan(pos + voc::BlockHeaderSize));
            // A refused format ends the survey as a fault, which also keeps a zero rate or frame
            // size out of the division below.
            if (std::string why = sound_format_refusal(f); !why.empty()) return fail(pos, why);
            sound_ = f;
        }
        BlockRow row;
        row.offset = pos;
        row.type = type;
        row.length = length;
        row.name = head ? name : trimmed(voc::block_row_name(type));
        row.info = sound_format_text(*sound_);
        row.rate_hz = sound_->rate_hz;
        row.channels = sound_->channels;
        // At 44100 Hz, 16-bit stereo, a frame is 4 bytes: a sound data block of 176412 bytes holds
        // 176400 of samples, which is 1 s.
        const uint64_t data = head ? length - SoundDataFields : length;
        row.seconds = double(data) / (double(sound_->frame_bytes()) * double(sound_->rate_hz));
        pos_ = end;
        row_ = std::move(row);
        has_row_ = true;
    }

    std::span<const uint8_t> file_;
    Survey& s_;
    SurveyListener* listener_;
    PlayedRate rate_;
    uint64_t pos_ = voc::HeaderSize;
    bool done_ = false;
    size_t rows_ = 0;
    BlockRow row_;  // the row of the block being played, when has_row_
    bool has_row_ = false;
    std::optional<PendingExtended> extended_;
    voc::ExtendedValues remembered_;
    uint8_t voice_pack_ = 0;
    bool voice_seen_ = false;
    std::optional<SoundFormat> sound_;  // of the sound data a Subsequence block continues
};

}  // namespace

// A stated constant decides the rate unless card_ is set. Otherwise the byte rate is shared
// between the channels: 22050 gives 11025 Hz in stereo.
uint32_t PlayedRate::rate(uint8_t time_constant, bool stereo) const {
    if (stated_ && !card_) return voc::rate_from_extended_constant(*stated_, stereo);
    return byte_rate(time_constant) / (stereo ? 2u : 1u);
}

// The file must hold at least the 26 bytes read here, as nothing checks its size. The signature is
// up to 20 bytes, ending before a 0x1A.
Survey survey(std::span<const uint8_t> file, SurveyListener* listener) {
    Survey s;
    s.bytes = file.size();
    for (size_t i = 0; i < 20 && file[i] != 0x1A; ++i)
        s.signature.push_back(static_cast<char>(file[i]));
    s.data_offset = word_at(file, 20);
    s.version = word_at(file, 22);
    s.check = word_at(file, 24);
    // The listener gets the header before any row, when the counts, times and fault are not yet
    // set.
    if (listener) listener->header(s);

    Surveyor surveyor(file, s, listener);
    FileBytesSource source(file);
    drivers::play_blocks(source, surveyor);
    surveyor.finish();
    return s;
}

}  // namespace qvtool
