// The virtual drive on a hand-moved clock behind a recorder of the requests the player sends.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "host/cdrom/virtual_drive.h"
#include "tests/editor/cd/cd_discs.h"

namespace test {

// Holds copies made before the drive sees the request, so whatever the drive writes back into the
// caller's buffers does not appear here.
struct SentRequest {
    uint16_t letter;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> control_block;  // as the caller wrote it
};

class RecordingDrive final : public host::CdromServices {
public:
    RecordingDrive(const TempDir& dir, const std::vector<uint32_t>& frames)
        : setting(wav_disc(dir, frames)) {
        std::vector<std::string> messages;
        // The clock callback captures this object, so a RecordingDrive must stay at its address
        // for as long as the drive lives. A null result is left for the test to check.
        drive = host::cdrom::make_virtual_drive(setting.c_str(), messages,
                                                [this] { return clock.now(); });
    }
    DriveCheck drive_check() override { return drive->drive_check(); }
    bool drive_list(std::span<uint8_t> buffer) override { return drive->drive_list(buffer); }
    void send_request(uint16_t letter, std::span<uint8_t> request,
                      std::span<uint8_t> control_block) override {
        sent.push_back({letter,
                        {request.begin(), request.end()},
                        {control_block.begin(), control_block.end()}});
        // The hook runs after the recording and before the drive, so it can alter what the drive
        // receives while the record keeps what was sent.
        if (before_request) before_request(*this, request, control_block);
        drive->send_request(letter, request, control_block);
    }
    // The commands sent, IOCTL requests as their control codes.
    std::vector<int> commands() const {
        std::vector<int> result;
        for (const SentRequest& r : sent) {
            const bool ioctl = r.bytes[2] == 0x03 || r.bytes[2] == 0x0C;
            // An input request (0x03) with control code 0x0C gives 0x030C, while a play stays
            // 0x84. An IOCTL request needs a control block of at least one byte.
            result.push_back(ioctl ? r.bytes[2] << 8 | r.control_block[0] : r.bytes[2]);
        }
        return result;
    }
    uint32_t frame() { return drive->position_frame(); }

    std::filesystem::path setting;
    ManualClock clock;
    std::unique_ptr<host::cdrom::VirtualDrive> drive;
    std::vector<SentRequest> sent;
    std::function<void(RecordingDrive&, std::span<uint8_t>, std::span<uint8_t>)> before_request;
};

}  // namespace test
