// The devices behind PC_AUDIO_OUT=NONE and PC_AUDIO_IN=NONE: played samples vanish, the
// inputs are silent.
#pragma once

#include "host/audio/audio_device.h"

namespace host::audio {

class NullOutput final : public OutputDevice {
public:
    void play(std::span<const uint8_t>, StreamFormat) override {}
    void play_direct(uint8_t) override {}
};

class NullInput final : public InputDevice {
public:
    void capture(std::span<uint8_t> samples, StreamFormat, InputSource) override;
    uint8_t current_sample(InputSource) override { return SilenceSample; }
};

}  // namespace host::audio
