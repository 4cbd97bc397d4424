#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "host/pc/pc.h"

namespace {

using host::InterruptVector;
using host::pc::Pc;

// An interrupt routine that records what it saw and, when told to, ends the interrupt
// the way a program's handler does: the slave first for lines 8-15, then the master.
struct Recorder {
    Pc* pc = nullptr;
    int line = 0;
    bool send_eoi = true;
    std::atomic<int> runs{0};
    std::atomic<bool> flag_was_clear{true};

    static void routine(void* context) {
        auto* self = static_cast<Recorder*>(context);
        ++self->runs;
        if (self->pc->interrupts_enabled()) self->flag_was_clear = false;
        // Inside a routine interrupts_on must not open the flag for nested interrupts.
        self->pc->interrupts_on();
        if (self->pc->interrupts_enabled()) self->flag_was_clear = false;
        if (!self->send_eoi) return;
        if (self->line >= 8) self->pc->port_out(0xA0, 0x20);
        self->pc->port_out(0x20, 0x20);
    }
    InterruptVector vector() { return {&Recorder::routine, this}; }
};

class PcInterruptTest : public ::testing::Test {
protected:
    PcInterruptTest() : pc(memory, [this] { return ticks.load(); }) {}

    void unmask(int line) {
        if (line == 2) line = 9;
        const uint16_t port = line < 8 ? 0x21 : 0xA1;
        pc.port_out(port, static_cast<uint8_t>(pc.port_in(port) & ~(1u << (line % 8))));
    }

    std::vector<uint8_t> memory = std::vector<uint8_t>(0x1000);
    std::atomic<uint32_t> ticks{0};
    Pc pc;
};

TEST_F(PcInterruptTest, EachLineReachesItsVector) {
    const struct {
        int line;
        uint8_t vector;
    } cases[] = {{3, 0x0B}, {5, 0x0D}, {7, 0x0F}, {10, 0x72}, {15, 0x77}, {2, 0x0A}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "line " << c.line);
        Recorder recorder;
        recorder.pc = &pc;
        recorder.line = c.line == 2 ? 2 : c.line;
        pc.set_vector(c.vector, recorder.vector());
        unmask(c.line);
        pc.raise_irq(c.line);
        EXPECT_EQ(recorder.runs, 1);
        EXPECT_TRUE(recorder.flag_was_clear);
        EXPECT_EQ(pc.interrupt_controllers().in_service(0), 0);
        EXPECT_EQ(pc.interrupt_controllers().in_service(1), 0);
        pc.set_vector(c.vector, {});
    }
}

TEST_F(PcInterruptTest, MaskedRequestWaitsUntilTheLineIsOpened) {
    Recorder recorder;
    recorder.pc = &pc;
    recorder.line = 5;
    pc.set_vector(0x0D, recorder.vector());
    pc.raise_irq(5);  // masked as the BIOS leaves it
    EXPECT_EQ(recorder.runs, 0);
    EXPECT_EQ(pc.interrupt_controllers().requests(0) & 0x20, 0x20);
    unmask(5);
    EXPECT_EQ(recorder.runs, 1);
}

TEST_F(PcInterruptTest, InServiceLineBlocksUntilEndOfInterrupt) {
    Recorder recorder;
    recorder.pc = &pc;
    recorder.line = 10;
    recorder.send_eoi = false;
    pc.set_vector(0x72, recorder.vector());
    unmask(10);
    pc.raise_irq(10);
    pc.raise_irq(10);
    EXPECT_EQ(recorder.runs, 1);
    // The master alone is not enough: the slave still has line 10 in service.
    pc.port_out(0x20, 0x20);
    EXPECT_EQ(recorder.runs, 1);
    recorder.send_eoi = true;
    pc.port_out(0xA0, 0x20);
    EXPECT_EQ(recorder.runs, 2);
}

TEST_F(PcInterruptTest, HigherPriorityLineInterruptsALowerOneInService) {
    Recorder low;
    low.pc = &pc;
    low.line = 7;
    low.send_eoi = false;
    Recorder high;
    high.pc = &pc;
    high.line = 3;
    pc.set_vector(0x0F, low.vector());
    pc.set_vector(0x0B, high.vector());
    unmask(7);
    unmask(3);
    pc.raise_irq(7);
    pc.raise_irq(3);
    EXPECT_EQ(low.runs, 1);
    EXPECT_EQ(high.runs, 1);
    EXPECT_EQ(pc.interrupt_controllers().in_service(0), 0x80);
}

TEST_F(PcInterruptTest, WithdrawnRequestNeverRuns) {
    Recorder recorder;
    recorder.pc = &pc;
    recorder.line = 5;
    pc.set_vector(0x0D, recorder.vector());
    pc.interrupts_off();
    unmask(5);
    pc.raise_irq(5);
    {
        auto lock = pc.lock_bus();
        pc.interrupt_controllers().lower(5);
    }
    pc.interrupts_on();
    EXPECT_EQ(recorder.runs, 0);
}

TEST_F(PcInterruptTest, ClearedFlagHoldsOffInterruptsFromOtherThreads) {
    Recorder recorder;
    recorder.pc = &pc;
    recorder.line = 5;
    pc.set_vector(0x0D, recorder.vector());
    unmask(5);
    pc.interrupts_off();
    EXPECT_FALSE(pc.interrupts_enabled());
    pc.interrupts_off();  // clearing a clear flag changes nothing
    std::thread device([this] { pc.raise_irq(5); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(recorder.runs, 0);
    // A vector may be changed while the flag is clear, by the thread that cleared it.
    EXPECT_EQ(pc.get_vector(0x0D), recorder.vector());
    pc.interrupts_on();
    device.join();
    EXPECT_EQ(recorder.runs, 1);
    EXPECT_TRUE(pc.interrupts_enabled());
}

TEST_F(PcInterruptTest, InterruptsOnFromAnotherThreadDoesNotOpenTheFlag) {
    pc.interrupts_off();
    std::thread other([this] {
        EXPECT_TRUE(pc.interrupts_enabled());
        pc.interrupts_on();
    });
    other.join();
    EXPECT_FALSE(pc.interrupts_enabled());
    pc.interrupts_on();
    EXPECT_TRUE(pc.interrupts_enabled());
}

TEST_F(PcInterruptTest, VectorWithoutRoutineEndsTheInterrupt) {
    unmask(12);
    pc.raise_irq(12);
    EXPECT_EQ(pc.interrupt_controllers().in_service(0), 0);
    EXPECT_EQ(pc.interrupt_controllers().in_service(1), 0);
    // And the next request on the line runs again.
    Recorder recorder;
    recorder.pc = &pc;
    recorder.line = 12;
    pc.set_vector(0x74, recorder.vector());
    pc.raise_irq(12);
    EXPECT_EQ(recorder.runs, 1);
}

TEST_F(PcInterruptTest, MaskAndServiceRegistersReadBack) {
    pc.port_out(0x21, 0x5A);
    pc.port_out(0xA1, 0xC3);
    EXPECT_EQ(pc.port_in(0x21), 0x5A);
    EXPECT_EQ(pc.port_in(0xA1), 0xC3);
    pc.port_out(0x21, 0xFF);
    pc.raise_irq(4);
    pc.port_out(0x20, 0x0A);  // read the request register
    EXPECT_EQ(pc.port_in(0x20), 0x10);
    pc.port_out(0x20, 0x0B);  // read the in-service register
    EXPECT_EQ(pc.port_in(0x20), 0x00);
}

TEST_F(PcInterruptTest, ReinitialisedControllerUsesItsNewVectorBase) {
    Recorder recorder;
    recorder.pc = &pc;
    recorder.line = 1;
    pc.set_vector(0x51, recorder.vector());
    pc.port_out(0x20, 0x11);  // initialisation with a fourth word
    pc.port_out(0x21, 0x50);  // vector base
    pc.port_out(0x21, 0x04);  // slave on line 2
    pc.port_out(0x21, 0x01);
    EXPECT_EQ(pc.port_in(0x21), 0x00);  // all lines open after initialisation
    pc.raise_irq(1);
    EXPECT_EQ(recorder.runs, 1);
}

TEST_F(PcInterruptTest, BiosTicksAreTheLowWordOfTheTickSource) {
    ticks = 0x12345;
    EXPECT_EQ(pc.bios_ticks(), 0x2345);
    ticks = 0x1FFFF;
    EXPECT_EQ(pc.bios_ticks(), 0xFFFF);
}

TEST(PortBusTest, ClaimsAnswerUntilReleased) {
    host::pc::PortBus bus;
    uint8_t written = 0;
    {
        host::pc::PortRegistration claim =
            bus.claim(0x300, 2,
                      {[](uint16_t port) { return static_cast<uint8_t>(port & 0xFF); },
                       [&](uint16_t, uint8_t value) { written = value; }});
        EXPECT_EQ(bus.read(0x301), 0x01);
        bus.write(0x300, 0x77);
        EXPECT_EQ(written, 0x77);
        EXPECT_EQ(bus.read(0x302), host::pc::PortBus::OpenBusValue);
        host::pc::PortRegistration moved = std::move(claim);
        EXPECT_EQ(bus.read(0x300), 0x00);
        EXPECT_EQ(bus.read(0x301), 0x01);
    }
    EXPECT_EQ(bus.read(0x301), host::pc::PortBus::OpenBusValue);
    bus.write(0x300, 0x11);
    EXPECT_EQ(written, 0x77);
    // The ports may be claimed again once released.
    host::pc::PortRegistration again =
        bus.claim(0x301, 1, {[](uint16_t) { return uint8_t{0x42}; }, {}});
    EXPECT_EQ(bus.read(0x301), 0x42);
}

}  // namespace
