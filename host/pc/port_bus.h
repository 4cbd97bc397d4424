// The I/O port bus: devices claim ranges of ports; a read of a port nobody claims gives
// OpenBusValue and a write to one is lost.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace host::pc {

struct PortHandler {
    std::function<uint8_t(uint16_t port)> read;               // empty: reads OpenBusValue
    std::function<void(uint16_t port, uint8_t value)> write;  // empty: writes are lost
};

class PortBus;

// A claim on a port range; the ports are released when it is destroyed.
class PortRegistration {
public:
    PortRegistration() = default;
    PortRegistration(PortBus& bus, int slot) : bus_(&bus), slot_(slot) {}
    PortRegistration(PortRegistration&& other) noexcept;
    PortRegistration& operator=(PortRegistration&& other) noexcept;
    PortRegistration(const PortRegistration&) = delete;
    PortRegistration& operator=(const PortRegistration&) = delete;
    ~PortRegistration();

private:
    PortBus* bus_ = nullptr;
    int slot_ = -1;
};

// Not locked: the owner (host::pc::Pc) serialises every access under its bus lock, and
// claims are made and released while no other thread uses the bus.
class PortBus {
public:
    // Nothing drives an unclaimed port, so it reads 0: a poll for a device's ready bit
    // there never succeeds and every bounded wait runs to its limit.
    static constexpr uint8_t OpenBusValue = 0x00;

    PortBus();
    // Claims ports first .. first + count - 1; claiming a port twice is a wiring fault.
    [[nodiscard]] PortRegistration claim(uint16_t first, uint16_t count, PortHandler handler);
    uint8_t read(uint16_t port);
    void write(uint16_t port, uint8_t value);

private:
    friend class PortRegistration;
    struct Claim {
        uint16_t first = 0;
        uint16_t count = 0;
        PortHandler handler;
    };
    void release(int slot);

    std::vector<Claim> claims_;
    std::vector<int16_t> slot_of_port_;  // 65536 entries, -1 where unclaimed
};

}  // namespace host::pc
