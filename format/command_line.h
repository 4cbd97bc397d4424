// How the programs read their command lines: upper-cased arguments, decimal numbers and
// voice file names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace voc {

// A number as typed: leading blanks and tabs are skipped, one plus or minus sign is
// allowed, digits are taken up to the first other character; no digits give 0.
struct DecimalText {
    bool negative = false;
    uint32_t value = 0;         // modulo 2^32
    bool past_32_bits = false;  // the digits give more than 2^32 - 1
};

inline DecimalText scan_decimal(std::string_view text) {
    DecimalText number;
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) number.negative = text[i++] == '-';
    uint64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10u + static_cast<uint64_t>(text[i] - '0');
        if (value > UINT32_MAX) number.past_32_bits = true;
        value &= UINT32_MAX;
    }
    number.value = static_cast<uint32_t>(value);
    return number;
}

// The value wraps modulo 2^32, so its low 16 bits are the value modulo 65536.
inline uint32_t read_decimal(std::string_view text) {
    const DecimalText number = scan_decimal(text);
    return number.negative ? 0u - number.value : number.value;
}

// The value without the wrap: nullopt for a negative number or one past 32 bits, so that a
// caller can refuse a value out of its range rather than take what is left after a cut.
inline std::optional<uint32_t> read_decimal_exact(std::string_view text) {
    const DecimalText number = scan_decimal(text);
    if (number.past_32_bits || (number.negative && number.value != 0)) return std::nullopt;
    return number.value;
}

// Upper-cases the letters a to z and nothing else.
inline std::string upper_case(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

// Cuts everything from the first full stop after the last backslash or slash (both separate
// directories) and appends ".VOC"; a full stop in a directory name stays.
inline std::string with_voice_extension(std::string_view name) {
    const size_t slash = name.find_last_of("\\/");
    const size_t from = slash == std::string_view::npos ? 0 : slash + 1;
    std::string out(name.substr(0, name.find('.', from)));
    out += ".VOC";
    return out;
}

}  // namespace voc
