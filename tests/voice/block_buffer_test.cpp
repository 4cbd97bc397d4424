#include "voice/block_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "format/voice_format.h"
#include "tests/support/fake_memory.h"

namespace {

using voc::BlockType;
using voice::BlockBuffer;
using voice::StoreError;

// Builds a block sequence: each block is its type, a 24-bit length and a payload of that many
// bytes (filled with a byte that marks the block).
class Blocks {
public:
    Blocks& add(BlockType type, uint32_t length) { return add_raw(uint8_t(type), length); }
    Blocks& add_raw(uint8_t type, uint32_t length) {
        positions.push_back(uint32_t(bytes.size()));
        bytes.push_back(type);
        for (int shift = 0; shift < 24; shift += 8) bytes.push_back(uint8_t(length >> shift));
        bytes.insert(bytes.end(), length, uint8_t(0xA0 + positions.size()));
        return *this;
    }
    Blocks& end() {
        positions.push_back(uint32_t(bytes.size()));
        bytes.push_back(0);
        return *this;
    }

    std::vector<uint8_t> bytes;
    std::vector<uint32_t> positions;
};

// A store of `capacity` bytes holding `data` from position 0.
struct TestStore {
    TestStore(const std::vector<uint8_t>& data, size_t capacity,
              host::MemoryServices* pool = nullptr)
        : buffer(capacity, 0xEE), store(buffer, pool) {
        std::copy(data.begin(), data.end(), buffer.begin());
    }
    std::vector<uint8_t> buffer;
    BlockBuffer store;
};

std::vector<uint8_t> pattern(size_t size) {
    std::vector<uint8_t> bytes(size);
    // A period that divides none of the test lengths, so a misplaced byte always shows.
    for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 7 % 251);
    return bytes;
}

TEST(VoiceStore, EmptyStoreHasOneRowAndOneByte) {
    std::vector<uint8_t> buffer(64, 0xEE);
    BlockBuffer store(buffer, nullptr);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(store.data_length(0).length, 1u);
    EXPECT_EQ(store.data_length(0).error, StoreError::None);
    EXPECT_EQ(store.count_rows(), 1u);
    for (uint32_t n : {0u, 1u, 5u, 32768u, UINT32_MAX}) {
        const auto found = store.find_block(0, n);
        EXPECT_EQ(found.position, 0u) << n;
        EXPECT_EQ(found.number, 1u) << n;
        EXPECT_EQ(found.error, StoreError::None) << n;
    }
}

TEST(VoiceStore, ExtendedAndVoiceCountAsOneLogicalBlock) {
    Blocks data;
    data.add(BlockType::Extended, 4).add(BlockType::Voice, 12).add(BlockType::Silence, 3).end();
    const auto& at = data.positions;
    TestStore t(data.bytes, 256);
    EXPECT_EQ(t.store.count_rows(), 3u);
    EXPECT_EQ(t.store.data_length(0).length, data.bytes.size());
    EXPECT_EQ(t.store.data_length(at[2]).length, 8u);

    struct Case {
        uint32_t start, n, position, number;
    };
    const Case cases[] = {
        {0, 0, 0, 1},         {0, 1, at[2], 2},  // past the pair, to the Silence block
        {0, 2, at[3], 3},                        // the Terminator
        {0, 100, at[3], 3},                      // stops at the Terminator
        {at[1], 1, at[2], 2},                    // from the Voice block itself
        {at[2], 0, at[2], 1},
    };
    for (const auto& c : cases) {
        const auto found = t.store.find_block(c.start, c.n);
        EXPECT_EQ(found.position, c.position) << c.start << " n=" << c.n;
        EXPECT_EQ(found.number, c.number) << c.start << " n=" << c.n;
        EXPECT_EQ(found.error, StoreError::None);
    }
}

TEST(VoiceStore, BlocksBehindAFinishedCountAreNotPassed) {
    // n blocks used up in front of an Extended block: the walk stops on the Extended block,
    // the row's position, so that the pair travels together.
    Blocks data;
    data.add(BlockType::Marker, 2).add(BlockType::Extended, 4).add(BlockType::Voice, 3).end();
    TestStore t(data.bytes, 64);
    EXPECT_EQ(t.store.find_block(0, 1).position, data.positions[1]);
    EXPECT_EQ(t.store.count_rows(), 3u);
}

TEST(VoiceStore, CountRowsStopsAfter32768Blocks) {
    Blocks data;
    for (int i = 0; i < 40000; ++i) data.add(BlockType::EndRepeat, 0);
    data.end();
    TestStore t(data.bytes, data.bytes.size());
    EXPECT_EQ(t.store.count_rows(), 32769u);
    EXPECT_EQ(t.store.find_block(0, UINT32_MAX).number, 40001u);
    EXPECT_EQ(t.store.data_length(0).length, data.bytes.size());
}

TEST(VoiceStore, TypeAbove8EndsTheLengthWalkWithError15) {
    Blocks data;
    data.add(BlockType::Marker, 2)
        .add(BlockType::Silence, 3)
        .add_raw(9, 5)
        .add(BlockType::Marker, 2)
        .end();
    TestStore t(data.bytes, 128);
    const auto length = t.store.data_length(0);
    EXPECT_EQ(length.error, StoreError::VoiceFileDataError);
    // The blocks in front of the bad byte plus that byte, as if it were the Terminator.
    EXPECT_EQ(length.length, data.positions[2] + 1);

    // The start block's own type is taken as it is; only the blocks reached are examined.
    const auto from_bad = t.store.data_length(data.positions[2]);
    EXPECT_EQ(from_bad.error, StoreError::None);
    EXPECT_EQ(from_bad.length, data.bytes.size() - data.positions[2]);

    // The block list walk passes unknown types as blocks of their own.
    EXPECT_EQ(t.store.count_rows(), 5u);
}

TEST(VoiceStore, WalksStopAtTheEndOfTheBuffer) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;  // the whole buffer
        uint32_t stop;               // position of the block taken as the Terminator
        uint32_t number;             // find_block's number there
    };
    Blocks full;  // blocks that fill the buffer to its last byte, no Terminator
    full.add(BlockType::Marker, 2).add(BlockType::Silence, 3);
    Blocks last_byte;  // one byte behind the blocks, a valid type instead of the Terminator
    last_byte.add(BlockType::Marker, 2).add(BlockType::EndRepeat, 0);
    last_byte.bytes.push_back(uint8_t(BlockType::Silence));
    Blocks overrun;  // a length far past the end
    overrun.add(BlockType::Marker, 2).add(BlockType::Voice, 2);
    overrun.bytes[overrun.positions[1] + 3] = 0xFF;
    Blocks cut;  // the last block's header cut short by the end
    cut.add(BlockType::Marker, 2);
    cut.bytes.insert(cut.bytes.end(), {1, 5, 0});
    const Case cases[] = {
        {"ends exactly at the buffer's end", full.bytes, full.positions[1], 2},
        {"no Terminator in the last byte", last_byte.bytes, 10, 3},
        {"length runs past the end", overrun.bytes, overrun.positions[1], 2},
        {"header cut by the end", cut.bytes, cut.positions[0] + 6, 2},
        {"single nonzero byte", {0x05}, 0, 1},
    };
    for (const auto& c : cases) {
        // The buffer is exactly the data, so reading one byte further would leave it.
        std::vector<uint8_t> buffer = c.bytes;
        BlockBuffer store(buffer, nullptr);
        std::copy(c.bytes.begin(), c.bytes.end(), buffer.begin());
        const auto length = store.data_length(0);
        EXPECT_EQ(length.error, StoreError::VoiceFileDataError) << c.name;
        EXPECT_EQ(length.length, c.stop + 1) << c.name;
        EXPECT_LE(length.length, buffer.size()) << c.name;
        const auto found = store.find_block(0, UINT32_MAX);
        EXPECT_EQ(found.error, StoreError::VoiceFileDataError) << c.name;
        EXPECT_EQ(found.position, c.stop) << c.name;
        EXPECT_EQ(found.number, c.number) << c.name;
        EXPECT_EQ(store.count_rows(), c.number) << c.name;
        EXPECT_EQ(store.data_length(uint32_t(buffer.size())).length, 0u) << c.name;
    }
}

// While walks are remembered, the one shared walk gives exactly what the two walks give on
// their own, however the data ends; once the guard is gone a change is seen again.
TEST(VoiceStore, RememberedWalksGiveTheAnswersOfTheWalksThemselves) {
    std::vector<std::vector<uint8_t>> stores;
    stores.push_back({0});
    Blocks well_formed;
    well_formed.add(BlockType::Extended, 4).add(BlockType::Voice, 3).add(BlockType::Marker, 2);
    stores.push_back(well_formed.end().bytes);
    Blocks bad_type;
    bad_type.add(BlockType::Marker, 2).add_raw(9, 5).add(BlockType::Silence, 3).end();
    stores.push_back(bad_type.bytes);
    Blocks bad_first;
    bad_first.add_raw(0x20, 1).add(BlockType::Marker, 2).end();
    stores.push_back(bad_first.bytes);
    Blocks beyond_the_count;  // the row count stops long before the length does
    for (int i = 0; i < 33000; ++i) beyond_the_count.add(BlockType::EndRepeat, 0);
    stores.push_back(beyond_the_count.end().bytes);
    Blocks bad_behind_the_count = beyond_the_count;
    bad_behind_the_count.bytes.back() = 9;
    bad_behind_the_count.add(BlockType::Marker, 2);
    stores.push_back(bad_behind_the_count.end().bytes);
    Blocks cut;  // no Terminator, the last length runs past the end
    cut.add(BlockType::Marker, 2).add(BlockType::Voice, 200);
    cut.bytes.resize(cut.bytes.size() - 150);
    stores.push_back(cut.bytes);
    for (size_t i = 0; i < stores.size(); ++i) {
        SCOPED_TRACE(i);
        std::vector<uint8_t> buffer = stores[i];
        BlockBuffer store(buffer, nullptr);
        std::copy(stores[i].begin(), stores[i].end(), buffer.begin());
        const auto length = store.data_length(0);
        const uint32_t rows = store.count_rows();
        for (const bool rows_first : {false, true}) {
            const auto walks = store.remember_walks();
            if (rows_first) {
                EXPECT_EQ(store.count_rows(), rows);
            }
            const auto remembered = store.data_length(0);
            EXPECT_EQ(remembered.length, length.length);
            EXPECT_EQ(remembered.error, length.error);
            EXPECT_EQ(store.count_rows(), rows);
        }
    }
    std::vector<uint8_t> buffer = well_formed.bytes;
    BlockBuffer store(buffer, nullptr);
    std::copy(well_formed.bytes.begin(), well_formed.bytes.end(), buffer.begin());
    {
        const auto walks = store.remember_walks();
        EXPECT_EQ(store.count_rows(), 3u);
    }
    buffer[well_formed.positions[2]] = 0;
    EXPECT_EQ(store.count_rows(), 2u);
    EXPECT_EQ(store.data_length(0).length, well_formed.positions[2] + 1);
}

TEST(VoiceStore, DataExactlyAtTheCapacityIsAValidStore) {
    Blocks data;
    data.add(BlockType::Voice, 100).add(BlockType::Marker, 2).end();
    TestStore t(data.bytes, data.bytes.size());
    EXPECT_EQ(t.store.data_length(0).length, t.store.capacity_bytes());
    EXPECT_EQ(t.store.data_length(0).error, StoreError::None);
    EXPECT_EQ(t.store.count_rows(), 3u);
}

TEST(VoiceStore, GrowthIsRefusedPastTheCapacity) {
    Blocks data;
    data.add(BlockType::Voice, 100).end();  // 105 bytes
    TestStore t(data.bytes, 160);
    EXPECT_EQ(t.store.capacity_bytes(), 160u);
    EXPECT_EQ(t.store.capacity_units(), 10u);
    EXPECT_EQ(t.store.check_growth(0), StoreError::None);
    EXPECT_EQ(t.store.check_growth(55), StoreError::None);  // exactly the capacity
    EXPECT_EQ(t.store.check_growth(56), StoreError::InsufficientMemory);
    EXPECT_EQ(t.store.check_growth(UINT32_MAX), StoreError::InsufficientMemory);
    EXPECT_EQ(t.store.check_block_growth(0, 55), StoreError::None);
    EXPECT_EQ(t.store.check_block_growth(0, 56), StoreError::InsufficientMemory);
    EXPECT_EQ(t.store.check_block_growth(158, 1), StoreError::VoiceFileDataError);
}

TEST(VoiceStore, GrowthIsRefusedPastA24BitLength) {
    Blocks data;
    data.add(BlockType::Voice, 2).end();
    voc::store_block_length(data.bytes, 0, voc::MaxBlockLength - 10);
    TestStore t(data.bytes, 17 << 20);
    t.buffer[voc::next_block(0, voc::MaxBlockLength - 10)] = 0;
    EXPECT_EQ(t.store.check_block_growth(0, 10), StoreError::None);
    EXPECT_EQ(t.store.check_block_growth(0, 11), StoreError::InsufficientMemory);
    EXPECT_EQ(t.store.check_growth(11), StoreError::None);  // the store itself has room
}

TEST(VoiceStore, MoveBytesHandlesOverlapBothWays) {
    struct Case {
        uint32_t source, destination, count;
    };
    const Case cases[] = {{0, 4, 10}, {4, 0, 10}, {3, 3, 8}, {0, 20, 12}, {7, 2, 0}, {0, 1, 31}};
    for (const auto& c : cases) {
        const auto before = pattern(32);
        TestStore t(before, 32);
        std::vector<uint8_t> expected = before;
        std::copy(before.begin() + c.source, before.begin() + c.source + c.count,
                  expected.begin() + c.destination);
        ASSERT_TRUE(t.store.move_bytes(c.source, c.destination, c.count));
        EXPECT_EQ(t.buffer, expected) << c.source << " -> " << c.destination << " x" << c.count;
    }
}

TEST(VoiceStore, MovesAndExchangesOutsideTheBufferAreRefused) {
    const auto before = pattern(32);
    TestStore t(before, 32);
    EXPECT_FALSE(t.store.move_bytes(0, 23, 10));
    EXPECT_FALSE(t.store.move_bytes(23, 0, 10));
    EXPECT_FALSE(t.store.move_bytes(0, 0, UINT32_MAX));
    EXPECT_FALSE(t.store.exchange_ranges(20, 6, 26, 7));  // runs past the end
    EXPECT_FALSE(t.store.exchange_ranges(0, 4, 5, 4));    // a gap between them
    EXPECT_FALSE(t.store.exchange_ranges(0, 8, 4, 4));    // overlapping
    EXPECT_FALSE(t.store.exchange_ranges(1, UINT32_MAX, 0, 1));
    EXPECT_EQ(t.buffer, before);
    EXPECT_TRUE(t.store.move_bytes(0, 22, 10));  // exactly to the end
}

// Every exchange is compared with std::rotate over a buffer with a margin on both sides,
// which must stay untouched.
void expect_exchange(host::MemoryServices* pool, uint32_t a, uint32_t b, bool reversed) {
    constexpr uint32_t Margin = 5;
    const auto before = pattern(Margin + a + b + Margin);
    TestStore t(before, before.size(), pool);
    std::vector<uint8_t> expected = before;
    std::rotate(expected.begin() + Margin, expected.begin() + Margin + a,
                expected.begin() + Margin + a + b);
    const bool done = reversed ? t.store.exchange_ranges(Margin + a, b, Margin, a)
                               : t.store.exchange_ranges(Margin, a, Margin + a, b);
    ASSERT_TRUE(done);
    ASSERT_TRUE(t.buffer == expected) << "a=" << a << " b=" << b << (reversed ? " reversed" : "");
}

struct LengthPair {
    uint32_t a, b;
};

// Awkward pairs for an 8192-byte buffer: either side fitting exactly or by one byte too
// few, both too large with long and short Euclid chains, equal lengths, empty sides.
const LengthPair AwkwardPairs[] = {
    {3, 5},         {5, 3},         {20000, 10},    {10, 20000},    {1, 1},
    {0, 7},         {7, 0},         {8192, 8193},   {8193, 8192},   {8193, 8193},
    {8192, 30000},  {30000, 8192},  {8193, 30000},  {30000, 8193},  {16385, 8193},
    {8194, 40963},  {65536, 65535}, {65535, 65536}, {100000, 8200}, {9000, 100001},
    {24577, 16384}, {1, 50000},     {50000, 1},     {12289, 12288}, {99991, 17389},
};

TEST(ExchangeRanges, MatchesRotateWithTheLocalBuffer) {
    for (const auto& [a, b] : AwkwardPairs) {
        expect_exchange(nullptr, a, b, false);
        expect_exchange(nullptr, a, b, true);
    }
}

TEST(ExchangeRanges, MatchesRotateWithPoolBuffersOfEverySize) {
    // Free paragraphs left in the pool: plenty, too few for 8192 bytes, a single one, none
    // (then only ranges of up to 64 bytes are parked, in registers; the rest is swapped).
    for (const uint32_t free_paragraphs : {4096u, 100u, 1u, 0u}) {
        test::FakeMemory pool(free_paragraphs + 1);
        uint32_t taken = 0;
        ASSERT_EQ(pool.allocate(1, taken), host::DosError::None);
        for (const auto& [a, b] : AwkwardPairs) {
            expect_exchange(&pool, a, b, false);
            ASSERT_EQ(pool.blocks_held(), 1u) << "temporary buffer kept, free=" << free_paragraphs;
            ASSERT_EQ(pool.largest_free(), free_paragraphs);
        }
    }
}

TEST(ExchangeRanges, TakesTheTemporaryBufferFromThePool) {
    test::FakeMemory pool(1024);
    expect_exchange(&pool, 3, 5, false);
    EXPECT_EQ(pool.allocations, 1);
    // Equal lengths are swapped in place and need no buffer.
    expect_exchange(&pool, 40, 40, false);
    EXPECT_EQ(pool.allocations, 1);
    EXPECT_EQ(pool.blocks_held(), 0u);
}

TEST(ExchangeRanges, MovesBlocksOfAStoreIntact) {
    // The use the block commands make of it: a Voice block moved in front of two others.
    Blocks data;
    data.add(BlockType::Marker, 2).add(BlockType::Silence, 3).add(BlockType::Voice, 20000).end();
    TestStore t(data.bytes, data.bytes.size());
    const uint32_t head = data.positions[2];
    const uint32_t tail = data.positions[3] - head;
    ASSERT_TRUE(t.store.exchange_ranges(0, head, head, tail));
    EXPECT_EQ(t.buffer[0], uint8_t(BlockType::Voice));
    EXPECT_EQ(t.store.find_block(0, 1).position, tail);
    EXPECT_EQ(t.store.count_rows(), 4u);
    EXPECT_EQ(t.store.data_length(0).length, data.bytes.size());
    EXPECT_TRUE(
        std::equal(data.bytes.begin() + head, data.bytes.begin() + head + tail, t.buffer.begin()));
}

TEST(CopyText, CopiesUpToTheDelimiterOrTheMaximum) {
    struct Case {
        std::string source;
        uint8_t delimiter;
        uint32_t maximum;
        size_t destination_size;
        std::string expected;  // the destination's text up to the 0 written
    };
    const Case cases[] = {
        {std::string("hello\0world", 11), 0, 35, 40, "hello"},
        {"abcdefghijklmnopqrstuvwxyz0123456789", 0, 22, 40, "abcdefghijklmnopqrstu"},
        {"one,two", ',', 35, 40, "one"},
        {"abc", 0, 35, 40, "ab"},     // the source ends first: its last byte becomes the 0
        {"abcdef", 0, 35, 4, "abc"},  // the destination ends first
        {"x", 0, 1, 40, ""},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> destination(c.destination_size, 0xEE);
        const std::span source(reinterpret_cast<const uint8_t*>(c.source.data()), c.source.size());
        const auto end = voice::copy_text(destination, source, c.delimiter, c.maximum);
        ASSERT_TRUE(end.has_value()) << c.source;
        EXPECT_EQ(*end, c.expected.size()) << c.source;
        EXPECT_EQ(std::string(destination.begin(), destination.begin() + *end), c.expected);
        EXPECT_EQ(destination[*end], 0);
        if (*end + 1 < destination.size()) {
            EXPECT_EQ(destination[*end + 1], 0xEE) << c.source;
        }
    }
    std::vector<uint8_t> destination(4, 0xEE);
    const uint8_t text[] = {'a', 0};
    EXPECT_FALSE(voice::copy_text(destination, text, 0, 0).has_value());
    EXPECT_FALSE(voice::copy_text({}, text, 0, 35).has_value());
    EXPECT_EQ(destination, std::vector<uint8_t>(4, 0xEE));
}

}  // namespace
