// Sound data blocks: the block type other programs write for samples the card's own
// blocks cannot hold (16-bit, any rate). Its payload is the rate (32 bits), bits per
// sample, channels, a 16-bit codec word and 4 reserved bytes, then the samples;
// Subsequence blocks may continue them. qvtool reads them itself: the drivers' walker
// knows the card's block types only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qvtool {

inline constexpr uint8_t SoundDataBlock = 9;
inline constexpr uint32_t SoundDataFields = 12;  // payload bytes before the samples

struct SoundFormat {
    uint32_t rate_hz = 0;
    int bits = 0;
    int channels = 0;
    uint16_t codec = 0;
    bool operator==(const SoundFormat&) const = default;
    uint32_t frame_bytes() const {
        return static_cast<uint32_t>(channels) * static_cast<uint32_t>(bits / 8);
    }
};

// The fields of a sound data block's payload (at least SoundDataFields bytes).
SoundFormat sound_format(std::span<const uint8_t> payload);
// Empty when qvtool plays the format (8-bit unsigned or 16-bit signed PCM, one or two
// channels, a rate); else why not, naming the codec.
std::string sound_format_refusal(const SoundFormat& f);
// "44100 Hz stereo, 16-bit signed PCM, 16 bits a sample".
std::string sound_format_text(const SoundFormat& f);

// Whether the blocks of a whole voice file (header checked) hold a sound data block
// before their Terminator.
bool has_sound_data(std::span<const uint8_t> file);

// A voice file's sound as 16-bit frames of one format.
struct DecodedSound {
    uint32_t rate_hz = 0;
    int channels = 1;
    int bits = 16;                 // of the source: 8 when every sample was 8-bit
    std::vector<int16_t> samples;  // interleaved
    std::vector<std::string> notes;
};

// Decodes the sound data blocks of `file` (with the Subsequence blocks continuing them
// and Silence blocks); false with a one-line reason for a codec qvtool does not play, a
// change of format, card voice blocks among them, a fault in the blocks, or more than
// `max_samples` samples (all channels counted).
bool decode_sound(std::span<const uint8_t> file, DecodedSound& out, std::string& err,
                  uint64_t max_samples);

struct Container;
struct ExportOptions;
struct ExportResult;

// Export of a file of sound data blocks: decoded and written whole into `out` in
// `container`'s format at the source's rate and channels.
bool export_sound(std::span<const uint8_t> file, const std::string& out, const Container& container,
                  const ExportOptions& options, ExportResult& result, std::string& err);

}  // namespace qvtool
