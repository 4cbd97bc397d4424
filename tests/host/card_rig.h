// A card whose input is a file source and whose clock the test drives.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "host/audio/file_devices.h"
#include "host/card/machine.h"

namespace test {

// Each value held for `step` samples, 0 to 255 and round again: a value read tells how far
// the input has gone.
inline std::vector<uint8_t> ramp(size_t length, size_t step = 1) {
    std::vector<uint8_t> samples(length);
    for (size_t i = 0; i < length; ++i) samples[i] = static_cast<uint8_t>(i / step);
    return samples;
}

// `ticks` empty: the steady clock's.
inline std::unique_ptr<host::card::Machine> machine_fed_by(std::vector<uint8_t> samples,
                                                           std::span<uint8_t> memory,
                                                           host::pc::TickSource ticks = {}) {
    host::card::Machine::Options options;
    options.physical_memory = memory;
    options.input = std::make_unique<host::audio::FileSource>(std::move(samples));
    options.ticks = std::move(ticks);
    options.run_clock = false;
    return std::make_unique<host::card::Machine>(std::move(options));
}

}  // namespace test
