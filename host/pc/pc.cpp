/*
 * Ties the bus, controllers, vectors and interrupt flag together and runs interrupt routines on
 * whichever thread finds one deliverable. Port writes, raised lines and interrupts_on all end in
 * deliver_interrupts, which acknowledges a request and calls its vector until none is left. The
 * interrupt flag is a mutex together with the id of its holder, which lets a thread recognise its
 * own hold and not lock twice.
 */
#include "host/pc/pc.h"

#include <chrono>

#include "host/api/bios_services.h"

namespace host::pc {

TickSource steady_tick_source() {
    const auto start = std::chrono::steady_clock::now();
    return [start] {
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        return static_cast<uint32_t>(elapsed.count() * TicksPerSecond);
    };
}

Pc::Pc(std::span<uint8_t> physical_memory, TickSource ticks)
    : pics_(bus_), dma_(bus_, physical_memory), ticks_(std::move(ticks)) {
    // An empty source is replaced by the steady clock, so bios_ticks can call it without a test.
    if (!ticks_) ticks_ = steady_tick_source();
}

uint8_t Pc::port_in(uint16_t port) {
    std::lock_guard lock(bus_mutex_);
    return bus_.read(port);
}

// The bus lock ends before delivery, which takes the same non-recursive mutex again.
void Pc::port_out(uint16_t port, uint8_t value) {
    {
        std::lock_guard lock(bus_mutex_);
        bus_.write(port, value);
    }
    // The write may have raised a line, unmasked one or ended an interrupt.
    deliver_interrupts();
}

InterruptVector Pc::get_vector(uint8_t number) {
    // This thread already holds the interrupt lock, with the flag cleared or inside a routine;
    // locking again would deadlock.
    if (flag_owner_.load() == std::this_thread::get_id()) return vectors_[number];
    std::lock_guard lock(interrupt_mutex_);
    return vectors_[number];
}

void Pc::set_vector(uint8_t number, InterruptVector vector) {
    if (flag_owner_.load() == std::this_thread::get_id()) {
        vectors_[number] = vector;
        return;
    }
    std::lock_guard lock(interrupt_mutex_);
    vectors_[number] = vector;
}

// Calls are not counted: two in a row are undone by one interrupts_on. Waits while another thread
// runs a routine.
void Pc::interrupts_off() {
    const auto self = std::this_thread::get_id();
    if (flag_owner_.load() == self) return;
    interrupt_mutex_.lock();
    flag_owner_.store(self);
}

void Pc::interrupts_on() {
    const auto self = std::this_thread::get_id();
    if (flag_owner_.load() != self || routine_thread_.load() == self) return;
    // The owner is cleared before unlocking; afterwards the store could wipe out the id of the
    // next holder.
    flag_owner_.store(std::thread::id{});
    interrupt_mutex_.unlock();
    deliver_interrupts();
}

bool Pc::interrupts_enabled() {
    return flag_owner_.load() != std::this_thread::get_id();
}

uint16_t Pc::bios_ticks() {
    // Keeps the low 16 bits: 70000 ticks read as 4464.
    return static_cast<uint16_t>(ticks_());
}

void Pc::raise_irq(int line) {
    {
        std::lock_guard lock(bus_mutex_);
        pics_.raise(line);
    }
    deliver_interrupts();
}

void Pc::deliver_interrupts() {
    const auto self = std::this_thread::get_id();
    if (flag_owner_.load() == self) return;
    for (;;) {
        {
            std::lock_guard bus_lock(bus_mutex_);
            if (!pics_.has_deliverable()) return;
        }
        std::lock_guard lock(interrupt_mutex_);
        std::optional<uint8_t> vector;
        {
            std::lock_guard bus_lock(bus_mutex_);
            // May find nothing: another thread can take the request between the check above and
            // this lock.
            vector = pics_.acknowledge();
        }
        if (!vector) return;
        // The processor clears the flag on entry; the routine's own interrupts_on does not
        // open it (no nesting), and the flag is set again when the routine returns.
        flag_owner_.store(self);
        routine_thread_.store(self);
        // Runs without the bus lock, so the routine can use the ports.
        run_vector(*vector);
        routine_thread_.store(std::thread::id{});
        flag_owner_.store(std::thread::id{});
    }
}

void Pc::run_vector(uint8_t number) {
    // Copied first, as a routine may replace its own vector while it runs.
    const InterruptVector vector = vectors_[number];
    if (vector.routine) {
        vector.routine(vector.context);
        return;
    }
    if (number == RedirectVector) {
        {
            // Released before the nested call, which may take the bus lock itself.
            std::lock_guard bus_lock(bus_mutex_);
            bus_.write(SlaveCommandPort, NonSpecificEoi);
        }
        run_vector(LineTwoVector);
        return;
    }
    // No routine installed: the default one just ends the interrupt.
    std::lock_guard bus_lock(bus_mutex_);
    if (number >= SlaveVectorBase && number < SlaveVectorBase + 8) {
        bus_.write(SlaveCommandPort, NonSpecificEoi);
    }
    bus_.write(MasterCommandPort, NonSpecificEoi);
}

}  // namespace host::pc
