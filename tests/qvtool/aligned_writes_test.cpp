// Sample data handed over in every way export hands it over (bytes that stay put, in runs
// and with jumps; bytes that do not; samples made in place) lands in the file in order.
#include "qvtool/aligned_writes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstring>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

enum class Way { Lasting, Copied, InPlace };

struct Piece {
    Way way;
    size_t offset;  // into the source
    size_t size;    // bytes, whole frames
};

struct Case {
    const char* name;
    int format;
    int channels;
    size_t frame_bytes;
};

TEST(AlignedWrites, EveryWayOfHandingOverKeepsTheOrderOfTheBytes) {
    constexpr size_t Big = qvtool::AlignedWrites::WriteSize;
    const Case cases[] = {
        {"8-bit mono", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 1},
        {"16-bit stereo", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 4},
        // Frames that page boundaries do not divide.
        {"24-bit mono", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 3},
    };
    std::vector<uint8_t> source(6 * Big);  // 5 * Big + 1000 frames of 3 bytes fit
    uint32_t noise = 7;
    for (uint8_t& b : source)
        b = static_cast<uint8_t>((noise = noise * 1103515245u + 12345u) >> 24);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t f = c.frame_bytes;
        // Lasting runs that join up and cross many write sizes, a jump back, bytes that
        // must be copied between lasting ones, pieces made in place, odd sizes throughout.
        const std::vector<Piece> pieces = {
            {Way::Lasting, 0, 1001 * f},           {Way::Lasting, 1001 * f, 70001 * f},
            {Way::Lasting, 71002 * f, 200003 * f}, {Way::Copied, 3 * f, 5 * f},
            {Way::Lasting, 40 * f, 90001 * f},     {Way::Lasting, 90041 * f, 3 * f},
            {Way::Lasting, 5 * Big, 1000 * f},     {Way::InPlace, 7 * f, 65537 * f},
            {Way::Lasting, 100 * f, 300007 * f},   {Way::Lasting, 3 * f, 77 * f},
            {Way::Copied, 11 * f, 1 * f},          {Way::Lasting, 2 * Big, (2 * Big / f + 5) * f},
            {Way::InPlace, 9 * f, 3 * f},
        };
        test::TempDir dir;
        const std::string path = (dir / "out.wav").string();
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        SF_INFO info{};
        info.samplerate = 8000;
        info.channels = c.channels;
        info.format = c.format;
        SNDFILE* sf = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
        ASSERT_NE(sf, nullptr);
        qvtool::AlignedWrites writes;
        writes.start(sf, fd, f);
        std::vector<uint8_t> expected;
        for (const Piece& p : pieces) {
            const auto bytes = std::span(source).subspan(p.offset, p.size);
            expected.insert(expected.end(), bytes.begin(), bytes.end());
            if (p.way == Way::InPlace) {
                std::memcpy(writes.room(p.size), bytes.data(), p.size);
                ASSERT_TRUE(writes.commit(p.size));
            } else {
                // A copied piece comes from a buffer that is reused at once.
                std::vector<uint8_t> scratch(bytes.begin(), bytes.end());
                ASSERT_TRUE(writes.put(p.way == Way::Lasting ? bytes : std::span(scratch),
                                       p.way == Way::Lasting));
                std::fill(scratch.begin(), scratch.end(), 0);
            }
        }
        ASSERT_TRUE(writes.flush());
        ASSERT_EQ(sf_close(sf), 0);

        SF_INFO read_info{};
        SNDFILE* in = sf_open(path.c_str(), SFM_READ, &read_info);
        ASSERT_NE(in, nullptr);
        EXPECT_EQ(static_cast<size_t>(read_info.frames), expected.size() / f);
        std::vector<uint8_t> got(expected.size() + 16 * f);  // whole frames, room for more
        const auto n = sf_read_raw(in, got.data(), static_cast<sf_count_t>(got.size()));
        sf_close(in);
        got.resize(static_cast<size_t>(std::max<sf_count_t>(n, 0)));
        EXPECT_TRUE(got == expected) << "the data differs from what was handed over";
    }
}

}  // namespace
