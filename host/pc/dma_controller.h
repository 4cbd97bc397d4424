// The first DMA controller of the PC (channels 0-3, byte transfers) with its page
// registers. Devices move bytes with single transfers; physical memory is a span whose
// byte address is page x 10000h + address.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "host/api/card_ports.h"
#include "host/pc/port_bus.h"

namespace host::pc {

inline constexpr uint16_t DmaStatusCommandPort = 0x08;
// The ports programs use are defined once with the rest of what they program.
using host::card_ports::DmaClearFlipFlopPort;
using host::card_ports::DmaModePort;
using host::card_ports::DmaPagePorts;
using host::card_ports::DmaSingleMaskPort;
inline constexpr uint16_t DmaMasterClearPort = 0x0D;
inline constexpr uint16_t DmaClearMasksPort = 0x0E;
inline constexpr uint16_t DmaWriteMasksPort = 0x0F;
inline constexpr int DmaChannels = 4;

// The transfer kind in bits 3-2 of the mode register, as the controller names the
// direction: a "write" goes from the device into memory.
enum class DmaTransfer : uint8_t { Verify = 0, WriteToMemory = 1, ReadFromMemory = 2, Illegal = 3 };

struct DmaChannelState {
    uint16_t base_address = 0;
    uint16_t base_count = 0;
    uint16_t address = 0;
    uint16_t count = 0;
    uint8_t page = 0;
    uint8_t mode = 0;
    bool masked = true;
    bool terminal_count = false;  // reached since the status register was last read

    DmaTransfer transfer() const { return static_cast<DmaTransfer>((mode >> 2) & 3); }
    bool auto_initialise() const { return mode & 0x10; }
    bool decrement() const { return mode & 0x20; }
};

// Not locked: the owner serialises every access under its bus lock.
class DmaController {
public:
    DmaController(PortBus& bus, std::span<uint8_t> memory);

    // Moves bytes from a device into memory until the bytes run out, the channel is
    // masked or the count runs out without auto-initialisation; returns how many the
    // channel took. A channel programmed for the other direction or for verifying takes
    // them without writing memory.
    size_t write_to_memory(int channel, std::span<const uint8_t> bytes);
    // Moves bytes from memory to a device, with the same limits; returns how many.
    // Bytes beyond the memory, or from a channel programmed otherwise, read 0FFh.
    size_t read_from_memory(int channel, std::span<uint8_t> bytes);

    const DmaChannelState& channel(int number) const { return channels_[number]; }

private:
    bool ready(int channel) const;
    uint32_t physical_address(const DmaChannelState& state) const;
    void step(DmaChannelState& state);
    uint8_t read_port(uint16_t port);
    void write_port(uint16_t port, uint8_t value);

    std::span<uint8_t> memory_;
    std::array<DmaChannelState, DmaChannels> channels_;
    bool high_byte_next_ = false;  // the byte flip-flop
    uint8_t command_ = 0;
    PortRegistration channel_ports_;
    PortRegistration control_ports_;
    PortRegistration page_ports_low_;
    PortRegistration page_port_zero_;
};

}  // namespace host::pc
