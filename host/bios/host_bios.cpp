/*
 * Answers the program's keyboard, tick and video mode calls through the shared frontend. Keyboard
 * and tick calls poll it first, then idle it when the program is only waiting. Console reads are
 * built on read_key, which itself loops on key_ready.
 */
#include "host/bios/host_bios.h"

#include <cstdio>
#include <ctime>

namespace host::bios {
namespace {

// The tick count of the local time of day, as the BIOS had it at boot.
uint32_t ticks_since_midnight() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const double seconds = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec;
    // The modulo keeps the count in range even for a leap second, 23:59:60.
    return static_cast<uint32_t>(seconds * TicksPerSecond) % TicksPerDay;
}

}  // namespace

// Wall time is read once; later ticks come from the steady clock, so changing the system time does
// not move them.
HostBios::HostBios(input::Frontend& frontend, std::string screen_error)
    : frontend_(frontend),
      screen_error_(std::move(screen_error)),
      ticks_at_start_(ticks_since_midnight()),
      start_(std::chrono::steady_clock::now()) {}

bool HostBios::key_ready() {
    frontend_.poll();
    const bool ready = frontend_.key_waiting();
    if (!ready) frontend_.idle();
    return ready;
}

uint16_t HostBios::read_key() {
    // The body is empty because key_ready polls and idles on each failed pass.
    while (!key_ready()) {
    }
    return frontend_.take_key();
}

uint8_t HostBios::read_console_char() {
    if (scan_pending_) {
        scan_pending_ = false;
        return pending_scan_;
    }
    const uint16_t key = read_key();
    const auto character = static_cast<uint8_t>(key & 0xFF);
    // A zero low byte marks an extended key: 0x3B00 returns 0 now and 0x3B on the next call,
    // without waiting for another key.
    if (character == 0) {
        pending_scan_ = static_cast<uint8_t>(key >> 8);
        scan_pending_ = true;
    }
    return character;
}

uint32_t HostBios::timer_ticks() {
    frontend_.poll(false);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start_;
    const auto ticks = static_cast<uint64_t>(elapsed.count() * TicksPerSecond);
    // Added in 64 bits before wrapping: a start of 1573030 plus 20 ticks gives 10.
    const auto now = static_cast<uint32_t>((ticks_at_start_ + ticks) % TicksPerDay);
    // A program reading the same tick again is waiting for the next one.
    if (now == last_ticks_) frontend_.idle();
    last_ticks_ = now;
    return now;
}

void HostBios::set_video_mode(uint8_t mode) {
    // When graphics is refused, mode_ keeps its old value, so video_mode() shows the caller that
    // nothing changed.
    if (mode == GraphicsMode && display_class() >= 3 && frontend_.open_screen()) {
        mode_ = mode;
        return;
    }
    if (mode != GraphicsMode) {
        frontend_.close_screen();
        mode_ = mode;
    }
}

int HostBios::display_class() {
    if (!screen_error_.empty()) {
        if (!screen_error_told_) std::fprintf(stderr, "%s\n", screen_error_.c_str());
        screen_error_told_ = true;
        return 1;
    }
    return frontend_.can_open_screen() ? 3 : 1;
}

void HostBios::beep(uint16_t, uint16_t) {
    // Silent until the host has a sound device for the speaker.
}

}  // namespace host::bios
