// For the driver tests: where the drivers are, waiting for the status word, block
// sequences and checks of recorded voice data.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "format/adpcm.h"
#include "format/voice_format.h"

namespace test {

// The build directory as a DOS path on drive C: (the host root), as SOUND names it.
inline std::string sound_directory() {
    std::string path = std::filesystem::path(VT_DRIVER_DIR).parent_path().string();
    for (char& c : path)
        if (c == '/') c = '\\';
    return "C:" + path;
}

// Waits until the status word falls to 0; false after the limit.
inline bool wait_for_end(const uint16_t& status,
                         std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::atomic_ref<const uint16_t>(status).load() != 0) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Waits until the file holds at least `bytes`; false after the limit.
inline bool wait_for_file_size(const std::filesystem::path& file, uintmax_t bytes,
                               std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    std::error_code error;
    while (std::filesystem::file_size(file, error) < bytes || error) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Block builders.
inline void put_block(std::vector<uint8_t>& out, voc::BlockType type,
                      std::vector<uint8_t> payload) {
    out.push_back(static_cast<uint8_t>(type));
    const auto n = static_cast<uint32_t>(payload.size());
    out.push_back(static_cast<uint8_t>(n));
    out.push_back(static_cast<uint8_t>(n >> 8));
    out.push_back(static_cast<uint8_t>(n >> 16));
    out.insert(out.end(), payload.begin(), payload.end());
}

inline std::vector<uint8_t> ramp(size_t n, uint8_t from, int step) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(from + static_cast<int>(i) * step);
    return v;
}

inline std::vector<uint8_t> with(std::vector<uint8_t> head, const std::vector<uint8_t>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// A small sequence of every block type, the bytes the card must play for it and the time
// constant of each of those bytes.
struct BlockSequence {
    std::vector<uint8_t> blocks;
    std::vector<uint8_t> expected;
    std::vector<uint8_t> rates;
};

inline BlockSequence every_block_type() {
    BlockSequence out;
    std::vector<uint8_t>& blocks = out.blocks;
    std::vector<uint8_t>& expected = out.expected;
    std::vector<uint8_t>& rates = out.rates;
    const auto expect = [&](const std::vector<uint8_t>& bytes, uint8_t tc) {
        expected.insert(expected.end(), bytes.begin(), bytes.end());
        rates.insert(rates.end(), bytes.size(), tc);
    };

    const auto plain = ramp(3000, 10, 3);  // longer than one DMA block
    put_block(blocks, voc::BlockType::Voice, with({131, 0}, plain));
    expect(plain, 131);

    const uint16_t stereo_constant = voc::extended_constant_from_rate(22050, true);
    put_block(
        blocks, voc::BlockType::Extended,
        {static_cast<uint8_t>(stereo_constant), static_cast<uint8_t>(stereo_constant >> 8), 0, 1});
    const auto pairs = ramp(40, 200, -2);
    put_block(blocks, voc::BlockType::Voice, with({0x00, 0}, pairs));  // its own byte is ignored
    expect(pairs, static_cast<uint8_t>(stereo_constant >> 8));

    put_block(blocks, voc::BlockType::Silence, {0x2C, 0x01, 56});  // 300 periods at 5000 Hz
    expect(std::vector<uint8_t>(300, 0x80), 56);
    put_block(blocks, voc::BlockType::Marker, {7, 0});
    put_block(blocks, voc::BlockType::ASCII, {'h', 'i', 0});

    for (const voc::PackType pack :
         {voc::PackType::Adpcm4, voc::PackType::Adpcm26, voc::PackType::Adpcm2}) {
        // A wave that moves every code, packed as a Voice block and a Subsequence block.
        std::vector<uint8_t> wave(1 + 24 * 20 + 1);
        for (size_t i = 0; i < wave.size(); ++i)
            wave[i] = static_cast<uint8_t>(128 + ((i * 37) % 90) - 45);
        const size_t split = 1 + 24 * 8;
        voc::AdpcmState packer;
        const auto head =
            voc::pack_voice_data(pack, std::span(wave).first(split), packer, wave[split]);
        const auto tail = voc::pack_subsequence_data(
            pack, std::span(wave).subspan(split, wave.size() - 1 - split), packer, wave.back());
        put_block(blocks, voc::BlockType::Voice, with({166, static_cast<uint8_t>(pack)}, head));
        put_block(blocks, voc::BlockType::Subsequence, tail);
        voc::AdpcmState player;
        std::vector<uint8_t> decoded;
        voc::unpack_voice_data(pack, head, player, decoded);
        voc::unpack_subsequence_data(pack, tail, player, decoded);
        expect(decoded, 166);
    }

    // Repeat 2: the loop body sounds three times.
    put_block(blocks, voc::BlockType::Repeat, {2, 0});
    put_block(blocks, voc::BlockType::Voice, {200, 0, 1, 2, 3});
    put_block(blocks, voc::BlockType::EndRepeat, {});
    for (int i = 0; i < 3; ++i) expect({1, 2, 3}, 200);
    blocks.push_back(0);

    return out;
}

// Checks that the bytes are a voice file: the header, one Voice block of unpacked data
// and its Subsequence blocks, and a Terminator as the last byte. Returns the samples.
inline std::vector<uint8_t> recorded_samples(const std::vector<uint8_t>& file) {
    std::vector<uint8_t> samples;
    EXPECT_GE(file.size(), voc::HeaderSize + 6 + 1);
    if (file.size() < voc::HeaderSize + 6 + 1) return samples;
    EXPECT_TRUE(std::equal(voc::VoiceHeader.begin(), voc::VoiceHeader.end(), file.begin()));
    uint64_t pos = voc::HeaderSize;
    for (;;) {
        const auto header = voc::read_block_header(file, pos);
        if (!header) {
            ADD_FAILURE() << "block at " << pos << " runs past the end";
            return samples;
        }
        if (header->type == 0) break;
        EXPECT_TRUE(header->type == 1 || header->type == 2) << "type " << int{header->type};
        const uint64_t data = pos + 4 + (header->type == 1 ? 2 : 0);
        const uint64_t next = voc::next_block(pos, header->length);
        if (next > file.size()) {
            ADD_FAILURE() << "block at " << pos << " runs past the end";
            return samples;
        }
        samples.insert(samples.end(), file.begin() + static_cast<long>(data),
                       file.begin() + static_cast<long>(next));
        pos = next;
    }
    EXPECT_EQ(pos + 1, file.size());
    return samples;
}

// Every sample is the one after its predecessor in the card's input cycle.
inline void expect_input_order(const std::vector<uint8_t>& samples, size_t cycle) {
    for (size_t i = 1; i < samples.size(); ++i)
        ASSERT_EQ(samples[i], (samples[i - 1] + 1) % cycle) << "sample " << i;
}

}  // namespace test
