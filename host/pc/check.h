// An always-on assertion for invariants of the simulated hardware.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace host::pc {

[[noreturn]] inline void check_failed(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: hardware invariant broken: %s\n", file, line, what);
    std::abort();
}

}  // namespace host::pc

#define PC_CHECK(condition) \
    ((condition) ? void(0) : ::host::pc::check_failed(#condition, __FILE__, __LINE__))
