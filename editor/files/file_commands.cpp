/*
 * Moves voice data between disk files and the in-memory store, with the questions, error reports
 * and screen updates around it. A load asks for a name, tests the header, then fills the store
 * with the whole file, with a chosen range of blocks, or with raw bytes behind a block head built
 * here. The blocks are walked while they arrive, and that walk feeds the reset afterwards.
 * state.files records a partial load, which a later save puts back between the untouched parts of
 * its source. The block routines work from the handle's current position, so the seeks between
 * steps matter.
 */
#include "editor/files/file_commands.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#include "editor/core/editor_state.h"
#include "editor/core/main_screen.h"
#include "editor/files/block_list.h"
#include "editor/files/rate_dialog.h"
#include "format/voice_format.h"
#include "ui/dialogs.h"
#include "ui/file_selector.h"

namespace editor {

namespace {

using host::DosError;
using host::FileHandle;
using host::SeekOrigin;

// Files are read and written in pieces of this size. The bytes do not depend on it; pieces
// of 128 KiB keep the system calls few enough that a save runs near the speed of a copy.
constexpr uint32_t Piece = 131072;
// Upper limit for one step of shift_file_tail; a smaller buffer from the caller lowers it further.
constexpr uint32_t ShiftChunk = 65520;

host::DosServices& dos(EditorState& state) {
    return *state.dos;
}
VoiceStore& store(EditorState& state) {
    return *state.store;
}

// Does nothing without a toolkit, so loads and saves can call it unconditionally.
void busy(EditorState& state, bool on) {
    if (state.tk != nullptr)
        ui::mouse_set_shape(*state.tk, on ? ui::busy_pointer : ui::arrow_pointer);
}

// Without a toolkit the answer is no: unsaved data then blocks a load, and a file without a header
// is refused.
bool ask(EditorState& state, const char* first, const char* second) {
    return state.tk != nullptr && ui::confirm(*state.tk, "Loading", first, second);
}

// Seeks by 0 from the current place, which moves nothing but yields the position.
uint32_t tell(EditorState& state, FileHandle h) {
    uint32_t position = 0;
    dos(state).seek(h, 0, SeekOrigin::Current, position);
    return position;
}

bool seek_to(EditorState& state, FileHandle h, uint32_t position) {
    uint32_t at = 0;
    return dos(state).seek(h, position, SeekOrigin::Start, at) == DosError::None;
}

// Falls back on seeking to the end when the direct query fails, and then returns to the old place,
// since callers go on reading from where they were.
uint32_t length_of(EditorState& state, FileHandle h) {
    uint32_t length = 0;
    if (dos(state).file_length(h, length) != DosError::None) {
        const uint32_t here = tell(state, h);
        dos(state).seek(h, 0, SeekOrigin::End, length);
        seek_to(state, h, here);
    }
    return length;
}

// Reads into `bytes` in pieces; false (error 5 reported) on a read failure. `got` counts what
// arrived; a file that ends early is not an error.
bool read_span(EditorState& state, FileHandle h, std::span<uint8_t> bytes, uint32_t& got) {
    got = 0;
    while (got < bytes.size()) {
        const uint32_t piece = std::min<uint32_t>(Piece, static_cast<uint32_t>(bytes.size()) - got);
        uint32_t done = 0;
        if (dos(state).read(h, bytes.subspan(got, piece), done) != DosError::None) {
            report_error(state, ErrorCode::CannotReadFile, state.files.work_file_name);
            state.operation_ok = 0;
            return false;
        }
        // A read of 0 bytes is the end of the file. A short but non-zero read just goes round
        // again for the rest.
        if (done == 0) break;
        got += done;
    }
    return true;
}

bool write_span(EditorState& state, const std::string& name, FileHandle h,
                std::span<const uint8_t> bytes) {
    uint32_t written = 0;
    while (written < bytes.size()) {
        const uint32_t piece =
            std::min<uint32_t>(Piece, static_cast<uint32_t>(bytes.size()) - written);
        uint32_t done = 0;
        if (dos(state).write(h, bytes.subspan(written, piece), done) != DosError::None) {
            report_error(state, ErrorCode::CannotWriteFile, name);
            state.operation_ok = 0;
            return false;
        }
        // A write that takes fewer bytes than asked without an error is how DOS signals a full
        // disk, so it gets its own message instead of a retry.
        if (done < piece) {
            report_error(state, ErrorCode::DiskFull);
            state.operation_ok = 0;
            return false;
        }
        written += done;
    }
    return true;
}

// Keeps the separator, so a file name can be appended directly: "C:\VOICE\A.VOC" gives "C:\VOICE\"
// and "A:B.VOC" gives "A:". A bare name gives an empty string, meaning the current directory.
std::string directory_of(const std::string& name) {
    const size_t cut = name.find_last_of("\\:");
    return cut == std::string::npos ? std::string() : name.substr(0, cut + 1);
}

// A new file beside `name` that no other file is called: a save goes there first and takes
// the name only once it is complete, so a failed save leaves the old file as it was.
bool create_temporary(EditorState& state, const std::string& name, std::string& temporary,
                      FileHandle& h) {
    // The same directory as the target keeps both names on one drive, so the final step can be a
    // rename rather than a copy.
    const std::string directory = directory_of(name);
    for (int n = 0; n < 100; ++n) {
        char file[16];
        std::snprintf(file, sizeof file, "KALDO%03d.$$$", n);
        temporary = directory + file;
        const DosError e = dos(state).create_new(temporary, 0, h);
        if (e == DosError::None) return true;
        // A taken or refused name moves on to the next number, KALDO000.$$$ up to KALDO099.$$$.
        // Other errors would hit the next name as well, so they end the search.
        if (e != DosError::FileExists && e != DosError::AccessDenied) return false;
    }
    return false;
}

// Closes the temporary file and gives it the target's name, or removes it.
bool finish_temporary(EditorState& state, const std::string& temporary, const std::string& name,
                      FileHandle h, bool ok) {
    // The close comes first because the rename needs a finished file, and it happens even after a
    // failed write. Its error is reported only if the writes went well, so the user gets one
    // message, not two.
    if (dos(state).close(h) != DosError::None && ok) {
        report_error(state, ErrorCode::CannotWriteFile, name);
        ok = false;
    }
    if (ok && dos(state).rename(temporary, name, true) != DosError::None) {
        report_error(state, ErrorCode::CannotWriteFile, name);
        ok = false;
    }
    if (!ok) dos(state).remove(temporary);
    return ok;
}

// The answers of the store's walks from position 0 over data just loaded.
struct LoadedWalk {
    DataLength length;
    uint32_t rows = 1;
};
void reset_after_load(EditorState& state, const std::optional<LoadedWalk>& walked);
// load_blocks, giving also the answers of the walk made as the voice data arrived, for the
// after-load reset that follows.
uint16_t load_walked(EditorState& state, FileHandle h, uint32_t first, uint32_t count,
                     bool has_header, std::optional<LoadedWalk>& walked);

// Walks the blocks of loaded data while it arrives, each piece while it is still in the
// cache, and at the end puts a Terminator where the bytes stop holding whole blocks, so that
// every walk ends inside the data that was read. A well-formed sequence is left as it is.
class LoadedBlocks {
public:
    // The walk can be resumed: p_ stays at the start of the first block not yet complete, and a
    // later call with more bytes available reads that block's head again.
    explicit LoadedBlocks(VoiceStore& store) : store_(store) {}
    // The blocks whose bytes lie wholly inside the first `available` bytes.
    void walk(uint32_t available) {
        const std::span<const uint8_t> bytes = store_.bytes();
        while (!ended_ && p_ < available) {
            if (bytes[p_] == 0) {
                ended_ = true;
                terminated_ = true;
                return;
            }
            // The four head bytes are split between two pieces; the length can't be read until the
            // next one arrives.
            if (p_ + voc::BlockHeaderSize > available) return;
            const uint64_t next = voc::next_block(p_, voc::header_length(bytes.data() + p_));
            // An unknown type is kept as read: every walk stops at it already, and a later
            // save writes the file's bytes back unchanged.
            if (bytes[p_] > voc::MaxBlockType) {
                ended_ = true;
                return;
            }
            if (next > available) return;
            // An Extended block belongs to the Voice block behind it and the two form one row, so
            // only the latter is counted.
            if (bytes[p_] != static_cast<uint8_t>(voc::BlockType::Extended)) ++rows_passed_;
            p_ = next;
        }
    }
    // After the last piece of `size` bytes: true when a block was cut short, and the data
    // now ends in front of it.
    bool seal(uint32_t size) {
        walk(size);
        // The walk already met a Terminator or an unknown type, so nothing was cut short and no
        // byte has to be changed.
        if (ended_) return false;
        const std::span<uint8_t> bytes = store_.bytes();
        // With the store filled to its last byte by whole blocks there is no room for a
        // Terminator; answers() then gives nothing and the reset walks the data itself.
        if (p_ < bytes.size()) {
            bytes[p_] = 0;
            terminated_ = true;
        }
        return p_ < size;
    }
    // After seal: when the data ends in a Terminator behind whole blocks of known types, what
    // data_length(0) and count_rows give for it, so that they need not walk it again.
    std::optional<LoadedWalk> answers() const {
        // The length includes the Terminator byte and the rows include its row. Two Voice blocks
        // with lengths 10 and 20 take 14 + 24 bytes, so p_ is 38, the length 39 and the row count
        // 3.
        if (!terminated_) return std::nullopt;
        return LoadedWalk{{static_cast<uint32_t>(p_ + 1), StoreError::None},
                          1 + std::min(rows_passed_, CountRowsLimit)};
    }

private:
    VoiceStore& store_;
    // 64 bits wide, so adding a block length near the top of the 32-bit range cannot wrap.
    uint64_t p_ = 0;
    uint32_t rows_passed_ = 0;  // logical blocks in front of p_
    bool ended_ = false;
    bool terminated_ = false;  // p_ holds a Terminator
};

// read_bytes for voice data: the blocks are walked piece by piece as they arrive. A block cut
// short by the end of the data is reported as a data error; the whole blocks before it stay.
uint16_t read_blocks(EditorState& state, FileHandle h, uint32_t& position, uint32_t count,
                     uint32_t room, std::optional<LoadedWalk>& walked) {
    uint16_t ok = 1;
    if (count > room) {
        report_error(state, ErrorCode::FileTooLarge, state.files.work_file_name);
        state.operation_ok = 0;
        ok = 0;
        // A refused load still runs on with nothing to read, so the steps below leave a Terminator
        // at `position` instead of old blocks.
        count = 0;
    }
    walked.reset();
    // The walk starts at offset 0 of the store, so `position` must be 0 on entry, as it is in both
    // calls from load_walked.
    LoadedBlocks blocks(store(state));
    const uint32_t end = position + count;
    while (position < end) {
        const uint32_t piece = std::min(Piece, end - position);
        uint32_t got = 0;
        if (!read_span(state, h, store(state).bytes().subspan(position, piece), got)) {
            ok = 0;
            break;
        }
        position += got;
        blocks.walk(position);
        // The file ended before `count` bytes. That alone is no error; seal finds out whether it
        // cut a block.
        if (got < piece) break;
    }
    const std::span<uint8_t> bytes = store(state).bytes();
    // Stops walks behind the last byte read, where older data may still lie. seal may then put
    // another Terminator further forward, in front of an incomplete block.
    if (position < bytes.size()) bytes[position] = 0;
    // After a refusal or a read error that is what the user is told about.
    if (blocks.seal(position) && ok) report_error(state, ErrorCode::VoiceFileDataError);
    walked = blocks.answers();
    return ok;
}

// Takes the part behind the last backslash or colon. load_file calls this first so that
// ask_file_name has the current name to put back when the user cancels.
void name_field_from_current(EditorState& state) {
    const std::string& name = state.file_name;
    const size_t cut = name.find_last_of("\\:");
    state.files.name_field = cut == std::string::npos ? name : name.substr(cut + 1);
}

// For a file with a header that is larger than the store: the user picks a range of blocks and
// only that range is loaded. The store keeps its data until load_walked runs, so cancelling the
// selection costs nothing.
uint16_t load_large_voice_file(EditorState& state, FileHandle h) {
    BlockTable table;
    scan_page(state, table, h, 1, true);
    seek_block(state, h, 0, true);
    // Runs to the end of the file. The Terminator counts as a block, so a file of three Voice
    // blocks gives 4.
    const uint32_t total = skip_blocks(state, h, UINT32_MAX).blocks;
    BlockRange range;
    const FileState kept = state.files;
    if (!select_blocks(state, table, h, total, range)) {
        // Cancelling restores the description of the earlier load, which a later save of the data
        // still in the store depends on. Only the newly chosen name is kept.
        const std::string work = state.files.work_file_name;
        state.files = kept;
        state.files.work_file_name = work;
        if (!state.no_data() && state.tk != nullptr) refresh_after_edit(*state.tk);
        return 0;
    }
    std::optional<LoadedWalk> walked;
    if (!load_walked(state, h, range.first, range.count, true, walked)) return 0;
    state.file_name = state.files.work_file_name;
    reset_after_load(state, walked);
    // From here on a save has to go through copy_around, which uses these fields with file_name to
    // find the part of the source file that the store replaces.
    state.files.partial = true;
    state.files.first_block = range.first;
    state.files.range_byte_length = range.bytes;
    state.files.range_block_count = range.count;
    return 0;
}

}  // namespace

// Shows the file selector and, on a choice, builds the full path in state.files.work_file_name and
// returns 1. A cancel returns 0 and puts name_field back. state.tk must be set, as it is
// dereferenced here.
uint16_t ask_file_name(EditorState& state, std::string& name_field, bool accept_new,
                       const char* title) {
    const std::string kept = name_field;
    name_field = "*.VOC";
    ui::file_selector_window.title = title;
    std::string path = state.directory_path;
    const uint16_t chosen = ui::file_selector(*state.tk, dos(state), ui::file_selector_window, path,
                                              name_field, 256, true, accept_new);
    // Stored on a cancel too, so the next selector opens in the directory reached last.
    state.directory_path = path;
    if (!chosen) {
        name_field = kept;
        return 0;
    }
    state.files.work_file_name = path;
    // "C:\VOICE" needs a separator before the name is added, "C:\" already has one.
    if (state.files.work_file_name.empty() || state.files.work_file_name.back() != '\\')
        state.files.work_file_name += '\\';
    state.files.work_file_name += name_field;
    return 1;
}

// On success the file stands just behind the header; on failure it is back at 0, ready to be read
// as raw data. A file too short to hold a header fails without an error message, unlike a read
// error.
bool header_test(EditorState& state, FileHandle h) {
    voc::Header header{};
    uint32_t done = 0;
    if (dos(state).read(h, header, done) != DosError::None) {
        report_error(state, ErrorCode::CannotReadFile, state.files.work_file_name);
        seek_to(state, h, 0);
        return false;
    }
    if (done == voc::HeaderSize && voc::header_is_valid(header)) return true;
    seek_to(state, h, 0);
    return false;
}

// Moves past up to `n` logical blocks and gives the blocks and bytes passed. An Extended block
// adds its bytes but no count, so with its Voice block it makes one. A Voice block of length 100
// adds 104 bytes.
Skipped skip_blocks(EditorState& state, FileHandle h, uint32_t n) {
    Skipped skipped;
    while (skipped.blocks < n) {
        uint8_t head[4] = {};
        uint32_t done = 0;
        if (dos(state).read(h, std::span(head, 1), done) != DosError::None || done == 0) break;
        if (head[0] == 0) {
            ++skipped.blocks;
            uint32_t at = 0;
            // Steps back onto the Terminator, so a request beyond the end always stops in the same
            // place. The Terminator is counted as a block, but its byte is not added.
            dos(state).seek(h, -1, SeekOrigin::Current, at);
            break;
        }
        if (head[0] > voc::MaxBlockType) {
            // An unknown type has no length to rely on, so the search for the next block goes on
            // one byte further.
            skipped.bytes += 1;
            continue;
        }
        if (dos(state).read(h, std::span(head + 1, 3), done) != DosError::None || done < 3) break;
        const uint32_t length = voc::block_length(head, 0);
        uint32_t at = 0;
        if (dos(state).seek(h, length, SeekOrigin::Current, at) != DosError::None) break;
        skipped.bytes += voc::BlockHeaderSize + length;
        if (head[0] != static_cast<uint8_t>(voc::BlockType::Extended)) ++skipped.blocks;
    }
    return skipped;
}

// Block numbers start at 0 and count as in skip_blocks. The result is the file offset of the
// block, or of the Terminator when `n` lies beyond it.
uint32_t seek_block(EditorState& state, FileHandle h, uint32_t n, bool has_header) {
    seek_to(state, h, has_header ? voc::HeaderSize : 0);
    skip_blocks(state, h, n);
    return tell(state, h);
}

// Lists one page of blocks, pages counting from 1. An Extended block and the Voice block behind it
// become one entry, so entry numbers match the block numbers of skip_blocks. The Terminator gets
// an entry of its own, which range_size needs as the end of the last block.
void scan_page(EditorState& state, BlockTable& table, FileHandle h, uint32_t page,
               bool has_header) {
    table.entries.clear();
    table.page = page;
    table.first_block = (page - 1) * BlocksPerPage;
    seek_block(state, h, table.first_block, has_header);
    uint8_t holding[4] = {};
    bool held = false;
    uint32_t held_position = 0;
    // Any value other than 0 will do here; 0 would end the loop before the first read.
    uint8_t type = 0xFF;
    while (table.entries.size() < BlocksPerPage && type != 0 && state.operation_ok) {
        const uint32_t position = tell(state, h);
        uint32_t done = 0;
        if (dos(state).read(h, std::span(&type, 1), done) != DosError::None) {
            report_error(state, ErrorCode::CannotReadFile, state.files.work_file_name);
            state.operation_ok = 0;
            break;
        }
        if (done == 0) break;  // the file ends without a Terminator
        // Skipped a byte at a time as in skip_blocks; a different rule here would make the two
        // number blocks differently.
        if (type > voc::MaxBlockType) continue;
        TableEntry entry;
        entry.type = type;
        entry.position = position;
        if (type == 0) {
            table.entries.push_back(entry);
            break;
        }
        // block_length expects the length behind a type byte, so the three bytes go to indexes 1
        // to 3.
        uint8_t length_bytes[4] = {};
        if (dos(state).read(h, std::span(length_bytes + 1, 3), done) != DosError::None || done < 3)
            break;
        entry.length = voc::block_length(length_bytes, 0);
        uint32_t wanted = 0;
        switch (static_cast<voc::BlockType>(type)) {
            case voc::BlockType::Voice:
                wanted = 2;
                break;
            case voc::BlockType::Silence:
                wanted = 3;
                break;
            case voc::BlockType::Marker:
            case voc::BlockType::Repeat:
                wanted = 2;
                break;
            case voc::BlockType::ASCII:
                wanted = 6;
                break;
            case voc::BlockType::Extended:
                wanted = 4;
                break;
            default:
                break;
        }
        // A block shorter than its usual payload must not make the read run into the next block,
        // and the seek below needs a difference that is not negative.
        wanted = std::min(wanted, entry.length);
        uint8_t payload[7] = {};
        if (wanted && dos(state).read(h, std::span(payload, wanted), done) != DosError::None) break;
        uint32_t at = 0;
        dos(state).seek(h, entry.length - wanted, SeekOrigin::Current, at);
        if (type == static_cast<uint8_t>(voc::BlockType::Extended)) {
            std::memcpy(holding, payload, 4);
            held = true;
            held_position = position;
            // No entry yet, so the page limit cannot separate an Extended block from its Voice
            // block: the loop goes on until the next entry is made.
            continue;
        }
        std::memcpy(entry.payload, payload, 7);
        if (type == static_cast<uint8_t>(voc::BlockType::Voice) && held) {
            std::memcpy(entry.payload, holding, 4);
            entry.payload[4] = 0xFF;
            // The Extended block takes 4 head bytes and 4 payload bytes. With a Voice block of
            // length 100 the entry gets length 108 and starts at the Extended block, so position
            // differences cover both.
            entry.length += 8;
            entry.position = held_position;
        }
        if (type == static_cast<uint8_t>(voc::BlockType::ASCII)) entry.payload[6] = 0;
        // An Extended block applies only to the block directly behind it; it must not be joined to
        // a later Voice block.
        held = false;
        table.entries.push_back(entry);
    }
}

// Bytes taken by `count` blocks from `first`, without the Terminator. When the first block and the
// one behind the range are both in the table, their positions are subtracted: on page 1, blocks 2
// to 4 give entries[5] minus entries[2]. Otherwise the file is walked, which moves its position.
uint32_t range_size(EditorState& state, const BlockTable& table, FileHandle h, uint32_t first,
                    uint32_t count) {
    // 64-bit arithmetic keeps first + count from wrapping. If `first` lies before the page the
    // differences do wrap, and the test below turns them away.
    const uint64_t a = uint64_t{first} - table.first_block;
    const uint64_t b = uint64_t{first} + count - table.first_block;
    if (first >= table.first_block && b < table.entries.size()) {
        return table.entries[b].position - table.entries[a].position;
    }
    seek_block(state, h, first, state.files.has_header);
    return skip_blocks(state, h, count).bytes;
}

// Reads to `position` in the store and advances it by what arrived, which may be less than
// `count`. On a refusal or read error `position` stays and operation_ok is cleared.
uint16_t read_bytes(EditorState& state, FileHandle h, uint32_t& position, uint32_t count,
                    uint32_t room) {
    if (count > room) {
        report_error(state, ErrorCode::FileTooLarge, state.files.work_file_name);
        state.operation_ok = 0;
        return 0;
    }
    uint32_t got = 0;
    if (!read_span(state, h, store(state).bytes().subspan(position, count), got)) return 0;
    position += got;
    return 1;
}

uint16_t write_bytes(EditorState& state, const std::string& name, FileHandle h, uint32_t& position,
                     uint32_t count) {
    if (!write_span(state, name, h, store(state).bytes().subspan(position, count))) return 0;
    position += count;
    return 1;
}

// A `count` of 0 means the whole file, and `first` is then not used.
uint16_t load_blocks(EditorState& state, FileHandle h, uint32_t first, uint32_t count,
                     bool has_header) {
    std::optional<LoadedWalk> walked;
    return load_walked(state, h, first, count, has_header, walked);
}

namespace {

// Fills the store in one of three ways: all blocks behind the header, a raw file wrapped in one
// Voice block, or `count` blocks from `first`. Raw data leaves `walked` empty, so the reset does
// its own walk.
uint16_t load_walked(EditorState& state, FileHandle h, uint32_t first, uint32_t count,
                     bool has_header, std::optional<LoadedWalk>& walked) {
    walked.reset();
    busy(state, true);
    const uint32_t capacity = store(state).capacity_bytes();
    std::span<uint8_t> bytes = store(state).bytes();
    const uint32_t length = length_of(state, h);
    uint16_t ok = 0;
    uint32_t position = 0;
    if (count == 0 && has_header) {
        const uint32_t size = length > voc::HeaderSize ? length - voc::HeaderSize : 0;
        seek_to(state, h, voc::HeaderSize);
        ok = read_blocks(state, h, position, size, capacity, walked);
    } else if (count == 0) {
        // Raw data needs 7 extra bytes: 4 for the block head, 2 for the Voice parameters and 1 for
        // the Terminator. The sum is made in 64 bits so that a huge file cannot wrap round and
        // seem to fit.
        if (uint64_t{length} + 7 > capacity) {
            report_error(state, ErrorCode::FileTooLarge, state.files.work_file_name);
            state.operation_ok = 0;
        } else {
            bytes[0] = static_cast<uint8_t>(voc::BlockType::Voice);
            // The block length covers the two parameter bytes too. A raw file of 1000 bytes gives
            // a length of 1002, samples at 6 to 1005 and the Terminator at 1006.
            voc::store_block_length(bytes, 0, length + 2);
            // The time constant for 8000 Hz, as 1000000 / (256 - 131) = 8000. It is the value the
            // dialog starts from.
            bytes[4] = 131;
            bytes[5] = 0;
            seek_to(state, h, 0);
            position = 6;
            ok = read_bytes(state, h, position, length, capacity - 7);
            bytes[position] = 0;
            if (ok) {
                // The dialog needs a normal pointer, so the busy shape goes before it opens.
                busy(state, false);
                if (state.tk != nullptr) edit_time_constant(*state.tk, bytes[4]);
            }
        }
    } else {
        BlockTable none;
        // The empty table makes range_size walk the file. It goes by state.files.has_header, so
        // that has to agree with `has_header` here. The walk moves the file, hence the seek that
        // follows.
        const uint32_t size = range_size(state, none, h, first, count);
        seek_block(state, h, first, has_header);
        // A range from the middle of a file brings no Terminator, so one byte of the store is held
        // back for it.
        ok = read_blocks(state, h, position, size, capacity > 0 ? capacity - 1 : 0, walked);
    }
    busy(state, false);
    return ok;
}

}  // namespace

void after_load_reset(EditorState& state) {
    reset_after_load(state, std::nullopt);
}

namespace {

// Sets the editor to the start of freshly loaded data with no marks, and takes the data as saved.
// file_name must already be set, since it is shown here.
void reset_after_load(EditorState& state, const std::optional<LoadedWalk>& walked) {
    // Nothing below changes the data: the list and the status field share one walk over it,
    // the loader's own when it made one.
    const auto walks = walked ? store(state).remember_walks(walked->length, walked->rows)
                              : store(state).remember_walks();
    show_file_name(state, state.file_name);
    state.redraw_fields = true;
    StoreState& s = store(state).state;
    s.no_data = false;
    state.saved = 1;
    s.top_row = 0;
    s.current_block = 0;
    s.begin_mark = 0;
    s.end_mark = 0;
    s.row_count = static_cast<int32_t>(store(state).count_rows());
    // A single row is just the Terminator, so the store counts as empty. This comes before the
    // screen updates, which should see the final state.
    if (s.row_count <= 1) s.no_data = true;
    on_store_filled(state);
    on_blocks_marked(state, false);
    if (state.tk != nullptr) refresh_after_edit(*state.tk);
    // Nothing differs from the file yet, so there is nothing to save, but a copy under another
    // name is possible.
    set_item_state(state.main_screen.save, ui::Disabled);
    set_item_state(state.main_screen.save_as, ui::Enabled);
}

}  // namespace

// With `saved` at 0, load_file asks before it replaces the data.
void mark_modified(EditorState& state) {
    state.saved = 0;
    on_data_changed(state, true);
}

// Returns 1 only when a whole file went into the store. A cancel, an error, a partial load and a
// header added on disk all give 0.
uint16_t load_file(EditorState& state) {
    state.operation_ok = 1;
    if (!state.no_data() && !state.saved &&
        !ask(state, "Current file not saved.", "Continue WITHOUT saving ?")) {
        return 0;
    }
    name_field_from_current(state);
    if (!ask_file_name(state, state.files.name_field, false, "Load")) return 0;
    FileHandle h = 0;
    // A load only reads, so a file that may only be read loads, on a write-protected disk
    // too; a later Save into it fails as it must. Only the header a big raw file may get in
    // place needs the file opened for writing.
    if (dos(state).open(state.files.work_file_name, host::OpenMode::Read, h) != DosError::None) {
        report_error(state, ErrorCode::CannotOpenFile, state.files.work_file_name);
        return 0;
    }
    uint16_t loaded = 0;
    state.files.has_header = header_test(state, h);
    if (!state.files.has_header && !ask(state, "File WITHOUT header", "Load as RAW data file ?")) {
        dos(state).close(h);
        return 0;
    }
    const uint32_t length = length_of(state, h);
    // A valid header means at least HeaderSize bytes were read, so the subtraction cannot go below
    // 0.
    const uint32_t size = state.files.has_header ? length - voc::HeaderSize : length;
    const uint32_t capacity = store(state).capacity_bytes();
    // The same limits as in load_walked, tested first so that a file too big leaves the store's
    // data alone while the user is asked what to do.
    const bool fits = state.files.has_header ? size <= capacity : uint64_t{size} + 7 <= capacity;
    if (fits) {
        std::optional<LoadedWalk> walked;
        if (load_walked(state, h, 0, 0, state.files.has_header, walked)) {
            state.files.partial = false;
            state.file_name = state.files.work_file_name;
            reset_after_load(state, walked);
            loaded = 1;
        }
    } else if (!state.files.has_header) {
        if (ask(state, "Big RAW data file", "Add header IMMEDIATELY ?")) {
            FileHandle writable = 0;
            if (dos(state).open(state.files.work_file_name, host::OpenMode::ReadWrite, writable) !=
                DosError::None) {
                // Refused before the store serves as the buffer, so its data stays.
                report_error(state, ErrorCode::CannotWriteFile, state.files.work_file_name);
                state.operation_ok = 0;
            } else {
                if (add_header_in_place(state, writable)) state.files.has_header = true;
                dos(state).close(writable);
            }
        }
        // Reached with operation_ok still set when the user declined the header. After a failure
        // that cleared it, a message was already shown and a second one would mislead.
        if (!state.files.has_header && state.operation_ok) {
            report_error(state, ErrorCode::FileTooLarge, state.files.work_file_name);
        }
    } else {
        load_large_voice_file(state, h);
    }
    dos(state).close(h);
    return loaded;
}

// Moves everything from the current position to the end of the file by `delta` bytes: towards the
// start when positive, towards the end when negative. The file position is put back at the end.
// `size` is the size of `buffer`; 0 does nothing and returns 0. The file is not shortened after a
// move towards the start.
uint16_t shift_file_tail(EditorState& state, FileHandle h, uint8_t* buffer, uint32_t size,
                         int64_t delta) {
    const uint32_t start = tell(state, h);
    const uint32_t chunk = std::min(size, ShiftChunk);
    if (chunk == 0) return 0;
    const std::string& name = state.files.work_file_name;
    uint16_t ok = 1;
    if (delta > 0) {
        // Works front to back, so each write lands on bytes already read. The next pass starts
        // where the last write ended, and a read shorter than the chunk marks the end.
        for (;;) {
            const uint32_t p = tell(state, h);
            uint32_t got = 0;
            if (!seek_to(state, h, static_cast<uint32_t>(p + delta)) ||
                !read_span(state, h, std::span(buffer, chunk), got)) {
                ok = 0;
                break;
            }
            seek_to(state, h, p);
            if (!write_span(state, name, h, std::span(buffer, got))) {
                ok = 0;
                break;
            }
            if (got < chunk) break;
        }
    } else {
        // Works back to front, since writing forward would overwrite bytes not yet read. With
        // start 0, 100000 bytes and a gap of 32, bytes from 34480 go to 34512 first, then bytes 0
        // to 34479 go to 32.
        const auto gap = static_cast<uint32_t>(-delta);
        uint32_t position = length_of(state, h);
        for (;;) {
            const uint32_t back = position >= chunk ? position - chunk : 0;
            const uint32_t from = back > start ? back : start;
            const uint32_t count = position - from;
            uint32_t got = 0;
            if (!seek_to(state, h, from) || !read_span(state, h, std::span(buffer, count), got) ||
                !seek_to(state, h, from + gap) ||
                !write_span(state, name, h, std::span(buffer, got))) {
                ok = 0;
                break;
            }
            position = from;
            if (from <= start) break;
        }
    }
    seek_to(state, h, start);
    return ok;
}

// Turns a raw file on disk into a voice file by opening a gap at its start for the header and a
// Voice block head. The store is the copy buffer, so once the shift begins its data is lost,
// whether the work succeeds or not.
uint16_t add_header_in_place(EditorState& state, FileHandle h) {
    const std::string& name = state.files.work_file_name;
    host::DiskSpace space;
    const char drive = name.size() > 1 && name[1] == ':' ? name[0] : dos(state).current_drive();
    // The file grows by 33 bytes: 26 for the header, 6 for the block head with its parameters and
    // 1 for the Terminator. If the free space cannot be found out, the work goes on and the writes
    // report a full disk.
    if (dos(state).disk_space(drive, space) == DosError::None && space.free_bytes <= 33) {
        report_error(state, ErrorCode::DiskFull);
        state.operation_ok = 0;
        return 0;
    }
    const uint32_t length = length_of(state, h);
    uint8_t block[6] = {1, 0, 0, 0, 131, 0};
    // `length` is taken before the shift, so it counts only the samples; 2 is added for the
    // parameter bytes.
    voc::store_block_length(block, 0, length + 2);
    if (state.tk != nullptr) edit_time_constant(*state.tk, block[4]);
    busy(state, true);
    seek_to(state, h, 0);
    uint16_t ok =
        shift_file_tail(state, h, store(state).bytes().data(), store(state).capacity_bytes(), -32);
    // The header and the block head fill the 32-byte gap exactly; a change to either size must
    // change the shift as well.
    ok = ok && seek_to(state, h, 0) && write_span(state, name, h, voc::VoiceHeader) &&
         write_span(state, name, h, block);
    const uint8_t terminator = 0;
    uint32_t end = 0;
    ok = ok && dos(state).seek(h, 0, SeekOrigin::End, end) == DosError::None &&
         write_span(state, name, h, std::span(&terminator, 1));
    // `end` is the length before the Terminator was written. A raw file of 1000 bytes has `end` at
    // 1032 and a final length of 1033.
    if (ok) dos(state).set_length(h, end + 1);
    busy(state, false);
    // The store served as the buffer: its data is gone.
    clear_data(state);
    on_store_emptied(state);
    on_blocks_marked(state, false);
    return ok;
}

// Writes a complete voice file from the store, starting at `position` and running through the next
// Terminator. write_blocks relies on this by placing a Terminator behind the part it wants.
uint16_t write_voice_file(EditorState& state, const std::string& name, uint32_t position) {
    busy(state, true);
    const uint32_t count = store(state).data_length(position).length;
    std::string temporary;
    FileHandle h = 0;
    uint16_t ok = 0;
    if (!create_temporary(state, name, temporary, h)) {
        report_error(state, ErrorCode::CannotOpenFile, name);
    } else {
        // The header goes out with the first data bytes, so that every later piece starts on
        // a piece boundary of the file: unaligned pieces cost the host twice the time.
        std::vector<uint8_t> first(voc::VoiceHeader.begin(), voc::VoiceHeader.end());
        // The header's 26 bytes leave 131046 data bytes for the first piece. Shorter data goes out
        // whole, and the second write then has 0 bytes to do.
        const uint32_t head = std::min(count, Piece - voc::HeaderSize);
        const auto data = store(state).bytes().subspan(position, head);
        first.insert(first.end(), data.begin(), data.end());
        uint32_t at = position + head;
        ok = write_span(state, name, h, first) && write_bytes(state, name, h, at, count - head);
        ok = finish_temporary(state, temporary, name, h, ok);
    }
    busy(state, false);
    return ok;
}

namespace {

// The file of a partial load with the loaded range replaced by the store's blocks, written
// under a temporary name and then given `target` (which may be the source itself).
uint16_t copy_around(EditorState& state, const std::string& target, const char* target_label) {
    std::vector<uint8_t> buffer(8192);
    FileHandle source = 0;
    if (dos(state).open(state.file_name, host::OpenMode::Read, source) != DosError::None) {
        report_error(state, ErrorCode::CannotOpenFile, state.file_name);
        return 0;
    }
    std::string temporary;
    FileHandle out = 0;
    if (!create_temporary(state, target, temporary, out)) {
        report_error(state, ErrorCode::CannotOpenFile, target_label);
        dos(state).close(source);
        return 0;
    }
    busy(state, true);
    const uint32_t head = seek_block(state, source, state.files.first_block, true);
    const uint32_t tail_start =
        seek_block(state, source, state.files.first_block + state.files.range_block_count, true);
    const uint32_t length = length_of(state, source);
    // The store's Terminator is left out; inside the file it would end the data before the tail.
    const uint32_t new_length = store(state).data_length(0).length - 1;
    auto copy = [&](uint32_t from, uint32_t count) {
        if (!seek_to(state, source, from)) return false;
        while (count > 0) {
            const uint32_t piece = std::min<uint32_t>(count, static_cast<uint32_t>(buffer.size()));
            uint32_t got = 0;
            if (!read_span(state, source, std::span(buffer.data(), piece), got)) return false;
            if (got == 0) break;
            if (!write_span(state, target_label, out, std::span(buffer.data(), got))) return false;
            count -= got;
        }
        return true;
    };
    uint32_t at = 0;
    bool ok = copy(0, head) && write_bytes(state, target_label, out, at, new_length) &&
              copy(tail_start, length > tail_start ? length - tail_start : 0);
    // Closed before the rename, because the target may be this same file.
    dos(state).close(source);
    ok = finish_temporary(state, temporary, target, out, ok);
    if (ok) {
        // The range now has the size of the edited data, and the next save must skip that many
        // blocks. If 5 loaded blocks became 7, the tail starts 7 blocks behind first_block from
        // now on.
        state.files.range_byte_length = new_length;
        state.files.range_block_count = store(state).count_rows() - 1;
    }
    busy(state, false);
    return ok ? 1 : 0;
}

// Ignores case, as DOS file names do. The text is compared, not the file it leads to, so a bare
// name and its full path count as different. The size test keeps std::equal inside `b`.
bool same_name(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

}  // namespace

// Without a name it becomes a Save as. A failure leaves `saved` at 0, so a later load still warns
// about the data.
uint16_t save_file(EditorState& state) {
    state.operation_ok = 1;
    if (state.file_name.empty()) return save_file_as(state);
    state.files.work_file_name = state.file_name;
    const uint16_t ok = state.files.partial
                            ? copy_around(state, state.file_name, state.file_name.c_str())
                            : write_voice_file(state, state.files.work_file_name, 0);
    state.saved = ok ? 1 : 0;
    if (ok) on_data_changed(state, false);
    return ok;
}

uint16_t save_file_as(EditorState& state) {
    state.operation_ok = 1;
    std::string name;
    if (!ask_file_name(state, name, true, "Save as")) return 0;
    uint16_t ok = 0;
    // The source and the target are one file, which is what a plain save does.
    if (state.files.partial && same_name(state.files.work_file_name, state.file_name))
        return save_file(state);
    // The save only reads the store, and the size field shows what was written: the two
    // share one walk over the data.
    const auto walks = store(state).remember_walks();
    ok = state.files.partial ? copy_around(state, state.files.work_file_name, "Target File")
                             : write_voice_file(state, state.files.work_file_name, 0);
    if (ok) {
        on_data_changed(state, false);
        // Changed only after the write, because copy_around reads the source through file_name.
        // For a partial load the new file then becomes the source of the next save.
        state.file_name = state.files.work_file_name;
        show_file_name(state, state.file_name);
        show_data_size(state);
    }
    state.saved = ok ? 1 : 0;
    return ok;
}

// Writes the marked rows, or the current one without marks, to a file of their own. It leaves
// file_name and `saved` alone, since the data as a whole has not been saved.
uint16_t write_blocks(EditorState& state) {
    const StoreState& s = store(state).state;
    uint32_t first_row = static_cast<uint32_t>(s.current_block);
    uint32_t rows = 1;
    // Marks count from 1 with 0 for none, and may be set in either order. Marks 5 and 3 give
    // first_row 2 and 3 rows.
    if (s.begin_mark > 0 && s.end_mark > 0) {
        first_row = static_cast<uint32_t>(std::min(s.begin_mark, s.end_mark) - 1);
        rows = static_cast<uint32_t>(std::abs(s.end_mark - s.begin_mark) + 1);
    }
    const uint32_t start = store(state).find_block(0, first_row).position;
    const uint32_t end = store(state).find_block(start, rows).position;
    std::span<uint8_t> bytes = store(state).bytes();
    if (end >= bytes.size()) return 0;
    // A Terminator is placed behind the rows for the time of the write, so that write_voice_file
    // stops there. The old byte has to come back afterwards, on a cancel or failure too, or the
    // store would lose the blocks behind it.
    const uint8_t kept = bytes[end];
    bytes[end] = 0;
    state.operation_ok = 1;
    std::string name;
    uint16_t ok = 0;
    if (ask_file_name(state, name, true, "Target File"))
        ok = write_voice_file(state, state.files.work_file_name, start);
    bytes[end] = kept;
    return ok;
}

}  // namespace editor
