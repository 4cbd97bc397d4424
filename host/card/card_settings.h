// Where the card sits: the PC_CARD setting, written as the card's jumpers are described
// ("A220 I5 D1 T3": base port in hex, interrupt line, DMA channel, card type).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace host::card {

struct CardSettings {
    uint16_t base_port = 0x220;
    int irq = 5;
    int dma_channel = 1;
    int type = 3;
    bool operator==(const CardSettings&) const = default;
};

// Fields may come in any order and any case, separated by blanks; a missing field keeps
// its default. Nullopt for an unknown letter, a bad number or a value out of range
// (base 200h-2F0h, line 2-15, channel 0-3, type 1-3).
std::optional<CardSettings> parse_card_settings(std::string_view text);

}  // namespace host::card
