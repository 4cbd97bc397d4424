// The PC a program runs on, put together from the host settings: DOS over the host's files,
// the memory pool, the keyboard, screen and mouse, the card on its bus with its audio
// devices and, when the program wants one, the CD-ROM drive heard through the card. Each
// program's main assembles one and hands its services to the system code.
#pragma once

#include <memory>
#include <string>

#include "host/api/pc_services.h"
#include "host/bios/host_frontend.h"
#include "host/card/machine.h"
#include "host/cdrom/cd_speaker.h"
#include "host/cdrom/virtual_drive.h"
#include "host/dos/host_dos.h"
#include "host/dos/memory_pool.h"

namespace host::assembly {

struct PcRequest {
    // Names the program in every message: "kaldo2: ...".
    std::string program;
    // A console program takes its keys from the terminal (or a script), never from a window.
    bool console = false;
    // PC_CDROM is read, and a disc it names is put in a drive that plays into the card.
    bool cd_drive = false;
};

class AssembledPc {
public:
    AssembledPc(const AssembledPc&) = delete;
    AssembledPc& operator=(const AssembledPc&) = delete;

    dos::HostDos& dos() { return dos_; }
    dos::MemoryPool& pool() { return pool_; }
    bios::HostFrontend& frontend() { return frontend_; }
    card::Machine& machine() { return *machine_; }
    // Null without PC_CDROM, or when its disc could not be used.
    cdrom::VirtualDrive* cd_drive() { return cd_drive_.get(); }
    // The services the system code is given.
    PcServices services();

private:
    friend std::unique_ptr<AssembledPc> assemble_pc(const PcRequest& request);
    AssembledPc(dos::DosOptions dos_options, uint32_t memory_bytes,
                bios::FrontendSettings frontend_settings);

    // In the order they are built on each other, so that each goes before what it uses.
    dos::HostDos dos_;
    dos::MemoryPool pool_;
    bios::HostFrontend frontend_;
    std::unique_ptr<cdrom::VirtualDrive> cd_drive_;
    std::unique_ptr<card::Machine> machine_;
    std::unique_ptr<cdrom::CdSpeaker> cd_speaker_;
};

// Reads the settings and builds the PC. A wrong setting, or a card that cannot be built,
// is printed on standard error after the program's name, and the result is null; a disc
// that cannot be used leaves the PC without a drive, and says why the same way.
std::unique_ptr<AssembledPc> assemble_pc(const PcRequest& request);

}  // namespace host::assembly
