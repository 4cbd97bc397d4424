#include "host/pc/port_bus.h"

#include <utility>

#include "host/api/check.h"

namespace host::pc {

PortRegistration::PortRegistration(PortRegistration&& other) noexcept
    : bus_(std::exchange(other.bus_, nullptr)), slot_(std::exchange(other.slot_, -1)) {}

PortRegistration& PortRegistration::operator=(PortRegistration&& other) noexcept {
    if (this != &other) {
        if (bus_) bus_->release(slot_);
        bus_ = std::exchange(other.bus_, nullptr);
        slot_ = std::exchange(other.slot_, -1);
    }
    return *this;
}

PortRegistration::~PortRegistration() {
    if (bus_) bus_->release(slot_);
}

PortBus::PortBus() : slot_of_port_(65536, -1) {}

PortRegistration PortBus::claim(uint16_t first, uint16_t count, PortHandler handler) {
    VT_CHECK(count > 0 && uint32_t{first} + count <= 65536, "a claim of ports on the bus");
    for (uint32_t port = first; port < uint32_t{first} + count; ++port) {
        VT_CHECK(slot_of_port_[port] < 0, "a port claimed by one device only");
    }
    int slot = 0;
    while (slot < static_cast<int>(claims_.size()) && claims_[slot].count != 0) ++slot;
    if (slot == static_cast<int>(claims_.size())) claims_.emplace_back();
    VT_CHECK(slot < 32767, "room for another claim on the bus");
    claims_[slot] = Claim{first, count, std::move(handler)};
    for (uint32_t port = first; port < uint32_t{first} + count; ++port) {
        slot_of_port_[port] = static_cast<int16_t>(slot);
    }
    return PortRegistration(*this, slot);
}

void PortBus::release(int slot) {
    Claim& claim = claims_[slot];
    for (uint32_t port = claim.first; port < uint32_t{claim.first} + claim.count; ++port) {
        slot_of_port_[port] = -1;
    }
    claim = Claim{};
}

uint8_t PortBus::read(uint16_t port) {
    const int slot = slot_of_port_[port];
    if (slot < 0 || !claims_[slot].handler.read) return OpenBusValue;
    return claims_[slot].handler.read(port);
}

void PortBus::write(uint16_t port, uint8_t value) {
    const int slot = slot_of_port_[port];
    if (slot < 0 || !claims_[slot].handler.write) return;
    claims_[slot].handler.write(port, value);
}

}  // namespace host::pc
