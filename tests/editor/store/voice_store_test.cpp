/*
 * Checks the empty state of the voice store and how its memory is sized, taken from a pool and
 * given back. The store works on a buffer that the caller owns, so the tests can look at its bytes
 * directly. Pool sizes count in units of 16 bytes, and 4128 units of the largest block stay
 * outside the store.
 */
#include "editor/store/voice_store.h"

#include <gtest/gtest.h>

#include <vector>

#include "format/voice_format.h"
#include "tests/support/fake_memory.h"

namespace {

using editor::StoreError;
using editor::VoiceStore;

TEST(VoiceStore, EmptyStoreHasNoData) {
    // The filling is not 0, so a 0 in the first byte must come from the constructor.
    std::vector<uint8_t> buffer(64, 0xEE);
    VoiceStore store(buffer, nullptr);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_TRUE(store.state.no_data);
    // The Terminator counts as a row of its own.
    EXPECT_EQ(store.count_rows(), 1u);
}

TEST(VoiceStore, ClearEmptiesTheStoreAndResetsTheListState) {
    // A Marker block of two bytes, then the Terminator.
    const std::vector<uint8_t> data = {uint8_t(voc::BlockType::Marker), 2, 0, 0, 0xA1, 0xA1, 0};
    std::vector<uint8_t> buffer(32, 0xEE);
    std::copy(data.begin(), data.end(), buffer.begin());
    VoiceStore store(buffer, nullptr);
    store.state = {5, 2, 1, 3, 1, false};
    store.clear();
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(store.data_length(0).length, 1u);
    EXPECT_TRUE(store.state.no_data);
    EXPECT_EQ(store.state.begin_mark, 0);
    EXPECT_EQ(store.state.row_count, 1);
}

// The store gets the largest block less 4128 units: 9504 - 4128 = 5376, and 5376 * 16 = 86,016
// bytes. One unit less in the pool is refused and leaves units at 0.
TEST(StoreMemory, SizesTheStoreFromTheLargestFreeBlock) {
    struct Case {
        uint32_t largest;
        StoreError error;
        uint32_t units;
    };
    const Case cases[] = {
        {0, StoreError::OutOfSystemMemory, 0},
        {9503, StoreError::OutOfSystemMemory, 0},
        {9504, StoreError::None, 5376},                   // the smallest store, 86,016 bytes
        {40960, StoreError::None, 36832},                 // a 640K machine's worth
        {1u << 20, StoreError::None, (1u << 20) - 4128},  // the 16 MiB pool: past 16 bits
    };
    for (const auto& c : cases) {
        uint32_t units = 0;
        EXPECT_EQ(editor::store_units_for_pool(c.largest, units), c.error) << c.largest;
        EXPECT_EQ(units, c.units) << c.largest;
    }
}

TEST(StoreMemory, TakesItsBlockFromThePoolAndGivesItBack) {
    test::FakeMemory pool(20000);
    editor::StoreMemory memory;
    ASSERT_EQ(editor::allocate_store_memory(pool, memory), StoreError::None);
    EXPECT_EQ(memory.units, 20000u - 4128);
    EXPECT_EQ(pool.largest_free(), 4128u);
    const auto bytes = editor::store_memory_bytes(pool, memory);
    // The bytes lie in the pool's own block and are no copy, so the store must not be used once
    // that block is released.
    EXPECT_EQ(bytes.data(), pool.address(memory.segment));
    VoiceStore store(bytes, &pool);
    EXPECT_EQ(store.capacity_units(), memory.units);
    EXPECT_EQ(store.capacity_bytes(), memory.units * 16);
    EXPECT_EQ(store.data_length(0).length, 1u);
    editor::release_store_memory(pool, memory);
    EXPECT_EQ(pool.largest_free(), 20000u);

    test::FakeMemory small(9503);
    EXPECT_EQ(editor::allocate_store_memory(small, memory), StoreError::OutOfSystemMemory);
    // A refusal keeps nothing of the pool.
    EXPECT_EQ(small.blocks_held(), 0u);
}

}  // namespace
