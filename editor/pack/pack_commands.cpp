/*
 * Packs Voice data or suppresses its silence, either for chosen blocks inside the store or from
 * one voice file to another. In the store, the chosen run is closed off with a temporary
 * Terminator, packed in place, and the blocks behind it are moved down. For files, the store
 * serves as the buffer and loses its contents: data that fits is handled in one pass, larger data
 * block by block. The first failure is the one reported, and a file run that fails or gains
 * nothing removes its target.
 */
#include "editor/pack/pack_commands.h"

#include <algorithm>
#include <array>

namespace editor {

namespace {

// File data moves in parts of at most this many bytes.
constexpr uint32_t FilePart = 32768;
constexpr uint8_t Terminator = 0;
// A count no store reaches, so that a block search runs on to the Terminator.
constexpr uint32_t AllBlocks = 0x7FFFFFFF;

uint8_t type_of(voc::BlockType type) {
    return static_cast<uint8_t>(type);
}

voice::PackResult run_choice(VoiceStore& store, uint32_t start, PackChoice choice,
                             voice::SilenceSettings settings) {
    if (choice == PackChoice::SuppressSilence)
        return voice::suppress_silence(store, start, settings);
    // Apart from SuppressSilence, the values of PackChoice have to equal those of voc::PackType,
    // as they are cast straight across.
    return voice::pack_store(store, start, static_cast<voc::PackType>(choice));
}

uint8_t nothing_done_error(PackChoice choice) {
    return choice == PackChoice::SuppressSilence ? PackErrorNoSilence : PackErrorCannotPack;
}

// Logical blocks from `start` up to the Terminator.
int32_t count_blocks(const VoiceStore& store, uint32_t start) {
    // The number found at the Terminator counts from 1, so three blocks give 4 and the result is
    // 3.
    return static_cast<int32_t>(store.find_block(start, AllBlocks).number) - 1;
}

// One Pack File run: the two files, the store as buffer, and the first failure met.
class FilePacker {
public:
    // An object is good for one run, since the report and the flags are not reset. The span over
    // the store's bytes is taken here and has to stay valid until the run ends.
    FilePacker(host::DosServices& dos, VoiceStore& store, PackChoice choice,
               voice::SilenceSettings settings)
        : dos_(dos), store_(store), bytes_(store.bytes()), choice_(choice), settings_(settings) {}

    // The source is opened and its header checked before the target is created, so an unusable
    // source leaves an existing target file untouched.
    PackReport run(std::string_view source, std::string_view target) {
        target_name_ = target;
        if (dos_.open(source, host::OpenMode::Read, source_) != host::DosError::None)
            return fail(PackErrorCannotOpen, std::string(source));
        std::array<uint8_t, voc::HeaderSize> header{};
        uint32_t done = 0;
        if (dos_.read(source_, header, done) != host::DosError::None || done < header.size() ||
            !voc::header_is_valid(header)) {
            (void)dos_.close(source_);
            return fail(PackErrorDataError);
        }
        if (dos_.create(target, 0, target_) != host::DosError::None) {
            (void)dos_.close(source_);
            return fail(PackErrorCannotOpen, std::string(target));
        }
        if (write(voc::VoiceHeader)) {
            uint32_t end = 0;
            uint32_t here = 0;
            if (dos_.seek(source_, 0, host::SeekOrigin::End, end) != host::DosError::None ||
                dos_.seek(source_, voc::HeaderSize, host::SeekOrigin::Start, here) !=
                    host::DosError::None) {
                fail(PackErrorCannotRead, "Source File");
            } else if (uint64_t{end} - voc::HeaderSize < store_.capacity_bytes()) {
                whole(end - voc::HeaderSize);
            } else {
                block_by_block();
            }
        }
        // A run without errors that made nothing smaller still counts as a failure, and the copy
        // written so far is removed below.
        if (report_.error == 0 && !packed_) report_.error = nothing_done_error(choice_);
        (void)dos_.close(source_);
        (void)dos_.close(target_);
        if (report_.error != 0) (void)dos_.remove(target);
        // The store was used as a buffer, so what is left in it is no longer a valid voice. The
        // early returns above come before that and leave it alone.
        store_.clear();
        return report_;
    }

private:
    // Later errors are dropped, so a caller can report a general failure on top of a precise one:
    // a full disk met in write() stays a full disk when pack_block() then reports that it cannot
    // write.
    PackReport fail(uint8_t error, std::string text = {}) {
        if (report_.error == 0) {
            report_.error = error;
            report_.text = std::move(text);
        }
        return report_;
    }

    // Reads exactly `out`; a short read is a read error too, the data ending inside a block.
    bool read(std::span<uint8_t> out) {
        for (size_t at = 0; at < out.size();) {
            const size_t part = std::min<size_t>(out.size() - at, FilePart);
            uint32_t done = 0;
            if (dos_.read(source_, out.subspan(at, part), done) != host::DosError::None ||
                done == 0) {
                fail(PackErrorCannotRead, "Source File");
                return false;
            }
            // Advances by what was really read, so a short read is continued and only one that
            // brings nothing is an error.
            at += done;
        }
        return true;
    }

    // The next byte of the source without taking it; 0 at its end.
    uint8_t peek() {
        uint8_t byte = 0;
        uint32_t done = 0;
        uint32_t position = 0;
        if (dos_.read(source_, std::span(&byte, 1), done) == host::DosError::None && done == 1)
            (void)dos_.seek(source_, -1, host::SeekOrigin::Current, position);
        return done == 1 ? byte : 0;
    }

    bool write(std::span<const uint8_t> data) {
        for (size_t at = 0; at < data.size();) {
            const size_t part = std::min<size_t>(data.size() - at, FilePart);
            uint32_t done = 0;
            if (dos_.write(target_, data.subspan(at, part), done) != host::DosError::None) {
                fail(PackErrorCannotWrite, target_name_);
                return false;
            }
            // A write that succeeds but takes fewer bytes than asked is how DOS reports a full
            // disk.
            if (done < part) {
                fail(PackErrorDiskFull);
                return false;
            }
            at += part;
        }
        return true;
    }

    // The source's data fits the store: one pass over all of it.
    void whole(uint32_t size) {
        if (!read(bytes_.first(size))) return;
        bytes_[size] = Terminator;  // in case the file lacks its own
        // Walks the block chain before anything is changed, so damaged data is refused. Both this
        // length and the one after packing include the Terminator.
        const DataLength before = store_.data_length(0);
        if (before.error != StoreError::None) {
            fail(PackErrorDataError);
            return;
        }
        const voice::PackResult r = run_choice(store_, 0, choice_, settings_);
        packed_ = r.length < before.length;
        // Without a gain nothing is written, and run() turns that into the matching error.
        if (packed_) write(bytes_.first(r.length));
    }

    void block_by_block() {
        // Eligibility and encoder state live outside the loop because a block can continue the
        // Voice data of the one before it.
        voice::PackEligibility eligibility;
        voc::AdpcmState state;
        bool after_extended = false;
        for (;;) {
            // Zeroed for each block, so bytes 4 and 5 read as 0 for blocks that do not carry a
            // time constant and pack type.
            uint8_t head[voc::BlockHeaderSize + 2] = {};
            uint32_t done = 0;
            if (dos_.read(source_, std::span(head, 1), done) != host::DosError::None) {
                fail(PackErrorCannotRead, "Source File");
                return;
            }
            // The end of the file counts as a Terminator, and the target gets one in either case.
            if (done == 0 || head[0] == Terminator) {
                write(std::span(&Terminator, 1));
                return;
            }
            if (head[0] > voc::MaxBlockType) {
                report_.number = head[0];
                fail(PackErrorUnknownBlock);
                return;
            }
            if (!read(std::span(head + 1, 3))) return;
            const uint8_t type = head[0];
            const uint32_t length = voc::block_length(head, 0);
            // A Voice block's length includes its time constant and pack type: length 1002 means a
            // head of 6 bytes and 1000 bytes of data. Below 2 there is no room for them, and the
            // block is handled with the plain 4-byte head.
            const bool voice = type == type_of(voc::BlockType::Voice) && length >= 2;
            if (voice && !read(std::span(head + 4, 2))) return;
            const auto action = eligibility.next(type, length, head[4], head[5]);
            const uint32_t head_size = voc::BlockHeaderSize + (voice ? 2 : 0);
            const uint32_t data = length - (voice ? 2 : 0);
            bool ok = true;
            if (choice_ == PackChoice::SuppressSilence) {
                // Suppression needs unpacked samples, no Extended block directly in front, and
                // room in the store for the 4-byte header, the block and a Terminator, hence
                // length + 5. Other Voice blocks are copied unchanged. The sum is 64 bits wide so
                // that it cannot wrap.
                const bool quiet_candidate = voice && !after_extended && head[5] == 0 &&
                                             uint64_t{length} + 5 <= store_.capacity_bytes();
                // A new Voice block ends the wait for a Subsequence to reopen; suppress_block()
                // may start it again. Other block types in between leave it as it is.
                if (voice) reopen_ = false;
                if (quiet_candidate) {
                    ok = suppress_block(head, length);
                } else if (reopen_ && type == type_of(voc::BlockType::Subsequence)) {
                    ok = reopen(head, length);
                } else {
                    ok = copy(std::span(head, head_size), data);
                }
            } else if (action == voice::PackEligibility::Action::Pass) {
                ok = copy(std::span(head, head_size), data);
            } else {
                ok = pack_block(head, length, action == voice::PackEligibility::Action::PackVoice,
                                state);
            }
            if (!ok) return;
            after_extended = type == type_of(voc::BlockType::Extended);
        }
    }

    // A block passed over: its header as read, then its data as it is.
    bool copy(std::span<const uint8_t> head, uint32_t remaining) {
        if (!write(head)) return false;
        const uint32_t part_size = std::min(store_.capacity_bytes(), FilePart);
        while (remaining > 0) {
            const uint32_t part = std::min(remaining, part_size);
            if (!read(bytes_.first(part)) || !write(bytes_.first(part))) return false;
            remaining -= part;
        }
        return true;
    }

    // A Voice block that fits the store, with silence suppression on its own.
    bool suppress_block(const uint8_t* head, uint32_t length) {
        // Rebuilds the block at the start of the store. For length 1002 the 6 head bytes and 1000
        // data bytes end at 1006, where the Terminator goes, and the length before is 1007.
        std::copy(head, head + 6, bytes_.begin());
        if (!read(bytes_.subspan(6, length - 2))) return false;
        bytes_[voc::BlockHeaderSize + length] = Terminator;
        const uint32_t before = voc::BlockHeaderSize + length + 1;
        const voice::PackResult r = voice::suppress_silence(store_, 0, settings_);
        if (r.length < before) packed_ = true;
        // Ending in silence, the block leaves its Subsequence blocks nothing to continue.
        uint32_t last = 0;
        // Walks the resulting blocks and stops short of the Terminator, so `last` ends on the
        // final real block.
        for (uint32_t pos = 0; pos + 1 < r.length;
             pos = uint32_t(voc::next_block(pos, voc::block_length(bytes_, pos))))
            last = pos;
        reopen_ = bytes_[last] == type_of(voc::BlockType::Silence);
        reopen_time_constant_ = head[4];
        // The Terminator is left out because more blocks follow in the file.
        return write(bytes_.first(r.length - 1));
    }

    // A Subsequence block whose Voice block became silence: its data opens a Voice block.
    bool reopen(const uint8_t* original, uint32_t length) {
        // The new head adds two bytes to the length. A block already too long for that is copied
        // as it is.
        if (length > voc::MaxBlockLength - 2)
            return copy(std::span(original, voc::BlockHeaderSize), length);
        uint8_t head[voc::BlockHeaderSize + 2] = {type_of(voc::BlockType::Voice), 0, 0, 0,
                                                  reopen_time_constant_,          0};
        voc::store_block_length(head, 0, length + 2);
        // Only the first Subsequence block needs a new head; those after it continue the Voice
        // block opened here.
        reopen_ = false;
        return copy(head, length);
    }

    // An eligible block in parts of the store's size. Each part but the last is a whole
    // number of code bytes (12 samples fill one for every encoder), and each part's last
    // sample looks ahead at the byte that follows it in the file, so the codes are exactly
    // those of one pass over the whole block.
    bool pack_block(const uint8_t* head, uint32_t length, bool voice, voc::AdpcmState& state) {
        const auto pack = static_cast<voc::PackType>(choice_);
        uint32_t header_at = 0;
        // Remembers where the header goes. It is written with the old length first, since the
        // packed length is known only at the end.
        if (dos_.seek(target_, 0, host::SeekOrigin::Current, header_at) != host::DosError::None) {
            fail(PackErrorCannotWrite, target_name_);
            return false;
        }
        uint8_t out_head[voc::BlockHeaderSize + 2];
        std::copy(head, head + sizeof out_head, out_head);
        if (voice) out_head[5] = static_cast<uint8_t>(pack);
        const uint32_t head_size = voc::BlockHeaderSize + (voice ? 2 : 0);
        if (!write(std::span(out_head, head_size))) return false;

        // Two bytes are kept back, one for the reference sample and one for the byte peeked at. A
        // store of 65536 bytes gives 65532, so the first part of a Voice block is 65533 bytes and
        // fills 65534 with the peeked one. The store must hold at least 14 bytes, or the parts
        // would be empty and the loop would not end.
        const uint32_t part_samples = (store_.capacity_bytes() - 2) / 12 * 12;
        uint32_t remaining = length - (voice ? 2 : 0);
        uint32_t written = 0;
        bool first = true;
        while (remaining > 0) {
            // The reference sample comes on top of the multiple of 12, so the samples behind it
            // still fill whole code bytes.
            const uint32_t part = std::min(remaining, part_samples + (first && voice ? 1 : 0));
            if (!read(bytes_.first(part))) return false;
            bytes_[part] = peek();
            const voice::DataStart start =
                first && voice ? voice::DataStart::Reference : voice::DataStart::Continued;
            const uint32_t out =
                voice::pack_data(pack, bytes_.first(part + 1), 0, part, state, start);
            // Only the block's first part keeps its first byte (reference or lead byte).
            const uint32_t from = first ? 0 : 1;
            if (!write(bytes_.subspan(from, out - from))) return false;
            written += out - from;
            remaining -= part;
            first = false;
        }
        const uint32_t new_length = written + (voice ? 2 : 0);
        // One block that shrinks is enough for the whole run to count as packed.
        if (new_length < length) packed_ = true;
        uint32_t end = 0;
        uint32_t position = 0;
        // Only the type and length are rewritten; the time constant and pack type behind them are
        // already right. The target then goes back to its end, where the next block is appended.
        voc::store_block_length(out_head, 0, new_length);
        if (dos_.seek(target_, header_at, host::SeekOrigin::Start, position) !=
                host::DosError::None ||
            !write(std::span(out_head, voc::BlockHeaderSize)) ||
            dos_.seek(target_, 0, host::SeekOrigin::End, end) != host::DosError::None) {
            return fail(PackErrorCannotWrite, target_name_), false;
        }
        return true;
    }

    host::DosServices& dos_;
    VoiceStore& store_;
    std::span<uint8_t> bytes_;
    PackChoice choice_;
    voice::SilenceSettings settings_;
    host::FileHandle source_ = 0;
    host::FileHandle target_ = 0;
    std::string target_name_;
    bool packed_ = false;
    bool reopen_ = false;  // the last Voice block ended in silence
    uint8_t reopen_time_constant_ = 0;
    PackReport report_;
};

}  // namespace

bool same_file_name(std::string_view a, std::string_view b) {
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
    // The sizes are compared first because std::equal reads as many characters from b as a has.
    // Only the letters a to z are folded, and paths are compared as written.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return upper(x) == upper(y); });
}

PackReport pack_chosen_blocks(VoiceStore& store, PackChoice choice,
                              voice::SilenceSettings settings) {
    PackReport report;
    const StoreState& s = store.state;
    const std::span<uint8_t> bytes = store.bytes();
    uint32_t begin = 0;
    uint32_t end = 0;
    // Marks count from 1 and include both ends, with 0 for unset: marks 3 and 5 skip two blocks to
    // find the begin and three more to find the end. An end mark before the begin mark gives an
    // empty range, which is refused below.
    if (s.begin_mark > 0 && s.end_mark > 0) {
        begin = store.find_block(0, uint32_t(s.begin_mark - 1)).position;
        end =
            store.find_block(begin, uint32_t(std::max(0, s.end_mark - s.begin_mark + 1))).position;
    } else {
        // The current block, unlike the marks, counts from 0. Without marks it has to be a Voice
        // block.
        begin = store.find_block(0, uint32_t(std::max(0, s.current_block))).position;
        if (bytes[begin] != type_of(voc::BlockType::Voice)) {
            report.error = PackErrorCannotPack;
            return report;
        }
        end = store.find_block(begin, 1).position;
    }
    if (end <= begin) {
        report.error = nothing_done_error(choice);
        return report;
    }
    // The chosen blocks end at a Terminator of their own for the duration.
    const uint8_t behind = bytes[end];
    // Both counts and the packing stop at this Terminator, so the byte it replaces may be restored
    // only after the second count.
    bytes[end] = Terminator;
    const int32_t blocks_before = count_blocks(store, begin);
    const voice::PackResult r = run_choice(store, begin, choice, settings);
    // The packed length includes the Terminator, which the blocks behind will overwrite. With
    // begin 100, end 1100 and length 501, the tail moves from 1100 to 600.
    const uint32_t new_end = begin + r.length - 1;
    // May be positive, as suppression can split a block: one block turned into three gives 2.
    report.block_change = count_blocks(store, begin) - blocks_before;
    bytes[end] = behind;
    if (new_end < end) {
        const uint32_t rest = store.data_length(end).length;
        (void)store.move_bytes(end, new_end, rest);
    }
    // Checked only after the gap is closed, so the store is one unbroken run of blocks even when
    // an error is reported.
    if (r.error != StoreError::None) {
        report.error = PackErrorDataError;
    } else if (new_end == end) {
        report.error = nothing_done_error(choice);
    }
    return report;
}

// Source and target have to be different files, because the target is created while the source is
// still being read.
PackReport pack_file_to_file(host::DosServices& dos, VoiceStore& store, std::string_view source,
                             std::string_view target, PackChoice choice,
                             voice::SilenceSettings settings) {
    return FilePacker(dos, store, choice, settings).run(source, target);
}

}  // namespace editor
