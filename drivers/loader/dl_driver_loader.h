// Makes voice driver files runnable: the file's bytes become a shared object in memory,
// which is opened, given the host objects and called through its entry.
#pragma once

#include "card/driver_binding.h"
#include "drivers/driver_host.h"

namespace drivers {

class DlDriverLoader final : public card::DriverLoader {
public:
    explicit DlDriverLoader(DriverHost host) : host_(host) {}
    std::unique_ptr<card::DriverModule> load(std::span<const uint8_t> file_bytes) override;

private:
    DriverHost host_;
};

}  // namespace drivers
