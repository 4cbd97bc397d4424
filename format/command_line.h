// How the programs read their command lines: upper-cased arguments, decimal numbers and
// voice file names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace voc {

// Leading blanks and tabs are skipped, one plus or minus sign is allowed, digits are taken
// up to the first other character; no digits give 0. The value wraps modulo 2^32, so its
// low 16 bits are the value modulo 65536.
inline uint32_t read_decimal(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    uint32_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10u + static_cast<uint32_t>(text[i] - '0');
    }
    return negative ? 0u - value : value;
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
