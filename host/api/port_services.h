// The PC's I/O ports, interrupt vectors, interrupt flag and timer tick, as the card code
// reaches them.
#pragma once

#include <cstdint>

namespace host {

// An interrupt vector: the routine the interrupt runs and the data it is given. Two vectors
// are the same vector when both parts are equal, so a saved vector can be put back.
struct InterruptVector {
    void (*routine)(void* context) = nullptr;
    void* context = nullptr;
    bool operator==(const InterruptVector&) const = default;
};

class PortServices {
public:
    virtual ~PortServices() = default;

    // A port nothing answers on reads 00h.
    virtual uint8_t port_in(uint16_t port) = 0;
    virtual void port_out(uint16_t port, uint8_t value) = 0;
    // Reads and replaces vector `number` with interrupts held off during the change.
    virtual InterruptVector get_vector(uint8_t number) = 0;
    virtual void set_vector(uint8_t number, InterruptVector vector) = 0;
    // Clears and sets the interrupt flag. Interrupt routines run under the same lock, so
    // code between the two never sees one run. The flag belongs to the thread that cleared
    // it: interrupts_on from another thread, or inside an interrupt routine, does nothing.
    virtual void interrupts_off() = 0;
    virtual void interrupts_on() = 0;
    // True when the calling thread may be interrupted (the flag is set for it), so a caller
    // can save the flag and put it back as it was.
    virtual bool interrupts_enabled() = 0;
    // The BIOS timer tick counter (the word at 0040:006Ch), 18.2 ticks a second.
    virtual uint16_t bios_ticks() = 0;
};

}  // namespace host
