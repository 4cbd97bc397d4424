// The waveform window's state and arithmetic, apart from any drawing: the column table, zoom
// and scroll, the cursor and the selection, times, and the data commands (cut, paste, fill,
// insert, split, the framing of a selection for saving) on the voice store's bytes in place.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "editor/blocks/block_edit.h"
#include "editor/core/error_report.h"
#include "editor/store/voice_store.h"

namespace editor::waveform {

// Geometry of the picture on the 640 x 350 screen, in screen pixels.
inline constexpr int Columns = 600;
inline constexpr int16_t PictureLeft = 16;  // X0
inline constexpr int16_t PictureRight = PictureLeft + Columns;
inline constexpr int16_t PictureTop = 42;
inline constexpr int16_t PictureBottom = 187;
inline constexpr int16_t MonoBaseline = 179;
inline constexpr int16_t RightBaseline = 183;
inline constexpr int16_t LeftBaseline = RightBaseline - 68;
inline constexpr int16_t ScrollRange = 558;
inline constexpr uint32_t ScrollStepColumns = 64;

// The edit context the window opens with, as Modify found it.
using BlockContext = blocks::EditContext;

struct Waveform {
    uint32_t block = 0;  // the Voice block's type byte
    uint32_t data_start = 0;
    uint32_t sample_count = 0;
    uint32_t data_end = 0;
    BlockContext context;
    uint8_t zoom = 6;
    uint32_t bytes_per_column = 64;
    uint32_t view_start = 0;
    uint32_t view_width = 600 * 64;
    int16_t scroll_position = 0;
    int16_t cursor_x = PictureLeft;
    bool cursor_shown = false;
    uint32_t selection_begin = 0;  // 0 = none
    uint32_t selection_end = 0;
    float cursor_seconds = 0;
    float begin_seconds = 0;
    float end_seconds = 0;
    // High byte: screen y of the column's highest sample; low byte: of its lowest; 0 = end.
    std::array<uint16_t, Columns> columns{};
    std::array<uint16_t, Columns> left_columns{};  // stereo: the left channel
    int16_t drawn_end = PictureRight - 1;
    int end_column = -1;  // index of the first 0 entry, -1 when the view is full
    uint32_t clipboard_position = 0;
    uint32_t clipboard_size = 0;
    bool paste_enabled = false;
    bool running = true;  // false once a cut removed the whole block
};

// Sets up the state for the Voice block at `block`: zoom 7 for stereo, 6 for mono, the view
// at the data start, no selection, the cursor at the left edge, and builds the columns.
void open_waveform_state(Waveform& w, const VoiceStore& store, uint32_t block,
                         const BlockContext& context);

void rebuild_columns(Waveform& w, const VoiceStore& store);
uint32_t position_at(const Waveform& w, int16_t x);
// The block's rate from its own time-constant byte, truncated to an integer.
uint32_t block_rate(const Waveform& w, const VoiceStore& store);
float time_of(const Waveform& w, const VoiceStore& store, uint32_t position);
// The position a typed time names: data start + rate x seconds, or the data end past it.
uint32_t position_of_time(const Waveform& w, const VoiceStore& store, double seconds);

bool has_selection(const Waveform& w);
// The lower and higher end (ascending once both are set).
inline uint32_t lower_end(const Waveform& w) {
    return w.selection_begin;
}
inline uint32_t higher_end(const Waveform& w) {
    return w.selection_end;
}
// Each limits the position to data end - 1; an end less than 5 bytes from the begin becomes
// the begin. Both keep the ends ascending and the readouts beside them.
void set_selection_begin(Waveform& w, const VoiceStore& store, uint32_t position);
void set_selection_end(Waveform& w, const VoiceStore& store, uint32_t position);
void clear_selection(Waveform& w);

uint32_t highest_view_start(const Waveform& w);
int16_t thumb_for_view(const Waveform& w);
// The zoom slider: a new level (kept to 1 for stereo, 0 for mono, up to 9), the view moved so
// that a selection begins 150 columns in, limited, and the thumb set.
void set_zoom(Waveform& w, int level);
// A relative scroll of `steps` steps of 64 columns; true when the view moved.
bool scroll_steps(Waveform& w, int32_t steps);
// The thumb moved to `thumb` of the scroll range; true when the view moved.
bool scroll_to_thumb(Waveform& w, int16_t thumb);

// Cursor keys: the cursor column moved and kept within the drawn picture.
void move_cursor(Waveform& w, int32_t columns);
int32_t tab_columns(const Waveform& w);

enum class DataError : uint8_t {
    None = 0,
    InsufficientMemory = error_number(ErrorCode::InsufficientMemory),
    TooFewData = error_number(ErrorCode::TooFewForSplit),
};
constexpr ErrorCode error_code(DataError error) {
    return static_cast<ErrorCode>(error);
}

struct CutResult {
    bool whole_block = false;  // the block (and its Extended block) is gone
};
// Removes the selection's bytes up to the higher end and parks them behind the Terminator.
// A cut that would leave no byte removes the whole block when `whole_confirmed` is set and
// does nothing otherwise; `needs_confirmation` tells the caller to ask first.
bool cut_needs_confirmation(const Waveform& w);
CutResult cut_selection(Waveform& w, VoiceStore& store);
// The parked bytes go back in at the cursor line.
void paste_clipboard(Waveform& w, VoiceStore& store);
// The selection through its higher end set to `value`.
void fill_selection(Waveform& w, VoiceStore& store, uint8_t value);
DataError check_insert(const Waveform& w, const VoiceStore& store);
// higher - lower bytes of `value` in front of the selection, or behind it with `append`.
void insert_constant(Waveform& w, VoiceStore& store, uint8_t value, bool append);
// Cuts the block in two Voice blocks at the cursor line (each behind its own Extended block
// when one applies). The window goes on with the first part.
DataError split_block(Waveform& w, VoiceStore& store);
// Frames the selection through its higher end as a block sequence in place (an Extended
// block when one applies, a Voice block, a Terminator), hands the position of its first
// byte to `write`, and puts every byte back.
uint16_t with_selection_framed(Waveform& w, VoiceStore& store,
                               const std::function<uint16_t(uint32_t position)>& write);

uint32_t bytes_in_use(const VoiceStore& store);

}  // namespace editor::waveform
