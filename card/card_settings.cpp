/*
 * Finds the MARBELON variable in an environment block and turns its lettered fields into the
 * card's port, interrupt, DMA channel and type. The search yields the text after the equals sign;
 * the parse then picks out each field by its letter and checks a value before storing it. A
 * separate helper maps an interrupt number to its controller values.
 */
#include "card/card_settings.h"

#include <optional>

#include "host/api/card_ports.h"

namespace card {

namespace {

constexpr std::string_view VariableName = "MARBELON";

char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::optional<uint8_t> digit_value(char c, bool hex) {
    if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
    if (!hex) return std::nullopt;
    const char u = upper(c);
    if (u >= 'A' && u <= 'F') return static_cast<uint8_t>(u - 'A' + 10);
    return std::nullopt;
}

// The number after the first occurrence of `letter`, accumulated in 16 bits as the field
// is stored; nothing when the letter is absent, nothing follows it, or a character that is
// not a digit appears before the next blank.
std::optional<uint16_t> field(std::string_view value, char letter, bool hex) {
    size_t pos = 0;
    while (pos < value.size() && upper(value[pos]) != letter) ++pos;
    if (pos == value.size()) return std::nullopt;
    ++pos;
    if (pos == value.size() || value[pos] == ' ') return std::nullopt;
    uint16_t number = 0;
    for (; pos < value.size() && value[pos] != ' '; ++pos) {
        const auto digit = digit_value(value[pos], hex);
        if (!digit) return std::nullopt;
        // With hex on, the text 220 builds up as 2h, 22h, 220h. The cast keeps the low 16 bits of
        // a longer number.
        number = static_cast<uint16_t>(number * (hex ? 16 : 10) + *digit);
    }
    return number;
}

}  // namespace

std::optional<std::string_view> environment_value(std::span<const uint8_t> block,
                                                  std::string_view name) {
    const std::string_view all(reinterpret_cast<const char*>(block.data()), block.size());
    size_t pos = 0;
    while (pos < all.size() && all[pos] != '\0') {
        size_t end = all.find('\0', pos);
        // A last entry without its zero byte runs to the end of the block; pos then passes that
        // end and the loop stops.
        if (end == std::string_view::npos) end = all.size();
        const std::string_view entry = all.substr(pos, end - pos);
        if (entry.starts_with(name)) {
            size_t eq = name.size();
            while (eq < entry.size() && entry[eq] == ' ') ++eq;
            // A longer name that merely starts the same way fails here and the search goes on. The
            // result is a view into the block, which must outlive it.
            if (eq < entry.size() && entry[eq] == '=') return entry.substr(eq + 1);
        }
        pos = end + 1;
    }
    return std::nullopt;
}

SettingsResult parse_card_settings(std::string_view value, CardSettings& settings) {
    const auto port = field(value, 'A', true);
    // The second hex digit selects 220h..260h; the last one is ignored.
    if (!port || *port < 0x200 || *port > 0x2FF || ((*port >> 4) & 0xF) < 2 ||
        ((*port >> 4) & 0xF) > 6)
        return SettingsResult::BadPort;
    settings.base_port = static_cast<uint16_t>(*port & 0xFFF0);

    const auto irq = field(value, 'I', false);
    if (!irq || *irq < 2 || *irq > 15) return SettingsResult::BadIrq;
    settings.irq = static_cast<int16_t>(*irq);

    const auto dma = field(value, 'D', false);
    // Channel 0 is valid, so only the upper limit is tested.
    if (!dma || *dma > 3) return SettingsResult::BadDma;
    settings.dma_channel = static_cast<int16_t>(*dma);

    // The T field is optional: if it is absent, unreadable or outside 1 to 3, the card type keeps
    // its earlier value.
    const auto type = field(value, 'T', false);
    if (type && *type >= 1 && *type <= 3) settings.card_type = *type;
    return SettingsResult::Read;
}

SettingsResult read_card_settings(std::span<const uint8_t> environment_block,
                                  CardSettings& settings) {
    const auto value = environment_value(environment_block, VariableName);
    if (!value) return SettingsResult::Missing;
    return parse_card_settings(*value, settings);
}

// The sign is dropped before the cast to a byte, so -5 and 5 give the same line; cast directly, -5
// would become 251.
IrqFields irq_fields(int16_t irq) {
    const host::card_ports::IrqLine line =
        host::card_ports::irq_line(static_cast<uint8_t>(irq < 0 ? -irq : irq));
    return {line.mask_port, line.vector, line.mask_bit};
}

}  // namespace card
