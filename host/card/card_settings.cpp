/*
 * Turns the jumper text into a CardSettings value in one pass from left to right. Each field is a
 * letter with its number directly behind it; the letter picks the base, the range and the member
 * to set. The first bad field ends the parse with nullopt, so a caller gets a full set of values
 * or none.
 */
#include "host/card/card_settings.h"

#include <cctype>

namespace host::card {

namespace {

std::optional<uint32_t> parse_number(std::string_view digits, int base) {
    // Six digits at most keep the value inside 32 bits in either base: FFFFFF is 16777215.
    if (digits.empty() || digits.size() > 6) return std::nullopt;
    uint32_t value = 0;
    for (const char c : digits) {
        const int digit = std::isdigit(static_cast<unsigned char>(c))
                              ? c - '0'
                              : (std::isxdigit(static_cast<unsigned char>(c))
                                     ? std::toupper(static_cast<unsigned char>(c)) - 'A' + 10
                                     : 99);
        // The 99 given to other characters exceeds both bases, so this one test rejects them as
        // well as A to F in a decimal field.
        if (digit >= base) return std::nullopt;
        value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(digit);
    }
    return value;
}

}  // namespace

std::optional<CardSettings> parse_card_settings(std::string_view text) {
    CardSettings settings;
    size_t at = 0;
    while (at < text.size()) {
        if (text[at] == ' ' || text[at] == '\t') {
            ++at;
            continue;
        }
        size_t end = at;
        while (end < text.size() && text[end] != ' ' && text[end] != '\t') ++end;
        const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text[at])));
        const std::string_view digits = text.substr(at + 1, end - at - 1);
        at = end;
        const auto value = parse_number(digits, letter == 'A' ? 16 : 10);
        if (!value) return std::nullopt;
        switch (letter) {
            case 'A':
                // The low four bits must be zero: A220 passes, A225 fails.
                if (*value < 0x200 || *value > 0x2F0 || (*value & 0xF) != 0) return std::nullopt;
                settings.base_port = static_cast<uint16_t>(*value);
                break;
            case 'I':
                if (*value < 2 || *value > 15) return std::nullopt;
                settings.irq = static_cast<int>(*value);
                break;
            case 'D':
                if (*value > 3) return std::nullopt;
                settings.dma_channel = static_cast<int>(*value);
                break;
            case 'T':
                if (*value < 1 || *value > 3) return std::nullopt;
                settings.type = static_cast<int>(*value);
                break;
            default:
                return std::nullopt;
        }
    }
    return settings;
}

}  // namespace host::card
