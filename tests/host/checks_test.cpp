// A broken invariant stops the program with the place and what was broken, in every build.
#include <gtest/gtest.h>

#include "host/api/check.h"
#include "host/pc/port_bus.h"

namespace {

TEST(ChecksDeathTest, ABrokenCheckStopsWithWhatShouldHaveHeld) {
    const int devices = 2;
    EXPECT_DEATH(VT_CHECK(devices == 1, "one device"),
                 "checks_test.cpp:[0-9]+: invariant broken: one device \\(devices == 1\\)");
    VT_CHECK(devices == 2, "two devices");
}

TEST(ChecksDeathTest, APortClaimedTwiceStopsTheMachine) {
    host::pc::PortBus bus;
    const host::pc::PortRegistration card = bus.claim(0x220, 16, {});
    EXPECT_DEATH((void)bus.claim(0x22E, 4, {}),
                 "invariant broken: a port claimed by one device only");
}

}  // namespace
