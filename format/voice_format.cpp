#include "format/voice_format.h"

#include <array>

namespace voc {

namespace {

constexpr std::string_view Signature = "Quorvial Voice File";
constexpr uint16_t CheckWord = static_cast<uint16_t>(~HeaderVersion + HeaderCheckBias);

constexpr Header make_header() {
    Header h{};
    for (size_t i = 0; i < Signature.size(); ++i) h[i] = static_cast<uint8_t>(Signature[i]);
    h[19] = 0x1A;
    h[20] = HeaderSize & 0xFF;
    h[21] = HeaderSize >> 8;
    h[22] = HeaderVersion & 0xFF;
    h[23] = HeaderVersion >> 8;
    h[24] = CheckWord & 0xFF;
    h[25] = CheckWord >> 8;
    return h;
}

static_assert(Signature.size() == 19);
static_assert(CheckWord == 0x1129);

}  // namespace

const Header VoiceHeader = make_header();

bool header_is_valid(std::span<const uint8_t, HeaderSize> header) {
    const uint16_t version = static_cast<uint16_t>(header[22] | header[23] << 8);
    const uint16_t check = static_cast<uint16_t>(header[24] | header[25] << 8);
    return check == static_cast<uint16_t>(~version + HeaderCheckBias);
}

std::optional<BlockHeader> read_block_header(std::span<const uint8_t> bytes, uint64_t pos) {
    if (pos >= bytes.size()) return std::nullopt;
    const uint8_t type = bytes[pos];
    if (type == 0) return BlockHeader{0, 0};
    if (bytes.size() - pos < BlockHeaderSize) return std::nullopt;
    return BlockHeader{type, block_length(bytes, static_cast<uint32_t>(pos))};
}

void store_block_length(std::span<uint8_t> bytes, uint32_t pos, uint32_t length) {
    bytes[pos + 1] = static_cast<uint8_t>(length);
    bytes[pos + 2] = static_cast<uint8_t>(length >> 8);
    bytes[pos + 3] = static_cast<uint8_t>(length >> 16);
}

uint32_t rate_from_time_constant(uint8_t time_constant) {
    return 1000000u / (256u - time_constant);
}

// A rate of 0 has no time constant; it is taken as the slowest the byte can say (tc 0).
uint8_t time_constant_from_rate(uint32_t rate) {
    if (rate == 0) return 0;
    return static_cast<uint8_t>(256u - 1000000u / rate);
}

uint32_t rate_from_extended_constant(uint16_t extended_constant, bool stereo) {
    const uint32_t channels = stereo ? 2 : 1;
    return 256000000u / (65536u - extended_constant) / channels;
}

uint16_t extended_constant_from_rate(uint32_t rate, bool stereo) {
    const uint64_t samples = uint64_t{rate} * (stereo ? 2 : 1);
    if (samples == 0) return 0;
    return static_cast<uint16_t>(65536u - static_cast<uint32_t>(256000000u / samples));
}

std::string_view block_type_name(uint8_t type) {
    static constexpr std::array<std::string_view, 9> Names = {
        "Terminator", "Voice",  "Subsequence", "Silence", "Marker",
        "ASCII",      "Repeat", "EndRepeat",   "Extended"};
    return type < Names.size() ? Names[type] : std::string_view{};
}

std::string_view pack_type_name(uint8_t pack_type) {
    switch (pack_type) {
        case 1:
            return "2 : 1";
        case 2:
            return "3 : 1";
        case 3:
            return "4 : 1";
        default:
            return {};
    }
}

}  // namespace voc
