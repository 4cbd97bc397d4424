// The PC with its sound card and audio devices, assembled: what a program's main builds
// once and hands to the card code as its PortServices.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "host/api/bios_services.h"
#include "host/audio/audio_device.h"
#include "host/card/card.h"
#include "host/card/card_clock.h"
#include "host/pc/pc.h"

namespace host::card {

class Machine final : public host::PortServices {
public:
    struct Options {
        std::span<uint8_t> physical_memory;
        CardSettings card;
        std::unique_ptr<audio::OutputDevice> output;  // null: none
        std::unique_ptr<audio::InputDevice> input;    // null: none
        std::unique_ptr<audio::InputDevice> cd;       // the CD drive's audio; null: silence
        pc::TickSource ticks;                         // empty: the steady clock
        bool run_clock = true;  // false: the test drives clock().run_until itself
    };

    explicit Machine(Options options);
    ~Machine() override;

    uint8_t port_in(uint16_t port) override {
        note_port_work();
        return pc_.port_in(port);
    }
    void port_out(uint16_t port, uint8_t value) override {
        note_port_work();
        pc_.port_out(port, value);
    }
    InterruptVector get_vector(uint8_t number) override { return pc_.get_vector(number); }
    void set_vector(uint8_t number, InterruptVector vector) override {
        pc_.set_vector(number, vector);
    }
    void interrupts_off() override { pc_.interrupts_off(); }
    void interrupts_on() override { pc_.interrupts_on(); }
    bool interrupts_enabled() override { return pc_.interrupts_enabled(); }
    uint16_t bios_ticks() override { return pc_.bios_ticks(); }

    pc::Pc& pc() { return pc_; }
    Card& card() { return *card_; }
    CardClock& clock() { return *clock_; }
    audio::DeviceCounters output_counters() const { return output_->counters(); }
    audio::DeviceCounters input_counters() const { return input_->counters(); }

private:
    // The tick word as the card code reads it. A tick source may take a read of an unchanged
    // tick for a program waiting for the next one and let the host sleep (the BIOS does); a
    // program that works with the ports between its reads (sampling the input until the tick
    // changes) is not waiting, and a sleep there would cost it most of its samples. Such
    // reads are answered from the steady clock, in step with the source's answers.
    uint32_t read_ticks();
    void note_port_work() {
        if (tick_reader_.load(std::memory_order_relaxed) == std::this_thread::get_id())
            ports_worked_.store(true, std::memory_order_relaxed);
    }

    pc::TickSource tick_source_;
    // The thread that read the ticks last, and whether it used a port since.
    std::atomic<std::thread::id> tick_reader_{};
    std::atomic<bool> ports_worked_{false};
    // The steady clock's tick count runs from the source's `anchor_ticks_` at `anchor_time_`;
    // the source's value was current then already, so the count is never ahead of it.
    bool anchored_ = false;
    uint32_t anchor_ticks_ = 0;
    std::chrono::steady_clock::time_point anchor_time_{};

    std::unique_ptr<audio::OutputDevice> output_;
    std::unique_ptr<audio::InputDevice> input_;
    std::unique_ptr<audio::InputDevice> cd_;
    pc::Pc pc_;
    std::unique_ptr<Card> card_;
    std::unique_ptr<CardClock> clock_;  // declared last: stopped first
};

// Reads an environment variable; null when unset.
using SettingReader = std::function<const char*(const char* name)>;

// Builds the machine from the settings PC_CARD, PC_AUDIO_OUT (SDL, FILE, NONE),
// PC_AUDIO_OUT_FILE, PC_AUDIO_IN (SDL, FILE, NONE) and PC_AUDIO_IN_FILE over the memory
// pool, with the BIOS tick when a BIOS is given, and `cd` (if any) as the CD input. A bad
// setting gives null and a message in `error`.
std::unique_ptr<Machine> make_machine(std::span<uint8_t> physical_memory, BiosServices* bios,
                                      const SettingReader& read_setting, std::string& error,
                                      std::unique_ptr<audio::InputDevice> cd = nullptr);

}  // namespace host::card
