// Recording and playing through the voice drivers: the Setting dialog and its settings, the
// recordings into the store and onto disk, playing the store, the marked blocks, a block or
// a selection of it and a file, the status window shown while a driver works, the disk
// buffer lent to the disk voice driver, and the input scan.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ui/toolkit.h"

namespace editor {

struct EditorState;

enum class InputSource : uint8_t { Microphone = 0, LineIn = 3, Cd = 1 };
enum class Destination : uint8_t { Memory, Disk };

// What the Setting dialog chose, kept in the editor's state until the program ends.
struct RecordSettings {
    bool stereo = false;
    uint16_t user_rate = 8000;
    uint32_t maximum_bytes = 0;  // 0 until first needed: then the store's size
    InputSource source = InputSource::Microphone;
    Destination destination = Destination::Memory;
};
RecordSettings& record_settings(EditorState& state);

// The Setting dialog's records; the check boxes in the order of their table.
enum SettingBox : uint8_t {
    BoxMicrophone,
    BoxLineIn,
    BoxCdMixer,
    BoxLoFilter,
    BoxHiFilter,
    BoxNoFilter,
    BoxStereo,
    Box8k,
    Box11k,
    Box22k,
    Box44k,
    BoxUserDefined,
    BoxToMemory,
    BoxToDisk,
    SettingBoxCount
};
extern ui::Window setting_window;
extern ui::Control setting_controls[SettingBoxCount + 1];
// The maximum recording time as "%u Sec" for the current settings.
std::string maximum_time_text(EditorState& state);
// The dialog's boxes and texts as the editor starts (the settings themselves start afresh
// with the editor's state).
void reset_setting_dialog();

// The status window: "Voice" with the status text and "Stop", open while the status word is
// nonzero. Esc that no control takes stops the driver too.
extern ui::Window status_window;
enum class StopDriver : uint8_t { Memory, Disk };
void run_status_window(ui::Toolkit& tk, const char* text, StopDriver stop);

// The buffer the disk voice driver works in: behind the data when there is room, else the
// start of the store with the bytes it covers parked in "KALDO.$T$".
inline constexpr const char* ParkFileName = "KALDO.$T$";
struct DiskBuffer {
    uint32_t position = 0;  // in the store
    uint32_t size = 0;      // kk x 4096 + 16
    uint8_t mode = 0;       // 0 in the store's free space, 1 none (the driver's own), 2 parked
};
// False after the failure was reported; nothing is lent then.
bool lend_disk_buffer(EditorState& state, DiskBuffer& buffer);
// Gives the buffer back: parked bytes are read back and the file removed only once they are
// all back (a file that cannot be read back is kept and reported).
void return_disk_buffer(EditorState& state, const DiskBuffer& buffer);

// Menu commands.
void setting_item(ui::Toolkit& tk, ui::Window& pull_down);
void to_memory_item(ui::Toolkit& tk, ui::Window& pull_down);
void to_disk_item(ui::Toolkit& tk, ui::Window& pull_down);
void scan_input_item(ui::Toolkit& tk, ui::Window& pull_down);
void from_memory_item(ui::Toolkit& tk, ui::Window& pull_down);
void selected_blocks_item(ui::Toolkit& tk, ui::Window& pull_down);
void from_disk_item(ui::Toolkit& tk, ui::Window& pull_down);

// Plays the store from `position` (a block sequence ending in a Terminator) with the status
// window; the waveform window's "PLAY" plays its framed selection through it.
void play_from(ui::Toolkit& tk, uint32_t position);

// The waveform window's "PLAY": the block at `block_position` (an Extended block or the
// Voice block) from its header, or only `count` bytes of its data from `first` (counted from
// the data's start) framed as a block of their own. The store is as before afterwards.
struct DataSelection {
    uint32_t first = 0;
    uint32_t count = 0;
};
void play_block(ui::Toolkit& tk, uint32_t block_position,
                std::optional<DataSelection> selection = std::nullopt);

// The input scan window: a band of the input's levels until a key or a press.
extern ui::Window scan_window;

}  // namespace editor
