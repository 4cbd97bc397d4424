/*
 * Fills each capture with the silence value, whatever its format or source.
 */
#include "host/audio/null_devices.h"

#include <algorithm>

namespace host::audio {

void NullInput::capture(std::span<uint8_t> samples, StreamFormat, InputSource) {
    std::ranges::fill(samples, SilenceSample);
}

}  // namespace host::audio
