// Writes the seed inputs of fuzz_qvtool into the directory given: the shapes of voice file
// that have broken export, info or check, each for every container and both loop modes.
// An input is the target's choice byte followed by the blocks behind the header.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "format/voice_format.h"
#include "qvtool/containers.h"
#include "tests/fuzz/qvtool_choice.h"

namespace {

using voc::BlockType;
using Bytes = std::vector<uint8_t>;

void put(Bytes& out, BlockType type, const Bytes& payload) {
    const auto n = static_cast<uint32_t>(payload.size());
    out.push_back(static_cast<uint8_t>(type));
    out.push_back(static_cast<uint8_t>(n));
    out.push_back(static_cast<uint8_t>(n >> 8));
    out.push_back(static_cast<uint8_t>(n >> 16));
    out.insert(out.end(), payload.begin(), payload.end());
}

Bytes voice(size_t n, uint8_t time_constant = 156) {
    Bytes b = {time_constant, 0};
    for (size_t i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(i * 7));
    return b;
}

Bytes extended(uint16_t constant, bool stereo) {
    return {uint8_t(constant), uint8_t(constant >> 8), 0, uint8_t(stereo ? 1 : 0)};
}

Bytes markers(int n) {
    Bytes b;
    for (int i = 0; i < n; ++i) {
        put(b, BlockType::Voice, voice(2));
        put(b, BlockType::Marker, {uint8_t(i), uint8_t(i >> 8)});
    }
    b.push_back(0);
    return b;
}

std::vector<std::pair<std::string, Bytes>> shapes() {
    std::vector<std::pair<std::string, Bytes>> s;
    Bytes b;
    // Texts that are not UTF-8, before and after the sound.
    put(b, BlockType::ASCII, {'c', 'a', 'f', 0xE9, 0});
    put(b, BlockType::ASCII, {0x87, 0x82, 0xFF, 0});
    put(b, BlockType::Voice, voice(300));
    put(b, BlockType::ASCII, {'g', 'a', 'r', 0x87, 'o', 'n', 0});
    put(b, BlockType::Voice, voice(30));
    b.push_back(0);
    s.emplace_back("texts", std::move(b));
    s.emplace_back("markers-2730", markers(2730));
    s.emplace_back("markers-6000", markers(6000));
    b = {};  // one marker in a loop of 9999
    put(b, BlockType::Repeat, {0x0F, 0x27});
    put(b, BlockType::Voice, voice(2));
    put(b, BlockType::Marker, {1, 0});
    put(b, BlockType::EndRepeat, {});
    b.push_back(0);
    s.emplace_back("repeated-marker", std::move(b));
    b = {};  // plays nothing, with a comment
    put(b, BlockType::ASCII, {'h', 'i', 0});
    b.push_back(0);
    s.emplace_back("no-sound", std::move(b));
    s.emplace_back("header-only", Bytes{});
    b = {};  // a loop around no sound
    put(b, BlockType::Voice, voice(100));
    put(b, BlockType::Repeat, {3, 0});
    put(b, BlockType::Marker, {1, 0});
    put(b, BlockType::EndRepeat, {});
    b.push_back(0);
    s.emplace_back("empty-loop", std::move(b));
    b = {};  // 44.1 kHz stereo, and an Extended block a Silence apart from its Voice block
    put(b, BlockType::Extended, extended(62634, true));
    put(b, BlockType::Voice, voice(400, 0));
    put(b, BlockType::Extended, extended(59732, true));
    put(b, BlockType::Silence, {100, 0, 156});
    put(b, BlockType::Voice, voice(400));
    b.push_back(0);
    s.emplace_back("extended", std::move(b));
    b = {};  // the highest and the lowest rates an Extended block states
    put(b, BlockType::Extended, extended(65535, false));
    put(b, BlockType::Voice, voice(50));
    put(b, BlockType::Extended, extended(0, true));
    put(b, BlockType::Voice, voice(50));
    b.push_back(0);
    s.emplace_back("extended-extremes", std::move(b));
    b = {};  // loops nested deeper than the drivers follow
    for (int i = 0; i < 17; ++i) put(b, BlockType::Repeat, {2, 0});
    put(b, BlockType::Voice, voice(40));
    for (int i = 0; i < 17; ++i) put(b, BlockType::EndRepeat, {});
    b.push_back(0);
    s.emplace_back("deep-loops", std::move(b));
    b = {};  // everything but the Terminator
    put(b, BlockType::Voice, voice(200));
    put(b, BlockType::Marker, {1, 0});
    s.emplace_back("no-terminator", std::move(b));
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    const size_t containers = qvtool::containers().size();
    if (containers > fuzz_qvtool::ChoosableContainers) {
        std::fprintf(stderr, "%s: %zu containers, but the choice byte tells only %zu apart\n",
                     argv[0], containers, fuzz_qvtool::ChoosableContainers);
        return 1;
    }
    for (const auto& [name, blocks] : shapes()) {
        for (size_t c = 0; c < containers; ++c) {
            for (const uint8_t keep : {0, 1}) {
                const auto choice =
                    static_cast<uint8_t>(fuzz_qvtool::container_bits(c) | 4 | keep);  // 16 bits
                std::ofstream f(dir / (name + "-" + std::string(qvtool::containers()[c].name) +
                                       (keep ? "-keep" : "")),
                                std::ios::binary);
                f.put(static_cast<char>(choice));
                f.write(reinterpret_cast<const char*>(blocks.data()),
                        static_cast<std::streamsize>(blocks.size()));
                if (!f) return 1;
            }
        }
    }
    return 0;
}
