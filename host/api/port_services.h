// The PC's I/O ports, interrupt vectors and interrupt flag, as the card code reaches them.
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

    virtual uint8_t port_in(uint16_t port) = 0;
    virtual void port_out(uint16_t port, uint8_t value) = 0;
    virtual InterruptVector get_vector(uint8_t number) = 0;
    virtual void set_vector(uint8_t number, InterruptVector vector) = 0;
    // Clears and sets the interrupt flag. Interrupt routines run under the same lock, so
    // code between the two never sees one run.
    virtual void interrupts_off() = 0;
    virtual void interrupts_on() = 0;
};

}  // namespace host
