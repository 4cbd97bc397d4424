// Walks a block sequence and turns it into the sample stream the card plays: voice data
// (unpacked or ADPCM), silences, repeat loops; markers and text sound as nothing.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace drivers {

// Where the blocks come from: the memory driver reads them from the caller's memory, the
// disk driver from an open file.
class BlockSource {
public:
    virtual ~BlockSource() = default;
    // Reads exactly out.size() bytes; false at the end or on an error.
    virtual bool read(std::span<uint8_t> out) = 0;
    virtual uint64_t position() = 0;
    virtual bool seek(uint64_t position) = 0;
    // A source that holds all its bytes in memory may hand out the next `n` of them in
    // place, moving past them, and spare voice data a copy; null to have them read.
    virtual const uint8_t* view(size_t /*n*/) { return nullptr; }
};

// Where the samples go. `time_constant` is the DSP's (the byte rate, both channels
// counted); returns false when playing must end (stop requested or a card failure).
class SampleSink {
public:
    virtual ~SampleSink() = default;
    virtual bool play(std::span<const uint8_t> samples, uint8_t time_constant, bool stereo) = 0;
    // The constant an Extended block states for the samples of the play calls that follow,
    // or none: for a Silence and for voice data without an Extended block. The card plays the
    // byte handed to play; a program that renders the file at the rate it states reads this.
    virtual void stated_constant(std::optional<uint16_t> /*extended_constant*/) {}
    // Asked before every block, so that a loop without sound can be stopped too.
    virtual bool stopped() { return false; }

    // A program that renders the stream into a file rather than onto the card also needs
    // what sounds as nothing. The card's sink leaves all of these as they are.
    // Told of every block as its header is read, with the block's position in the source.
    virtual void block(uint64_t /*position*/, uint8_t /*type*/) {}
    // True to have Marker numbers and ASCII texts read and handed on below.
    virtual bool wants_events() const { return false; }
    virtual void marker(uint16_t /*number*/) {}
    virtual void text(std::span<const uint8_t> /*text*/) {}
    // A Repeat block opens a loop: returns the count the walk then uses (further passes
    // after the first; EndlessRepeat loops until stopped).
    virtual uint16_t repeat(uint16_t count) { return count; }
    // An EndRepeat block met with a loop open; `last` when the loop ends there.
    virtual void end_repeat(bool /*last*/) {}
};

// The repeat count that loops until stopped.
inline constexpr uint16_t EndlessRepeat = 65535;

// The errors that end a walk, by the numbers of the drivers' error codes, which they hand on
// as they are.
inline constexpr uint16_t PlayReadError = 3;     // the source ran dry inside a block
inline constexpr uint16_t PlayBadVoiceFile = 7;  // a pack type the players do not know
inline constexpr uint16_t PlayBadBlock = 8;      // a block type above 8

// Plays blocks up to the Terminator. Returns 0, or the error that ended it (PlayBadBlock,
// PlayReadError, PlayBadVoiceFile). A sink that refuses ends the walk with 0.
uint16_t play_blocks(BlockSource& source, SampleSink& sink);

}  // namespace drivers
