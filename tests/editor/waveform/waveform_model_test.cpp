/*
 * Checks the waveform editor's model on real block bytes: the drawn columns, selection, scrolling,
 * cursor and the edits that change the store. Fixture lays the blocks into a buffer and opens a
 * Waveform on the Voice block, and the tests then pass that Waveform to the model's functions. An
 * edit has to change the bytes and the Waveform's positions together, so the tests look at both.
 * Positions are offsets into the store's buffer, while the cursor is a screen x that the zoom
 * turns into such an offset.
 */
#include "editor/waveform/waveform_model.h"

#include <gtest/gtest.h>

#include <vector>

#include "format/voice_format.h"

namespace {

using namespace editor::waveform;
using editor::VoiceStore;

// A store of `capacity` bytes holding [Extended] Voice(samples) [Silence] Terminator.
struct Fixture {
    // Declared before the store, because members are built in this order and the store needs the
    // finished buffer.
    std::vector<uint8_t> buffer;
    VoiceStore store;
    // Offset of the Voice block: 8 behind an Extended block, otherwise 0.
    uint32_t block = 0;
    BlockContext context;

    // Building a store writes a Terminator at the start of its buffer, so the blocks are copied in
    // afterwards. The rows are counted last, from the finished bytes.
    explicit Fixture(std::vector<uint8_t> samples, bool extended = false, bool stereo = false,
                     uint32_t capacity = 200000, bool silence_behind = true)
        : buffer(capacity, 0xEE), store(buffer, nullptr) {
        std::vector<uint8_t> bytes;
        if (extended) {
            bytes = {8, 4, 0, 0, 0x34, 0x12, 0, uint8_t(stereo ? 1 : 0)};
            context = {true, stereo, 0x1234, 0, uint8_t(stereo ? 1 : 0), 0};
        }
        block = uint32_t(bytes.size());
        // The length also covers the two bytes between the block header and the samples: 1000
        // samples give 1002, stored in three bytes with the lowest first.
        const uint32_t length = uint32_t(samples.size()) + 2;
        bytes.insert(bytes.end(),
                     {1, uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16), 131, 0});
        bytes.insert(bytes.end(), samples.begin(), samples.end());
        if (silence_behind) bytes.insert(bytes.end(), {3, 3, 0, 0, 0x10, 0x00, 131});
        bytes.push_back(0);
        std::copy(bytes.begin(), bytes.end(), buffer.begin());
        store.state.row_count = int32_t(store.count_rows());
        store.state.no_data = false;
    }
    Waveform open() {
        Waveform w;
        open_waveform_state(w, store, block, context);
        return w;
    }
    // Read from the buffer each time, so after an edit it shows the length the edit wrote.
    uint32_t length() const { return voc::block_length(buffer, block); }
};

// Neighbouring bytes differ, and i / 256 makes bytes 256 apart differ too: byte 0 is 0 and byte
// 256 is 1. Data moved to a wrong place therefore shows up in a comparison.
std::vector<uint8_t> ramp(uint32_t n) {
    std::vector<uint8_t> v(n);
    for (uint32_t i = 0; i < n; ++i) v[i] = uint8_t(i * 13 + i / 256);
    return v;
}

TEST(Columns, MonoBlockOfThirtyThousandSamplesEndsInColumn469) {
    std::vector<uint8_t> samples(30000, 128);
    samples[0] = 255;
    samples[1] = 0;
    samples[29999] = 200;
    Fixture f(samples);
    Waveform w = f.open();
    // 30000 / 64 is 468.75, so 469 columns are filled, numbered 0 to 468, and the last one holds
    // 30000 - 468 * 64 = 48 bytes.
    EXPECT_EQ(w.bytes_per_column, 64u);
    EXPECT_EQ(w.end_column, 469);
    EXPECT_EQ(w.drawn_end, 484);
    // Column 0 spans 255 (y 179 - 127 = 52) to 0 (y 179).
    EXPECT_EQ(w.columns[0], (52 << 8) | 179);
    // A column keeps its top y in the high byte and its bottom y in the low byte. A mono sample s
    // lies at 179 - s / 2, so 128 gives 115 for both.
    EXPECT_EQ(w.columns[467], (115 << 8) | 115);
    // The last 48 bytes: 128 and one 200 (y 179 - 100 = 79).
    EXPECT_EQ(w.columns[468], (79 << 8) | 115);
    EXPECT_EQ(w.columns[469], 0);
}

TEST(Columns, StereoSplitsTheChannelsAndStopsAtTwoBytesPerColumn) {
    std::vector<uint8_t> samples(2000);
    for (uint32_t i = 0; i < 2000; ++i) samples[i] = i % 2 ? 0 : 255;  // left loud high, right 0
    Fixture f(samples, true, true);
    Waveform w = f.open();
    EXPECT_EQ(w.zoom, 7);
    EXPECT_EQ(w.columns[0], (183 << 8) | 183);
    EXPECT_EQ(w.left_columns[0], ((115 - 63) << 8) | (115 - 63));
    // Zoom 7 is 2 to the 7th, or 128 bytes per column. Zoom 0 would be a single byte, but a stereo
    // column needs one of each channel; at the other end the width stops at 512.
    set_zoom(w, 0);
    EXPECT_EQ(w.bytes_per_column, 2u);
    set_zoom(w, 12);
    EXPECT_EQ(w.bytes_per_column, 512u);
}

TEST(Selection, EndsCloserThanFiveBytesGiveNone) {
    Fixture f(ramp(5000));
    Waveform w = f.open();
    set_selection_begin(w, f.store, w.data_start + 100);
    // The ends are 3 bytes apart here, which is too close; 105 makes them 5 apart, which is
    // enough.
    set_selection_end(w, f.store, w.data_start + 103);
    EXPECT_FALSE(has_selection(w));
    set_selection_end(w, f.store, w.data_start + 105);
    EXPECT_TRUE(has_selection(w));
    // Set in reverse, the ends are exchanged with their readouts.
    set_selection_begin(w, f.store, w.data_start + 900);
    // The new begin at 900 lies behind the end at 105, so 105 becomes the begin and 900 the end,
    // read out as 900 / 8000 = 0.1125 seconds.
    EXPECT_EQ(w.selection_begin, w.data_start + 105);
    EXPECT_EQ(w.selection_end, w.data_start + 900);
    EXPECT_FLOAT_EQ(w.end_seconds, 900.0f / 8000);
    clear_selection(w);
    EXPECT_FALSE(has_selection(w));
}

TEST(Selection, TypedTimesAreClampedToTheLastSample) {
    Fixture f(ramp(16000));  // 2 seconds at 8000 Hz (time constant 131)
    Waveform w = f.open();
    set_selection_begin(w, f.store, position_of_time(w, f.store, 0.5));
    EXPECT_EQ(w.selection_begin, w.data_start + 4000);
    // 99 seconds would be byte 792000 of a block of 16000, so the end stops on the last sample.
    set_selection_end(w, f.store, position_of_time(w, f.store, 99));
    EXPECT_EQ(w.selection_end, w.data_end - 1);
}

TEST(ZoomAndScroll, ViewStaysInsideTheDataAndTheThumbFollows) {
    Fixture f(ramp(100000));
    Waveform w = f.open();
    // The picture shows 600 columns of 64 bytes, 38400 in all. The view can start no later than
    // that far before the end of the data, at an even position.
    EXPECT_EQ(highest_view_start(w), (w.data_end - 38400) & ~1u);
    EXPECT_TRUE(scroll_steps(w, 3));
    // A step is 64 columns, here 4096 bytes. Three steps move the view 12288 bytes and the thumb
    // to 12288 * 558 / 61600 = 111.
    EXPECT_EQ(w.view_start, w.data_start + 3 * 64 * 64);
    EXPECT_EQ(w.scroll_position, int16_t(uint64_t(3 * 64 * 64) * 558 / (100000 - 38400)));
    EXPECT_TRUE(scroll_steps(w, 1000));
    EXPECT_EQ(w.view_start, highest_view_start(w));
    EXPECT_EQ(w.scroll_position, 557);
    // The view already stands at its highest start, so the step moves nothing and the call returns
    // false.
    EXPECT_FALSE(scroll_steps(w, 1));
    EXPECT_TRUE(scroll_to_thumb(w, 0));
    EXPECT_EQ(w.view_start, w.data_start);
    // A selection lands 150 columns from the left edge after zooming.
    set_selection_begin(w, f.store, w.data_start + 50000);
    set_selection_end(w, f.store, w.data_start + 50100);
    set_zoom(w, 3);
    // Zoom 3 gives 8 bytes per column, so 150 columns are 1200 bytes and the view starts at byte
    // 48800 of the data.
    EXPECT_EQ(w.view_start, w.data_start + 50000 - 150 * 8);
}

TEST(ZoomAndScroll, ShortBlockDoesNotScroll) {
    Fixture f(ramp(1000));
    Waveform w = f.open();
    // The whole block fits into the picture, so neither way of scrolling may move the view.
    EXPECT_FALSE(scroll_steps(w, 3));
    EXPECT_FALSE(scroll_to_thumb(w, 557));
    EXPECT_EQ(w.view_start, w.data_start);
    EXPECT_EQ(w.end_column, 16);  // 15 full columns and one of 40 bytes
}

TEST(Cursor, CtrlHomeRangeFromTheCursorLine) {
    Fixture f(ramp(50000));
    Waveform w = f.open();
    // Moves are relative and count columns: 100 columns of 64 bytes put the cursor on byte 6400. A
    // move that is too long stops at drawn_end on the right and at PictureLeft on the left.
    move_cursor(w, 100);
    set_selection_begin(w, f.store, w.data_start);
    set_selection_end(w, f.store, position_at(w, w.cursor_x));
    EXPECT_EQ(w.selection_end, w.data_start + 6400);
    EXPECT_FLOAT_EQ(w.end_seconds, 6400.0f / 8000);
    move_cursor(w, 10000);
    EXPECT_EQ(w.cursor_x, w.drawn_end);
    move_cursor(w, -10000);
    EXPECT_EQ(w.cursor_x, PictureLeft);
}

TEST(Cut, ThousandOfFiveThousandPastedAtTheStart) {
    const auto samples = ramp(5000);
    Fixture f(samples);
    Waveform w = f.open();
    set_selection_begin(w, f.store, w.data_start + 2000);
    set_selection_end(w, f.store, w.data_start + 3000);
    ASSERT_FALSE(cut_needs_confirmation(w));
    // A cut leaves the byte at the higher end in place: 2000 to 3000 removes exactly 1000 bytes,
    // and byte 3000 closes up behind byte 1999.
    cut_selection(w, f.store);
    EXPECT_EQ(f.length(), 4002u);
    EXPECT_EQ(w.sample_count, 4000u);
    EXPECT_TRUE(w.paste_enabled);
    EXPECT_FALSE(has_selection(w));
    EXPECT_EQ(w.selection_begin, w.data_start + 1999);
    // The Silence block follows the shortened block.
    EXPECT_EQ(f.buffer[w.data_end], 3);
    // The cut bytes wait in the same buffer, directly behind the Terminator that ends the
    // shortened data.
    EXPECT_EQ(f.buffer[w.clipboard_position - 1], 0);
    // Paste inserts at the cursor, and the left edge of the unscrolled view is the first sample.
    // The clipboard serves once, so pasting is disabled afterwards.
    w.cursor_x = PictureLeft;
    paste_clipboard(w, f.store);
    EXPECT_FALSE(w.paste_enabled);
    EXPECT_EQ(f.length(), 5002u);
    // The cut thousand comes first, then the 2000 bytes that stood before it, then the rest.
    std::vector<uint8_t> expected(samples.begin() + 2000, samples.begin() + 3000);
    expected.insert(expected.end(), samples.begin(), samples.begin() + 2000);
    expected.insert(expected.end(), samples.begin() + 3000, samples.end());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), f.buffer.begin() + w.data_start));
    EXPECT_EQ(f.buffer[w.data_end], 3);
    EXPECT_EQ(f.store.count_rows(), 3u);
}

TEST(Cut, WholeBlockBehindExtendedRemovesBoth) {
    Fixture f(ramp(400), true, false);
    Waveform w = f.open();
    set_selection_begin(w, f.store, w.data_start);
    set_selection_end(w, f.store, w.data_end);  // limited to the last byte
    // Up to the higher end: the last byte stays, so this is not the whole block.
    EXPECT_FALSE(cut_needs_confirmation(w));
    // The setter never puts the end past the last byte, so the copy gets the end of a full cut by
    // direct assignment.
    Waveform whole = w;
    whole.selection_end = whole.data_end;  // as a cut of every byte asks
    ASSERT_TRUE(cut_needs_confirmation(whole));
    const int32_t rows = f.store.state.row_count;
    const CutResult result = cut_selection(whole, f.store);
    EXPECT_TRUE(result.whole_block);
    EXPECT_FALSE(whole.running);
    // The Extended block and its Voice block form one row, so removing both lowers the count by
    // one.
    EXPECT_EQ(f.store.state.row_count, rows - 1);
    EXPECT_EQ(f.buffer[0], 3);  // the Silence block is first now
    EXPECT_EQ(f.store.count_rows(), 2u);
}

TEST(Fill, SilencesTheSelectionThroughItsHigherEnd) {
    Fixture f(std::vector<uint8_t>(1000, 40));
    Waveform w = f.open();
    set_selection_begin(w, f.store, w.data_start + 10);
    set_selection_end(w, f.store, w.data_start + 20);
    // Unlike a cut, a fill includes the byte at the higher end: 10 to 20 changes 11 bytes, and
    // bytes 9 and 21 keep their value.
    fill_selection(w, f.store, 128);
    EXPECT_EQ(f.buffer[w.data_start + 9], 40);
    EXPECT_EQ(f.buffer[w.data_start + 10], 128);
    EXPECT_EQ(f.buffer[w.data_start + 20], 128);
    EXPECT_EQ(f.buffer[w.data_start + 21], 40);
}

TEST(Insert, WithoutAppendGoesInFrontAndWithAppendBehind) {
    for (bool append : {false, true}) {
        const auto samples = ramp(1000);
        Fixture f(samples);
        Waveform w = f.open();
        set_selection_begin(w, f.store, w.data_start + 300);
        set_selection_end(w, f.store, w.data_start + 400);
        ASSERT_EQ(check_insert(w, f.store), DataError::None);
        // The selection's length, 400 - 300 = 100, sets how many bytes of the value 7 go in.
        // Without append the selected samples move up to 400; with append they stay at 300 and the
        // new bytes follow them.
        insert_constant(w, f.store, 7, append);
        EXPECT_EQ(f.length(), 1102u);
        EXPECT_EQ(w.sample_count, 1100u);
        const uint8_t* d = f.buffer.data() + w.data_start;
        const uint32_t fill_at = append ? 400 : 300;
        const uint32_t selected_at = append ? 300 : 400;
        for (uint32_t i = 0; i < 100; ++i) {
            ASSERT_EQ(d[fill_at + i], 7) << append << " " << i;
            ASSERT_EQ(d[selected_at + i], samples[300 + i]) << append << " " << i;
        }
        EXPECT_EQ(d[500], samples[400]);
        EXPECT_EQ(f.buffer[w.data_end], 3);
        if (append) {
            // After appending, the selection covers the new bytes, with its end on the last of
            // them.
            EXPECT_EQ(w.selection_begin, w.data_start + 400);
            EXPECT_EQ(w.selection_end, w.data_start + 499);
        } else {
            EXPECT_EQ(w.selection_begin, w.data_start + 300);
        }
    }
}

TEST(Insert, RefusedWhenTheStoreIsFull) {
    // The blocks take 6 + 1000 + 7 + 1 = 1014 of the 1100 bytes. The 200 more would need 1214, so
    // the check refuses before anything is moved.
    Fixture f(ramp(1000), false, false, 1100);
    Waveform w = f.open();
    set_selection_begin(w, f.store, w.data_start);
    set_selection_end(w, f.store, w.data_start + 200);
    EXPECT_EQ(check_insert(w, f.store), DataError::InsufficientMemory);
}

TEST(Split, ThirtyOneBytesFromEitherEndWorksAndThirtyDoesNot) {
    const struct {
        uint32_t from_start;
        DataError error;
    } cases[] = {{31, DataError::None},
                 {1000 - 31, DataError::None},
                 {30, DataError::TooFewData},
                 {1000 - 30, DataError::TooFewData}};
    for (const auto& c : cases) {
        const auto samples = ramp(1000);
        Fixture f(samples);
        Waveform w = f.open();
        // Zoom 0 makes a mono column one byte wide, so the cursor can stand on an exact byte. It
        // is assigned directly because move_cursor would hold it at drawn_end.
        set_zoom(w, 0);
        w.cursor_x = int16_t(PictureLeft + c.from_start);
        ASSERT_EQ(split_block(w, f.store), c.error) << c.from_start;
        if (c.error != DataError::None) {
            // A refused split must leave the block at its full length.
            EXPECT_EQ(f.length(), 1002u);
            continue;
        }
        EXPECT_EQ(f.length(), c.from_start + 2);
        // The second block starts where the first one's data now ends, with a header of its own
        // and the same time constant. For a split at 31 the lengths are 33 and 971.
        const uint32_t second = w.data_end;
        EXPECT_EQ(f.buffer[second], 1);
        EXPECT_EQ(voc::block_length(f.buffer, second), 1000 - c.from_start + 2);
        EXPECT_EQ(f.buffer[second + 4], 131);
        EXPECT_EQ(f.buffer[second + 6], samples[c.from_start]);
        EXPECT_EQ(f.store.count_rows(), 4u);
    }
}

TEST(Split, StereoBlockGivesTwoExtendedPairs) {
    Fixture f(ramp(20000), true, true);
    Waveform w = f.open();
    w.cursor_x = PictureLeft + 50;  // 50 columns of 128 bytes
    ASSERT_EQ(split_block(w, f.store), DataError::None);
    // 50 * 128 = 6400 bytes stay in the first block. The second pair starts right there, with the
    // Extended block repeated in front of the new Voice block so that it keeps its stereo setting.
    const uint32_t p = w.data_start + 6400;
    EXPECT_EQ(w.data_end, p);
    const uint8_t extended[] = {8, 4, 0, 0, 0x34, 0x12, 0, 1};
    EXPECT_TRUE(std::equal(std::begin(extended), std::end(extended), f.buffer.begin() + p));
    EXPECT_EQ(f.buffer[p + 8], 1);
    EXPECT_EQ(voc::block_length(f.buffer, p + 8), 20000 - 6400 + 2);
    EXPECT_EQ(f.store.count_rows(), 4u);  // two logical voice blocks, the silence, the end
    EXPECT_EQ(w.scroll_position, ScrollRange - 1);
}

TEST(Save, FramesTheSelectionAndLeavesTheStoreUnchanged) {
    for (bool extended : {false, true}) {
        Fixture f(ramp(3000), extended, false);
        const auto before = f.buffer;
        Waveform w = f.open();
        set_selection_begin(w, f.store, w.data_start + 100);
        set_selection_end(w, f.store, w.data_start + 199);
        std::vector<uint8_t> written;
        // The frame stands in the store's own buffer only while the callback runs, so the callback
        // has to copy the bytes out before it returns. The comparison with the earlier buffer
        // proves that everything was put back.
        const uint16_t status = with_selection_framed(w, f.store, [&](uint32_t position) {
            const uint32_t length = f.store.data_length(position).length;
            written.assign(f.buffer.begin() + position, f.buffer.begin() + position + length);
            return uint16_t(0);
        });
        EXPECT_EQ(status, 0);
        EXPECT_EQ(f.buffer, before) << extended;
        const uint32_t head = extended ? 8 : 0;
        // Bytes 100 to 199 are saved with both ends included, which makes 100 samples. Before them
        // come 6 bytes of block head, and 8 more for an Extended block; one Terminator follows, so
        // the plain case has 107 bytes.
        ASSERT_EQ(written.size(), head + 6 + 100 + 1);
        EXPECT_EQ(written[0], extended ? 8 : 1);
        EXPECT_EQ(written[head], 1);
        EXPECT_EQ(voc::block_length(written, head), 102u);
        EXPECT_EQ(written[head + 4], 131);
        EXPECT_EQ(written[head + 6], ramp(3000)[100]);
        EXPECT_EQ(written.back(), 0);
    }
}

}  // namespace
