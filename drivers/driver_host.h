// What a loaded voice driver is given by the program that loads it, and the symbols every
// driver file exports.
#pragma once

#include <cstdint>

#include "card/driver_abi.h"
#include "host/api/dos_services.h"
#include "host/api/memory_services.h"
#include "host/api/port_services.h"

namespace drivers {

struct DriverHost {
    host::PortServices* ports = nullptr;
    host::MemoryServices* memory = nullptr;  // also the memory the DMA controller reaches
    host::DosServices* dos = nullptr;        // the disk driver's files
};

inline constexpr const char* ImageSymbol = "vt_driver_image";
inline constexpr const char* EntrySymbol = "vt_driver_entry";
inline constexpr const char* AttachSymbol = "vt_driver_attach";

using EntryFunction = uint16_t (*)(card::DriverRegisters*);
using AttachFunction = void (*)(const DriverHost*);

}  // namespace drivers
