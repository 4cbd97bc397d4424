// The CD-ROM drive the programs find: the extensions' requests answered over a disc that a
// host setting names, played in real time into the card's CD input.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/api/cdrom_services.h"
#include "host/audio/audio_device.h"
#include "host/cdrom/disc.h"

namespace host::cdrom {

using Clock = std::chrono::steady_clock;
using ClockSource = std::function<Clock::time_point()>;

// The drive letter number the drive answers on: D:, behind the host's hard disk C:.
inline constexpr uint16_t DriveLetter = 3;

class VirtualDrive final : public CdromServices, public audio::InputDevice {
public:
    // `now` is the drive's clock (empty: the steady clock); `disc` is already loaded.
    VirtualDrive(std::filesystem::path setting, Disc disc, ClockSource now = {});

    DriveCheck drive_check() override;
    bool drive_list(std::span<uint8_t> buffer) override;
    void send_request(uint16_t letter, std::span<uint8_t> request,
                      std::span<uint8_t> control_block) override;

    // The CD input: what the drive plays now, as the card records it.
    void capture(std::span<uint8_t> samples, audio::StreamFormat format,
                 audio::InputSource source) override;
    uint8_t current_sample(audio::InputSource source) override;

    // Where a reader of the drive's audio has got to: the disc sample it takes next.
    using Cursor = std::optional<double>;
    // Fills `samples` with what the drive plays now, in `format`, carrying on from
    // `cursor` unless that has fallen out of step. False, and silence, while it plays nothing.
    bool render(Cursor& cursor, std::span<uint8_t> samples, audio::StreamFormat format);

    // The disc frame under the laser now.
    uint32_t position_frame();
    bool playing();

private:
    struct PlayState {
        bool playing = false;
        bool paused = false;                     // stopped during a play, resumable
        uint32_t start_frame = FirstTrackFrame;  // of the current or last play
        uint32_t end_frame = FirstTrackFrame;
        Clock::time_point started{};
        uint32_t position = FirstTrackFrame;  // while not playing
    };

    uint16_t run_request(std::span<uint8_t> request, std::span<uint8_t> control_block);
    uint16_t ioctl_input(std::span<uint8_t> block);
    uint16_t ioctl_output(std::span<uint8_t> block);
    uint16_t play(uint32_t start, uint32_t count);
    void update();  // ends a play that reached its end
    uint32_t frame_now();
    uint64_t sample_unbounded();  // where the play would be had it no end
    uint64_t sample_now();
    const DiscTrack* track_at(uint32_t frame) const;
    void check_media();

    std::filesystem::path setting_;
    ClockSource now_;
    std::mutex mutex_;  // requests come from the program, captures from the card's clock
    Disc disc_;
    std::string identity_;
    bool media_changed_ = false;
    PlayState state_;
    Cursor capture_cursor_;  // the card's CD input
    std::vector<int16_t> scratch_;
};

// Builds the drive from PC_CDROM (a folder of WAV tracks or a CUE sheet). Null without the
// setting, or when its disc holds no usable track; the reasons go to `messages`.
std::unique_ptr<VirtualDrive> make_virtual_drive(const char* setting,
                                                 std::vector<std::string>& messages,
                                                 ClockSource now = {});

}  // namespace host::cdrom

namespace host::cdrom {
// The drive's audio as the card's CD input, for Machine::Options::cd; the drive must live
// longer than the machine.
std::unique_ptr<audio::InputDevice> make_cd_input(VirtualDrive& drive);
}  // namespace host::cdrom
