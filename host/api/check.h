// The one check for invariants that system code and the host keep: when one is broken the
// program cannot go on without doing damage, so it stops with the place and what was broken.
// Always on, in every build type.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace host {

[[noreturn]] inline void check_failed(std::string_view what, const char* condition,
                                      const char* file, int line) {
    std::fprintf(stderr, "%s:%d: invariant broken: %.*s (%s)\n", file, line,
                 static_cast<int>(what.size()), what.data(), condition);
    std::abort();
}

}  // namespace host

// VT_CHECK(condition, what): stops the program when the condition does not hold. `what` says
// in words what should have held; it is evaluated only then.
#define VT_CHECK(condition, what) \
    ((condition) ? void(0) : ::host::check_failed((what), #condition, __FILE__, __LINE__))
