// The card's settings, read from the MARBELON variable, and the interrupt and DMA values
// derived from them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace card {

struct CardSettings {
    uint16_t base_port = 0x220;
    int16_t irq = 0;
    int16_t dma_channel = 1;
    uint16_t card_type = 1;
};

// Result of read_card_settings.
enum class SettingsResult : uint16_t {
    Read = 0,
    Missing = 1,
    BadPort = 2,  // the A field
    BadIrq = 3,   // the I field
    BadDma = 4,   // the D field
};

// Reads MARBELON from an environment block (strings "NAME=value", each ended by a zero
// byte, the block ended by an empty string). Fields are taken in the order A, I, D, T and
// the first bad one ends the parse; the fields taken before it keep their new values.
SettingsResult read_card_settings(std::span<const uint8_t> environment_block,
                                  CardSettings& settings);

// The value of a variable in an environment block. The name must match exactly; blanks
// between it and "=" are skipped.
std::optional<std::string_view> environment_value(std::span<const uint8_t> environment_block,
                                                  std::string_view name);

// The same parse over the variable's value alone.
SettingsResult parse_card_settings(std::string_view value, CardSettings& settings);

// What an interrupt line needs at the two interrupt controllers.
struct IrqFields {
    uint16_t pic_mask_port;  // 21h for lines 0-7, 0A1h for 8-15
    uint16_t vector_number;  // line + 8, or line + 68h for the second controller
    uint8_t pic_mask_bit;
};
IrqFields irq_fields(int16_t irq);

}  // namespace card
