#include <gtest/gtest.h>

#include <array>
#include <numeric>
#include <vector>

#include "host/api/card_dma.h"
#include "host/pc/pc.h"

namespace {

using host::pc::Pc;

constexpr std::array<uint8_t, 4> PagePorts = {0x87, 0x83, 0x81, 0x82};

class PcDmaTest : public ::testing::Test {
protected:
    PcDmaTest() : pc(memory, [] { return 0u; }) {}

    // Programs a channel through the ports with the sequence every card program shares.
    void program(int channel, uint32_t address, uint16_t count_less_one, uint8_t mode) {
        host::card_ports::program_dma(pc, static_cast<uint8_t>(channel), address, count_less_one,
                                      mode);
    }
    uint16_t read_register(uint16_t port) {
        pc.port_out(0x0C, 0);
        const uint8_t low = pc.port_in(port);
        return static_cast<uint16_t>(low | (pc.port_in(port) << 8));
    }
    size_t into_memory(int channel, const std::vector<uint8_t>& bytes) {
        auto lock = pc.lock_bus();
        return pc.dma().write_to_memory(channel, bytes);
    }
    size_t out_of_memory(int channel, std::vector<uint8_t>& bytes) {
        auto lock = pc.lock_bus();
        return pc.dma().read_from_memory(channel, bytes);
    }

    std::vector<uint8_t> memory = std::vector<uint8_t>(0x40000, 0xEE);
    Pc pc;
};

TEST_F(PcDmaTest, SingleTransferIntoMemoryStopsAtTerminalCount) {
    for (int channel = 0; channel < 4; ++channel) {
        SCOPED_TRACE(testing::Message() << "channel " << channel);
        const uint32_t address = 0x10100u + static_cast<uint32_t>(channel) * 0x100;
        program(channel, address, 3, 0x44);  // single, increment, into memory
        EXPECT_EQ(pc.port_in(PagePorts[channel]), 0x01);
        const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6};
        EXPECT_EQ(into_memory(channel, bytes), 4u);
        EXPECT_EQ(std::vector<uint8_t>(memory.begin() + address, memory.begin() + address + 5),
                  (std::vector<uint8_t>{1, 2, 3, 4, 0xEE}));
        // Terminal count: the count has wrapped, the channel masked itself, and the status
        // register reports it once.
        EXPECT_EQ(read_register(static_cast<uint16_t>(channel * 2 + 1)), 0xFFFF);
        EXPECT_EQ(read_register(static_cast<uint16_t>(channel * 2)), (address + 4) & 0xFFFF);
        EXPECT_EQ(into_memory(channel, bytes), 0u);
        EXPECT_EQ(pc.port_in(0x08) & 0x0F, 1 << channel);
        EXPECT_EQ(pc.port_in(0x08) & 0x0F, 0);
    }
}

// The page register takes all of address bits 23-16, so a buffer above 1 MiB is reached.
TEST_F(PcDmaTest, ProgrammingSetsEveryFieldOfTheChannel) {
    for (int channel = 0; channel < 4; ++channel) {
        SCOPED_TRACE(testing::Message() << "channel " << channel);
        program(channel, 0xA23456, 0x1FF, 0x58);
        const host::pc::DmaChannelState& state = pc.dma().channel(channel);
        EXPECT_EQ(state.page, 0xA2);
        EXPECT_EQ(state.base_address, 0x3456);
        EXPECT_EQ(state.base_count, 0x1FF);
        EXPECT_EQ(state.mode & 0xFC, 0x58);
        EXPECT_EQ(state.mode & 3, channel);
        EXPECT_FALSE(state.masked);
        EXPECT_EQ(read_register(static_cast<uint16_t>(channel * 2)), 0x3456);
    }
}

TEST_F(PcDmaTest, AddressWrapsInsideItsPage) {
    program(1, 0x2FFFE, 3, 0x44);
    EXPECT_EQ(into_memory(1, {9, 8, 7, 6}), 4u);
    EXPECT_EQ(memory[0x2FFFE], 9);
    EXPECT_EQ(memory[0x2FFFF], 8);
    EXPECT_EQ(memory[0x20000], 7);
    EXPECT_EQ(memory[0x20001], 6);
    EXPECT_EQ(memory[0x30000], 0xEE);
}

TEST_F(PcDmaTest, TransferOutOfMemoryAndAutoInitialisation) {
    std::iota(memory.begin() + 0x1000, memory.begin() + 0x1004, uint8_t{10});
    program(3, 0x1000, 3, 0x58);  // single, auto-initialise, out of memory
    std::vector<uint8_t> bytes(10);
    EXPECT_EQ(out_of_memory(3, bytes), 10u);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{10, 11, 12, 13, 10, 11, 12, 13, 10, 11}));
    EXPECT_EQ(pc.port_in(0x08) & 0x0F, 0x08);
    EXPECT_EQ(read_register(0x07), 1);  // two of four left in this round
    EXPECT_EQ(read_register(0x06), 0x1002);
}

TEST_F(PcDmaTest, DecrementingTransferWalksDown) {
    program(2, 0x1003, 2, 0x64);  // decrement, into memory
    EXPECT_EQ(into_memory(2, {1, 2, 3}), 3u);
    EXPECT_EQ(memory[0x1003], 1);
    EXPECT_EQ(memory[0x1002], 2);
    EXPECT_EQ(memory[0x1001], 3);
}

TEST_F(PcDmaTest, MaskedOrMismatchedChannelLeavesMemoryAlone) {
    program(1, 0x1000, 9, 0x44);
    pc.port_out(0x0A, 0x05);  // mask channel 1
    EXPECT_EQ(into_memory(1, {1, 2}), 0u);
    pc.port_out(0x0A, 0x01);
    EXPECT_EQ(into_memory(1, {1, 2}), 2u);
    EXPECT_EQ(memory[0x1000], 1);

    program(0, 0x2000, 9, 0x48);            // out of memory
    EXPECT_EQ(into_memory(0, {1, 2}), 2u);  // the count runs, memory does not change
    EXPECT_EQ(memory[0x2000], 0xEE);
    program(0, 0x2000, 9, 0x44);
    std::vector<uint8_t> bytes(2);
    EXPECT_EQ(out_of_memory(0, bytes), 2u);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0xFF, 0xFF}));
}

TEST_F(PcDmaTest, MasterClearMasksEveryChannel) {
    program(1, 0x1000, 9, 0x44);
    pc.port_out(0x0D, 0);
    EXPECT_EQ(into_memory(1, {1}), 0u);
    pc.port_out(0x0E, 0);  // clear all masks
    EXPECT_EQ(into_memory(1, {1}), 1u);
    pc.port_out(0x0F, 0x02);  // mask channel 1 only
    EXPECT_EQ(into_memory(1, {1}), 0u);
}

TEST_F(PcDmaTest, MemoryBeyondThePoolIsNotTouched) {
    program(1, 0xFF0000, 1, 0x44);
    EXPECT_EQ(into_memory(1, {1, 2}), 2u);
    program(1, 0xFF0000, 1, 0x48);
    std::vector<uint8_t> bytes(2);
    EXPECT_EQ(out_of_memory(1, bytes), 2u);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0xFF, 0xFF}));
}

}  // namespace
