// The voice file joiner: one target voice file from source files and inserted blocks,
// processed strictly from left to right.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "host/api/dos_services.h"
#include "host/api/memory_services.h"

namespace joiner {

// Size of the work buffer an argument is copied into, terminating NUL included.
inline constexpr size_t WorkBufferSize = 80;

// Runs the joiner on the arguments that follow the program name and returns the exit
// status: 0 when the target was written and every source joined, 1 otherwise.
int run_joiner(host::DosServices& dos, std::span<const std::string_view> args);
// The same with the buffers taken from the program's memory; a pool without room for them
// ends the run with "Not enough memory." and status 1.
int run_joiner(host::DosServices& dos, host::MemoryServices& memory,
               std::span<const std::string_view> args);

// Upper-cases the letters a to z and nothing else.
std::string upper_case(std::string_view text);

// Cuts everything from the first full stop after the last backslash and appends ".VOC".
std::string replace_extension(std::string_view name);

// Decimal number: leading blanks and tabs skipped, one sign, digits up to the first
// non-digit, the value taken modulo 65536; no digits give 0.
uint16_t parse_number(std::string_view text);

}  // namespace joiner
