// The PC with its sound card and audio devices, assembled: what a program's main builds
// once and hands to the card code as its PortServices.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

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

    uint8_t port_in(uint16_t port) override { return pc_.port_in(port); }
    void port_out(uint16_t port, uint8_t value) override { pc_.port_out(port, value); }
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
