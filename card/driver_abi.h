// What a voice driver and the program that loads it agree on: the register set of a call,
// the function numbers and the fields of the driver's image.
#pragma once

#include <cstddef>
#include <cstdint>

namespace card {

// A call: BX is the function number, the result comes back in AX. ES:DI carries every
// address the program hands over (the status word, a buffer, voice data), as a plain
// pointer; a far address into the memory pool (function 0Fh) travels as segment in DX and
// offset in AX.
struct DriverRegisters {
    uint16_t ax = 0;
    uint16_t bx = 0;
    uint16_t cx = 0;
    uint16_t dx = 0;
    void* es_di = nullptr;
};

enum DriverFunction : uint16_t {
    DriverSetPort = 0x01,
    DriverSetIrq = 0x02,
    DriverInitialise = 0x03,
    DriverSpeaker = 0x04,
    DriverSetStatusWord = 0x05,
    DriverPlay = 0x06,
    DriverRecord = 0x07,
    DriverStop = 0x08,
    DriverEndOfUse = 0x09,
    DriverErrorCode = 0x0E,
    DriverSetBuffer = 0x0F,
    DriverStereo = 0x10,
    DriverInputSource = 0x11,
    DriverInputFilter = 0x12,
    DriverSetDma = 0x13,
    DriverSetVolume = 0x15,
    DriverFilterSwitch = 0x16,
    DriverReadVolumes = 0x18,
    DriverGetVolume = 0x19,
};

// Error codes of function 0Eh.
enum DriverError : uint16_t {
    DriverOk = 0,
    DriverNoMemory = 1,
    DriverBusy = 2,  // another voice process is on
    DriverReadError = 3,
    DriverWriteError = 4,
    DriverSeekError = 5,
    DriverDiskFull = 6,
    DriverBadVoiceFile = 7,
    DriverBadBlock = 8,  // a block type above 8 while playing
    DriverNotInitialised = 9,
    DriverNoCard = 10,
    DriverBadVersion = 11,
    DriverIrqError = 12,
    DriverDmaError = 13,
    DriverBadArgument = 14,
};

// Offsets in the image.
inline constexpr size_t ImageIdentification = 0x03;  // text and a zero byte
inline constexpr size_t ImageBasePort = 0x30;        // word
inline constexpr size_t ImageIrq = 0x32;             // byte
inline constexpr size_t ImageVersion = 0x33;         // word: major high, minor low
inline constexpr size_t ImageDmaChannel = 0x39;      // word
inline constexpr size_t ImageSize = 0x40;

}  // namespace card
