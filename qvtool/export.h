// `qvtool export`: a voice file rendered into a standard audio file exactly as the voice
// drivers play it, through the drivers' own block walker and decoder.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qvtool {

class Progress;

enum class LoopMode {
    Play,  // repeated as played; an endless loop plays once and is reported
    Keep,  // played once and kept as a sampler loop with its count
};

struct ExportOptions {
    LoopMode loops = LoopMode::Play;
    int bits = 16;       // 8, 16 or 24 (the compressed formats take what they can)
    bool split = false;  // one file per run of equal rate and channels instead of resampling
    // The format written to standard output ("-" as the output), which has no extension to
    // name it: wav, flac, aiff or ogg.
    std::string stdout_type = "wav";
    // Extended blocks' rates as the card plays them, from the high byte of their constant,
    // rather than as the file states them.
    bool card_rate = false;
    // Without `split`: every run resampled to this rate (0: the highest rate met), and
    // turned into this many channels, 1 (stereo as the mean of its two) or 2 (mono
    // doubled); 0: the most met.
    uint32_t rate_hz = 0;
    int channels = 0;
    // FLAC's compression from 0 (fastest) to 1 (smallest), and the Ogg Vorbis quality from
    // 0 to 1, on the sound-file library's scales; below 0 the library's own default.
    double compression = -1;
    double quality = -1;
    // Bytes of samples past which a WAV file is written as RF64; 0: what the WAV format's
    // 32-bit sizes count (tests lower it).
    uint64_t wav_limit_bytes = 0;
    // More samples than this (all channels counted) are refused before anything is
    // written: a hostile loop count cannot fill the disk.
    uint64_t max_samples = uint64_t{1} << 31;
    // Likewise blocks met on the way: nested loops around blocks without sound take no
    // samples but could run for ever.
    uint64_t max_blocks = uint64_t{1} << 24;
    // And bytes of text blocks read: a text block holds up to 16 MiB, which a loop reads on
    // every pass.
    uint64_t max_text_bytes = uint64_t{1} << 28;
};

struct ExportResult {
    std::vector<std::string> files;      // the files written
    uint64_t frames = 0;                 // frames written, all files together
    unsigned endless_loops = 0;          // endless loops played once
    std::vector<std::string> notes;      // what the output could not hold, one line each
    std::vector<std::string> decisions;  // what was chosen for the output, one line each
};

// Renders `file` (a whole voice file whose header has been checked) into `out` in the
// container its extension names (containers.h), or with
// `split` into `out` numbered -1, -2, ... before its extension. False with a one-line
// reason; then no output file is left behind.
bool export_voice(std::span<const uint8_t> file, const std::string& out,
                  const ExportOptions& options, ExportResult& result, std::string& err,
                  Progress* progress = nullptr);

// The name of part `n` (from 1) of a `split` export to `out`: "take.wav" 2 is "take-2.wav".
std::string split_part_name(const std::string& out, size_t n);

}  // namespace qvtool
