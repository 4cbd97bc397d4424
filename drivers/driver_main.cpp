// The exported face of one driver file; compiled once per driver with its kind and
// identification.
#include <array>
#include <cstring>

#include "drivers/driver_host.h"
#include "drivers/voice_driver.h"

namespace {

constexpr uint16_t Version = 0x0200;  // 2.00

// Bytes not set here stay zero, the one behind the identification included, since its terminator
// is not copied. Words are stored low byte first: 20h then 02h reads as port 220h.
constexpr std::array<uint8_t, card::ImageSize> make_image() {
    std::array<uint8_t, card::ImageSize> image{};
    constexpr char id[] = VT_DRIVER_ID;
    for (size_t i = 0; id[i] != '\0'; ++i)
        image[card::ImageIdentification + i] = static_cast<uint8_t>(id[i]);
    image[card::ImageBasePort] = 0x20;
    image[card::ImageBasePort + 1] = 0x02;
    image[card::ImageIrq] = 5;
    image[card::ImageVersion] = Version & 0xFF;
    image[card::ImageVersion + 1] = Version >> 8;
    image[card::ImageDmaChannel] = 1;
    return image;
}

// Built at the first call and kept until the library is unloaded, so attach and each later entry
// call reach the same driver state.
drivers::VoiceDriver& driver() {
    static drivers::VoiceDriver instance(VT_DRIVER_KIND);
    return instance;
}

}  // namespace

extern "C" {

// C linkage keeps the exported names unmangled, which the loader's lookup by plain string depends
// on.
__attribute__((visibility("default"))) std::array<uint8_t, card::ImageSize> vt_driver_image =
    make_image();

__attribute__((visibility("default"))) void vt_driver_attach(const drivers::DriverHost* host) {
    driver().attach(*host);
}

__attribute__((visibility("default"))) uint16_t vt_driver_entry(card::DriverRegisters* registers) {
    return driver().call(*registers);
}
}
