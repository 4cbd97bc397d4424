/*
 * Assembles the PC, its card, the audio devices and the card's clock, and answers the PC's tick
 * reads. make_machine turns the settings into Options and stops at the first bad one; the
 * constructor then puts null devices where none were given. Afterwards the PC calls back into
 * read_ticks, which chooses between the tick source and a count of the steady clock, guided by the
 * port use that port_in and port_out note.
 */
#include "host/card/machine.h"

#include <cctype>

#include "host/audio/file_devices.h"
#include "host/audio/null_devices.h"
#include "host/audio/sdl_devices.h"

namespace host::card {

// Members are initialised in their order of declaration: the devices and the PC exist before the
// card that refers to them, and the card before the clock. The tick callback holds `this`, so the
// machine must stay at one address.
Machine::Machine(Options options)
    : tick_source_(options.ticks ? std::move(options.ticks) : pc::steady_tick_source()),
      output_(options.output ? std::move(options.output) : std::make_unique<audio::NullOutput>()),
      input_(options.input ? std::move(options.input) : std::make_unique<audio::NullInput>()),
      cd_(std::move(options.cd)),
      pc_(options.physical_memory, [this] { return read_ticks(); }),
      card_(std::make_unique<Card>(pc_, options.card, *output_, *input_, cd_.get())) {
    if (options.run_clock) {
        clock_ = std::make_unique<CardClock>(pc_, *card_, *output_, *input_);
    } else {
        clock_ = std::make_unique<CardClock>(pc_, *card_, *output_, *input_, CardClock::NoThread{});
    }
}

Machine::~Machine() {
    // The clock goes first because its destructor joins the thread that works on the card; the
    // card follows while the PC and the devices it was given still exist.
    clock_.reset();
    card_.reset();
}

uint32_t Machine::read_ticks() {
    const std::thread::id reader = std::this_thread::get_id();
    const bool same_reader = tick_reader_.exchange(reader, std::memory_order_relaxed) == reader;
    // The exchange stands before the && so that each read clears the flag, even one by another
    // thread.
    const bool working = ports_worked_.exchange(false, std::memory_order_relaxed) && same_reader;
    const auto counted_at = [this](std::chrono::steady_clock::time_point when) {
        const std::chrono::duration<double> elapsed = when - anchor_time_;
        return anchor_ticks_ + static_cast<uint32_t>(elapsed.count() * TicksPerSecond);
    };
    if (working && anchored_) return counted_at(std::chrono::steady_clock::now());
    const uint32_t ticks = tick_source_();
    // The value read is current now at the latest. A count behind it (or past the source's
    // midnight wrap) starts again from it.
    const auto now = std::chrono::steady_clock::now();
    // When the count agrees, the old anchor stays: moving it would drop the part of a tick already
    // elapsed and let the count fall behind. With an anchor of 100 and 2.7 ticks elapsed, the
    // count is 102 and a source answer of 102 changes nothing.
    if (!anchored_ || ticks != counted_at(now)) {
        anchored_ = true;
        anchor_ticks_ = ticks;
        anchor_time_ = now;
    }
    return ticks;
}

namespace {

std::string upper(const char* text) {
    std::string result = text ? text : "";
    for (char& c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return result;
}

std::string setting_or(const SettingReader& read, const char* name, const char* fallback) {
    const char* value = read(name);
    // An empty value counts as unset, so an empty PC_CARD still gives the default card.
    return value && *value ? value : fallback;
}

}  // namespace

std::unique_ptr<Machine> make_machine(std::span<uint8_t> physical_memory, BiosServices* bios,
                                      const SettingReader& read_setting, std::string& error,
                                      std::unique_ptr<audio::InputDevice> cd) {
    Machine::Options options;
    options.physical_memory = physical_memory;
    options.cd = std::move(cd);
    const std::string card_text = setting_or(read_setting, "PC_CARD", "A220 I5 D1 T3");
    const std::optional<CardSettings> card = parse_card_settings(card_text);
    if (!card) {
        error = "PC_CARD: bad value \"" + card_text + "\"";
        return nullptr;
    }
    options.card = *card;
    // The lambda keeps the bare pointer, so the BIOS must outlive the machine.
    if (bios) options.ticks = [bios] { return bios->timer_ticks(); };

    // A value that names no device is the path of the file device.
    const std::string out_value = setting_or(read_setting, "PC_AUDIO_OUT", "");
    const std::string out = upper(out_value.c_str());
    // The upper-case copy serves for comparing only; the path comes from out_value with its case
    // kept, so "Take.raw" opens Take.raw.
    if (out == "FILE" || !(out.empty() || out == "SDL" || out == "NONE")) {
        const std::string path = out == "FILE"
                                     ? setting_or(read_setting, "PC_AUDIO_OUT_FILE", "card-out.raw")
                                     : out_value;
        options.output = audio::FileSink::open(path);
        if (!options.output) {
            error = std::string(out == "FILE" ? "PC_AUDIO_OUT_FILE" : "PC_AUDIO_OUT") +
                    ": cannot create " + path;
            return nullptr;
        }
    } else if (out.empty() || out == "SDL") {
        // Without a sound device the card plays into nothing, unless SDL was asked for.
        options.output = audio::SdlOutput::open();
        if (!options.output && out == "SDL") {
            error = "PC_AUDIO_OUT=SDL: no sound output device";
            return nullptr;
        }
    }

    const std::string in_value = setting_or(read_setting, "PC_AUDIO_IN", "");
    const std::string in = upper(in_value.c_str());
    if (in == "FILE" || !(in.empty() || in == "SDL" || in == "NONE")) {
        const std::string path =
            in == "FILE" ? setting_or(read_setting, "PC_AUDIO_IN_FILE", "card-in.wav") : in_value;
        auto sound = audio::FileSource::load(path);
        if (!sound) {
            error = std::string(in == "FILE" ? "PC_AUDIO_IN_FILE" : "PC_AUDIO_IN") +
                    ": cannot read samples from " + path;
            return nullptr;
        }
        options.input = std::make_unique<audio::FileSource>(std::move(*sound));
    } else if (in.empty() || in == "SDL") {
        options.input = audio::SdlInput::open();
        if (!options.input && in == "SDL") {
            error = "PC_AUDIO_IN=SDL: no sound input device";
            return nullptr;
        }
    }
    // A device still null here, from NONE or from an unset value with no sound device, becomes a
    // null device in the constructor.
    return std::make_unique<Machine>(std::move(options));
}

}  // namespace host::card
