/*
 * Exercises the block commands on small voice block sequences: inserting, deleting, moving,
 * copying, combining and editing values in place. A Store puts a sequence into a fixed buffer and
 * sets up the list state; a test then places the marks and the cursor, runs a command, and
 * compares the bytes and the state with a sequence built by the helpers in namespace test. Rows
 * are counted in two ways: current_block starts at 0, while begin_mark and end_mark start at 1,
 * include both ends and are 0 when nothing is marked. An Extended block and the Voice block behind
 * it share one row, and the Terminator is a row of its own in row_count.
 */
#include "editor/blocks/block_edit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "tests/editor/blocks/block_bytes.h"

namespace {

using namespace editor::blocks;
using test::Bytes;

// A store of `capacity` bytes holding `data`, with the list state of a drawn list.
struct Store {
    // The capacity must be at least the size of the data, because the copy is not bounded. The
    // rest of the buffer keeps the fill 0xEE, so a stray write behind the sequence shows up when
    // whole() is compared.
    explicit Store(const Bytes& data, uint32_t capacity = 4096)
        : buffer(capacity, 0xEE), store(buffer, nullptr) {
        std::memcpy(buffer.data(), data.data(), data.size());
        // The commands work from the row state as well as the bytes, so it has to agree with them
        // before the first call. Three markers give a row_count of 4.
        store.state.row_count = static_cast<int32_t>(store.count_rows());
        // One byte means that the sequence is a lone Terminator.
        store.state.no_data = data.size() == 1;
    }
    // The used part up to and including the Terminator, so it compares directly with
    // test::sequence. The fill behind it is left out; whole() includes it and suits the checks
    // that a refused command wrote nothing.
    Bytes data() const { return Bytes(buffer.begin(), buffer.begin() + bytes_in_use(store)); }
    Bytes whole() const { return buffer; }
    // Both marks are rows counted from 1: mark(3, 5) covers the blocks with the indices 2, 3 and
    // 4.
    void mark(int32_t begin, int32_t end) {
        store.state.begin_mark = begin;
        store.state.end_mark = end;
    }
    editor::StoreState& state() { return store.state; }

    // Must stay declared ahead of the store, which is constructed over this buffer; members are
    // initialised in the order of declaration.
    std::vector<uint8_t> buffer;
    editor::VoiceStore store;
};

TEST(InsertValues, EntryTextsAndRanges) {
    EXPECT_EQ(leading_value("10     milli sec"), 10);
    EXPECT_EQ(leading_value("-5"), -5);
    // The value is a 16-bit signed word, so 40000 comes out as 40000 - 65536 = -25536 and is not
    // clamped.
    EXPECT_EQ(leading_value("40000"), int16_t(40000 - 65536));  // wraps
    EXPECT_EQ(leading_value("abc"), 0);
    struct Case {
        InsertKind kind;
        int16_t value;
        bool accepted;
    };
    // The limits differ by kind: -1 is a valid count for Repeat but is refused for Marker and
    // Silence, and 0 is refused for all three.
    const Case cases[] = {
        {InsertKind::Marker, 0, false},  {InsertKind::Marker, -5, false},
        {InsertKind::Marker, 1, true},   {InsertKind::Marker, 999, true},
        {InsertKind::Silence, 0, false}, {InsertKind::Silence, -1, false},
        {InsertKind::Repeat, -1, true},  {InsertKind::Repeat, 0, false},
        {InsertKind::Repeat, -2, false}, {InsertKind::Repeat, 9999, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(value_accepted(c.kind, c.value), c.accepted)
            << int(c.kind) << " value " << c.value;
    }
}

TEST(InsertValues, BlockBytes) {
    // 250 ms at 8000 Hz are 250 * 8000 / 1000 = 2000 periods, and the time constant is 256 -
    // 1000000 / 8000 = 131.
    EXPECT_EQ(silence_block(250, 8000), test::silence(2000, 131));
    // 30000 ms at 22050 Hz would be 661500 periods, more than the 16-bit field holds, so the count
    // stops at 65535 instead of wrapping.
    EXPECT_EQ(silence_block(30000, 22050), test::silence(65535, 211));
    EXPECT_EQ(repeat_block(-1), test::repeat(65535));
    const std::string text34(34, 'x');
    const Bytes a = ascii_block(text34);
    EXPECT_EQ(a, test::ascii(text34));
    // 4 header bytes, 34 characters and the closing zero make 39; the length field counts only the
    // payload, 34 + 1 = 35.
    EXPECT_EQ(a.size(), 39u);
    EXPECT_EQ(a[1], 35);
}

TEST(Insert, IntoAnEmptyStoreGoesInFrontOfTheTerminator) {
    Store s(test::sequence({}));
    // An empty list has no block under the cursor. The insert must cope with -1 and then set the
    // cursor on the new block at index 0.
    s.state().current_block = -1;
    const InsertResult r = insert_block(s.store, InsertKind::Marker, marker_block(7), {});
    EXPECT_EQ(r.error, BlockError::None);
    EXPECT_TRUE(r.store_was_empty);
    EXPECT_EQ(s.data(), test::sequence({test::marker(7)}));
    EXPECT_EQ(s.state().current_block, 0);
    EXPECT_FALSE(s.state().no_data);
}

// Rows are m at 0 and the pair ext, v at 1. Inserting in front of row 1 has to land ahead of ext:
// between the two, the marker would part the Extended block from the Voice block it applies to.
// Appending behind row 0 reaches the same place, so both halves expect the same bytes.
TEST(Insert, InFrontOfOrBehindTheCurrentBlockAndItsExtendedBlock) {
    const Bytes ext = test::extended(59732, 0, 1);
    const Bytes v = test::voice(131, 0, 3, 0x10);
    const Bytes m = test::marker(1);
    Store front(test::sequence({m, ext, v}));
    front.state().current_block = 1;
    insert_block(front.store, InsertKind::Marker, marker_block(9), {});
    EXPECT_EQ(front.data(), test::sequence({m, test::marker(9), ext, v}));

    Store behind(test::sequence({m, ext, v}));
    behind.state().current_block = 0;
    insert_block(behind.store, InsertKind::Marker, marker_block(9), {.append = true});
    EXPECT_EQ(behind.data(), test::sequence({m, test::marker(9), ext, v}));
    EXPECT_EQ(behind.state().current_block, 0);
}

// With rows 3 to 5 marked, the place of the new row decides what happens to the marks. Ahead of
// row 3 both move up by one, inside the range only the end does, and behind it neither does. A row
// put directly in front of the range counts as ahead of it, as the last case shows: the marks
// become 4 and 6.
TEST(Insert, MarksFollowTheInsertionRow) {
    const auto rows = test::marker_rows(6);
    struct Case {
        int32_t current;
        bool append;
        bool cursor_bar;
        int32_t begin, end;
        // When the range is the reference, the cursor leaves index 0 for the block used: index 4,
        // the last one, with append, or index 2, where the new marker now stands, without it.
        int32_t current_after;
        std::vector<int> order;  // -1 is the new marker
    };
    const Case cases[] = {
        {1, false, true, 4, 6, 1, {0, -1, 1, 2, 3, 4, 5}},  // in front: the range shifts
        {3, false, true, 3, 6, 3, {0, 1, 2, -1, 3, 4, 5}},  // inside: the range grows
        {5, false, true, 3, 5, 5, {0, 1, 2, 3, 4, -1, 5}},  // behind: unchanged
        // A dragged range (cursor bar hidden) is the reference: its last block with append.
        {0, true, false, 3, 5, 4, {0, 1, 2, 3, 4, -1, 5}},
        {0, false, false, 4, 6, 2, {0, 1, -1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        Store s(test::rows_of(rows, {0, 1, 2, 3, 4, 5}));
        s.mark(3, 5);
        s.state().current_block = c.current;
        insert_block(s.store, InsertKind::Marker, marker_block(99),
                     {.append = c.append, .cursor_bar_shown = c.cursor_bar});
        Bytes expected;
        for (int i : c.order) {
            // The conditional yields a temporary in both branches, and binding it to the reference
            // keeps it alive until the end of this pass.
            const Bytes& b = i < 0 ? test::marker(99) : rows[size_t(i)];
            expected.insert(expected.end(), b.begin(), b.end());
        }
        expected.push_back(0);
        EXPECT_EQ(s.data(), expected) << "current " << c.current;
        EXPECT_EQ(s.state().begin_mark, c.begin) << "current " << c.current;
        EXPECT_EQ(s.state().end_mark, c.end) << "current " << c.current;
        EXPECT_EQ(s.state().current_block, c.current_after) << "current " << c.current;
    }
}

// Repeat inserts two blocks, the Repeat in front and the EndRepeat behind. A marked range takes
// precedence over the cursor, and append makes no difference to the place: the cursor is on index
// 0 here, yet rows 3 to 5 are enclosed.
TEST(Insert, RepeatEnclosesTheMarkedRangeOrTheCurrentBlock) {
    const auto rows = test::marker_rows(6);
    Store ranged(test::rows_of(rows, {0, 1, 2, 3, 4, 5}));
    ranged.mark(3, 5);
    ranged.state().current_block = 0;
    insert_block(ranged.store, InsertKind::Repeat, repeat_block(2), {.append = true});
    Bytes expected = test::sequence({rows[0], rows[1], test::repeat(2), rows[2], rows[3], rows[4],
                                     test::end_repeat(), rows[5]});
    EXPECT_EQ(ranged.data(), expected);
    // The marks widen to take in the new pair: Repeat is row 3, the three markers are rows 4 to 6
    // and EndRepeat is row 7.
    EXPECT_EQ(ranged.state().begin_mark, 3);
    EXPECT_EQ(ranged.state().end_mark, 7);

    Store single(test::rows_of(rows, {0, 1, 2}));
    single.state().current_block = 1;
    insert_block(single.store, InsertKind::Repeat, repeat_block(-1), {});
    EXPECT_EQ(single.data(),
              test::sequence({rows[0], test::repeat(65535), rows[1], test::end_repeat(), rows[2]}));

    // With no block to enclose, the pair still goes in, with nothing between its two halves.
    Store empty(test::sequence({}));
    insert_block(empty.store, InsertKind::Repeat, repeat_block(3), {});
    EXPECT_EQ(empty.data(), test::sequence({test::repeat(3), test::end_repeat()}));
}

TEST(Insert, AStoreTooFullIsLeftByteForByteUnchanged) {
    const Bytes data = test::sequence({test::marker(1), test::marker(2)});  // 13 bytes
    struct Case {
        InsertKind kind;
        Bytes block;
        // The bytes the whole command adds. For Repeat that is 6 for the block passed in plus 4
        // for the EndRepeat that the command adds itself, so the room for both has to be checked
        // before either is written.
        uint32_t needed;
    };
    const Case cases[] = {
        {InsertKind::Marker, marker_block(5), 6},
        {InsertKind::Repeat, repeat_block(5), 10},
        {InsertKind::ASCII, ascii_block("hello"), 10},
    };
    for (const Case& c : cases) {
        // Room for exactly the needed bytes must be enough; one byte less must be refused.
        // Together the two stores pin the limit: for the marker, 13 + 6 = 19 bytes pass and 18
        // fail.
        Store exact(data, uint32_t(data.size()) + c.needed);
        EXPECT_EQ(insert_block(exact.store, c.kind, c.block, {}).error, BlockError::None);
        Store full(data, uint32_t(data.size()) + c.needed - 1);
        // Marks are set so that a refused insert which had already shifted them would be noticed.
        full.mark(1, 2);
        const Bytes before = full.whole();
        EXPECT_EQ(insert_block(full.store, c.kind, c.block, {}).error,
                  BlockError::InsufficientMemory);
        EXPECT_EQ(full.whole(), before);
        EXPECT_EQ(full.state().begin_mark, 1);
        EXPECT_EQ(full.state().end_mark, 2);
    }
}

TEST(Delete, CurrentBlockAndTheCursorOnTheLastBlock) {
    const auto rows = test::marker_rows(3);
    Store s(test::rows_of(rows, {0, 1, 2}));
    s.state().current_block = 1;
    // The result tells whether the store is now empty, not whether something was deleted; false
    // here means that blocks remain.
    EXPECT_FALSE(delete_blocks(s.store));
    EXPECT_EQ(s.data(), test::rows_of(rows, {0, 2}));
    EXPECT_EQ(s.state().current_block, 1);  // the next block moved up under the cursor

    // Without the step up, the cursor would be left on the Terminator's row.
    EXPECT_FALSE(delete_blocks(s.store));  // the last block: the cursor moves up
    EXPECT_EQ(s.data(), test::rows_of(rows, {0}));
    EXPECT_EQ(s.state().current_block, 0);
    EXPECT_EQ(s.state().row_count, 2);

    EXPECT_TRUE(delete_blocks(s.store));
    EXPECT_EQ(s.data(), test::sequence({}));
    EXPECT_TRUE(s.state().no_data);
}

TEST(Delete, EveryBlockLeavesAnEmptyStore) {
    Store s(
        test::sequence({test::extended(59732, 0, 1), test::voice(131, 0, 4, 1), test::marker(1)}));
    // Two rows cover all three blocks, as the Extended and Voice blocks count as one.
    s.mark(1, 2);
    EXPECT_TRUE(delete_blocks(s.store));
    EXPECT_EQ(s.data(), test::sequence({}));
    EXPECT_EQ(s.state().begin_mark, 0);
    // The Terminator's row is the one left.
    EXPECT_EQ(s.state().row_count, 1);
}

TEST(Delete, MarkedRowsMoveTheTopRow) {
    const auto rows = test::marker_rows(19);  // 20 rows with the Terminator
    std::vector<int> all(19);
    std::iota(all.begin(), all.end(), 0);
    Bytes data;
    for (int i : all) data.insert(data.end(), rows[size_t(i)].begin(), rows[size_t(i)].end());
    data.push_back(0);
    Store s(data);
    s.mark(3, 5);
    s.state().top_row = 6;
    s.state().current_block = 8;
    EXPECT_FALSE(delete_blocks(s.store));
    EXPECT_EQ(s.state().row_count, 17);
    // The list had scrolled past the deleted rows, so the top row must be brought back from 6 to
    // 3. The cursor does not keep its old block: it goes from 8 to index 2, where the deleted
    // range began.
    EXPECT_EQ(s.state().top_row, 3);
    EXPECT_EQ(s.state().current_block, 2);
    EXPECT_EQ(s.state().begin_mark, 0);
    EXPECT_EQ(s.state().end_mark, 0);
    Bytes expected;
    for (int i : all) {
        // Marks 3 to 5 are the indices 2 to 4.
        if (i >= 2 && i <= 4) continue;
        expected.insert(expected.end(), rows[size_t(i)].begin(), rows[size_t(i)].end());
    }
    expected.push_back(0);
    EXPECT_EQ(s.data(), expected);
    // The values fit a thumb that moves 20 units for each row: 3 * 20 = 60, while 5 * 20 = 100 is
    // cut to 99. A list of 3 rows at its top keeps the thumb at 0.
    EXPECT_EQ(slider_thumb(3, 17, 100), 60);
    EXPECT_EQ(slider_thumb(5, 17, 100), 99);  // at most range - 1
    EXPECT_EQ(slider_thumb(0, 3, 100), 0);
}

// The range goes in front of the block under the cursor, and the marks go with it. Moving down is
// the harder case: taking out blocks 1 and 2 shifts block 5 from index 5 to 3, so the range lands
// on the indices 3 and 4, which are the marks 4 and 5.
TEST(Move, InFrontOfTheRangeOrBehindIt) {
    const auto rows = test::marker_rows(7);
    Store before(test::rows_of(rows, {0, 1, 2, 3, 4, 5, 6}));
    before.mark(5, 6);
    before.state().current_block = 1;
    EXPECT_EQ(move_blocks(before.store), BlockError::None);
    EXPECT_EQ(before.data(), test::rows_of(rows, {0, 4, 5, 1, 2, 3, 6}));
    EXPECT_EQ(before.state().begin_mark, 2);
    EXPECT_EQ(before.state().end_mark, 3);
    EXPECT_EQ(before.state().current_block, 1);

    Store behind(test::rows_of(rows, {0, 1, 2, 3, 4, 5, 6}));
    behind.mark(2, 3);
    behind.state().current_block = 5;
    EXPECT_EQ(move_blocks(behind.store), BlockError::None);
    EXPECT_EQ(behind.data(), test::rows_of(rows, {0, 3, 4, 1, 2, 5, 6}));
    EXPECT_EQ(behind.state().begin_mark, 4);
    EXPECT_EQ(behind.state().end_mark, 5);
}

TEST(Move, RefusedInsideOrDirectlyBehindTheRange) {
    const auto rows = test::marker_rows(6);
    // Marks 2 to 4 are the indices 1 to 3, so 1, 2 and 3 lie inside the range. Index 4 is directly
    // behind it, where a move in front of that block would change nothing.
    for (int32_t k : {1, 2, 3, 4}) {
        Store s(test::rows_of(rows, {0, 1, 2, 3, 4, 5}));
        s.mark(2, 4);
        s.state().current_block = k;
        const Bytes before = s.whole();
        EXPECT_EQ(move_blocks(s.store), BlockError::IncorrectDestination) << k;
        EXPECT_EQ(s.whole(), before);
        EXPECT_EQ(s.state().begin_mark, 2);
    }
}

TEST(Move, TakesExtendedBlocksAlong) {
    const Bytes ext = test::extended(59732, 1, 1);
    const Bytes v = test::voice(131, 1, 5, 0x40);
    const Bytes m1 = test::marker(1), m2 = test::marker(2);
    Store s(test::sequence({m1, m2, ext, v}));
    // Row 3 is the pair ext, v. The move has to carry the bytes of both, or the Extended block
    // would stay behind and apply to another block.
    s.mark(3, 3);
    s.state().current_block = 0;
    EXPECT_EQ(move_blocks(s.store), BlockError::None);
    EXPECT_EQ(s.data(), test::sequence({ext, v, m1, m2}));
}

// The cursor is on the first block of the range, index 1. A move refuses this place, but a copy
// can go there because it does not split the range.
TEST(Copy, InFrontOfTheRangeItselfDoublesIt) {
    const auto rows = test::marker_rows(4);
    Store s(test::rows_of(rows, {0, 1, 2, 3}));
    s.mark(2, 3);
    s.state().current_block = 1;
    EXPECT_EQ(copy_blocks(s.store), BlockError::None);
    EXPECT_EQ(s.data(), test::rows_of(rows, {0, 1, 2, 1, 2, 3}));
    // The marks now cover the copy, not the original, which has slid to rows 4 and 5.
    EXPECT_EQ(s.state().begin_mark, 2);
    EXPECT_EQ(s.state().end_mark, 3);
    // Four markers, two copied ones and the Terminator.
    EXPECT_EQ(s.state().row_count, 7);
}

// The marks end up on the new copy in both directions: rows 1 and 2 when it goes to the front, and
// rows 3 and 4 when it goes directly behind rows 1 and 2.
TEST(Copy, BeforeAndBehindTheRange) {
    const auto rows = test::marker_rows(5);
    Store before(test::rows_of(rows, {0, 1, 2, 3, 4}));
    before.mark(4, 5);
    before.state().current_block = 0;
    EXPECT_EQ(copy_blocks(before.store), BlockError::None);
    EXPECT_EQ(before.data(), test::rows_of(rows, {3, 4, 0, 1, 2, 3, 4}));
    EXPECT_EQ(before.state().begin_mark, 1);
    EXPECT_EQ(before.state().end_mark, 2);

    Store behind(test::rows_of(rows, {0, 1, 2, 3, 4}));
    behind.mark(1, 2);
    behind.state().current_block = 2;  // directly behind the range is allowed
    EXPECT_EQ(copy_blocks(behind.store), BlockError::None);
    EXPECT_EQ(behind.data(), test::rows_of(rows, {0, 1, 0, 1, 2, 3, 4}));
    EXPECT_EQ(behind.state().begin_mark, 3);
    EXPECT_EQ(behind.state().end_mark, 4);
}

TEST(Copy, RefusalsLeaveTheStoreUnchanged) {
    const auto rows = test::marker_rows(4);
    const Bytes data = test::rows_of(rows, {0, 1, 2, 3});
    Store inside(data);
    inside.mark(1, 3);
    // Index 1 is the second block of the range 0 to 2, so the copy would have to be written into
    // the middle of its own source.
    inside.state().current_block = 1;
    EXPECT_EQ(copy_blocks(inside.store), BlockError::IncorrectDestination);
    EXPECT_EQ(inside.data(), data);

    // Two markers of 6 bytes each need 12 bytes of room: 11 are refused with the buffer untouched,
    // and 12 are accepted.
    Store full(data, uint32_t(data.size()) + 11);  // the range is 12 bytes
    full.mark(1, 2);
    full.state().current_block = 3;
    const Bytes before = full.whole();
    EXPECT_EQ(copy_blocks(full.store), BlockError::InsufficientMemory);
    EXPECT_EQ(full.whole(), before);
    Store exact(data, uint32_t(data.size()) + 12);
    exact.mark(1, 2);
    exact.state().current_block = 3;
    EXPECT_EQ(copy_blocks(exact.store), BlockError::None);
}

TEST(Combine, VoiceAndSubsequences) {
    Store s(
        test::sequence({test::marker(1), test::voice(131, 0, 3, 0x10), test::subsequence(4, 0x20),
                        test::subsequence(2, 0x30), test::marker(2)}));
    s.mark(2, 4);
    s.state().current_block = 3;
    bool changed = false;
    EXPECT_EQ(combine_blocks(s.store, changed), BlockError::None);
    EXPECT_TRUE(changed);
    // The two Subsequence headers go and their samples follow the Voice samples in order. The
    // payload is the rate and pack bytes plus 3 + 4 + 2 samples, 11 bytes, so the length field
    // must be rewritten as well.
    Bytes joined = {131, 0, 0x10, 0x11, 0x12, 0x20, 0x21, 0x22, 0x23, 0x30, 0x31};
    EXPECT_EQ(s.data(), test::sequence({test::marker(1), test::block(1, joined), test::marker(2)}));
    // Rows 2 to 4 have become one, so the cursor moves from index 3, which now holds the
    // Terminator, to the joined block, and both marks name row 2.
    EXPECT_EQ(s.state().current_block, 1);
    EXPECT_EQ(s.state().begin_mark, 2);
    EXPECT_EQ(s.state().end_mark, 2);
}

TEST(Combine, UnlikeBlocks) {
    const Bytes v8 = test::voice(131, 0, 3, 0x10);
    const Bytes v11 = test::voice(166, 0, 3, 0x20);
    Store rates(test::sequence({v8, v11}));
    rates.mark(1, 2);
    // Starts as true to show that the command resets it when nothing is joined.
    bool changed = true;
    EXPECT_EQ(combine_blocks(rates.store, changed), BlockError::UnlikeBlocks);
    EXPECT_FALSE(changed);
    EXPECT_EQ(rates.data(), test::sequence({v8, v11}));
    EXPECT_EQ(rates.state().end_mark, 2);

    // The range has to begin with a block that can take samples; a leading marker is refused even
    // though a Voice block follows.
    Store first(test::sequence({test::marker(1), v8}));
    first.mark(1, 2);
    EXPECT_EQ(combine_blocks(first.store, changed), BlockError::UnlikeBlocks);
    EXPECT_EQ(first.data(), test::sequence({test::marker(1), v8}));

    // The alike part is joined before the error.
    Store partly(test::sequence({v8, test::voice(131, 0, 2, 0x40), test::marker(3)}));
    // An error does not mean that the store is unchanged. Rows 1 and 2 are joined before the
    // marker stops the command, so a caller must look at changed as well as at the error, and
    // end_mark drops from 3 to 2.
    partly.mark(1, 3);
    EXPECT_EQ(combine_blocks(partly.store, changed), BlockError::UnlikeBlocks);
    EXPECT_TRUE(changed);
    EXPECT_EQ(partly.data(), test::sequence({test::block(1, {131, 0, 0x10, 0x11, 0x12, 0x40, 0x41}),
                                             test::marker(3)}));
    EXPECT_EQ(partly.state().end_mark, 2);
}

// For pairs, the Extended values decide whether blocks are alike. The Voice blocks carry 211 and
// 200 but are joined, since both Extended blocks hold 59732; the first pair's bytes are kept and
// the second Extended block is dropped. The third pair has 59000, which ends the joining.
TEST(Combine, ExtendedPairsWithTheSameValues) {
    const Bytes ext = test::extended(59732, 1, 1);
    Store s(test::sequence({ext, test::voice(211, 1, 2, 0x10), ext, test::voice(200, 1, 3, 0x20),
                            test::extended(59000, 1, 1), test::voice(211, 1, 1, 0x30)}));
    s.mark(1, 3);
    bool changed = false;
    EXPECT_EQ(combine_blocks(s.store, changed), BlockError::UnlikeBlocks);
    EXPECT_EQ(s.data(),
              test::sequence({ext, test::block(1, {211, 1, 0x10, 0x11, 0x20, 0x21, 0x22}),
                              test::extended(59000, 1, 1), test::voice(211, 1, 1, 0x30)}));
    EXPECT_EQ(s.state().end_mark, 2);
}

TEST(Modify, DispatchAndTheEditContext) {
    // Shared by all the calls below: find_modify_target fills it in for the row under the cursor,
    // and the rate functions read it afterwards.
    EditContext edit_context;
    Store s(
        test::sequence({test::subsequence(3, 1), test::end_repeat(), test::extended(59732, 1, 1),
                        test::voice(211, 2, 4, 0), test::voice(131, 0, 2, 0), test::block(9, {})}));
    struct Case {
        int32_t row;
        ModifyAction action;
    };
    // The pack byte separates the two Voice rows: the packed one at row 2 offers only its rate,
    // the unpacked one at row 3 opens the waveform. The block of type 9 is reported as Unknown.
    const Case cases[] = {{0, ModifyAction::Nothing},
                          {1, ModifyAction::Refused},
                          {2, ModifyAction::BlockRate},
                          {3, ModifyAction::Waveform},
                          {4, ModifyAction::Unknown}};
    for (const Case& c : cases) {
        s.state().current_block = c.row;
        EXPECT_EQ(find_modify_target(s.store, edit_context).action, c.action) << c.row;
    }
    // The loop ended on another row, so the target is looked up again to load the context for row
    // 2.
    s.state().current_block = 2;
    const ModifyTarget t = find_modify_target(s.store, edit_context);
    EXPECT_TRUE(edit_context.extended_applies);
    EXPECT_TRUE(edit_context.stereo);
    EXPECT_EQ(edit_context.extended_constant, 59732);
    // The target is the Voice block of the pair, type 1, not the Extended block in front of it.
    EXPECT_EQ(t.type, 1);
}

TEST(Modify, PackedBlockBehindExtendedChangesOnlyTheExtendedConstant) {
    EditContext edit_context;
    const Bytes v = test::voice(211, 1, 4, 0x10);
    Store stereo(test::sequence({test::marker(1), test::extended(59732, 1, 1), v}));
    stereo.state().current_block = 1;
    const ModifyTarget t = find_modify_target(stereo.store, edit_context);
    // The constant counts both channels: 256000000 / (65536 - 59732) is 44107, and half of that is
    // 22053. The Voice block's own 211 would give 22222.
    EXPECT_EQ(block_rate(stereo.store, t.position, edit_context), 22053u);
    set_block_rate(stereo.store, t.position, 11025, edit_context);
    // 11025 Hz in stereo is 22050 samples a second: 256000000 / 22050 is 11609, and 65536 - 11609
    // = 53927. The context takes the new constant too, so later calls agree with the store.
    EXPECT_EQ(stereo.data(), test::sequence({test::marker(1), test::extended(53927, 1, 1), v}));
    EXPECT_EQ(edit_context.extended_constant, 53927);

    Store mono(test::sequence({test::extended(53936, 1, 0), v}));
    mono.state().current_block = 0;
    const ModifyTarget m = find_modify_target(mono.store, edit_context);
    EXPECT_FALSE(edit_context.stereo);
    // In mono the rate is not doubled, so 22050 Hz gives the same 53927 that 11025 Hz gave in
    // stereo.
    set_block_rate(mono.store, m.position, 22050, edit_context);
    EXPECT_EQ(mono.data(), test::sequence({test::extended(53927, 1, 0), v}));

    // Brings the Voice block's time constant into line with the Extended block by taking the high
    // byte of the constant: 53927 / 256 is 210. It relies on the context left by the lookup and
    // the rate change above.
    follow_extended_constant(mono.store, m.position, edit_context);  // the waveform window's form
    EXPECT_EQ(mono.data(),
              test::sequence({test::extended(53927, 1, 0), test::voice(210, 1, 4, 0x10)}));

    Store plain(test::sequence({v}));
    plain.state().current_block = 0;
    // The lookup must also clear what the previous Extended block left in the context. The rate
    // now comes from the Voice block itself, 1000000 / (256 - 211) = 22222, and following an
    // Extended constant changes nothing.
    const ModifyTarget p = find_modify_target(plain.store, edit_context);
    EXPECT_EQ(block_rate(plain.store, p.position, edit_context), 22222u);
    set_block_rate(plain.store, p.position, 8000, edit_context);
    follow_extended_constant(plain.store, p.position, edit_context);
    EXPECT_EQ(plain.data(), test::sequence({test::voice(131, 1, 4, 0x10)}));
}

TEST(EditSilence, PeriodsRatesAndOkUntouched) {
    const Bytes tail = test::marker(5);
    const Bytes data = test::sequence({test::silence(4000, 131), tail});
    // Time constant 131 is 8000 Hz, so 4000 periods last 500 ms. The longest silence is 65535
    // periods, 8191.875 ms, shown as 8192.
    SilenceEdit edit = SilenceEdit::open(4000, 131);
    EXPECT_EQ(edit.ms, 500u);
    EXPECT_EQ(longest_ms(edit.rate), 8192u);

    Store untouched(data);
    // The result says whether the block was changed; storing the values as opened writes nothing.
    EXPECT_FALSE(edit.store(untouched.store, 0));
    EXPECT_EQ(untouched.data(), data);

    SilenceEdit longest = edit;
    // 8192 ms at 8000 Hz would be 65536 periods, one more than the field holds, and would wrap to
    // 0. The count is held at 65535.
    longest.set_ms(longest_ms(edit.rate));
    Store s1(data);
    EXPECT_TRUE(longest.store(s1.store, 0));
    EXPECT_EQ(s1.data(), test::sequence({test::silence(65535, 131), tail}));

    SilenceEdit slower = edit;
    // A new time constant keeps the periods and changes the duration: 1000000 / (256 - 6) = 4000
    // Hz, so the same 4000 periods now last 1000 ms.
    slower.set_time_constant(6);
    EXPECT_EQ(slower.rate, 4000u);
    EXPECT_EQ(slower.ms, 1000u);
    Store s2(data);
    EXPECT_TRUE(slower.store(s2.store, 0));
    EXPECT_EQ(s2.data(), test::sequence({test::silence(4000, 6), tail}));
}

// A text of another length shifts the blocks behind it, so the marker at the end shows whether the
// tail moved by the right amount in both directions.
TEST(EditValues, AsciiGrowsAndShrinksTheStore) {
    const Bytes tail = test::marker(5);
    Store s(test::sequence({test::ascii("0123456789"), tail}));
    EXPECT_EQ(ascii_text(s.store, 0), "0123456789");
    EXPECT_EQ(set_ascii_text(s.store, 0, "abcd"), BlockError::None);
    EXPECT_EQ(s.data(), test::sequence({test::ascii("abcd"), tail}));  // length 5, 6 bytes down
    EXPECT_EQ(set_ascii_text(s.store, 0, "abcdefghij"), BlockError::None);
    EXPECT_EQ(s.data(), test::sequence({test::ascii("abcdefghij"), tail}));

    const std::string text34(34, 'q');
    const Bytes data = test::sequence({test::ascii(text34), tail});
    // No spare byte at all: a text of equal length must still be accepted, as it needs no extra
    // room.
    Store same(data, uint32_t(data.size()));
    EXPECT_EQ(set_ascii_text(same.store, 0, text34), BlockError::None);
    EXPECT_EQ(same.whole(), data);

    const Bytes short_data = test::sequence({test::ascii("ab"), tail});
    // Going from "ab" to "abcd" needs 2 more bytes and only 1 is free, so nothing may be written,
    // not even the part that would fit.
    Store full(short_data, uint32_t(short_data.size()) + 1);
    const Bytes before = full.whole();
    EXPECT_EQ(set_ascii_text(full.store, 0, "abcd"), BlockError::InsufficientMemory);
    EXPECT_EQ(full.whole(), before);
}

TEST(EditValues, MarkerAndRepeatWords) {
    // The positions below are those of the block headers: the Repeat block is at 0 and takes 4 + 2
    // bytes, which puts the marker at 6.
    Store s(test::sequence({test::repeat(65535), test::marker(12)}));
    EXPECT_EQ(int16_t(payload_word(s.store, 0)), -1);
    // The signed -1 and the stored word 65535 are the same 16 bits, so reading the entry back and
    // storing it leaves the Repeat block as it was.
    set_payload_word(s.store, 0, uint16_t(leading_value("-1  ")));
    set_payload_word(s.store, 6, 999);
    EXPECT_EQ(s.data(), test::sequence({test::repeat(65535), test::marker(999)}));
}

}  // namespace
