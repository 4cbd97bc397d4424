/*
 * Models the DMA controller as register state behind the port bus, plus two block moves that
 * devices call. Programs set address, count, mode, page and mask through write_port;
 * write_to_memory and read_from_memory then run one step for each byte while ready allows it. A
 * step that exhausts the count either reloads the channel or masks it, and that mask is what ends
 * a move early. One byte flip-flop serves the address and count ports of all the channels, for
 * reads and writes alike, so a program must clear it before relying on the byte order.
 */
#include "host/pc/dma_controller.h"

#include "host/api/check.h"

namespace host::pc {

namespace {

constexpr uint8_t ControllerDisabled = 0x04;  // command register bit 2
constexpr uint8_t MaskSetFlag = 0x04;         // single mask register bit 2

// Gives -1 for a port that belongs to no channel; callers test for that before indexing.
int page_channel(uint16_t port) {
    for (int channel = 0; channel < DmaChannels; ++channel) {
        if (DmaPagePorts[channel] == port) return channel;
    }
    return -1;
}

}  // namespace

// The handlers capture this, so the controller must stay at one address while its ports are
// claimed.
DmaController::DmaController(PortBus& bus, std::span<uint8_t> memory) : memory_(memory) {
    auto read = [this](uint16_t port) { return read_port(port); };
    auto write = [this](uint16_t port, uint8_t value) { write_port(port, value); };
    channel_ports_ = bus.claim(0x00, 8, {read, write});
    control_ports_ = bus.claim(DmaStatusCommandPort, 8, {read, write});
    page_ports_low_ = bus.claim(0x81, 3, {read, write});
    page_port_zero_ = bus.claim(0x87, 1, {read, write});
}

uint8_t DmaController::read_port(uint16_t port) {
    // Even ports are addresses and odd ones counts, two ports to a channel: port 5 is the count of
    // channel 2.
    if (port < 8) {
        const DmaChannelState& state = channels_[port / 2];
        const uint16_t value = (port & 1) ? state.count : state.address;
        const bool high = high_byte_next_;
        high_byte_next_ = !high_byte_next_;
        return static_cast<uint8_t>(high ? value >> 8 : value);
    }
    // Reading the status has a side effect: it reports each channel's terminal count and clears
    // it, so a second read in a row gives 0.
    if (port == DmaStatusCommandPort) {
        uint8_t status = 0;
        for (int channel = 0; channel < DmaChannels; ++channel) {
            if (channels_[channel].terminal_count) status |= static_cast<uint8_t>(1u << channel);
            channels_[channel].terminal_count = false;
        }
        return status;
    }
    if (const int channel = page_channel(port); channel >= 0) return channels_[channel].page;
    return PortBus::OpenBusValue;
}

void DmaController::write_port(uint16_t port, uint8_t value) {
    if (port < 8) {
        DmaChannelState& state = channels_[port / 2];
        // Each write replaces one half and keeps the other. With the flip-flop clear, 34h and then
        // 12h give 1234h.
        uint16_t& base = (port & 1) ? state.base_count : state.base_address;
        if (high_byte_next_) {
            base = static_cast<uint16_t>((base & 0x00FF) | (value << 8));
        } else {
            base = static_cast<uint16_t>((base & 0xFF00) | value);
        }
        high_byte_next_ = !high_byte_next_;
        // Writing a base register loads the current register with it as well.
        state.address = state.base_address;
        state.count = state.base_count;
        return;
    }
    switch (port) {
        case DmaStatusCommandPort:
            command_ = value;
            return;
        case DmaSingleMaskPort:
            // Bits 1-0 pick the channel and bit 2 the new state: 05h masks channel 1, 01h opens
            // it.
            channels_[value & 3].masked = value & MaskSetFlag;
            return;
        case DmaModePort:
            channels_[value & 3].mode = value;
            return;
        case DmaClearFlipFlopPort:
            high_byte_next_ = false;
            return;
        // Masks every channel but leaves addresses, counts, modes and pages as they were.
        case DmaMasterClearPort:
            high_byte_next_ = false;
            command_ = 0;
            for (DmaChannelState& state : channels_) {
                state.masked = true;
                state.terminal_count = false;
            }
            return;
        case DmaClearMasksPort:
            for (DmaChannelState& state : channels_) state.masked = false;
            return;
        case DmaWriteMasksPort:
            for (int channel = 0; channel < DmaChannels; ++channel) {
                // One bit for each channel, replacing all four masks at once: 0Dh leaves only
                // channel 1 open.
                channels_[channel].masked = value & (1u << channel);
            }
            return;
        default:
            break;
    }
    if (const int channel = page_channel(port); channel >= 0) channels_[channel].page = value;
}

bool DmaController::ready(int channel) const {
    VT_CHECK(channel >= 0 && channel < DmaChannels, "a DMA channel of the controller");
    return !(command_ & ControllerDisabled) && !channels_[channel].masked;
}

uint32_t DmaController::physical_address(const DmaChannelState& state) const {
    return (uint32_t{state.page} << 16) | state.address;
}

// The count is tested before it is decremented, so a channel moves one byte more than its count: a
// count of 3 gives four steps, the last taking it from 0 to FFFFh and setting the terminal count.
void DmaController::step(DmaChannelState& state) {
    // The address wraps inside its 64 KiB page: the page register does not count.
    state.address =
        static_cast<uint16_t>(state.decrement() ? state.address - 1 : state.address + 1);
    const uint16_t before = state.count--;
    if (before != 0) return;
    state.terminal_count = true;
    if (state.auto_initialise()) {
        state.address = state.base_address;
        state.count = state.base_count;
    } else {
        state.masked = true;
    }
}

size_t DmaController::write_to_memory(int channel, std::span<const uint8_t> bytes) {
    size_t moved = 0;
    DmaChannelState& state = channels_[channel];
    // Asked again for every byte, since the step before may have masked the channel.
    while (moved < bytes.size() && ready(channel)) {
        const uint32_t address = physical_address(state);
        if (state.transfer() == DmaTransfer::WriteToMemory && address < memory_.size()) {
            memory_[address] = bytes[moved];
        }
        // The channel advances even when nothing was stored, so address and count keep pace with
        // the device for a verify or an address beyond memory.
        step(state);
        ++moved;
    }
    return moved;
}

size_t DmaController::read_from_memory(int channel, std::span<uint8_t> bytes) {
    size_t moved = 0;
    DmaChannelState& state = channels_[channel];
    while (moved < bytes.size() && ready(channel)) {
        const uint32_t address = physical_address(state);
        const bool reads =
            state.transfer() == DmaTransfer::ReadFromMemory && address < memory_.size();
        bytes[moved] = reads ? memory_[address] : 0xFF;
        step(state);
        ++moved;
    }
    return moved;
}

}  // namespace host::pc
