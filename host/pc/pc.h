// The PC around the sound card: the port bus, the interrupt controllers and vectors, the
// DMA controller, the interrupt flag and the BIOS tick. One object, created fresh by
// each owner; devices attach to it and claim their ports.
//
// Locking: the bus lock serialises every port access and all device state (the bus,
// controllers and attached devices); port handlers run under it. The interrupt lock is
// held by the thread that cleared the interrupt flag and by a thread running an
// interrupt routine, so the two never overlap. Order: the interrupt lock may be held
// while the bus lock is taken, never the other way round.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <thread>

#include "host/api/port_services.h"
#include "host/pc/dma_controller.h"
#include "host/pc/interrupt_controllers.h"
#include "host/pc/port_bus.h"

namespace host::pc {

// The BIOS tick count (18.2 a second); tests give one they can move.
using TickSource = std::function<uint32_t()>;
// Ticks counted by the steady clock from the moment the source is made.
TickSource steady_tick_source();

// The BIOS routine behind vector 71h: the slave's line 9 stands for the bus pin that was
// line 2, so it ends the slave's interrupt and runs vector 0Ah.
inline constexpr uint8_t RedirectVector = 0x71;
inline constexpr uint8_t LineTwoVector = 0x0A;

class Pc final : public host::PortServices {
public:
    Pc(std::span<uint8_t> physical_memory, TickSource ticks);
    Pc(const Pc&) = delete;
    Pc& operator=(const Pc&) = delete;

    uint8_t port_in(uint16_t port) override;
    void port_out(uint16_t port, uint8_t value) override;
    InterruptVector get_vector(uint8_t number) override;
    void set_vector(uint8_t number, InterruptVector vector) override;
    void interrupts_off() override;
    void interrupts_on() override;
    bool interrupts_enabled() override;
    uint16_t bios_ticks() override;

    // A device outside the bus lock raises a line; the interrupt runs on this thread
    // when it may.
    void raise_irq(int line);

    // Runs, on the calling thread, every interrupt that may run now: nothing when this
    // thread has cleared the interrupt flag or is itself inside an interrupt routine;
    // waits while another thread holds the interrupt lock. Call without the bus lock.
    void deliver_interrupts();

    // For devices: state they share with their own threads is guarded by this lock.
    [[nodiscard]] std::unique_lock<std::mutex> lock_bus() { return std::unique_lock(bus_mutex_); }
    // Need the bus lock.
    PortBus& bus() { return bus_; }
    InterruptControllers& interrupt_controllers() { return pics_; }
    DmaController& dma() { return dma_; }

private:
    void run_vector(uint8_t number);

    std::mutex bus_mutex_;
    PortBus bus_;
    InterruptControllers pics_;
    DmaController dma_;
    TickSource ticks_;

    std::mutex interrupt_mutex_;
    // The thread that holds the interrupt lock (flag cleared or routine running), and the
    // thread running a routine; each is compared only with the caller's own id, which no
    // other thread ever stores, so the comparison is exact without the lock.
    std::atomic<std::thread::id> flag_owner_{};
    std::atomic<std::thread::id> routine_thread_{};
    std::array<InterruptVector, 256> vectors_{};  // guarded by the interrupt lock
};

}  // namespace host::pc
