/*
 * Edits one voice block in place in the store and keeps its picture, selection, view and clipboard
 * in step. open_waveform_state fixes the block and its sample range; zooming and scrolling then
 * move the view and leave rebuild_columns to the caller, while the edits rebuild the picture
 * themselves. Positions are offsets into the whole store, so 0 is free to mean an unset selection
 * end. A cut swaps the selection with the data behind it, which parks the cut bytes past the used
 * data for paste_clipboard; insertion and splitting run over that place and therefore disable
 * pasting.
 */
#include "editor/waveform/waveform_model.h"

#include <algorithm>
#include <cstring>

#include "format/voice_format.h"

namespace editor::waveform {

namespace {

// A stereo column needs at least two bytes, one sample for each channel, and level 0 would give it
// one.
uint8_t min_level(bool stereo) {
    return stereo ? 1 : 0;
}

// Each level doubles the bytes in a column: level 6 gives 64, level 9 gives 512. The three fields
// must change together.
void set_level(Waveform& w, int level) {
    w.zoom = uint8_t(std::clamp(level, int(min_level(w.context.stereo)), 9));
    w.bytes_per_column = 1u << w.zoom;
    w.view_width = Columns * w.bytes_per_column;
}

// The start is signed and 64-bit so that a scroll past the beginning arrives as a small or
// negative number and is clamped instead of wrapping. The thumb follows the view here.
void limit_view(Waveform& w, int64_t start) {
    const int64_t lowest = w.data_start;
    const int64_t highest = highest_view_start(w);
    w.view_start = uint32_t(std::clamp(start, lowest, std::max(lowest, highest)));
    w.scroll_position = thumb_for_view(w);
}

// Packs the row of the highest sample into the high byte and that of the lowest into the low byte.
// With baseline 200, shift 1 and samples from 100 to 160, 0xC8C8 - 0x5032 = 0x7896, which is rows
// 120 and 150. The count must be at least 1, or the starting extremes would be drawn.
uint16_t column_entry(const uint8_t* p, uint32_t count, uint32_t step, int16_t baseline,
                      int shift) {
    uint8_t low = 255;
    uint8_t high = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t v = p[i * step];
        low = std::min(low, v);
        high = std::max(high, v);
    }
    // One 16-bit subtraction from baseline x 257 gives both screen rows at once.
    return uint16_t(baseline * 257 - (((high >> shift) << 8) | (low >> shift)));
}

// Writes eight bytes: the type, a three-byte length of 4 and four bytes of content. The caller
// must have made room for them.
void write_extended(VoiceStore& store, uint32_t at, const BlockContext& c) {
    uint8_t* p = store.bytes().data() + at;
    p[0] = uint8_t(voc::BlockType::Extended);
    p[1] = 4;
    p[2] = 0;
    p[3] = 0;
    p[4] = uint8_t(c.extended_constant & 0xFF);
    p[5] = uint8_t(c.extended_constant >> 8);
    p[6] = c.pack_type;
    p[7] = c.mode;
}

// The length counts the time constant and the pack byte as well as the samples, so callers pass
// the sample count plus 2.
void write_voice_header(VoiceStore& store, uint32_t at, uint32_t length, uint8_t time_constant,
                        uint8_t pack_type) {
    uint8_t* p = store.bytes().data() + at;
    p[0] = uint8_t(voc::BlockType::Voice);
    voc::store_block_length(store.bytes(), at, length);
    p[4] = time_constant;
    p[5] = pack_type;
}

uint8_t time_constant(const Waveform& w, const VoiceStore& store) {
    return store.bytes()[w.block + 4];
}

// Changes the header and the counts but moves nothing; the added bytes must already be in place.
void grow_block(Waveform& w, VoiceStore& store, uint32_t n) {
    voc::store_block_length(store.bytes(), w.block, voc::block_length(store.bytes(), w.block) + n);
    w.data_end += n;
    w.sample_count += n;
}

void refresh_readouts(Waveform& w, const VoiceStore& store) {
    w.begin_seconds = w.selection_begin ? time_of(w, store, w.selection_begin) : 0;
    w.end_seconds = w.selection_end ? time_of(w, store, w.selection_end) : 0;
}

// An unset end is 0 and would sort first, so the swap waits until both are set. The times move
// with their positions.
void order_ends(Waveform& w) {
    if (w.selection_begin != 0 && w.selection_end != 0 && w.selection_begin > w.selection_end) {
        std::swap(w.selection_begin, w.selection_end);
        std::swap(w.begin_seconds, w.end_seconds);
    }
}

}  // namespace

// Follows the block headers, so the edits ask for it before they change a length.
uint32_t bytes_in_use(const VoiceStore& store) {
    return store.data_length(0).length;
}

void open_waveform_state(Waveform& w, const VoiceStore& store, uint32_t block,
                         const BlockContext& context) {
    w = Waveform{};
    w.block = block;
    w.context = context;
    const uint32_t length = voc::block_length(store.bytes(), block);
    // The block length includes two header bytes. A block at 100 with length 1002 has 1000
    // samples, from 106 up to but not including 1106; a length below 2 counts as no samples.
    w.sample_count = length >= 2 ? length - 2 : 0;
    w.data_start = block + 6;
    w.data_end = w.data_start + w.sample_count;
    w.view_start = w.data_start;
    // Stereo starts one level higher, so a column covers 64 samples of each channel, as in mono.
    set_level(w, context.stereo ? 7 : 6);
    w.cursor_x = PictureLeft;
    rebuild_columns(w, store);
}

void rebuild_columns(Waveform& w, const VoiceStore& store) {
    const uint32_t n = w.bytes_per_column;
    const uint32_t remaining = w.data_end > w.view_start ? w.data_end - w.view_start : 0;
    const uint8_t* base = store.bytes().data() + w.view_start;
    const bool stereo = w.context.stereo;
    auto fill = [&](int i, const uint8_t* p, uint32_t count) {
        if (!stereo) {
            w.columns[i] = column_entry(p, count, 1, MonoBaseline, 1);
            return;
        }
        // A last column holding a single byte has no right sample: the left one stands in.
        const uint32_t right_count = count / 2;
        // Left samples are at even offsets in the column and right ones at odd, so an odd count
        // gives the left channel the extra: 5 bytes are 3 left and 2 right.
        const uint32_t left_count = (count + 1) / 2;
        w.columns[i] = right_count ? column_entry(p + 1, right_count, 2, RightBaseline, 2)
                                   : column_entry(p, 1, 2, RightBaseline, 2);
        w.left_columns[i] = column_entry(p, left_count, 2, LeftBaseline, 2);
    };
    // Whole columns come first, then one for the remainder: at 64 bytes per column, 1000 bytes
    // fill 15 columns and put 40 bytes in a sixteenth.
    int i = 0;
    for (; i < Columns && uint64_t(i + 1) * n <= remaining; ++i) fill(i, base + i * n, n);
    if (i < Columns && remaining > uint64_t(i) * n) {
        fill(i, base + i * n, uint32_t(remaining - uint64_t(i) * n));
        ++i;
    }
    // The first column without data, or -1 when the picture is full.
    w.end_column = i < Columns ? i : -1;
    for (int j = i; j < Columns; ++j) {
        w.columns[j] = 0;
        w.left_columns[j] = 0;
    }
    w.drawn_end = int16_t(PictureLeft + (i < Columns ? i - 1 : Columns - 1));
    // With nothing drawn, drawn_end lies left of the picture; the inner maximum keeps the cursor
    // from following it there.
    w.cursor_x = std::min(w.cursor_x, std::max(w.drawn_end, PictureLeft));
}

// An x left of the picture counts as the first column. There is no limit at the data's end, so the
// edits clamp the result to data_end themselves.
uint32_t position_at(const Waveform& w, int16_t x) {
    return w.view_start + uint32_t(std::max(0, x - PictureLeft)) * w.bytes_per_column;
}

// A time constant of 131 gives 1000000 / 125 = 8000 bytes a second. The divisor is at least 1,
// since the constant is a byte.
uint32_t block_rate(const Waveform& w, const VoiceStore& store) {
    return 1000000u / (256u - uint32_t(time_constant(w, store)));
}

float time_of(const Waveform& w, const VoiceStore& store, uint32_t position) {
    const uint32_t offset = position > w.data_start ? position - w.data_start : 0;
    return float(double(offset) / double(block_rate(w, store)));
}

uint32_t position_of_time(const Waveform& w, const VoiceStore& store, double seconds) {
    const double offset = double(block_rate(w, store)) * std::max(0.0, seconds);
    // Compared as a double before the conversion, because an offset too large for 32 bits could
    // not be converted.
    if (offset > double(w.sample_count)) return w.data_end;
    return w.data_start + uint32_t(offset);
}

// Equal ends count as no selection, which is how set_selection_end drops one that is too short.
bool has_selection(const Waveform& w) {
    return w.selection_begin != 0 && w.selection_end != 0 && w.selection_begin != w.selection_end;
}

void set_selection_begin(Waveform& w, const VoiceStore& store, uint32_t position) {
    w.selection_begin = std::min(position, w.data_end - 1);
    w.begin_seconds = time_of(w, store, w.selection_begin);
    order_ends(w);
}

void set_selection_end(Waveform& w, const VoiceStore& store, uint32_t position) {
    uint32_t end = std::min(position, w.data_end - 1);
    if (w.selection_begin != 0) {
        const uint32_t distance =
            end > w.selection_begin ? end - w.selection_begin : w.selection_begin - end;
        // Ends fewer than 5 bytes apart collapse onto the beginning: with it at 1000, position
        // 1004 selects nothing and 1005 selects a range.
        if (distance < 5) end = w.selection_begin;
    }
    w.selection_end = end;
    w.end_seconds = time_of(w, store, end);
    order_ends(w);
}

void clear_selection(Waveform& w) {
    w.selection_begin = 0;
    w.selection_end = 0;
    w.begin_seconds = 0;
    w.end_seconds = 0;
}

uint32_t highest_view_start(const Waveform& w) {
    if (w.view_width >= w.sample_count) return w.data_start;
    return (w.data_end - w.view_width) & ~uint32_t(1);
}

int16_t thumb_for_view(const Waveform& w) {
    if (w.view_width >= w.sample_count) return 0;
    // The view at its end gets the last thumb position directly; the proportion below would give
    // ScrollRange, one past it.
    if (w.view_start >= highest_view_start(w)) return ScrollRange - 1;
    return int16_t(uint64_t(w.view_start - w.data_start) * ScrollRange /
                   (w.sample_count - w.view_width));
}

void set_zoom(Waveform& w, int level) {
    set_level(w, level);
    int64_t start = w.view_start;
    // Puts the selection 150 columns into the picture. Near the start of the data this can go
    // below zero, and limit_view brings it back.
    if (has_selection(w)) start = int64_t(w.selection_begin) - 150 * int64_t(w.bytes_per_column);
    limit_view(w, start);
}

bool scroll_steps(Waveform& w, int32_t steps) {
    const uint32_t before = w.view_start;
    limit_view(w, int64_t(w.view_start) + int64_t(steps) * ScrollStepColumns * w.bytes_per_column);
    return w.view_start != before;
}

bool scroll_to_thumb(Waveform& w, int16_t thumb) {
    const uint32_t before = w.view_start;
    if (w.view_width >= w.sample_count) {
        limit_view(w, w.data_start);
    } else if (thumb >= ScrollRange - 1) {
        // The proportion below stops short of the end, so the last thumb position goes there
        // directly.
        limit_view(w, highest_view_start(w));
    } else {
        const uint64_t offset = uint64_t(w.sample_count - w.view_width) *
                                uint32_t(std::max<int16_t>(thumb, 0)) / ScrollRange;
        limit_view(w, int64_t((w.data_start + offset) & ~uint64_t(1)));
    }
    return w.view_start != before;
}

void move_cursor(Waveform& w, int32_t columns) {
    w.cursor_x = int16_t(
        std::clamp<int32_t>(w.cursor_x + columns, PictureLeft, std::max(w.drawn_end, PictureLeft)));
}

// An eighth of the drawn width, which is 0 when the data spans too few columns.
int32_t tab_columns(const Waveform& w) {
    return (w.drawn_end - PictureLeft) / 8;
}

bool cut_needs_confirmation(const Waveform& w) {
    return w.sample_count == higher_end(w) - lower_end(w);
}

CutResult cut_selection(Waveform& w, VoiceStore& store) {
    CutResult result;
    // Taken before the block's length changes, which would end the walk inside the samples.
    const uint32_t used = bytes_in_use(store);
    uint32_t lower = lower_end(w);
    const uint32_t higher = higher_end(w);
    uint32_t size = higher - lower;
    const uint32_t remaining = w.sample_count - size;
    if (remaining != 0) {
        voc::store_block_length(store.bytes(), w.block, remaining + 2);
        w.paste_enabled = true;
    } else {
        // Nothing would remain, so the headers go too: the 6 bytes of the Voice block and, where
        // one applies, the 8 of the Extended block before it.
        lower = w.context.extended_applies ? w.block - 8 : w.block;
        size = higher - lower;
        w.paste_enabled = false;
        if (store.state.row_count > 1) --store.state.row_count;
        w.running = false;
        result.whole_block = true;
    }
    // With lower 200, higher 300 and 1000 bytes used, the 700 bytes behind move down to 200 and
    // the cut 100 end up at 900, the clipboard's position.
    const uint32_t tail = used - higher;
    (void)store.exchange_ranges(lower, size, higher, tail);
    w.clipboard_position = lower + tail;
    w.clipboard_size = size;
    // The block is gone, so the fields that describe it are left alone and nothing can be pasted.
    if (result.whole_block) {
        w.clipboard_size = 0;
        return result;
    }
    w.data_end -= size;
    w.sample_count -= size;
    // The selection collapses onto the byte before the cut, or two before it in stereo, but not
    // before the data's start.
    uint32_t end = lower > w.data_start ? lower - 1 : w.data_start;
    if (w.context.stereo && end > w.data_start) --end;
    w.selection_begin = end;
    w.selection_end = end;
    // Signed, because the view can be wider than everything up to the data's end.
    const int64_t last_view = int64_t(w.data_end) - int64_t(w.view_width);
    if (int64_t(w.view_start) > last_view) {
        w.view_start = uint32_t(
            std::max<int64_t>(last_view - (w.context.stereo ? 1 : 0), int64_t(w.data_start)));
    }
    if (w.sample_count > w.view_width) w.scroll_position = thumb_for_view(w);
    if (w.context.stereo) w.clipboard_size &= ~uint32_t(1);
    refresh_readouts(w, store);
    rebuild_columns(w, store);
    return result;
}

void paste_clipboard(Waveform& w, VoiceStore& store) {
    if (!w.paste_enabled) return;
    const uint32_t at = std::min(position_at(w, w.cursor_x), w.data_end);
    const uint32_t size = w.clipboard_size;
    // The bytes from the cursor up to the clipboard trade places with it, so pasting where the cut
    // was made restores the old order. No room check is needed, as the pasted bytes already lie in
    // the store.
    const uint32_t tail = w.clipboard_position - at;
    (void)store.exchange_ranges(at, tail, w.clipboard_position, size);
    grow_block(w, store, size);
    if (w.selection_begin > at) w.selection_begin += size;
    if (w.selection_end > at) w.selection_end += size;
    // The clipboard's bytes are now part of the block, so each cut can be pasted once.
    w.paste_enabled = false;
    if (w.sample_count > w.view_width) w.scroll_position = thumb_for_view(w);
    refresh_readouts(w, store);
    rebuild_columns(w, store);
}

// No length changes and nothing moves, so a clipboard stays usable.
void fill_selection(Waveform& w, VoiceStore& store, uint8_t value) {
    const uint32_t lower = lower_end(w);
    std::memset(store.bytes().data() + lower, value, higher_end(w) - lower + 1);
    rebuild_columns(w, store);
}

// An insertion adds as many bytes as the selection spans. Ask this first: insert_constant ignores
// the result of its move.
DataError check_insert(const Waveform& w, const VoiceStore& store) {
    return store.check_block_growth(w.block, higher_end(w) - lower_end(w)) == StoreError::None
               ? DataError::None
               : DataError::InsufficientMemory;
}

// Everything from the lower end moves up by the selection's size n, leaving the selected bytes
// there twice. Without append the first copy is overwritten, with append the second: for 200 to
// 300, the fill goes to 200..299 or to 300..399, and appending also selects the filled part.
void insert_constant(Waveform& w, VoiceStore& store, uint8_t value, bool append) {
    const uint32_t lower = lower_end(w);
    const uint32_t higher = higher_end(w);
    const uint32_t n = higher - lower;
    (void)store.move_bytes(lower, lower + n, bytes_in_use(store) - lower);
    uint32_t fill_at = lower;
    if (append) {
        w.selection_begin = higher;
        w.selection_end = higher + n - 1;
        fill_at = higher;
    }
    std::memset(store.bytes().data() + fill_at, value, n);
    grow_block(w, store, n);
    w.paste_enabled = false;
    if (w.sample_count > w.view_width) w.scroll_position = thumb_for_view(w);
    refresh_readouts(w, store);
    rebuild_columns(w, store);
}

// Opens a gap at the cursor for the second block's headers. With data from 106 to 1106, no
// Extended block and the cursor at 506, the last 600 bytes move to 512, the new header gets length
// 602 and the old one drops from 1002 to 402. Both parts must exceed 30 bytes, and nothing is
// changed when a check fails. The state then describes the first part.
DataError split_block(Waveform& w, VoiceStore& store) {
    const uint32_t h = w.context.extended_applies ? 14 : 6;
    if (store.check_growth(h) != StoreError::None) return DataError::InsufficientMemory;
    const uint32_t p = std::min(position_at(w, w.cursor_x), w.data_end);
    const uint32_t d = w.data_end - p;
    const uint32_t first = w.sample_count - d;
    if (!(d > 30 && first > 30)) return DataError::TooFewData;
    (void)store.move_bytes(p, p + h, bytes_in_use(store) - p);
    uint32_t at = p;
    if (w.context.extended_applies) {
        write_extended(store, at, w.context);
        at += 8;
    }
    write_voice_header(store, at, d + 2, time_constant(w, store), store.bytes()[w.block + 5]);
    voc::store_block_length(store.bytes(), w.block, voc::block_length(store.bytes(), w.block) - d);
    w.sample_count -= d;
    w.data_end = p;
    clear_selection(w);
    w.paste_enabled = false;
    w.view_start = std::min(w.view_start, highest_view_start(w));
    w.scroll_position = ScrollRange - 1;
    rebuild_columns(w, store);
    return DataError::None;
}

// Lends the selection a header and a Terminator by overwriting the bytes around it, so that the
// callback sees a complete block sequence at the position it is given. The 14 kept bytes are the
// largest frame, 8 for Extended and 6 for Voice.
uint16_t with_selection_framed(Waveform& w, VoiceStore& store,
                               const std::function<uint16_t(uint32_t position)>& write) {
    const uint32_t lower = lower_end(w);
    const uint32_t higher = higher_end(w);
    const uint32_t header = lower - 6;
    const uint32_t front = w.context.extended_applies ? header - 8 : header;
    uint8_t* bytes = store.bytes().data();
    uint8_t kept_front[14];
    std::memcpy(kept_front, bytes + front, lower - front);
    const uint8_t kept_behind = bytes[higher + 1];
    // Read before the frame is written, because a selection at the data's start puts that frame
    // over the block's own header.
    const uint8_t tc = time_constant(w, store);
    const uint8_t pack = bytes[w.block + 5];
    if (w.context.extended_applies) write_extended(store, front, w.context);
    // The byte at the higher end is included: 200 to 299 is 100 samples, and with the two header
    // bytes the length is 102.
    write_voice_header(store, header, higher - lower + 3, tc, pack);
    bytes[higher + 1] = uint8_t(voc::BlockType::Terminator);
    const uint16_t status = write(front);
    std::memcpy(bytes + front, kept_front, lower - front);
    bytes[higher + 1] = kept_behind;
    return status;
}

}  // namespace editor::waveform
