// The drive's audio on the speakers, at the mixer's master and CD levels: what a real card
// mixes from its CD input into its output whatever the DSP does.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "host/audio/audio_device.h"
#include "host/cdrom/virtual_drive.h"

namespace host::card {
class Machine;
}

namespace host::cdrom {

// Stereo at half the disc's rate: the device converts to its own.
inline constexpr audio::StreamFormat SpeakerFormat{2 * SampleRateHz / 2, 2};

class CdSpeaker {
public:
    // The levels to play at now: master left and right, and the CD level as the voice pair.
    using LevelsReader = std::function<audio::OutputLevels()>;

    // With `run_thread` false nothing happens until the caller calls tick().
    CdSpeaker(VirtualDrive& drive, std::unique_ptr<audio::OutputDevice> device, LevelsReader levels,
              bool run_thread = true);
    ~CdSpeaker();
    CdSpeaker(const CdSpeaker&) = delete;
    CdSpeaker& operator=(const CdSpeaker&) = delete;

    // Hands the device what it needs until `now`: enough to keep it filled to its lead when it
    // has a clock of its own, else what the time since the last tick played.
    void tick(Clock::time_point now);

private:
    VirtualDrive& drive_;
    std::unique_ptr<audio::OutputDevice> device_;
    LevelsReader levels_;
    VirtualDrive::Cursor cursor_;
    bool streaming_ = false;
    Clock::time_point last_tick_{};
    int64_t owed_ = 0;  // nanoseconds times frames a second not handed over yet
    std::vector<uint8_t> buffer_;
    std::atomic<bool> stop_{false};
    std::thread thread_;  // last: started when everything else is there
};

// The speaker kaldo2 gets: the real sound output when PC_AUDIO_OUT leaves it to SDL, at the
// levels of `machine`'s mixer; null when the card plays into a file or nothing, or when no
// device opens.
std::unique_ptr<CdSpeaker> make_cd_speaker(VirtualDrive& drive, host::card::Machine& machine,
                                           const char* audio_out_setting);

}  // namespace host::cdrom
