#include "format/block_info.h"

#include <algorithm>
#include <cstdio>

#include "format/voice_format.h"

namespace voc {

namespace {

uint16_t word(std::span<const uint8_t> p, size_t at) {
    const uint8_t lo = at < p.size() ? p[at] : 0;
    const uint8_t hi = at + 1 < p.size() ? p[at + 1] : 0;
    return static_cast<uint16_t>(lo | hi << 8);
}
uint8_t byte(std::span<const uint8_t> p, size_t at) {
    return at < p.size() ? p[at] : 0;
}

}  // namespace

const char* block_row_name(uint8_t type) {
    static constexpr const char* names[] = {"Terminator", "Voice",     "Subsequence",
                                            "Silence",    "Marker ",   "ASCII  ",
                                            "Repeat ",    "EndRepeat", ""};
    return type <= MaxBlockType ? names[type] : "";
}

uint32_t rate_figure(uint8_t tc) {
    if (tc >= 234) return 44100;
    if (tc == 211) return 22050;
    const uint32_t rate = 1000000u / (256u - tc);
    return rate - rate % 10;
}

bool block_info_text(uint8_t type, uint32_t length, std::span<const uint8_t> payload,
                     ExtendedValues& remembered, std::string& text) {
    char buffer[64] = {};
    const auto len = static_cast<long>(length);
    switch (static_cast<BlockType>(type)) {
        case BlockType::Voice:
            if (remembered.rate != 0 && remembered.mode != 0) {
                std::snprintf(buffer, sizeof buffer, "%-5uHz   ST  %6ld",
                              static_cast<unsigned>(remembered.rate / 2), len);
                if (remembered.pack != 0) buffer[12] = static_cast<char>('0' + remembered.pack);
            } else if (remembered.rate != 0) {
                std::snprintf(buffer, sizeof buffer, "%-5uHz  UPK  %6ld",
                              static_cast<unsigned>(remembered.rate), len);
            } else {
                std::snprintf(buffer, sizeof buffer, "%-5uHz   PK  %6ld",
                              static_cast<unsigned>(rate_figure(byte(payload, 0))), len);
                if (byte(payload, 1) == 0) {
                    buffer[9] = 'U';
                } else {
                    buffer[12] = static_cast<char>('0' + byte(payload, 1));
                }
            }
            remembered = {};
            break;
        case BlockType::Subsequence:
            std::snprintf(buffer, sizeof buffer, "%20ld", len);
            break;
        case BlockType::Silence: {
            const double rate = 1000000u / (256u - byte(payload, 2));
            std::snprintf(buffer, sizeof buffer, "%1.3f Sec", word(payload, 0) / rate);
            remembered = {};
            break;
        }
        case BlockType::Marker:
        case BlockType::Repeat:
            std::snprintf(buffer, sizeof buffer, "%d", static_cast<int16_t>(word(payload, 0)));
            remembered = {};
            break;
        case BlockType::ASCII: {
            size_t n = 0;
            while (n < 21 && n < payload.size() && n < length && payload[n] != 0) ++n;
            std::copy_n(payload.begin(), n, buffer);  // nothing when no payload is held
            remembered = {};
            break;
        }
        case BlockType::Extended: {
            uint32_t rate = 256000000u / (65536u - word(payload, 0));
            rate -= rate % 20;
            remembered.rate = static_cast<uint16_t>(std::min<uint32_t>(rate, 44100));
            remembered.pack = byte(payload, 2);
            remembered.mode = byte(payload, 3);
            break;
        }
        case BlockType::Terminator:
        case BlockType::EndRepeat:
            remembered = {};
            break;
        default:
            return false;
    }
    text = buffer;
    return true;
}

}  // namespace voc
