// The block commands' work on the voice store itself: inserting Silence, Marker, ASCII and
// Repeat blocks, deleting, moving, copying and combining rows, and changing the values of
// one block. These functions touch only the store's bytes and its list state; the dialogs,
// the error reports and the screen refresh around them live in block_commands.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "editor/core/error_report.h"
#include "editor/store/voice_store.h"

namespace editor::blocks {

// The numbered errors these commands raise, beside the store's own.
enum class BlockError : uint8_t {
    None = 0,
    UnknownBlockType = error_number(ErrorCode::UnknownBlockType),
    InsufficientMemory = error_number(ErrorCode::InsufficientMemory),
    CannotBeEdited = error_number(ErrorCode::CannotEdit),
    InvalidValue = error_number(ErrorCode::InvalidValue),
    IncorrectDestination = error_number(ErrorCode::WrongDestination),
    UnlikeBlocks = error_number(ErrorCode::UnlikeBlocks),
};
constexpr ErrorCode error_code(BlockError error) {
    return static_cast<ErrorCode>(error);
}

enum class InsertKind : uint8_t { Silence, Marker, ASCII, Repeat };

// The editor's ASCII blocks hold at most this many characters before their NUL.
inline constexpr uint32_t MaxAsciiText = 34;

// The leading integer of an entry text as a 16-bit signed number; a value that does not fit
// wraps, and a text without digits reads as 0.
int16_t leading_value(std::string_view text);
// Whether the value typed for `kind` is accepted: Silence and Marker from 1, Repeat -1 or
// from 1. ASCII texts are always accepted.
bool value_accepted(InsertKind kind, int16_t value);
// The period of `ms` milliseconds at `rate`: ms x rate x 0.001 + 0.5, truncated, at most
// 65535.
uint16_t silence_period(uint32_t ms, uint32_t rate);

// The bytes of a new block: header and payload. A Repeat is its Repeat block only; the
// EndRepeat is placed by insert_block.
std::vector<uint8_t> silence_block(uint32_t ms, uint32_t rate);
std::vector<uint8_t> marker_block(int16_t value);
std::vector<uint8_t> ascii_block(std::string_view text);  // at most MaxAsciiText characters
std::vector<uint8_t> repeat_block(int16_t count);

// Where an insertion goes and what the list showed when it was asked for.
struct InsertPlace {
    bool append = false;
    bool cursor_bar_shown = true;
};

struct InsertResult {
    BlockError error = BlockError::None;
    bool store_was_empty = false;  // the data menu items become enabled
};

// Puts `block` (from one of the builders above) in front of or behind the reference block
// and adjusts the current block and the marks. A Repeat block brings its EndRepeat, around
// the marked range or the current block; the caller clears the append flag for it. Nothing
// moves when the new bytes do not fit.
InsertResult insert_block(VoiceStore& store, InsertKind kind, const std::vector<uint8_t>& block,
                          const InsertPlace& place);

// The position of the block of a row; an Extended block is returned in front of its Voice.
uint32_t row_position(const VoiceStore& store, int32_t row);
// The bytes in use, Terminator included.
uint32_t bytes_in_use(const VoiceStore& store);
bool range_marked(const StoreState& state);

// Delete: the marked rows, or the current row. True when the store is empty afterwards; it
// then holds a Terminator only, with the marks cleared and the no-data flag set.
bool delete_blocks(VoiceStore& store);
// Move the marked rows in front of the current row.
BlockError move_blocks(VoiceStore& store);
// Put a copy of the marked rows in front of the current row.
BlockError copy_blocks(VoiceStore& store);
// Join the marked rows into one Voice block as long as they are alike. `changed` tells
// whether any bytes moved (an UnlikeBlocks error may follow a partial join).
BlockError combine_blocks(VoiceStore& store, bool& changed);

// The list's slider thumb for a top row and row count over a slider range.
int16_t slider_thumb(int32_t top_row, int32_t row_count, int16_t range);

// What "Modify" found at the current row.
struct EditContext {
    bool extended_applies = false;
    bool stereo = false;
    uint16_t extended_constant = 0;
    uint8_t pack_type = 0;
    uint8_t mode = 0;
    uint32_t extended_position = 0;  // of the last Extended block passed
};

enum class ModifyAction : uint8_t {
    Waveform,   // unpacked Voice data
    BlockRate,  // packed Voice data: only its rate
    Silence,
    Marker,
    ASCII,
    Repeat,
    Nothing,  // Subsequence
    Refused,  // Terminator, EndRepeat: error 19
    Unknown,  // type above 8: error 14
};
struct ModifyTarget {
    ModifyAction action = ModifyAction::Nothing;
    uint32_t position = 0;  // of the block reached, behind any Extended blocks
    uint8_t type = 0;
};
// Fills the edit context from the current row and says what opens.
ModifyTarget find_modify_target(const VoiceStore& store, EditContext& context);

// The value of a block's 16-bit payload word (Marker, Repeat, the Silence period).
uint16_t payload_word(const VoiceStore& store, uint32_t position);
void set_payload_word(VoiceStore& store, uint32_t position, uint16_t value);
// The text of an ASCII block up to its NUL (at most the block's length).
std::string_view ascii_text(const VoiceStore& store, uint32_t position);
// Replaces the text of an ASCII block, moving the data behind it when its length changes.
BlockError set_ascii_text(VoiceStore& store, uint32_t position, std::string_view text);

// The silence dialog's figures: the period in milliseconds and its longest value at a rate.
uint32_t period_ms(uint32_t period, uint32_t rate);
uint32_t longest_ms(uint32_t rate);
// The working values of the silence dialog: what its sliders change and what "Ok" stores.
struct SilenceEdit {
    uint32_t start_ms = 0;
    uint32_t start_rate = 0;
    uint32_t ms = 0;
    uint32_t rate = 0;
    uint32_t period = 0;  // working period, kept while only the rate moves
    static SilenceEdit open(uint16_t period, uint8_t time_constant);
    void set_ms(uint32_t new_ms);
    void set_time_constant(uint8_t time_constant);
    // Writes the new period and time constant unless nothing was touched; true on a change.
    bool store(VoiceStore& store, uint32_t position) const;
};

// The rate a block's rate edit starts from, and the store after a confirmed new rate, as
// the edit context of the block found last says.
uint32_t block_rate(const VoiceStore& store, uint32_t position, const EditContext& context);
void set_block_rate(VoiceStore& store, uint32_t position, uint32_t new_rate, EditContext& context);
// With the edit context's Extended block, the Voice block's own time constant becomes the
// high byte of the extended constant: the 8-bit constant of both channels' rate together,
// which players that skip the Extended block use.
void follow_extended_constant(VoiceStore& store, uint32_t position, const EditContext& context);

}  // namespace editor::blocks
