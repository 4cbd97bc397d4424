#include "editor/store/voice_store.h"

#include <gtest/gtest.h>

#include <vector>

#include "format/voice_format.h"

namespace {

using editor::VoiceStore;

TEST(VoiceStore, EmptyStoreHasNoData) {
    std::vector<uint8_t> buffer(64, 0xEE);
    VoiceStore store(buffer, nullptr);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_TRUE(store.state.no_data);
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

}  // namespace
