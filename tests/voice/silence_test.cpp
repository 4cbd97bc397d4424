#include <gtest/gtest.h>

#include <vector>

#include "tests/voice/store_blocks.h"
#include "voice/pack.h"

namespace {

using namespace pack_test;
// The helper, not the library's namespace of the same name.
using pack_test::voice;

std::vector<uint8_t> loud(size_t count, uint32_t seed) {
    auto v = voice_like(count, seed);
    // Nothing of it stays near the zero line for long.
    for (size_t i = 0; i < v.size(); i += 20) v[i] = 30;
    return v;
}

// A quiet stretch: values within 2 of 129, the most frequent of them.
std::vector<uint8_t> quiet(size_t count) {
    std::vector<uint8_t> v(count);
    for (size_t i = 0; i < count; ++i) v[i] = uint8_t(i % 3 == 0 ? 127 : i % 5 == 0 ? 131 : 129);
    return v;
}

std::vector<uint8_t> join(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct Case {
    const char* name;
    std::vector<uint8_t> before;
    std::vector<uint8_t> after;  // empty: unchanged
    voice::SilenceSettings settings;
};

TEST(SilenceSuppression, QuietStretchesBecomeSilenceBlocks) {
    const auto a = loud(300, 1);
    const auto b = loud(200, 2);
    const auto q = quiet(500);
    std::vector<Case> cases;
    {
        // The known stretch in the middle of one block: voice, silence, voice.
        Case c{"middle", {}, {}, {2, 150}};
        voice(c.before, 131, 0, join({a, q, b}));
        marker(c.before, 3);
        voice(c.after, 131, 0, a);
        silence(c.after, 500, 131);
        voice(c.after, 131, 0, b);
        marker(c.after, 3);
        cases.push_back(c);
    }
    {
        // A stretch that opens the block and one that ends it; the Subsequence continuing
        // after a stretch opens a Voice block of its own, and the rate is the chain's.
        Case c{"edges and chain", {}, {}, {2, 150}};
        voice(c.before, 100, 0, join({q, a, q}));
        subsequence(c.before, b);
        silence(c.after, 500, 100);
        voice(c.after, 100, 0, a);
        silence(c.after, 500, 100);
        voice(c.after, 100, 0, b);
        cases.push_back(c);
    }
    {
        // Longer than one Silence block holds.
        Case c{"long", {}, {}, {2, 150}};
        voice(c.before, 131, 0, join({a, quiet(70000), b}));
        voice(c.after, 131, 0, a);
        silence(c.after, 65535, 131);
        silence(c.after, 70000 - 65535, 131);
        voice(c.after, 131, 0, b);
        cases.push_back(c);
    }
    // Left alone: a stretch shorter than the window, a threshold that the stretch passes,
    // packed data and data of an Extended block.
    {
        Case c{"short", {}, {}, {2, 501}};
        voice(c.before, 131, 0, join({a, q, b}));
        cases.push_back(c);
    }
    {
        Case c{"threshold", {}, {}, {1, 150}};
        voice(c.before, 131, 0, join({a, q, b}));
        cases.push_back(c);
    }
    {
        Case c{"packed and extended", {}, {}, {2, 150}};
        voice(c.before, 131, 1, join({a, q, b}));
        extended(c.before, voc::extended_constant_from_rate(8000, false), 0, 0);
        voice(c.before, 131, 0, join({a, q, b}));
        cases.push_back(c);
    }
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.before.push_back(0);
        if (c.after.empty()) {
            c.after = c.before;
        } else {
            c.after.push_back(0);
        }
        std::vector<uint8_t> buffer = c.before;
        buffer.resize(buffer.size() + 16, 0xEE);
        voice::BlockBuffer store(buffer, nullptr);
        std::copy(c.before.begin(), c.before.end(), buffer.begin());
        const auto r = voice::suppress_silence(store, 0, c.settings);
        EXPECT_EQ(r.error, voice::StoreError::None);
        ASSERT_EQ(r.length, c.after.size());
        EXPECT_TRUE(std::equal(c.after.begin(), c.after.end(), buffer.begin()));
    }
}

}  // namespace
