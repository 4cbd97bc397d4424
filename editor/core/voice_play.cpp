/*
 * Starts the memory voice driver on a block sequence and waits in the calling thread until the
 * driver's status word falls to zero. attach_memory_driver has to supply both pointers first, and
 * they must stay valid while a voice plays.
 */
#include "editor/core/voice_play.h"

#include <atomic>

#include "card/driver_abi.h"

namespace editor::waveform {

namespace {

card::Driver* memory_driver = nullptr;
uint16_t* status_word = nullptr;

// The driver writes the status word from its own thread.
uint16_t status() {
    return std::atomic_ref<uint16_t>(*status_word).load();
}

}  // namespace

void attach_memory_driver(card::Driver* driver, uint16_t* word) {
    memory_driver = driver;
    status_word = word;
}

bool play_from_memory(ui::Toolkit& tk, uint8_t* data) {
    if (memory_driver == nullptr || status_word == nullptr) return false;
    memory_driver->call(card::DriverSpeaker, 1);
    card::DriverRegisters registers;
    registers.es_di = data;
    const bool started = memory_driver->call(card::DriverPlay, registers) == 0;
    while (started && status() != 0) {
        if (tk.bios.key_ready()) {
            tk.bios.read_key();
            // A stop does not leave the loop: the wait goes on until the driver itself clears the
            // status word.
            memory_driver->call(card::DriverStop);
        } else if (ui::mouse_poll(tk)) {
            memory_driver->call(card::DriverStop);
            // Waits for the button's release, so one press asks for one stop.
            while (ui::mouse_poll(tk)) {
            }
        }
    }
    memory_driver->call(card::DriverSpeaker, 0);
    return started;
}

}  // namespace editor::waveform
