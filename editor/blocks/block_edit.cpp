/*
 * Edits the chain of blocks in a VoiceStore without any screen work: whole rows are inserted,
 * deleted, moved, copied or combined, and single block values read and written. Rows count from 0
 * and marks from 1, with 0 for unset, so mark m is row m - 1 and end_mark is also the row behind
 * the range. A row edit turns rows into byte offsets, moves the data, then brings the marks,
 * current row and row count in StoreState in line as needed. An offset behind the edited place is
 * stale once data has moved.
 */
#include "editor/blocks/block_edit.h"

#include <algorithm>
#include <cstring>

#include "format/voice_format.h"

namespace editor::blocks {

namespace {

using voc::BlockType;

constexpr uint8_t type_byte(BlockType type) {
    return static_cast<uint8_t>(type);
}

uint8_t type_at(const VoiceStore& store, uint32_t position) {
    return voc::block_type(store.bytes(), position);
}

uint32_t length_at(const VoiceStore& store, uint32_t position) {
    return voc::block_length(store.bytes(), position);
}

uint32_t next_at(const VoiceStore& store, uint32_t position) {
    return static_cast<uint32_t>(voc::next_block(position, length_at(store, position)));
}

uint16_t word_at(const VoiceStore& store, uint32_t position) {
    const auto bytes = store.bytes();
    return static_cast<uint16_t>(bytes[position] | bytes[position + 1] << 8);
}

void put_word(VoiceStore& store, uint32_t position, uint16_t value) {
    store.bytes()[position] = static_cast<uint8_t>(value);
    store.bytes()[position + 1] = static_cast<uint8_t>(value >> 8);
}

// The vector starts zeroed and just the low byte of the length is written, so a payload must stay
// below 256 bytes.
std::vector<uint8_t> block_bytes(BlockType type, std::initializer_list<uint8_t> payload) {
    std::vector<uint8_t> block(voc::BlockHeaderSize + payload.size());
    block[0] = type_byte(type);
    block[1] = static_cast<uint8_t>(payload.size());
    std::copy(payload.begin(), payload.end(), block.begin() + voc::BlockHeaderSize);
    return block;
}

std::vector<uint8_t> word_block(BlockType type, uint16_t value) {
    return block_bytes(type, {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)});
}

// The bytes from the block at `position` through the Terminator. `used` is the data length
// from position 0: when that walk met no error, every block on it lies that many bytes less
// its position from the end, and large stores are not walked a second time.
uint32_t rest_from(const VoiceStore& store, const DataLength& used, uint32_t position) {
    if (used.error == StoreError::None && position < used.length) return used.length - position;
    return store.data_length(position).length;
}

// Opens a gap of `size` bytes at the block at `position` by moving the rest of the data up,
// and fills it. `used` is the data length from position 0 and grows by the gap.
void insert_bytes(VoiceStore& store, uint32_t position, const uint8_t* bytes, uint32_t size,
                  DataLength& used) {
    // The rest must be moved up before the gap is filled, or the new bytes would overwrite the
    // block at position. The caller has checked that the grown data fits.
    const uint32_t rest = rest_from(store, used, position);
    (void)store.move_bytes(position, position + size, rest);
    std::memcpy(store.bytes().data() + position, bytes, size);
    used.length += size;
}

// The marks in order, as the range frame leaves them.
void order_marks(StoreState& state) {
    // The range code relies on begin <= end. One mark alone, such as 3 and 0, becomes 0 and 3 and
    // still counts as no range.
    if (state.end_mark < state.begin_mark) std::swap(state.begin_mark, state.end_mark);
}

}  // namespace

// Reads blanks, one sign and digits, and stops at the first other character; without digits the
// value is 0. The low 16 bits are returned as a signed number, so "40000" gives -25536, which
// value_accepted refuses for the numeric kinds.
int16_t leading_value(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    uint32_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + static_cast<uint32_t>(text[i] - '0');
        value &= 0xFFFFFFu;
    }
    if (negative) value = 0u - value;
    return static_cast<int16_t>(static_cast<uint16_t>(value));
}

bool value_accepted(InsertKind kind, int16_t value) {
    switch (kind) {
        case InsertKind::Repeat:
            // -1 is stored as 0xFFFF, the voice format's count for endless repetition; 0 and the
            // other negative values are refused.
            return value == -1 || value >= 1;
        case InsertKind::ASCII:
            return true;
        default:
            return value >= 1;
    }
}

// Samples in that many milliseconds, rounded to nearest: 10 ms at 8000 Hz give 80. At the same
// rate 10000 ms would be 80000 and are held at 65535, the most the block's word can carry.
uint16_t silence_period(uint32_t ms, uint32_t rate) {
    const double period = static_cast<double>(ms) * rate * 0.001 + 0.5;
    return static_cast<uint16_t>(std::min(period, 65535.0));
}

std::vector<uint8_t> silence_block(uint32_t ms, uint32_t rate) {
    const uint16_t period = silence_period(ms, rate);
    return block_bytes(BlockType::Silence,
                       {static_cast<uint8_t>(period), static_cast<uint8_t>(period >> 8),
                        voc::time_constant_from_rate(rate)});
}

std::vector<uint8_t> marker_block(int16_t value) {
    return word_block(BlockType::Marker, static_cast<uint16_t>(value));
}

// The length counts the closing NUL: "Hi" makes a payload of 3 and a block of 7 bytes. It is
// written as one byte, so MaxAsciiText must stay below 255.
std::vector<uint8_t> ascii_block(std::string_view text) {
    text = text.substr(0, MaxAsciiText);
    std::vector<uint8_t> block(voc::BlockHeaderSize + text.size() + 1, 0);
    block[0] = type_byte(BlockType::ASCII);
    block[1] = static_cast<uint8_t>(text.size() + 1);
    std::copy(text.begin(), text.end(), block.begin() + voc::BlockHeaderSize);
    return block;
}

std::vector<uint8_t> repeat_block(int16_t count) {
    return word_block(BlockType::Repeat, static_cast<uint16_t>(count));
}

uint32_t row_position(const VoiceStore& store, int32_t row) {
    return store.find_block(0, static_cast<uint32_t>(std::max(row, 0))).position;
}

uint32_t bytes_in_use(const VoiceStore& store) {
    return store.data_length(0).length;
}

bool range_marked(const StoreState& state) {
    return state.begin_mark != 0 && state.end_mark != 0;
}

InsertResult insert_block(VoiceStore& store, InsertKind kind, const std::vector<uint8_t>& block,
                          const InsertPlace& place) {
    StoreState& state = store.state;
    order_marks(state);
    // Whether the store held a block at all: passing one logical block says as much as
    // counting them all.
    const bool had_blocks = store.find_block(0, 1).number >= 2;
    const bool repeat = kind == InsertKind::Repeat;
    const bool append = place.append && !repeat;
    // Counts the EndRepeat block in advance, so that a Repeat is not left without its partner for
    // want of room.
    const uint32_t end_repeat_size = repeat ? voc::BlockHeaderSize : 0;
    const uint32_t size = static_cast<uint32_t>(block.size());
    // One walk serves the room check and both moves.
    DataLength used = store.data_length(0);
    if (uint64_t{used.length} + size + end_repeat_size > store.capacity_bytes()) {
        return {BlockError::InsufficientMemory, false};
    }

    if (repeat) {
        if (range_marked(state)) state.current_block = state.begin_mark - 1;
    } else if (!place.cursor_bar_shown && range_marked(state)) {
        // Without a cursor bar the marked range decides the place: with marks 3 to 5 the block
        // goes in at row 2, in front of the range, or, appended, at row 5, behind it.
        state.current_block = append ? state.end_mark - 1 : state.begin_mark - 1;
    }
    const int32_t reference = std::max(state.current_block, 0);
    const int32_t row = reference + (append ? 1 : 0);
    insert_bytes(store, row_position(store, row), block.data(), size, used);

    InsertResult result;
    if (state.current_block < 0 || !had_blocks) {
        result.store_was_empty = true;
        state.current_block = 0;
        state.begin_mark = 0;
        state.end_mark = 0;
    }
    state.no_data = false;

    if (repeat) {
        const uint8_t end_repeat[4] = {type_byte(BlockType::EndRepeat), 0, 0, 0};
        int32_t behind;
        // With marks 3 to 5 the Repeat went in at row 2, so the range now fills rows 3 to 5.
        // end_mark rises to 6, which is the row for EndRepeat, then to 7, so that the marks
        // enclose the pair and what lies between.
        if (range_marked(state)) {
            state.end_mark += 1;
            behind = state.end_mark;
            state.end_mark += 1;
        } else {
            // The Repeat is at row and the current block behind it, so EndRepeat goes to row + 2;
            // in an empty store it follows the Repeat directly.
            behind = result.store_was_empty ? row + 1 : row + 2;
        }
        insert_bytes(store, row_position(store, behind), end_repeat, 4, used);
    } else if (range_marked(state)) {
        // row counts from 0, so with marks 3 to 5 an insertion at row 2 shifts the range to 4 to
        // 6, at row 3 or 4 widens it to 3 to 6, and at row 5 leaves it alone.
        if (row < state.begin_mark) state.begin_mark += 1;
        if (row < state.end_mark) state.end_mark += 1;
    }
    state.row_count = static_cast<int32_t>(store.count_rows());
    return result;
}

// Closes the gap by moving what lies behind the deleted rows, Terminator included, down over them.
// rows counts the Terminator too, so 1 means that no block is left; the store is then cleared and
// true returned.
bool delete_blocks(VoiceStore& store) {
    StoreState& state = store.state;
    order_marks(state);
    int32_t rows = static_cast<int32_t>(store.count_rows());
    if (range_marked(state)) {
        const int32_t b = state.begin_mark;
        const int32_t e = state.end_mark;
        const uint32_t from = row_position(store, e);
        (void)store.move_bytes(from, row_position(store, b - 1), store.data_length(from).length);
        state.current_block = b - 1;
        rows -= e - b + 1;
        // The current row must not rest on the Terminator: deleting blocks 4 and 5 of 5 leaves 4
        // rows, so row 3 is drawn back to 2.
        if (state.current_block >= rows - 1) state.current_block -= 1;
        if (rows < 13) {
            state.top_row = 0;
        } else {
            if (b < state.top_row) state.top_row -= e - b + 1;
            state.top_row = std::max(std::min(state.top_row, rows - 13), 0);
        }
        state.begin_mark = 0;
        state.end_mark = 0;
    } else {
        const int32_t k = std::max(state.current_block, 0);
        const uint32_t from = row_position(store, k + 1);
        (void)store.move_bytes(from, row_position(store, k), store.data_length(from).length);
        rows -= 1;
        // Deleting the last block steps the current row back, and the list scrolls along when that
        // row would pass above its top.
        if (state.current_block >= rows - 1) {
            state.current_block -= 1;
            if (state.current_block < state.top_row && state.top_row != 0) state.top_row -= 1;
        }
    }
    state.row_count = rows;
    if (rows > 1) return false;
    store.clear();
    return true;
}

// Moves the marked range in front of the current row by exchanging it with the rows between, so
// the data does not grow. The marks follow the range, while the current row keeps its number. A
// destination from the first marked row to the one behind the last is refused.
BlockError move_blocks(VoiceStore& store) {
    StoreState& state = store.state;
    order_marks(state);
    if (!range_marked(state)) return BlockError::None;
    const int32_t b = state.begin_mark;
    const int32_t e = state.end_mark;
    const int32_t k = state.current_block;
    const uint32_t range_start = row_position(store, b - 1);
    const uint32_t range_end = row_position(store, e);
    bool exchanged;
    if (k < b - 1) {
        const uint32_t start = row_position(store, k);
        exchanged =
            store.exchange_ranges(start, range_start - start, range_start, range_end - range_start);
        // With marks 4 to 5 and current row 1, rows 1 and 2 change places with rows 3 and 4, and
        // the marks become 2 to 3.
        state.begin_mark = k + 1;
    } else if (k > e) {
        exchanged = store.exchange_ranges(range_start, range_end - range_start, range_end,
                                          row_position(store, k) - range_end);
        // With marks 2 to 3 and current row 5, the range passes rows 3 and 4, and the marks become
        // 4 to 5.
        state.begin_mark = b + (k - e);
    } else {
        return BlockError::IncorrectDestination;
    }
    // The exchange only fails when it lacks a buffer and the ranges are not adjacent, which
    // rows of one store always are.
    (void)exchanged;
    state.end_mark = state.begin_mark + (e - b);
    return BlockError::None;
}

BlockError copy_blocks(VoiceStore& store) {
    StoreState& state = store.state;
    order_marks(state);
    if (!range_marked(state)) return BlockError::None;
    const int32_t b = state.begin_mark;
    const int32_t e = state.end_mark;
    const int32_t k = state.current_block;
    // Marks 3 to 5 refuse rows 3 and 4, which would split the source; row 2, in front of the
    // range, and row 5, behind it, are allowed.
    if (b <= k && k < e) return BlockError::IncorrectDestination;
    uint32_t source = row_position(store, b - 1);
    const uint32_t size = row_position(store, e) - source;
    const DataLength used = store.data_length(0);
    if (store.capacity_bytes() - used.length < size) {
        return BlockError::InsufficientMemory;
    }
    const uint32_t destination = row_position(store, k);
    (void)store.move_bytes(destination, destination + size, rest_from(store, used, destination));
    // A source behind the destination was pushed up by the gap just opened, so its offset is
    // raised by the same size; one in front of it has stayed.
    if (b - 1 > k) source += size;
    (void)store.move_bytes(source, destination, size);
    state.begin_mark = k + 1;
    state.end_mark = k + (e - b + 1);
    state.row_count = static_cast<int32_t>(store.count_rows());
    return BlockError::None;
}

// Joins the sample data of the marked rows to the first Voice block, row by row, and stops at the
// first row that is not alike. Rows joined by then stay joined, so changed and UnlikeBlocks can
// come back together. Fewer than two marked rows give None without a change.
BlockError combine_blocks(VoiceStore& store, bool& changed) {
    changed = false;
    StoreState& state = store.state;
    order_marks(state);
    if (!range_marked(state) || state.begin_mark == state.end_mark) return BlockError::None;
    const int32_t b = state.begin_mark;
    const int32_t e = state.end_mark;
    uint32_t p = row_position(store, b - 1);
    const auto bytes = store.bytes();
    bool had_extended = false;
    uint16_t extended_constant = 0;
    uint8_t mode = 0;
    if (type_at(store, p) == type_byte(BlockType::Extended)) {
        had_extended = true;
        extended_constant = word_at(store, p + 4);
        mode = bytes[p + 7];
        p = next_at(store, p);
    }
    if (type_at(store, p) != type_byte(BlockType::Voice)) return BlockError::UnlikeBlocks;

    const uint8_t time_constant = bytes[p + 4];
    const uint8_t pack = bytes[p + 5];
    uint32_t q = next_at(store, p);
    // q reads the next row to take and w is the end of the joined data. w does not pass q, so data
    // moves down over headers already read; after the loop the first block not taken and the rest
    // behind it move down to w.
    uint32_t w = q;
    int32_t taken = 0;
    bool unlike = false;
    for (int32_t turn = 0; turn < e - b; ++turn) {
        const uint8_t type = type_at(store, q);
        uint32_t data_start = 0;
        uint32_t data = 0;
        uint32_t skipped = 0;  // bytes of the rows taken in front of the data
        // A Voice block too short for its time constant and pack type is not alike data.
        if (type == type_byte(BlockType::Voice) && length_at(store, q) >= 2 &&
            bytes[q + 4] == time_constant && bytes[q + 5] == pack) {
            // Time constant and pack type do not go along: a length of 1002 gives 1000 bytes of
            // data, starting 4 + 2 bytes into the block.
            data = length_at(store, q) - 2;
            skipped = 6;
        } else if (type == type_byte(BlockType::Subsequence)) {
            data = length_at(store, q);
            skipped = 4;
        } else if (type == type_byte(BlockType::Extended) && had_extended &&
                   word_at(store, q + 4) == extended_constant && bytes[q + 7] == mode) {
            const uint32_t voice = next_at(store, q);
            // An Extended block that describes no Voice block ends the join quietly.
            if (type_at(store, voice) != type_byte(BlockType::Voice)) break;
            if (length_at(store, voice) < 2) {
                unlike = true;
                break;
            }
            data = length_at(store, voice) - 2;
            skipped = voice - q + 6;
        } else {
            unlike = true;
            break;
        }
        data_start = q + skipped;
        (void)store.move_bytes(data_start, w, data);
        voc::store_block_length(bytes, p, length_at(store, p) + data);
        w += data;
        q = data_start + data;
        ++taken;
    }
    (void)store.move_bytes(q, w, store.data_length(q).length);
    changed = taken > 0;
    state.current_block = b - 1;
    // Joined rows are gone from the range: marks 2 to 5 become 2 to 2 after three joins, or 2 to 4
    // after one, with the rows not taken still marked.
    state.end_mark = e - taken;
    state.row_count = static_cast<int32_t>(store.count_rows());
    return unlike ? BlockError::UnlikeBlocks : BlockError::None;
}

// Maps the top row to the slider: 33 rows with top row 20 and a range of 100 give 20 / 21 of 100,
// so 95. Lists of 12 rows or fewer divide by 1.
int16_t slider_thumb(int32_t top_row, int32_t row_count, int16_t range) {
    const double share = static_cast<double>(top_row) / std::max(row_count - 12, 1);
    const int32_t thumb = static_cast<int32_t>(share * range);
    return static_cast<int16_t>(std::clamp(thumb, 0, std::max(range - 1, 0)));
}

// Steps over Extended blocks from the current row to the block behind them and notes their values
// in context for block_rate and set_block_rate. extended_applies is set when a Voice block follows
// directly; of several Extended blocks the last one's constant and position remain.
ModifyTarget find_modify_target(const VoiceStore& store, EditContext& context) {
    context.extended_applies = false;
    context.stereo = false;
    uint32_t position = row_position(store, store.state.current_block);
    const auto bytes = store.bytes();
    while (type_at(store, position) == type_byte(BlockType::Extended)) {
        const uint32_t next = next_at(store, position);
        if (type_at(store, next) == type_byte(BlockType::Voice)) {
            context.extended_applies = true;
            context.stereo = (bytes[position + 7] & 1) != 0;
        }
        context.extended_constant = word_at(store, position + 4);
        context.pack_type = bytes[position + 6];
        context.mode = bytes[position + 7];
        context.extended_position = position;
        position = next;
    }
    ModifyTarget target{ModifyAction::Nothing, position, type_at(store, position)};
    switch (static_cast<BlockType>(target.type)) {
        case BlockType::Voice:
            target.action =
                bytes[position + 5] == 0 ? ModifyAction::Waveform : ModifyAction::BlockRate;
            break;
        case BlockType::Silence:
            target.action = ModifyAction::Silence;
            break;
        case BlockType::Marker:
            target.action = ModifyAction::Marker;
            break;
        case BlockType::ASCII:
            target.action = ModifyAction::ASCII;
            break;
        case BlockType::Repeat:
            target.action = ModifyAction::Repeat;
            break;
        case BlockType::Subsequence:
            target.action = ModifyAction::Nothing;
            break;
        case BlockType::Terminator:
        case BlockType::EndRepeat:
            target.action = ModifyAction::Refused;
            break;
        default:
            target.action = ModifyAction::Unknown;
            break;
    }
    return target;
}

uint16_t payload_word(const VoiceStore& store, uint32_t position) {
    return word_at(store, position + 4);
}

void set_payload_word(VoiceStore& store, uint32_t position, uint16_t value) {
    put_word(store, position + 4, value);
}

std::string_view ascii_text(const VoiceStore& store, uint32_t position) {
    // The view points into the store, so it holds until the data there changes. It ends at the
    // first NUL, or at the end of the block or store when none comes.
    const auto bytes = store.bytes();
    const uint32_t length =
        std::min<uint32_t>(length_at(store, position), store.capacity_bytes() - position - 4);
    const char* text = reinterpret_cast<const char*>(bytes.data() + position + 4);
    return {text, static_cast<size_t>(std::find(text, text + length, 0) - text)};
}

// The new length counts the NUL: going from 10 to 3 moves the data behind from offset 14 of the
// block to 7. Room is checked before the move, so a refusal leaves the block as it was. text must
// not be a view into the store, as it is copied after the move.
BlockError set_ascii_text(VoiceStore& store, uint32_t position, std::string_view text) {
    text = text.substr(0, MaxAsciiText);
    const uint32_t old_length = length_at(store, position);
    const uint32_t new_length = static_cast<uint32_t>(text.size()) + 1;
    // The data behind the block moves by the change of the whole block, so that a block
    // whose NUL came early still keeps the blocks behind it in step.
    const uint32_t old_end = position + 4 + old_length;
    if (new_length != old_length) {
        const DataLength used = store.data_length(0);
        if (new_length > old_length &&
            uint64_t{used.length} + (new_length - old_length) > store.capacity_bytes()) {
            return BlockError::InsufficientMemory;
        }
        (void)store.move_bytes(old_end, position + 4 + new_length, rest_from(store, used, old_end));
        voc::store_block_length(store.bytes(), position, new_length);
    }
    uint8_t* payload = store.bytes().data() + position + 4;
    std::memcpy(payload, text.data(), text.size());
    payload[text.size()] = 0;
    return BlockError::None;
}

uint32_t period_ms(uint32_t period, uint32_t rate) {
    return static_cast<uint32_t>(static_cast<double>(period) / rate * 1000.0 + 0.5);
}

// The limit of 65535 samples in milliseconds: 8192 at 8000 Hz.
uint32_t longest_ms(uint32_t rate) {
    return static_cast<uint32_t>(65535000.0 / rate + 0.5);
}

SilenceEdit SilenceEdit::open(uint16_t period, uint8_t time_constant) {
    SilenceEdit edit;
    edit.rate = voc::rate_from_time_constant(time_constant);
    edit.period = period;
    edit.ms = period_ms(period, edit.rate);
    edit.start_ms = edit.ms;
    edit.start_rate = edit.rate;
    return edit;
}

void SilenceEdit::set_ms(uint32_t new_ms) {
    ms = new_ms;
    period = std::min<uint32_t>(ms * rate / 1000, 65535);
}

// Keeps the period and lets the duration follow: 8000 samples last 1000 ms at 8000 Hz and 800 ms
// at 10000 Hz. An unchanged rate returns early, so ms is not rounded through the period.
void SilenceEdit::set_time_constant(uint8_t time_constant) {
    const uint32_t new_rate = voc::rate_from_time_constant(time_constant);
    if (new_rate == rate) return;
    rate = new_rate;
    ms = period_ms(period, rate);
}

// Without a change nothing is written, so that the stored period is not altered by rounding
// through milliseconds.
bool SilenceEdit::store(VoiceStore& voice_store, uint32_t position) const {
    if (ms == start_ms && rate == start_rate) return false;
    put_word(voice_store, position + 4,
             static_cast<uint16_t>(std::min<uint64_t>(uint64_t{rate} * ms / 1000, 65535)));
    voice_store.bytes()[position + 6] = voc::time_constant_from_rate(rate);
    return true;
}

// An Extended constant covers both channels together: 49536 gives 256000000 / 16000 = 16000, which
// is 8000 for each channel in stereo.
uint32_t block_rate(const VoiceStore& store, uint32_t position, const EditContext& context) {
    if (context.extended_applies) {
        const uint16_t rate =
            static_cast<uint16_t>(256000000u / (65536u - context.extended_constant));
        return context.stereo ? rate / 2u : rate;
    }
    return voc::rate_from_time_constant(store.bytes()[position + 4]);
}

// The inverse of block_rate: 8000 Hz in stereo gives 65536 - 256000000 / 16000 = 49536. When an
// Extended block applies, the Voice block's own time constant is left to follow_extended_constant.
// A rate of 0 is ignored, as it would divide by 0.
void set_block_rate(VoiceStore& store, uint32_t position, uint32_t new_rate, EditContext& context) {
    if (new_rate == 0) return;
    if (!context.extended_applies) {
        store.bytes()[position + 4] = voc::time_constant_from_rate(new_rate);
        return;
    }
    const uint32_t channels = context.stereo ? 2 : 1;
    const auto constant = static_cast<uint16_t>(65536u - 256000000u / (channels * new_rate));
    context.extended_constant = constant;
    put_word(store, context.extended_position + 4, constant);
}

// The high byte of the constant serves as the Voice block's time constant: 49536 is 0xC180, so
// 0xC1 goes in.
void follow_extended_constant(VoiceStore& store, uint32_t position, const EditContext& context) {
    if (!context.extended_applies) return;
    store.bytes()[position + 4] = static_cast<uint8_t>(context.extended_constant >> 8);
}

}  // namespace editor::blocks
