// The box that answers the system's critical errors (drive not ready, write-protected disk,
// read or write fault) while the editor runs in graphics: "RETRY" repeats the failing call,
// "ABORT" makes it fail with an error its caller reports.
#pragma once

#include <cstdint>
#include <string>

#include "host/api/dos_services.h"
#include "ui/toolkit.h"

namespace editor {

inline constexpr uint16_t CriticalRetry = 1;
inline constexpr uint16_t CriticalFail = 3;

// "Drive B - Drive not ready." for a disk error, "Bad FAT." and the cause otherwise.
std::string critical_error_text(uint16_t device, uint16_t error_code);

extern ui::Window critical_window;

// What the box keeps in the editor's state: its save area from the memory pool and the hook
// it replaced while it is installed, and the answer of its last run.
struct CriticalErrorState {
    uint32_t save_segment = 0;
    uint8_t* save_area = nullptr;
    host::CriticalHandler previous_handler;
    uint16_t answer = CriticalFail;
    // Set when the user chose ABORT; an operation that keeps failing may test it to stop.
    uint8_t aborted = 0;
};

// Lays the box out, takes its save area from the memory pool once, and installs the
// handler on the DOS services' critical-error hook. The toolkit is attached to the
// editor's state, which keeps what the box holds.
void install_critical_handler(ui::Toolkit& tk, host::DosServices& dos);
// Puts the previous hook back and gives the save area back.
void remove_critical_handler(ui::Toolkit& tk, host::DosServices& dos);

// The handler itself: shows the box and returns the answer code (1 retry, 3 fail).
uint16_t critical_error_box(ui::Toolkit& tk, uint16_t device, uint16_t error_code);

}  // namespace editor
