/*
 * Turns the sound data blocks of a voice file into 16-bit samples and writes them out as an audio
 * file. Decoding walks the block chain once, and the first sound data block fixes the rate,
 * channels and codec for the rest. The export then goes in a fixed order: decode, check the size
 * against the container, write into an unplaced TargetFile, read that back, commit. Each failure
 * returns before the commit, so an existing output stays as it was.
 */
#include "qvtool/pcm_blocks.h"

#include <sndfile.h>

#include "format/voice_format.h"
#include "qvtool/containers.h"
#include "qvtool/export.h"
#include "qvtool/output_file.h"

namespace qvtool {

namespace {

using voc::BlockType;

// The 24-bit little-endian length that follows a block's type byte: bytes 34 12 01 give 0x011234,
// or 70196. Reads up to p[at + 3], so the caller first makes sure that a whole header is left.
uint32_t length_at(std::span<const uint8_t> p, uint64_t at) {
    return p[at + 1] | p[at + 2] << 8 | uint32_t{p[at + 3]} << 16;
}

// Null for a codec not listed, so callers test the result before joining it to a string.
const char* codec_name(uint16_t codec) {
    switch (codec) {
        case 0x0000:
            return "8-bit unsigned PCM";
        case 0x0001:
            return "4-bit ADPCM";
        case 0x0002:
            return "3-bit ADPCM";
        case 0x0003:
            return "2-bit ADPCM";
        case 0x0004:
            return "16-bit signed PCM";
        case 0x0006:
            return "a-law";
        case 0x0007:
            return "mu-law";
        case 0x0200:
            return "4-bit IMA ADPCM";
        default:
            return nullptr;
    }
}

}  // namespace

// Reads eight little-endian bytes without a check; decode_sound compares the block's length with
// SoundDataFields first. The top byte of the rate is widened before its shift, since shifting it
// by 24 as an int could reach the sign bit.
SoundFormat sound_format(std::span<const uint8_t> p) {
    SoundFormat f;
    f.rate_hz = p[0] | p[1] << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    f.bits = p[4];
    f.channels = p[5];
    f.codec = static_cast<uint16_t>(p[6] | p[7] << 8);
    return f;
}

// Empty when the format can be played, else the reason.
std::string sound_format_refusal(const SoundFormat& f) {
    const char* name = codec_name(f.codec);
    const bool pcm8 = f.codec == 0x0000 && f.bits == 8;
    const bool pcm16 = f.codec == 0x0004 && f.bits == 16;
    if (!pcm8 && !pcm16) {
        if (f.codec != 0x0000 && f.codec != 0x0004)
            return name != nullptr
                       ? std::string("sound data in ") + name + ", which qvtool does not play"
                       : "sound data in unknown codec " + std::to_string(f.codec);
        // Only codecs 0x0000 and 0x0004 get here, so the name is not null.
        return "sound data of " + std::to_string(f.bits) + " bits a sample in " + name;
    }
    if (f.channels != 1 && f.channels != 2)
        return "sound data of " + std::to_string(f.channels) + " channels; qvtool plays 1 or 2";
    // The upper bound also keeps the rate within an int for SF_INFO, and the product in the
    // Silence case far inside 64 bits.
    if (f.rate_hz == 0 || f.rate_hz > 1000000)
        return "sound data at " + std::to_string(f.rate_hz) + " Hz";
    return {};
}

std::string sound_format_text(const SoundFormat& f) {
    const char* name = codec_name(f.codec);
    const std::string channels = f.channels == 1   ? "mono"
                                 : f.channels == 2 ? "stereo"
                                                   : std::to_string(f.channels) + " channels";
    return std::to_string(f.rate_hz) + " Hz " + channels + ", " +
           (name != nullptr ? name : "codec " + std::to_string(f.codec)) + ", " +
           std::to_string(f.bits) + " bits a sample";
}

// Goes by type bytes alone: a damaged sound data block still counts, and decode_sound then tells
// what is wrong with it. A length that leads past the end just ends the loop.
bool has_sound_data(std::span<const uint8_t> file) {
    uint64_t pos = voc::HeaderSize;
    while (pos < file.size() && file[pos] != 0) {
        if (file[pos] == SoundDataBlock) return true;
        if (file.size() - pos < voc::BlockHeaderSize) return false;
        pos = voc::next_block(pos, length_at(file, pos));
    }
    return false;
}

// `max_samples` counts single samples, not frames, so stereo reaches it in half the time. After a
// false return `out` may hold part of the sound.
bool decode_sound(std::span<const uint8_t> file, DecodedSound& out, std::string& err,
                  uint64_t max_samples) {
    out = {};
    std::optional<SoundFormat> format;
    bool continues = false;      // the block before was sound data a Subsequence may continue
    std::vector<uint8_t> carry;  // a part of a sample split between blocks
    bool only_8bit = true;
    uint64_t ignored = 0;
    const auto put = [&](std::span<const uint8_t> data) {
        if (format->bits == 8) {
            // Flipping the top bit turns unsigned into signed, and the shift fills the 16-bit
            // range: 0x80 becomes 0, 0xFF becomes 32512 and 0x00 becomes -32768.
            for (const uint8_t b : data)
                out.samples.push_back(static_cast<int16_t>(static_cast<uint16_t>((b ^ 0x80) << 8)));
            return;
        }
        size_t i = 0;
        // A 16-bit sample may straddle two blocks. With blocks of 3 and 5 bytes, the first gives
        // one sample and carries a byte; the second completes that sample and gives two more. An
        // empty block leaves the carried byte waiting.
        if (!carry.empty() && !data.empty()) {
            out.samples.push_back(static_cast<int16_t>(carry[0] | data[0] << 8));
            carry.clear();
            i = 1;
        }
        for (; i + 1 < data.size(); i += 2)
            out.samples.push_back(static_cast<int16_t>(data[i] | data[i + 1] << 8));
        if (i < data.size()) carry.push_back(data[i]);
    };
    uint64_t pos = voc::HeaderSize;
    for (;;) {
        // Holds `pos` by reference, and `pos` moves on only after the switch, so the message gives
        // the start of the faulty block.
        const auto fault = [&](const std::string& what) {
            err = "at byte " + std::to_string(pos) + ": " + what;
            return false;
        };
        if (pos >= file.size()) {
            out.notes.push_back("the file ends without a Terminator; exported up to its end");
            break;
        }
        const uint8_t type = file[pos];
        if (type == 0) break;
        if (file.size() - pos < voc::BlockHeaderSize)
            return fault("the block's header is cut short by the end of the file");
        const uint32_t length = length_at(file, pos);
        const uint64_t end = voc::next_block(pos, length);
        if (end > file.size()) return fault("a block runs past the end of the file");
        const auto payload = file.subspan(pos + voc::BlockHeaderSize, length);
        switch (type) {
            case SoundDataBlock: {
                if (length < SoundDataFields)
                    return fault("a sound data block too short for its fields");
                const SoundFormat f = sound_format(payload);
                if (std::string why = sound_format_refusal(f); !why.empty()) return fault(why);
                // The output has one rate and one channel count, so a second format cannot be
                // joined to the first.
                if (format && *format != f)
                    return fault("sound data changes format from " + sound_format_text(*format) +
                                 " to " + sound_format_text(f) + "; not exported");
                format = f;
                only_8bit = only_8bit && f.bits == 8;
                put(payload.subspan(SoundDataFields));
                continues = true;
                break;
            }
            // Has no format fields of its own: its whole payload is samples in the format already
            // set. Several may follow one another, as `continues` stays true.
            case static_cast<uint8_t>(BlockType::Subsequence):
                if (!continues)
                    return fault("card voice data among sound data blocks; not exported");
                put(payload);
                break;
            case static_cast<uint8_t>(BlockType::Silence): {
                if (length < 3) return fault("a Silence block too short for its fields");
                continues = false;
                if (!format) return fault("a Silence block before any sound data; not exported");
                const uint32_t period = payload[0] | payload[1] << 8;
                // The period is counted at the block's own rate and rescaled to the sound's: 4000
                // units at 8000 Hz become 8000 frames at 16000 Hz. The product needs 64 bits.
                const uint64_t frames =
                    uint64_t{period} * format->rate_hz / voc::rate_from_time_constant(payload[2]);
                out.samples.insert(out.samples.end(),
                                   frames * static_cast<uint64_t>(format->channels), int16_t{0});
                break;
            }
            case static_cast<uint8_t>(BlockType::Voice):
            case static_cast<uint8_t>(BlockType::Extended):
                return fault("card voice data among sound data blocks; not exported");
            default:
                if (type > SoundDataBlock)
                    return fault("unknown block type " + std::to_string(type));
                // Markers, texts and loops sound as nothing here.
                ++ignored;
                continues = false;
                break;
        }
        pos = end;
        // Silence blocks could ask for any amount of memory; one adds at most some 33
        // million samples, and past the limit the decoding stops.
        if (out.samples.size() > max_samples) {
            err = "the file plays for more than " + std::to_string(max_samples) +
                  " samples; not written";
            return false;
        }
    }
    // Reached by a file of markers or texts alone; `format` must be set before it is read below.
    if (!format) {
        err = "no sound data blocks";
        return false;
    }
    out.rate_hz = format->rate_hz;
    out.channels = format->channels;
    out.bits = only_8bit ? 8 : 16;
    // Drops an unfinished last frame, so 7 stereo samples become 6 and the frame count in
    // export_sound divides evenly.
    out.samples.resize(out.samples.size() - out.samples.size() % static_cast<size_t>(out.channels));
    if (ignored > 0)
        out.notes.push_back(std::to_string(ignored) +
                            " marker, text or loop block(s) among sound data not kept");
    return true;
}

bool export_sound(std::span<const uint8_t> file, const std::string& out, const Container& container,
                  const ExportOptions& options, ExportResult& result, std::string& err) {
    result = {};
    DecodedSound sound;
    if (!decode_sound(file, sound, err, options.max_samples)) return false;
    const uint64_t frames = sound.samples.size() / static_cast<size_t>(sound.channels);
    if (frames == 0 && !container.empty) {
        err = "the file plays no sound, and a " + std::string(container.title) +
              " file of no samples reads back as one of unknown length; not written";
        return false;
    }
    // Size at the output's sample width, not the source's: 2000 samples at 16 bits take 4000
    // bytes. A container maximum of 0 means no limit.
    const uint64_t bytes = sound.samples.size() * static_cast<uint64_t>(options.bits / 8);
    if (container.max_data_bytes != 0 && bytes > container.max_data_bytes) {
        err = "the output would hold " + std::to_string(bytes) + " bytes of samples, more than a " +
              std::string(container.title) + " file can count; use fewer bits or FLAC";
        return false;
    }
    TargetFile target;
    if (!target.create(out, err)) return false;
    SF_INFO info{};
    info.samplerate = static_cast<int>(sound.rate_hz);
    info.channels = sound.channels;
    info.format = container.format(options.bits);
    // SF_FALSE leaves the descriptor open after sf_close; the read-back and the commit still need
    // it.
    SNDFILE* sf = sf_open_fd(target.fd(), SFM_WRITE, &info, SF_FALSE);
    if (sf == nullptr) {
        err = "cannot start " + out + " as sound: " + sf_strerror(nullptr);
        return false;
    }
    const auto n = static_cast<sf_count_t>(frames);
    const bool written = sf_writef_short(sf, sound.samples.data(), n) == n;
    // sf_close comes first in the test so that it runs even after a short write. It also completes
    // the file's header, so its result counts as part of the writing.
    if (sf_close(sf) != 0 || !written) {
        err = "cannot write " + out;
        return false;
    }
    // Read back as a reader of the format reads it before it replaces anything.
    SF_INFO back{};
    // The file may have no name yet, so it is opened again through its descriptor's entry in
    // /proc, which starts at the beginning with a file position of its own.
    const std::string own = "/proc/self/fd/" + std::to_string(target.fd());
    SNDFILE* check = sf_open(own.c_str(), SFM_READ, &back);
    // The frame count is compared only for containers with a size limit; channels and rate are
    // compared for all.
    const bool reads_back = check != nullptr &&
                            (container.max_data_bytes == 0 || back.frames == n) &&
                            back.channels == sound.channels && back.samplerate == info.samplerate;
    if (check != nullptr) sf_close(check);
    if (!reads_back) {
        err = "cannot write " + out + ": the file written reads back wrong";
        return false;
    }
    if (!target.commit(err)) return false;
    // Filled in only once the file is in place, so a failed export lists no files.
    result.files.push_back(out);
    result.frames = frames;
    result.notes = std::move(sound.notes);
    return true;
}

}  // namespace qvtool
