// Programming the PC's first DMA controller for one transfer, shared by everything that
// drives the card: the card kit's DMA test, the voice drivers and the host's card check.
#pragma once

#include <cstdint>

#include "host/api/card_ports.h"
#include "host/api/port_services.h"

namespace host::card_ports {

// Masks the channel, clears the byte flip-flop, sets the mode, the page (address bits
// 23-16), the address and the count (length - 1), each 16-bit value low byte first, and
// unmasks the channel. The controller's address wraps inside its 64 KiB page, so the
// caller keeps a transfer from crossing one.
inline void program_dma(host::PortServices& ports, uint8_t channel, uint32_t linear_address,
                        uint16_t count_minus_one, uint8_t mode) {
    channel &= 3;
    ports.port_out(DmaSingleMaskPort, static_cast<uint8_t>(channel | DmaMaskChannelBit));
    ports.port_out(DmaClearFlipFlopPort, 0);
    ports.port_out(DmaModePort, static_cast<uint8_t>((mode & ~3u) | channel));
    ports.port_out(DmaPagePorts[channel], static_cast<uint8_t>(linear_address >> 16));
    ports.port_out(dma_address_port(channel), static_cast<uint8_t>(linear_address));
    ports.port_out(dma_address_port(channel), static_cast<uint8_t>(linear_address >> 8));
    ports.port_out(dma_count_port(channel), static_cast<uint8_t>(count_minus_one));
    ports.port_out(dma_count_port(channel), static_cast<uint8_t>(count_minus_one >> 8));
    ports.port_out(DmaSingleMaskPort, channel);
}

}  // namespace host::card_ports
