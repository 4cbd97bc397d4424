#include "host/dos/memory_pool.h"

#include <gtest/gtest.h>

namespace {

using host::DosError;
using host::dos::MemoryPool;
using host::dos::ReservedParagraphs;

// A small pool: 64 KiB is 4096 paragraphs, of which the first kilobyte is never handed out.
constexpr uint32_t PoolParagraphs = 4096;
constexpr uint32_t Usable = PoolParagraphs - ReservedParagraphs;

TEST(MemoryPoolTest, AllocatesFirstFitAndReportsTheLargestFreeBlock) {
    MemoryPool pool(PoolParagraphs * 16);
    EXPECT_EQ(pool.arena().size(), PoolParagraphs * 16u);
    EXPECT_EQ(pool.largest_free(), Usable);

    uint32_t a = 0, b = 0, c = 0;
    ASSERT_EQ(pool.allocate(100, a), DosError::None);
    ASSERT_EQ(pool.allocate(200, b), DosError::None);
    ASSERT_EQ(pool.allocate(300, c), DosError::None);
    EXPECT_EQ(a, ReservedParagraphs);
    EXPECT_EQ(b, a + 100);
    EXPECT_EQ(c, b + 200);
    EXPECT_EQ(pool.largest_free(), Usable - 600);

    // Releasing the middle block leaves a hole that the next fitting request fills.
    ASSERT_EQ(pool.release(b), DosError::None);
    EXPECT_EQ(pool.largest_free(), Usable - 600);
    uint32_t d = 0, e = 0;
    ASSERT_EQ(pool.allocate(150, d), DosError::None);
    EXPECT_EQ(d, b);
    ASSERT_EQ(pool.allocate(60, e), DosError::None);
    EXPECT_EQ(e, c + 300);  // the 50 left in the hole are too few

    // The whole rest, and not one paragraph more.
    uint32_t rest = 0;
    EXPECT_EQ(pool.allocate(pool.largest_free() + 1, rest), DosError::InsufficientMemory);
    ASSERT_EQ(pool.allocate(pool.largest_free(), rest), DosError::None);
    EXPECT_EQ(pool.largest_free(), 50u);
    EXPECT_EQ(pool.allocate(51, rest), DosError::InsufficientMemory);

    // Everything released: one free block again.
    for (uint32_t s : {a, c, d, e, rest}) EXPECT_EQ(pool.release(s), DosError::None);
    EXPECT_EQ(pool.largest_free(), Usable);
}

TEST(MemoryPoolTest, ReleaseAndResizeKnowOnlyTheirBlocks) {
    MemoryPool pool(PoolParagraphs * 16);
    uint32_t a = 0, b = 0;
    ASSERT_EQ(pool.allocate(10, a), DosError::None);
    ASSERT_EQ(pool.allocate(10, b), DosError::None);
    EXPECT_EQ(pool.release(a + 1), DosError::InvalidBlock);
    EXPECT_EQ(pool.release(0), DosError::InvalidBlock);
    EXPECT_EQ(pool.resize(a + 1, 5), DosError::InvalidBlock);

    // A block grows only into the free space behind it.
    EXPECT_EQ(pool.resize(a, 11), DosError::InsufficientMemory);
    ASSERT_EQ(pool.resize(a, 4), DosError::None);
    EXPECT_EQ(pool.block_size(a), 4u);
    ASSERT_EQ(pool.resize(a, 10), DosError::None);
    ASSERT_EQ(pool.resize(b, Usable - 10), DosError::None);
    EXPECT_EQ(pool.largest_free(), 0u);
    EXPECT_EQ(pool.resize(b, Usable - 9), DosError::InsufficientMemory);

    ASSERT_EQ(pool.release(a), DosError::None);
    EXPECT_EQ(pool.release(a), DosError::InvalidBlock);  // released twice
    EXPECT_EQ(pool.largest_free(), 10u);
}

TEST(MemoryPoolTest, BlocksAreParagraphsOfTheOneArena) {
    EXPECT_EQ(host::paragraphs_for(0), 0u);
    EXPECT_EQ(host::paragraphs_for(1), 1u);
    EXPECT_EQ(host::paragraphs_for(16), 1u);
    EXPECT_EQ(host::paragraphs_for(17), 2u);
    EXPECT_EQ(host::paragraphs_for(0xFFFFFFFF), 0x10000000u);

    MemoryPool pool(PoolParagraphs * 16 + 15);  // the odd bytes are not used
    EXPECT_EQ(pool.arena().size(), PoolParagraphs * 16u);
    uint8_t* const arena = pool.arena().data();
    uint32_t a = 0, b = 0;
    ASSERT_EQ(pool.allocate(host::paragraphs_for(20), a), DosError::None);
    ASSERT_EQ(pool.allocate(0, b), DosError::None);  // served as one paragraph
    EXPECT_EQ(b, a + 2);
    EXPECT_EQ(pool.address(a), arena + a * 16);
    EXPECT_EQ(pool.address(b) - pool.address(a), 32);
    EXPECT_EQ(pool.arena().data(), arena);  // the arena never moves
    EXPECT_EQ(pool.address(a)[31], 0);      // and starts zeroed
}

TEST(MemoryPoolTest, DefaultPoolHoldsSixteenMebibytes) {
    MemoryPool pool;
    EXPECT_EQ(pool.arena().size(), 16u * 1024 * 1024);
    EXPECT_EQ(pool.largest_free(), 16u * 1024 * 1024 / 16 - ReservedParagraphs);
}

}  // namespace
