#include "qvtool/import/import.h"

#include <fcntl.h>
#include <sndfile.h>
#include <soxr.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "format/voice_format.h"
#include "qvtool/code_page.h"
#include "qvtool/export.h"
#include "qvtool/import/card_rate.h"
#include "qvtool/metadata.h"
#include "qvtool/output_file.h"
#include "qvtool/pcm_blocks.h"
#include "qvtool/progress.h"
#include "qvtool/voice_file.h"
#include "voice/block_buffer.h"
#include "voice/pack.h"

namespace qvtool {

namespace {

constexpr size_t ChunkFrames = 65536;
// A multiple of every frame size; parts this small are still in the cache when they are
// written out (1 MiB parts made the import of 8-bit audio half as fast again).
constexpr size_t RawChunkBytes = size_t{1} << 16;
constexpr uint16_t EndlessRepeat = 65535;
// Samples a voice file may get, as an export may play: a source at a rate far below the
// card's could otherwise be resampled into a file of any size.
constexpr uint64_t MaxSamples = uint64_t{1} << 31;

uint8_t type_byte(voc::BlockType type) {
    return static_cast<uint8_t>(type);
}

// ---- Reading the source -------------------------------------------------------------

struct SndfileCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};
using Sndfile = std::unique_ptr<SNDFILE, SndfileCloser>;

// A block that a cue point or a loop turns into, at its frame.
struct Event {
    enum class Kind : uint8_t { EndRepeat, Marker, Repeat };  // their order at one frame
    uint64_t frame = 0;                                       // at the card's rate
    Kind kind = Kind::Marker;
    uint16_t value = 0;    // marker number or repeat count
    std::string text;      // for a text block
    uint64_t nesting = 0;  // orders loop blocks sharing a frame: outer loops outside
    bool is_text = false;  // placed as a marker is, written as a text block
    size_t order = 0;      // the order the file gave them in
};

// The labels of the cue points, by cue id, from the list chunk's "labl" entries: the
// library passes the chunk on but does not read the labels of every format itself. A chunk
// that claims more than the file's `file_bytes` is damaged and read no further.
std::map<uint32_t, std::string> cue_labels(SNDFILE* file, uint64_t file_bytes) {
    std::map<uint32_t, std::string> labels;
    SF_CHUNK_INFO wanted{};
    std::memcpy(wanted.id, "LIST", 4);
    wanted.id_size = 4;
    for (SF_CHUNK_ITERATOR* it = sf_get_chunk_iterator(file, &wanted); it;
         it = sf_next_chunk_iterator(it)) {
        SF_CHUNK_INFO chunk{};
        if (sf_get_chunk_size(it, &chunk) != SF_ERR_NO_ERROR || chunk.datalen < 4 ||
            chunk.datalen > file_bytes)
            continue;
        std::vector<uint8_t> body(chunk.datalen);
        chunk.data = body.data();
        if (sf_get_chunk_data(it, &chunk) != SF_ERR_NO_ERROR) continue;
        if (std::memcmp(body.data(), "adtl", 4) != 0) continue;
        size_t at = 4;
        while (at + 8 <= body.size()) {
            uint32_t size = 0;
            std::memcpy(&size, &body[at + 4], 4);  // little-endian like the host
            const size_t start = at + 8;
            const size_t end = start + std::min<size_t>(size, body.size() - start);
            if (std::memcmp(&body[at], "labl", 4) == 0 && end - start >= 4) {
                uint32_t id = 0;
                std::memcpy(&id, &body[start], 4);
                const auto* text = reinterpret_cast<const char*>(&body[start + 4]);
                labels[id] = std::string(text, strnlen(text, end - start - 4));
            }
            at = start + size + (size & 1);
            if (at < start) break;  // a size that wraps ends the list
        }
    }
    return labels;
}

// A label that is a number in decimal names a marker: the export labels markers with their
// values so, 65535 as "-1".
bool marker_number(const std::string& label, uint16_t& number) {
    const bool negative = !label.empty() && label[0] == '-';
    const std::string digits = negative ? label.substr(1) : label;
    if (digits.empty() || digits.size() > 5) return false;
    uint32_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    if (negative ? value > 32768 : value > 65535) return false;
    number = static_cast<uint16_t>(negative ? 65536 - value : value);
    return true;
}

// A frame of the source at the card's rate, `ratio` times the source's.
uint64_t card_frame(uint64_t frame, double ratio) {
    return static_cast<uint64_t>(std::llround(static_cast<double>(frame) * ratio));
}

// No file format holds more cue points than this; a count beyond it is damage.
constexpr uint32_t MaxCues = 65536;

// The voice file's texts are in the PC's code page; a character it has no byte for is
// replaced and counted in `replaced`.
void read_cues(SNDFILE* file, uint64_t file_bytes, double ratio, std::vector<Event>& events,
               size_t& replaced) {
    uint32_t count = 0;
    if (sf_command(file, SFC_GET_CUE_COUNT, &count, sizeof count) != SF_TRUE || count == 0) return;
    count = std::min(count, MaxCues);
    // The cue list is a count followed by that many points.
    std::vector<uint8_t> storage(sizeof(uint32_t) + (size_t{count} + 1) * sizeof(SF_CUE_POINT));
    auto* cues = reinterpret_cast<SF_CUES*>(storage.data());
    if (sf_command(file, SFC_GET_CUE, cues, static_cast<int>(storage.size())) != SF_TRUE) return;
    const auto labels = cue_labels(file, file_bytes);
    for (uint32_t i = 0; i < std::min(cues->cue_count, count); ++i) {
        const SF_CUE_POINT& cue = cues->cue_points[i];
        std::string label(cue.name, strnlen(cue.name, sizeof cue.name));
        if (label.empty()) {
            auto found = labels.find(static_cast<uint32_t>(cue.indx));
            if (found != labels.end()) label = found->second;
        }
        Event e;
        e.frame = card_frame(cue.sample_offset ? cue.sample_offset : cue.position, ratio);
        e.kind = Event::Kind::Marker;
        if (!marker_number(label, e.value)) {
            if (label.empty()) {
                e.value = static_cast<uint16_t>(cue.indx);
            } else {
                e.is_text = true;
                e.text = cp437_from_utf8(label, replaced);
            }
        }
        events.push_back(std::move(e));
    }
}

// A loop played `count` times in all (0: without end) is a Repeat block of `count` - 1
// further passes, or the endless count.
uint16_t repeat_count(uint32_t play_count) {
    if (play_count == 0) return EndlessRepeat;
    return static_cast<uint16_t>(std::min<uint32_t>(play_count - 1, EndlessRepeat - 1));
}

// Loops become Repeat and EndRepeat blocks, which nest; a loop that crosses one already
// taken cannot be written and is left out, as is one that holds no frame at the card's rate.
void read_loops(SNDFILE* file, double ratio, std::vector<Event>& events) {
    SF_INSTRUMENT instrument{};
    if (sf_command(file, SFC_GET_INSTRUMENT, &instrument, sizeof instrument) != SF_TRUE) return;
    struct Span {
        uint64_t start, end;
    };
    std::vector<Span> taken;
    const int loops = std::clamp(instrument.loop_count, 0, 16);
    for (int i = 0; i < loops; ++i) {
        const auto& loop = instrument.loops[i];
        const Span s{card_frame(loop.start, ratio), card_frame(loop.end, ratio)};
        if (loop.mode == SF_LOOP_NONE || s.end <= s.start) continue;
        const bool nests = std::all_of(taken.begin(), taken.end(), [&](const Span& t) {
            return s.end <= t.start || t.end <= s.start || (t.start <= s.start && s.end <= t.end) ||
                   (s.start <= t.start && t.end <= s.end);
        });
        if (!nests) continue;
        taken.push_back(s);
        Event repeat;
        repeat.frame = s.start;
        repeat.kind = Event::Kind::Repeat;
        repeat.value = repeat_count(loop.count);
        repeat.nesting = UINT64_MAX - s.end;  // the longer loop opens first
        events.push_back(repeat);
        Event end;
        end.frame = s.end;
        end.kind = Event::Kind::EndRepeat;
        end.nesting = UINT64_MAX - s.start;  // the inner loop closes first
        events.push_back(end);
    }
}

// A regular file cut short while the library reads it ends early for the library, which
// takes that for its end: the voice file would be cut short without a word. Watched through
// a descriptor of its own, opened before the library opens the file.
class ShrinkWatch {
public:
    explicit ShrinkWatch(const std::string& path) {
        if (path == "-") return;
        fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        struct stat st {};
        if (fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) {
            size_ = st.st_size;
        } else if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~ShrinkWatch() {
        if (fd_ >= 0) ::close(fd_);
    }
    ShrinkWatch(const ShrinkWatch&) = delete;
    ShrinkWatch& operator=(const ShrinkWatch&) = delete;

    bool shrank() const {
        struct stat st {};
        return fd_ >= 0 && ::fstat(fd_, &st) == 0 && st.st_size < size_;
    }

private:
    int fd_ = -1;
    off_t size_ = 0;
};

// ---- The output file ----------------------------------------------------------------

// The voice file is made where no name reaches it and put in place when complete, so that
// a failure never leaves a part of a file under the name asked for.
class OutputFile {
public:
    bool create(const std::string& name, std::string& err) {
        name_ = name;
        if (!file_.create(name, err)) return false;
        fd_ = file_.fd();
        return write(voc::VoiceHeader);
    }

    // The page cache takes a write most cheaply when it starts and ends on a page boundary
    // (one that ends inside a page makes the next start with small pages), so what follows
    // the last boundary waits for the next write.
    bool write(std::span<const uint8_t> bytes) {
        const uint64_t held_at = offset_ - held_.size();  // on a boundary
        const uint64_t cut = (offset_ + bytes.size()) & ~(PageSize - 1);
        if (cut <= held_at) {
            held_.insert(held_.end(), bytes.begin(), bytes.end());
        } else {
            const auto now = static_cast<size_t>(cut - offset_);
            if (!write_all_at(held_at, held_, bytes.first(now))) return false;
            held_.assign(bytes.begin() + static_cast<std::ptrdiff_t>(now), bytes.end());
        }
        offset_ += bytes.size();
        return true;
    }

    // Puts bytes written before right.
    bool write_at(uint64_t offset, std::span<const uint8_t> bytes) {
        const uint64_t held_at = offset_ - held_.size();
        if (offset + bytes.size() > held_at) {
            const size_t before = offset < held_at ? static_cast<size_t>(held_at - offset) : 0;
            const auto into = static_cast<size_t>(offset + before - held_at);
            std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(before), bytes.end(),
                      held_.begin() + static_cast<std::ptrdiff_t>(into));
            bytes = bytes.first(before);
        }
        return write_all_at(offset, bytes, {});
    }

    // Closes the file and puts it in place; the reason in `err` when writing failed.
    bool commit(std::string& err) {
        if (error_ == 0 && write_all_at(offset_ - held_.size(), held_, {}))
            return file_.commit(err);
        err = "cannot write " + shown_name(name_) + ": " + std::strerror(error_);
        return false;
    }

    static constexpr uint64_t BlocksOffset = voc::HeaderSize;

private:
    static constexpr uint64_t PageSize = 4096;

    // `a` then `b` at `offset`, in one write where the system takes it.
    bool write_all_at(uint64_t offset, std::span<const uint8_t> a, std::span<const uint8_t> b) {
        while (!a.empty() || !b.empty()) {
            iovec parts[2];
            int count = 0;
            for (const auto part : {a, b})
                if (!part.empty())
                    parts[count++] = {const_cast<uint8_t*>(part.data()), part.size()};
            const ssize_t n = pwritev(fd_, parts, count, static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                error_ = n < 0 ? errno : ENOSPC;
                return false;
            }
            offset += static_cast<uint64_t>(n);
            const size_t from_a = std::min(a.size(), static_cast<size_t>(n));
            a = a.subspan(from_a);
            b = b.subspan(static_cast<size_t>(n) - from_a);
        }
        return true;
    }

    TargetFile file_;
    std::string name_;
    std::vector<uint8_t> held_;  // written after the last page boundary, not yet in the file
    int fd_ = -1;
    uint64_t offset_ = 0;
    int error_ = 0;
};

// ---- Writing blocks -----------------------------------------------------------------

void put16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void put_block_header(std::vector<uint8_t>& out, voc::BlockType type, uint32_t length) {
    out.push_back(type_byte(type));
    out.push_back(static_cast<uint8_t>(length));
    out.push_back(static_cast<uint8_t>(length >> 8));
    out.push_back(static_cast<uint8_t>(length >> 16));
}

// Appends voice data as a Voice block (behind an Extended block for stereo) that goes on in
// Subsequence blocks whenever the 24-bit length is full, and the other blocks between. With
// a file the blocks go out in parts as they are made; the length of a block already written
// is put right in the file afterwards.
class BlockWriter {
public:
    BlockWriter(uint8_t time_constant, unsigned channels, OutputFile* file)
        : time_constant_(time_constant), channels_(channels), file_(file) {}

    // The blocks made, when there is no file.
    std::vector<uint8_t>& bytes() { return out_; }

    void samples(std::span<const uint8_t> data) {
        while (!data.empty()) {
            if (room_ == 0) open_block();
            const auto part = static_cast<uint32_t>(std::min<size_t>(room_, data.size()));
            if (file_ && part >= DirectBytes) {
                // Large parts go to the file as they are, without a copy.
                flush();
                if (!file_->write(data.first(part))) ok_ = false;
                flushed_ += part;
            } else {
                out_.insert(out_.end(), data.begin(), data.begin() + part);
            }
            data = data.subspan(part);
            room_ -= part;
            length_ += part;
            store_length();
            if (file_ && out_.size() >= FlushBytes) flush();
        }
    }

    // Any other block ends the voice data; the data after it starts a Voice block of its own.
    void block(const Event& e) {
        end_data();
        if (e.is_text) {
            text(e.text);
            return;
        }
        switch (e.kind) {
            case Event::Kind::Marker:
                put_block_header(out_, voc::BlockType::Marker, 2);
                put16(out_, e.value);
                break;
            case Event::Kind::Repeat:
                put_block_header(out_, voc::BlockType::Repeat, 2);
                put16(out_, e.value);
                break;
            case Event::Kind::EndRepeat:
                put_block_header(out_, voc::BlockType::EndRepeat, 0);
                break;
        }
    }

    void text(const std::string& text) {
        end_data();
        const size_t length = std::min<size_t>(text.size(), voc::MaxBlockLength - 1);
        put_block_header(out_, voc::BlockType::ASCII, static_cast<uint32_t>(length + 1));
        out_.insert(out_.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length));
        out_.push_back(0);
    }

    // The Terminator, and with a file everything written; false when writing failed.
    bool finish() {
        out_.push_back(type_byte(voc::BlockType::Terminator));
        if (!file_) return true;
        flush();
        for (const auto& [position, length] : patches_) {
            const uint8_t field[3] = {static_cast<uint8_t>(length),
                                      static_cast<uint8_t>(length >> 8),
                                      static_cast<uint8_t>(length >> 16)};
            if (!file_->write_at(OutputFile::BlocksOffset + position + 1, field)) ok_ = false;
        }
        return ok_;
    }

private:
    static constexpr size_t FlushBytes = size_t{1} << 20;
    static constexpr size_t DirectBytes = size_t{1} << 16;

    void end_data() {
        open_ = false;
        room_ = 0;
    }

    void store_length() {
        if (block_ >= flushed_) {
            voc::store_block_length(out_, static_cast<uint32_t>(block_ - flushed_), length_);
        } else if (!patches_.empty() && patches_.back().first == block_) {
            patches_.back().second = length_;
        } else {
            patches_.emplace_back(block_, length_);
        }
    }

    void flush() {
        if (!file_->write(out_)) ok_ = false;
        flushed_ += out_.size();
        out_.clear();
    }

    void open_block() {
        if (!open_) {
            if (channels_ == 2) {
                put_block_header(out_, voc::BlockType::Extended, 4);
                put16(out_, extended_constant_for(time_constant_));
                out_.push_back(static_cast<uint8_t>(voc::PackType::Unpacked));
                out_.push_back(1);  // mode: stereo
            }
            block_ = flushed_ + out_.size();
            put_block_header(out_, voc::BlockType::Voice, 2);
            out_.push_back(time_constant_);
            out_.push_back(static_cast<uint8_t>(voc::PackType::Unpacked));
            length_ = 2;
            room_ = voc::MaxBlockLength - 2;
            open_ = true;
        } else {
            block_ = flushed_ + out_.size();
            put_block_header(out_, voc::BlockType::Subsequence, 0);
            length_ = 0;
            room_ = voc::MaxBlockLength;
        }
        // Whole frames in every block, so that stereo data stays in channel order.
        room_ -= room_ % channels_;
    }

    uint8_t time_constant_;
    unsigned channels_;
    OutputFile* file_;
    std::vector<uint8_t> out_;
    uint64_t flushed_ = 0;                                // bytes of blocks already in the file
    std::vector<std::pair<uint64_t, uint32_t>> patches_;  // lengths of blocks written early
    bool ok_ = true;
    bool open_ = false;    // voice data goes on in the current chain
    uint64_t block_ = 0;   // position of the block being filled
    uint32_t length_ = 0;  // its length field
    uint32_t room_ = 0;    // bytes it still takes
};

// ---- From samples to bytes ----------------------------------------------------------

// Floats of -1..1 to the card's unsigned bytes, with triangular dither of one step either
// way so that quiet sound fades into noise instead of breaking into steps.
class Quantiser {
public:
    explicit Quantiser(bool dither) : dither_(dither) {}

    void run(std::span<const float> in, std::vector<uint8_t>& out) {
        out.resize(in.size());
        for (size_t i = 0; i < in.size(); ++i) {
            // A sum or a resampled value that is no number is silence.
            float v =
                std::isnan(in[i]) ? 128.0f : std::clamp(in[i] * 128.0f + 128.0f, 0.0f, 255.0f);
            // A sample already on a step has no error to hide: 8-bit data widened comes
            // through as it was.
            if (dither_ && v != static_cast<float>(static_cast<int>(v)))
                v = std::clamp(v + uniform() - uniform(), 0.0f, 255.0f);
            out[i] = static_cast<uint8_t>(v + 0.5f);
        }
    }

private:
    float uniform() {
        // xorshift32: fast, and the same noise on every run.
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return static_cast<float>(state_ >> 8) * (1.0f / 16777216.0f);
    }

    bool dither_;
    uint32_t state_ = 0x9E3779B9u;
};

// Hands the card's bytes to the writer, putting each other block in at its frame.
class Sequencer {
public:
    Sequencer(BlockWriter& writer, std::vector<Event> events, unsigned channels)
        : writer_(writer), events_(std::move(events)), channels_(channels) {}

    void frames(std::span<const uint8_t> bytes) {
        while (!bytes.empty()) {
            flush_events();
            uint64_t frames = bytes.size() / channels_;
            if (next_ < events_.size()) frames = std::min(frames, events_[next_].frame - frame_);
            const size_t count = static_cast<size_t>(frames) * channels_;
            writer_.samples(bytes.first(count));
            bytes = bytes.subspan(count);
            frame_ += frames;
        }
    }

    // Events at or past the end come after the last sample, in their order.
    void finish() {
        for (; next_ < events_.size(); ++next_) writer_.block(events_[next_]);
    }

private:
    void flush_events() {
        while (next_ < events_.size() && events_[next_].frame <= frame_)
            writer_.block(events_[next_++]);
    }

    BlockWriter& writer_;
    std::vector<Event> events_;
    unsigned channels_;
    size_t next_ = 0;
    uint64_t frame_ = 0;
};

// ---- Channels ------------------------------------------------------------------------

constexpr float MinusThreeDb = 0.70710678f;

// What one source channel gives the left and the right output channel in the usual
// downmix to stereo: a front channel goes to its side, the centre and the surrounds at
// -3 dB into both or their side, the low-frequency channel nowhere.
std::array<float, 2> stereo_gains(int speaker) {
    switch (speaker) {
        case SF_CHANNEL_MAP_LEFT:
        case SF_CHANNEL_MAP_FRONT_LEFT:
        case SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER:
            return {1.0f, 0.0f};
        case SF_CHANNEL_MAP_RIGHT:
        case SF_CHANNEL_MAP_FRONT_RIGHT:
        case SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER:
            return {0.0f, 1.0f};
        case SF_CHANNEL_MAP_REAR_LEFT:
        case SF_CHANNEL_MAP_SIDE_LEFT:
        case SF_CHANNEL_MAP_TOP_FRONT_LEFT:
        case SF_CHANNEL_MAP_TOP_REAR_LEFT:
            return {MinusThreeDb, 0.0f};
        case SF_CHANNEL_MAP_REAR_RIGHT:
        case SF_CHANNEL_MAP_SIDE_RIGHT:
        case SF_CHANNEL_MAP_TOP_FRONT_RIGHT:
        case SF_CHANNEL_MAP_TOP_REAR_RIGHT:
            return {0.0f, MinusThreeDb};
        case SF_CHANNEL_MAP_LFE:
            return {0.0f, 0.0f};
        default:  // centres, and whatever has no side
            return {MinusThreeDb, MinusThreeDb};
    }
}

// The speakers of a file's channels: its own channel map where it has one, else the order
// WAV files give 3 to 8 channels.
std::vector<int> speakers(SNDFILE* file, int channels) {
    std::vector<int> map(static_cast<size_t>(channels), SF_CHANNEL_MAP_INVALID);
    // The library may say it has a map and then leave its places unknown.
    if (sf_command(file, SFC_GET_CHANNEL_MAP_INFO, map.data(),
                   static_cast<int>(map.size() * sizeof(int))) == SF_TRUE &&
        std::none_of(map.begin(), map.end(), [](int s) { return s == SF_CHANNEL_MAP_INVALID; }))
        return map;
    constexpr int FL = SF_CHANNEL_MAP_FRONT_LEFT, FR = SF_CHANNEL_MAP_FRONT_RIGHT,
                  FC = SF_CHANNEL_MAP_FRONT_CENTER, LFE = SF_CHANNEL_MAP_LFE,
                  BL = SF_CHANNEL_MAP_REAR_LEFT, BR = SF_CHANNEL_MAP_REAR_RIGHT,
                  BC = SF_CHANNEL_MAP_REAR_CENTER, SL = SF_CHANNEL_MAP_SIDE_LEFT,
                  SR = SF_CHANNEL_MAP_SIDE_RIGHT;
    static const std::vector<int> Usual[] = {
        {FL, FR, FC},                      // 3
        {FL, FR, BL, BR},                  // 4: quadraphonic
        {FL, FR, FC, BL, BR},              // 5
        {FL, FR, FC, LFE, BL, BR},         // 6: 5.1
        {FL, FR, FC, LFE, BC, SL, SR},     // 7: 6.1
        {FL, FR, FC, LFE, BL, BR, SL, SR}  // 8: 7.1
    };
    if (channels >= 3 && channels <= 8) return Usual[channels - 3];
    return map;  // no known order: every channel into both sides
}

// The weight of each source channel in each output channel, `out` weights a source
// channel. Two channels into one are averaged; more go through the stereo downmix first.
std::vector<float> mix_gains(SNDFILE* file, int in, unsigned out, bool& has_lfe) {
    std::vector<float> gains(static_cast<size_t>(in) * out);
    has_lfe = false;
    if (in <= 2) {
        std::fill(gains.begin(), gains.end(), 1.0f / static_cast<float>(in));
        return gains;
    }
    const std::vector<int> map = speakers(file, in);
    for (size_t c = 0; c < map.size(); ++c) {
        has_lfe = has_lfe || map[c] == SF_CHANNEL_MAP_LFE;
        const auto lr = stereo_gains(map[c]);
        if (out == 2) {
            gains[c * 2] = lr[0];
            gains[c * 2 + 1] = lr[1];
        } else {
            gains[c] = (lr[0] + lr[1]) / 2;
        }
    }
    return gains;
}

// ---- What the import tells ----------------------------------------------------------

std::string rate_note(double source_hz, const CardRate& rate, unsigned channels,
                      const ImportOptions& options) {
    const double wanted = options.rate > 0 ? options.rate : source_hz;
    std::string why;
    if (rate.time_constant == MaxCardTimeConstant && wanted > rate.rate_hz)
        why = std::string("the card's highest rate for ") + (channels == 2 ? "stereo" : "mono");
    else if (options.rate > 0)
        why = "the card's rate nearest the " + std::to_string(options.rate) + " Hz asked for";
    else
        why = "the nearest rate the card plays";
    return "resampled from " + std::to_string(static_cast<long>(source_hz)) + " Hz to " +
           std::to_string(rate.stated_hz) + " Hz" + (channels == 2 ? " a channel" : "") + ": " +
           why;
}

std::string mix_note(int in, unsigned out, bool has_lfe) {
    std::string note =
        std::to_string(in) + " channels mixed down to " + (out == 2 ? "stereo" : "mono");
    if (in > 2)
        note += std::string(": fronts to their side, centre and surrounds at -3 dB") +
                (has_lfe ? ", the low-frequency channel left out" : "");
    return note;
}

// The source's texts that a voice file has no place for. The name of the program that wrote
// it is no part of the content and is left out silently.
constexpr std::pair<int, const char*> DroppedStrings[] = {{SF_STR_COPYRIGHT, "copyright"},
                                                          {SF_STR_ALBUM, "album"},
                                                          {SF_STR_LICENSE, "licence"},
                                                          {SF_STR_TRACKNUMBER, "track number"},
                                                          {SF_STR_GENRE, "genre"}};

// "title, artist and comment kept as texts before the sound"
std::string metadata_note(const std::string& what, const std::vector<std::string>& names) {
    std::string list;
    for (size_t i = 0; i < names.size(); ++i)
        list += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return list + " " + what;
}

struct SoxrDeleter {
    void operator()(soxr* s) const { soxr_delete(s); }
};

// What the editor's passes never take, refused before any work: they pass over stereo data
// and do not pack data faster than their limit.
bool check_packing(const ImportOptions& options, const CardRate& rate, unsigned channels,
                   std::string& err) {
    if (!options.silence && options.pack == 0) return true;
    if (channels != 1) {
        err = "stereo data is neither packed nor silence-suppressed (--mono mixes it down)";
        return false;
    }
    if (options.pack != 0 && rate.time_constant > voice::MaxPackTimeConstant) {
        err = "data at " + std::to_string(rate.stated_hz) +
              " Hz cannot be packed: packing takes rates up to " +
              std::to_string(voc::rate_from_time_constant(voice::MaxPackTimeConstant)) + " Hz";
        return false;
    }
    return true;
}

// Packing and silence suppression run the editor's own passes over the finished blocks.
bool pack_blocks(std::vector<uint8_t>& blocks, const ImportOptions& options, std::string& err) {
    if (!options.silence && options.pack == 0) return true;
    if (blocks.size() >= UINT32_MAX) {
        err = "too much data to pack or suppress silence in";
        return false;
    }
    std::vector<uint8_t> buffer(blocks.size() + 1);
    voice::BlockBuffer store(buffer, nullptr);
    std::copy(blocks.begin(), blocks.end(), buffer.begin());
    uint32_t length = static_cast<uint32_t>(blocks.size());
    if (options.silence) {
        const voice::SilenceSettings settings{static_cast<uint16_t>(options.silence_level),
                                              static_cast<uint16_t>(options.silence_min)};
        const voice::PackResult r = voice::suppress_silence(store, 0, settings);
        if (r.error != voice::StoreError::None) {
            err = "silence suppression failed on the converted data";
            return false;
        }
        if (r.length == length) {
            err = "no silence found (level " + std::to_string(options.silence_level) +
                  ", at least " + std::to_string(options.silence_min) + " samples)";
            return false;
        }
        length = r.length;
    }
    if (options.pack != 0) {
        const auto pack = static_cast<voc::PackType>(options.pack - 1);
        const voice::PackResult r = voice::pack_store(store, 0, pack);
        if (r.error != voice::StoreError::None || r.length == length) {
            err = "the data cannot be packed";
            return false;
        }
        length = r.length;
    }
    blocks.assign(buffer.begin(), buffer.begin() + length);
    return true;
}

}  // namespace

bool check_import_options(const ImportOptions& o, std::string& err) {
    if (o.pack != 0 && (o.pack < 2 || o.pack > 4)) {
        err = "pack ratio must be 2, 3 or 4";
        return false;
    }
    if (o.silence && (o.silence_level < voice::MinSilenceThreshold ||
                      o.silence_level > voice::MaxSilenceThreshold ||
                      o.silence_min < voice::MinSilenceWindow || o.silence_min > 65535)) {
        err = "--silence: the level must be 1 to 50 and the minimum 100 to 65535 samples";
        return false;
    }
    if (o.rate < 0) {
        err = "rate must be positive";
        return false;
    }
    return true;
}

namespace {

bool import_audio(const std::string& in, const std::string& out, const ImportOptions& options,
                  std::string& err, std::vector<std::string>& notes, Progress* progress) {
    if (!check_import_options(options, err)) return false;
    const ShrinkWatch watch(in);
    SF_INFO info{};
    Sndfile file(sf_open(in.c_str(), SFM_READ, &info));
    if (!file) {
        err = "cannot read " + in + ": " + sf_strerror(nullptr);
        return false;
    }
    if (info.channels < 1 || info.samplerate < 1) {
        err = in + ": no channels or no sampling rate";
        return false;
    }
    // Two channels stay a stereo pair, and more are mixed down to one; the editor's passes
    // take mono data only, so for them more than two are mixed down to mono as they always
    // were (a stereo pair is refused with the way round it).
    const bool passes = options.pack != 0 || options.silence;
    const unsigned channels =
        (options.mono || info.channels == 1 || (passes && info.channels > 2)) ? 1 : 2;
    const bool mixing = static_cast<unsigned>(info.channels) != channels;
    const double wanted = options.rate > 0 ? options.rate : info.samplerate;
    const CardRate rate = nearest_card_rate(wanted, channels);
    // A source already at the rate the file states plays at the card's rate as it is: the
    // stated rate is the card's, truncated to whole hertz.
    const bool resampling = rate.stated_hz != static_cast<uint32_t>(info.samplerate);
    const double ratio = resampling ? rate.rate_hz / info.samplerate : 1.0;
    if (!check_packing(options, rate, channels, err)) return false;
    const std::string too_long = "at the card's " + std::to_string(rate.stated_hz) +
                                 " Hz the source makes more than " + std::to_string(MaxSamples) +
                                 " samples; not written";
    // A source whose length is unknown (a pipe) is counted as it is resampled.
    const bool known_length = info.frames > 0 && info.frames < SF_COUNT_MAX;
    if (known_length &&
        static_cast<double>(info.frames) * ratio * channels > static_cast<double>(MaxSamples)) {
        err = too_long;
        return false;
    }
    bool has_lfe = false;
    const std::vector<float> gains =
        mixing ? mix_gains(file.get(), info.channels, channels, has_lfe) : std::vector<float>{};

    std::error_code size_error;
    const uint64_t file_bytes = std::filesystem::file_size(in, size_error);
    size_t replaced = 0;
    std::vector<Event> events;
    read_cues(file.get(), size_error ? UINT32_MAX : file_bytes, ratio, events, replaced);
    read_loops(file.get(), ratio, events);
    for (size_t i = 0; i < events.size(); ++i) events[i].order = i;
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
        if (a.frame != b.frame) return a.frame < b.frame;
        if (a.kind != b.kind) return a.kind < b.kind;
        if (a.nesting != b.nesting) return a.nesting < b.nesting;
        return a.order < b.order;
    });

    // Packing and silence suppression need all blocks in memory; otherwise they go straight
    // to the file.
    const bool in_memory = options.pack != 0 || options.silence;
    OutputFile output;
    if (!in_memory && !output.create(out, err)) return false;
    BlockWriter writer(rate.time_constant, channels, in_memory ? nullptr : &output);
    std::vector<std::string> kept;
    for (const MetadataField& field : MetadataFields) {
        if (const char* value = sf_get_string(file.get(), field.string_type); value && *value) {
            writer.text(std::string(field.lead) + cp437_from_utf8(value, replaced));
            kept.emplace_back(field.name);
        }
    }
    if (const char* comment = sf_get_string(file.get(), SF_STR_COMMENT); comment && *comment) {
        writer.text(cp437_from_utf8(comment, replaced));
        kept.emplace_back("comment");
    }
    if (!kept.empty()) notes.push_back(metadata_note("kept as texts before the sound", kept));
    std::vector<std::string> dropped;
    for (const auto& [type, name] : DroppedStrings)
        if (const char* value = sf_get_string(file.get(), type); value && *value)
            dropped.emplace_back(name);
    if (!dropped.empty()) notes.push_back(metadata_note("not kept", dropped));
    if (replaced > 0)
        notes.push_back(std::to_string(replaced) +
                        " character(s) of the texts that the PC's code page has not are \"?\"");
    Sequencer sequencer(writer, std::move(events), channels);
    Quantiser quantiser(options.dither);

    std::unique_ptr<soxr, SoxrDeleter> resampler;
    if (resampling) {
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        soxr_error_t error = nullptr;
        resampler.reset(
            soxr_create(info.samplerate, rate.rate_hz, channels, &error, &io, &quality, nullptr));
        if (error || !resampler) {
            err = std::string("cannot resample: ") + (error ? error : "no resampler");
            return false;
        }
    }

    // Parts of about the same number of samples whatever the channel count.
    const size_t part_frames =
        std::max<size_t>(1024, ChunkFrames * 2 / static_cast<size_t>(info.channels));
    std::vector<float> source(part_frames * static_cast<size_t>(info.channels));
    std::vector<float> mixed(part_frames * channels);
    std::vector<float> resampled;
    std::vector<uint8_t> bytes;
    auto emit = [&](std::span<const float> frames) {
        quantiser.run(frames, bytes);
        sequencer.frames(bytes);
    };
    uint64_t resampled_samples = 0;
    auto resample = [&](const float* data, size_t frames) {
        // Output in parts of a fixed size: the resampler keeps what does not fit for the
        // next call, so a large ratio needs no large buffer.
        const size_t room = ChunkFrames;
        resampled.resize(room * channels);
        for (;;) {
            size_t used = 0, made = 0;
            if (soxr_error_t e = soxr_process(resampler.get(), data, frames, &used,
                                              resampled.data(), room, &made)) {
                err = std::string("cannot resample: ") + e;
                return false;
            }
            resampled_samples += made * channels;
            if (resampled_samples > MaxSamples) {
                err = too_long;
                return false;
            }
            emit(std::span<const float>(resampled).first(made * channels));
            if (data) {
                if (used == 0 && made == 0) {
                    err = "cannot resample: the resampler takes no more input";
                    return false;
                }
                data += used * channels;
                frames -= used;
                if (frames == 0) return true;
            } else if (made == 0) {
                return true;  // drained
            }
        }
    };

    // 8-bit samples kept at their rate and channels are the card's bytes already (signed
    // ones offset by 128): they are copied, not converted.
    const int subtype = info.format & SF_FORMAT_SUBMASK;
    const bool bytes_as_stored =
        !resampling && !mixing && (subtype == SF_FORMAT_PCM_U8 || subtype == SF_FORMAT_PCM_S8);
    if (resampling) notes.push_back(rate_note(info.samplerate, rate, channels, options));
    if (mixing) notes.push_back(mix_note(info.channels, channels, has_lfe));
    if (!bytes_as_stored)
        notes.push_back(options.dither ? "narrowed to 8 bits with triangular dither of one step"
                                       : "narrowed to 8 bits without dither, rounded");
    // A source whose length is unknown (a pipe) shows no progress.
    uint64_t frames_read = 0;
    auto show_progress = [&](uint64_t frames) {
        frames_read += frames;
        if (progress != nullptr && known_length)
            progress->update(static_cast<double>(frames_read) / static_cast<double>(info.frames));
    };
    while (bytes_as_stored) {
        bytes.resize(RawChunkBytes);
        const sf_count_t got =
            sf_read_raw(file.get(), bytes.data(), static_cast<sf_count_t>(bytes.size()));
        if (got <= 0) break;
        bytes.resize(static_cast<size_t>(got) - static_cast<size_t>(got) % channels);
        if (subtype == SF_FORMAT_PCM_S8)
            for (uint8_t& b : bytes) b ^= 0x80;
        sequencer.frames(bytes);
        show_progress(bytes.size() / channels);
    }
    while (!bytes_as_stored) {
        const sf_count_t got =
            sf_readf_float(file.get(), source.data(), static_cast<sf_count_t>(part_frames));
        if (got <= 0) break;
        const auto n = static_cast<size_t>(got);
        show_progress(n);
        // Samples that are no number are the zero line; infinite ones the extremes.
        for (float& v : std::span(source).first(n * static_cast<size_t>(info.channels)))
            if (!std::isfinite(v)) v = std::isnan(v) ? 0.0f : v > 0 ? 1.0f : -1.0f;
        const float* frames = source.data();
        if (mixing) {
            const auto c = static_cast<size_t>(info.channels);
            for (size_t i = 0; i < n; ++i) {
                for (size_t o = 0; o < channels; ++o) {
                    float sum = 0;
                    for (size_t k = 0; k < c; ++k)
                        sum += source[i * c + k] * gains[k * channels + o];
                    mixed[i * channels + o] = sum;
                }
            }
            frames = mixed.data();
        }
        if (resampler) {
            if (!resample(frames, n)) return false;
        } else {
            emit(std::span<const float>(frames, n * channels));
        }
    }
    if (sf_error(file.get()) != SF_ERR_NO_ERROR) {
        err = "cannot read " + in + ": " + sf_strerror(file.get());
        return false;
    }
    if (resampler && !resample(nullptr, 0)) return false;
    sequencer.finish();
    writer.finish();  // a failed write shows in the commit
    if (in_memory) {
        std::vector<uint8_t>& blocks = writer.bytes();
        if (!pack_blocks(blocks, options, err)) return false;
        if (!output.create(out, err)) return false;
        output.write(blocks);
    }
    if (watch.shrank()) {
        err = InputShrankReason;
        return false;
    }
    return output.commit(err);
}

// Its samples exported to a file of the temporary folder, removed again, and imported.
bool import_voice(std::span<const uint8_t> file, const std::string& in, const std::string& out,
                  const ImportOptions& options, std::string& err, std::vector<std::string>& notes,
                  Progress* progress) {
    if (!check_import_options(options, err)) return false;
    std::string scratch_error;
    const ScratchFile scratch(".wav", scratch_error);
    if (scratch.name().empty()) {
        err = "cannot make a temporary file for " + in + ": " + scratch_error;
        return false;
    }
    const std::string& name = scratch.name();
    ExportOptions o;
    o.loops = LoopMode::Keep;
    // 8-bit card samples go across as they are; other programs' may have 16 bits.
    o.bits = has_sound_data(file) ? 16 : 8;
    ExportResult result;
    if (!export_voice(file, name, o, result, err)) {
        err = in + ": " + err;
        return false;
    }
    notes.insert(notes.end(), result.notes.begin(), result.notes.end());
    if (import_audio(name, out, options, err, notes, progress)) return true;
    // The reason names the input, not the file it went through.
    for (size_t at; (at = err.find(name)) != std::string::npos;) err.replace(at, name.size(), in);
    return false;
}

}  // namespace

bool import_file(const std::string& in, const std::string& out, const ImportOptions& options,
                 std::string& err, std::vector<std::string>* notes, Progress* progress) {
    std::vector<std::string> ignored;
    try {
        // A voice file is read by qvtool's own reader, as export plays it, into a WAV file
        // of its samples that is then imported as any other source. Only a regular file is
        // looked at first: the header read from a pipe would be gone for the library.
        FileBytes voice;
        std::string not_voice;
        std::error_code kind_error;
        if (std::filesystem::is_regular_file(in, kind_error) &&
            load_voice_file(in, voice, not_voice, true))
            return import_voice(voice.bytes(), in, out, options, err, notes ? *notes : ignored,
                                progress);
        return import_audio(in, out, options, err, notes ? *notes : ignored, progress);
    } catch (const std::bad_alloc&) {
        err = in + ": too large to convert in the memory there is";
        return false;
    }
}

}  // namespace qvtool
