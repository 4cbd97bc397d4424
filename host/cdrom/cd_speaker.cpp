/*
 * Feeds the CD drive's sound to an output device of its own in small ticks, normally from a
 * thread. Each tick sets the current levels, works out how much sound is due, has the drive render
 * that many frames and passes them to the device. make_cd_speaker supplies the SDL device and a
 * levels reader that looks at the card's mixer.
 */
#include "host/cdrom/cd_speaker.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "host/audio/sdl_devices.h"
#include "host/card/machine.h"

namespace host::cdrom {
namespace {

constexpr std::chrono::milliseconds TickPeriod{10};
// At most this much is handed over in one tick, so a late tick does not flood the device.
constexpr std::chrono::milliseconds MaxTick{200};

}  // namespace

CdSpeaker::CdSpeaker(VirtualDrive& drive, std::unique_ptr<audio::OutputDevice> device,
                     LevelsReader levels, bool run_thread)
    : drive_(drive), device_(std::move(device)), levels_(std::move(levels)) {
    if (!run_thread) return;
    thread_ = std::thread([this] {
        while (!stop_) {
            tick(Clock::now());
            std::this_thread::sleep_for(TickPeriod);
        }
    });
}

CdSpeaker::~CdSpeaker() {
    stop_ = true;
    // The join waits out the current tick and its sleep, so the thread is finished before the
    // members it uses are destroyed.
    if (thread_.joinable()) thread_.join();
}

void CdSpeaker::tick(Clock::time_point now) {
    device_->set_levels(levels_());
    const Clock::time_point last = last_tick_ == Clock::time_point{} ? now : last_tick_;
    // Updated even when the drive is not playing, so that a pause is not counted as time due once
    // it plays again.
    last_tick_ = now;
    if (!drive_.playing()) {
        if (streaming_) device_->stream_idle();
        streaming_ = false;
        cursor_.reset();
        return;
    }
    std::chrono::nanoseconds due = now - last;
    const auto buffered = device_->buffered();
    if (buffered) due = device_->lead() - *buffered;
    // A device filled beyond its lead gives a negative amount, which becomes zero here.
    due = std::clamp<std::chrono::nanoseconds>(due, {}, MaxTick);
    // What a tick leaves of a frame is owed to the next, so that the rate comes out exact.
    constexpr int64_t FrameRateHz = SpeakerFormat.byte_rate_hz / 2;
    // With a disc rate of 44100 this is 22050 frames a second: a 10 ms tick owes 220.5 frames,
    // hands over 220 and leaves half a frame, so the next gives 221. A device that reports its
    // fill already shows what it lacks, and adding the old remainder would count it twice.
    owed_ = (buffered ? 0 : owed_) + due.count() * FrameRateHz;
    const auto frames = static_cast<size_t>(owed_ / 1'000'000'000);
    owed_ -= static_cast<int64_t>(frames) * 1'000'000'000;
    if (frames == 0) return;
    buffer_.resize(frames * 2);
    if (drive_.render(cursor_, buffer_, SpeakerFormat)) {
        device_->play(buffer_, SpeakerFormat);
        streaming_ = true;
    }
}

std::unique_ptr<CdSpeaker> make_cd_speaker(VirtualDrive& drive, host::card::Machine& machine,
                                           const char* audio_out_setting) {
    std::string out = audio_out_setting ? audio_out_setting : "";
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (!out.empty() && out != "SDL") return nullptr;
    auto device = audio::SdlOutput::open();
    if (!device) return nullptr;
    auto levels = [&machine] {
        // This runs on the speaker's thread; the lock keeps both registers from changing between
        // the two reads. The lambda refers to the machine, which must outlive the speaker.
        const auto lock = machine.pc().lock_bus();
        const host::card::Card& card = machine.card();
        const uint8_t master = card.mixer_register(host::card::MixerMasterLevel);
        const uint8_t cd = card.mixer_register(host::card::MixerCdLevel);
        return audio::OutputLevels{
            static_cast<uint8_t>(master >> 4), static_cast<uint8_t>(master & 0xF),
            static_cast<uint8_t>(cd >> 4), static_cast<uint8_t>(cd & 0xF), true};
    };
    return std::make_unique<CdSpeaker>(drive, std::move(device), std::move(levels));
}

}  // namespace host::cdrom
