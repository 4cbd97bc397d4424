// The CD-ROM extensions of the multiplex interrupt, as the CD player reaches them.
#pragma once

#include <cstdint>
#include <span>

namespace host {

// Status word bits of a device request.
inline constexpr uint16_t CdStatusError = 0x8000;
inline constexpr uint16_t CdStatusBusy = 0x0200;
inline constexpr uint16_t CdStatusDone = 0x0100;

// Error codes in the low byte of a failed request's status word.
inline constexpr uint16_t CdErrorUnknownUnit = 0x01;
inline constexpr uint16_t CdErrorNotReady = 0x02;
inline constexpr uint16_t CdErrorUnknownCommand = 0x03;
inline constexpr uint16_t CdErrorSectorNotFound = 0x08;
inline constexpr uint16_t CdErrorGeneralFailure = 0x0C;

class CdromServices {
public:
    virtual ~CdromServices() = default;

    struct DriveCheck {
        uint16_t count = 0;         // BX after AX = 1500h
        uint16_t first_letter = 0;  // CX: letter number of the first drive, 0 = A:
    };
    // AX = 1500h, BX = 0.
    virtual DriveCheck drive_check() = 0;

    // AX = 1501h: five bytes a drive (subunit, far address of the device header) into
    // `buffer`. False stands for the carry flag: the buffer is too small or no drive.
    virtual bool drive_list(std::span<uint8_t> buffer) = 0;

    // AX = 1510h, CX = `letter`, ES:BX = `request`. An IOCTL request's control block, which
    // its far address at offset 0Eh names, is `control_block`: the caller writes its first
    // byte (the control code) and the drive fills the rest. The drive writes the request's
    // status word at offset 3.
    virtual void send_request(uint16_t letter, std::span<uint8_t> request,
                              std::span<uint8_t> control_block) = 0;
};

}  // namespace host
