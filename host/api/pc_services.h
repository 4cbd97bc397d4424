// The services of the PC a program runs on, handed to the system code by the program's main.
#pragma once

#include "host/api/bios_services.h"
#include "host/api/display_services.h"
#include "host/api/dos_services.h"
#include "host/api/memory_services.h"
#include "host/api/mouse_services.h"
#include "host/api/port_services.h"

namespace host {

struct PcServices {
    DosServices& dos;
    MemoryServices& memory;
    BiosServices& bios;
    DisplayServices& display;
    MouseServices& mouse;
    PortServices& ports;
};

}  // namespace host
