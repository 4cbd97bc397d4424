// Playing voice data from the store on the memory voice driver, for the waveform window's
// "PLAY". The shell hands the driver and its status word over once the drivers run.
#pragma once

#include <cstdint>

#include "card/driver_binding.h"
#include "ui/toolkit.h"

namespace editor::waveform {

void attach_memory_driver(card::Driver* driver, uint16_t* status_word);

// Plays the block sequence at `data` (through its Terminator) with the speaker on, until the
// driver clears the status word; a key or a mouse press stops it early. False without a
// driver or when the driver refuses to start.
bool play_from_memory(ui::Toolkit& tk, uint8_t* data);

}  // namespace editor::waveform
