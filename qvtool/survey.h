// What `info` lists and `check` judges: the header's fields, one row per block as the
// editor's block list words it, the time each block plays for, and the first fault. Rows
// are handed on one by one as the walk meets them and are not kept, so that a file of
// millions of blocks costs no more memory than a file of one.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace qvtool {

struct BlockRow {
    // Of the block; of its Extended block when that stands right before a Voice block.
    uint64_t offset = 0;
    uint8_t type = 0;
    uint32_t length = 0;    // the 24-bit length field (the Voice block's for a pair)
    bool extended = false;  // a Voice block whose rate and channels an Extended block gives
    std::string name;       // the editor's type column
    std::string info;       // the editor's information text
    uint32_t rate_hz = 0;   // frames a second of what it plays; 0 when it plays nothing
    std::string packing;    // "2 : 1" and its kin; empty for unpacked data
    int channels = 0;
    double seconds = 0;  // as played once
    std::optional<int> marker;
    std::optional<std::string> text;
    std::optional<int> repeat;  // the stored count; 65535 is the endless loop
};

struct Fault {
    uint64_t offset = 0;
    std::string what;
};

struct Survey {
    std::string signature;  // the header's text up to its 1Ah
    uint16_t data_offset = 0;
    uint16_t version = 0;
    uint16_t check = 0;
    size_t blocks = 0;         // rows up to the Terminator or the first fault
    double seconds = 0;        // their play time with every loop counted once
    size_t whole_blocks = 0;   // rows before the fault (all of them without one)
    uint64_t whole_bytes = 0;  // bytes from the file's start to the end of those blocks
    double whole_seconds = 0;  // their play time
    std::optional<Fault> fault;
    uint64_t bytes = 0;  // the file's size
};

// Told of the header and then of each row as the survey makes it.
class SurveyListener {
public:
    virtual ~SurveyListener() = default;
    virtual void header(const Survey&) {}
    virtual void row(const BlockRow&) {}
};

// `file` is a whole voice file whose header has been checked.
Survey survey(std::span<const uint8_t> file, SurveyListener* listener = nullptr);

// The frame rate of the samples the drivers' block walker plays: an Extended block gives
// the rate of the Voice block it goes with (and of the Subsequence blocks continuing it)
// by its 16-bit constant, of which the card is given only the high byte. The walker says
// which constant holds (SampleSink::stated_constant), so its rule is kept in one place.
class PlayedRate {
public:
    // `card`: the rate as the card plays it, from the byte the walker hands on.
    explicit PlayedRate(bool card = false) : card_(card) {}
    // What the walker states for the samples that follow (SampleSink::stated_constant).
    void stated(std::optional<uint16_t> extended_constant) { stated_ = extended_constant; }
    // Frames a second of samples the walker plays with this time constant.
    uint32_t rate(uint8_t time_constant, bool stereo) const;

private:
    bool card_;
    std::optional<uint16_t> stated_;  // an Extended block's constant for the samples playing
};

}  // namespace qvtool
