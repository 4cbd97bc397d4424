// The host settings of the DOS services, read from the environment: PC_MEMORY (the size of
// the memory pool) and PC_DRIVES (drives besides C:).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/dos/host_dos.h"

namespace host::dos {

inline constexpr uint32_t MinimumMemoryBytes = 64 * 1024;
// Larger pools would allow a block whose 24-bit voice block length overflows.
inline constexpr uint32_t MaximumMemoryBytes = 16 * 1024 * 1024;

// A pool size: a byte count with an optional K or M suffix ("16M", "640K", "1048576"),
// from 64K to 16M. False with a message naming the setting when it is not one.
bool parse_memory_size(std::string_view text, uint32_t& bytes, std::string& message);

// Drive mappings "D=/some/dir;E=/other": a letter, "=", an existing host directory;
// entries separated by ";". A mapping of C replaces the host root.
bool parse_drive_mappings(std::string_view text, std::vector<DriveMapping>& drives,
                          std::string& message);

// The pool size PC_MEMORY asks for (the default when it is unset).
bool memory_size_from_settings(uint32_t& bytes, std::string& message);
// The default options with the drives PC_DRIVES adds.
bool dos_options_from_settings(DosOptions& options, std::string& message);
// Both, as every program reads them before it builds its PC: false with the one message
// that names the first bad setting.
bool dos_settings_from_environment(DosOptions& options, uint32_t& memory_bytes,
                                   std::string& message);

}  // namespace host::dos
