// Tiny discs written by the tests: WAV tracks and raw images of a few CD frames each, whose
// samples say which frame they belong to.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace test {

inline constexpr uint32_t CdFrameSamples = 588;

// Every sample of disc frame n (counted from the first frame of the track's data) holds
// the value `base` + 256 * (n % 128), left and right alike, so its 8-bit form names the frame.
inline std::vector<uint8_t> cd_audio(uint32_t frames, int16_t base = 0) {
    std::vector<uint8_t> bytes;
    bytes.reserve(frames * CdFrameSamples * 4);
    for (uint32_t frame = 0; frame < frames; ++frame) {
        const auto value = static_cast<uint16_t>(base + 256 * static_cast<int>(frame % 128));
        for (uint32_t i = 0; i < CdFrameSamples * 2; ++i) {
            bytes.push_back(static_cast<uint8_t>(value));
            bytes.push_back(static_cast<uint8_t>(value >> 8));
        }
    }
    return bytes;
}

inline void put32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
inline void put16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

inline std::vector<uint8_t> wav_file(const std::vector<uint8_t>& data, uint16_t channels = 2,
                                     uint32_t rate = 44100, uint16_t bits = 16) {
    std::vector<uint8_t> out = {'R', 'I', 'F', 'F'};
    put32(out, static_cast<uint32_t>(36 + data.size()));
    for (const char c : std::string("WAVEfmt ")) out.push_back(static_cast<uint8_t>(c));
    put32(out, 16);
    put16(out, 1);
    put16(out, channels);
    put32(out, rate);
    put32(out, rate * channels * bits / 8);
    put16(out, static_cast<uint16_t>(channels * bits / 8));
    put16(out, bits);
    for (const char c : std::string("data")) out.push_back(static_cast<uint8_t>(c));
    put32(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// A folder of WAV tracks of the given lengths in frames.
inline std::filesystem::path wav_disc(const TempDir& dir, const std::vector<uint32_t>& frames,
                                      const std::string& folder = "disc") {
    std::filesystem::create_directories(dir / folder);
    for (size_t i = 0; i < frames.size(); ++i) {
        const std::string name = folder + "/track" + std::to_string(10 + i) + ".wav";
        dir.write(name, wav_file(cd_audio(frames[i], static_cast<int16_t>(-16384))));
    }
    return dir / folder;
}

// A hand-moved clock for the drive.
struct ManualClock {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::chrono::nanoseconds elapsed{};
    std::chrono::steady_clock::time_point now() const { return start + elapsed; }
    void advance(std::chrono::nanoseconds step) { elapsed += step; }
};

}  // namespace test
