/*
 * Records through the card's drivers into the store or a file, plays voice data from either, and
 * runs the dialog that sets up a recording. The dialog's handlers keep ticks, RecordSettings and
 * driver settings in step. A recording or play first starts a driver; run_status_window then waits
 * until the driver's status word is zero, and Stop or Esc stops the driver named for that run.
 * Disk work borrows its buffer through lend_disk_buffer and must end with return_disk_buffer, or
 * the user's data stays overwritten. Playing part of the store puts a zero byte behind it for the
 * duration.
 */
#include "editor/record/record_commands.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "card/driver_abi.h"
#include "editor/cd/cd_audio.h"
#include "editor/core/editor_state.h"
#include "editor/core/main_screen.h"
#include "editor/files/file_commands.h"
#include "editor/files/rate_dialog.h"
#include "editor/record/volume.h"
#include "ui/dialogs.h"
#include "ui/gfx.h"

namespace editor {

namespace {

using host::DosError;
using host::FileHandle;

// Width and height of a character cell in pixels, used to turn label lengths into rectangles.
constexpr int Cell = 8;
constexpr int Line = 14;
constexpr uint32_t FilePart = 32768;

// Requires state.store to be set; maximum_bytes and destination_handler test the pointer before
// they come here.
VoiceStore& store(EditorState& state) {
    return *state.store;
}
host::DosServices& dos(EditorState& state) {
    return *state.dos;
}

// Without a status word the driver counts as idle, so status_loop ends at once. The atomic load
// makes each turn of that loop read the word afresh while it is being changed elsewhere.
uint16_t driver_status(EditorState& state) {
    if (state.driver_status == nullptr) return 0;
    return std::atomic_ref<uint16_t>(*state.driver_status).load();
}

// A missing driver answers with DriverNotInitialised, so callers handle it like any other result
// and need no null test.
uint16_t call(card::Driver* driver, uint16_t function, card::DriverRegisters r = {}) {
    return driver ? driver->call(function, r) : uint16_t{card::DriverNotInitialised};
}
uint16_t call_ax(card::Driver* driver, uint16_t function, uint16_t ax, uint16_t cx = 0) {
    card::DriverRegisters r;
    r.ax = ax;
    r.cx = cx;
    return call(driver, function, r);
}
// Source, filter and stereo go to both drivers, so they hold whichever destination is chosen
// later.
void both_drivers(EditorState& state, uint16_t function, uint16_t ax) {
    call_ax(state.memory_driver, function, ax);
    call_ax(state.disk_driver, function, ax);
}

void speaker(EditorState& state, uint16_t on) {
    call_ax(state.memory_driver, card::DriverSpeaker, on);
}

// Stereo takes two samples per tick, so 22050 becomes 44100. The product still fits 16 bits
// because the Setting dialog holds stereo to 22050.
uint16_t recording_rate(EditorState& state) {
    return static_cast<uint16_t>(state.sampling_rate * (record_settings(state).stereo ? 2 : 1));
}

bool ask(EditorState& state, const char* first, const char* second) {
    return ui::confirm(*state.tk, "Record", first, second);
}

// ---- The Setting dialog ----

// The labels point at these texts, so they stay beside the records.
char max_time_buffer[16] = "";
char user_rate_buffer[16] = "8000 Hz";

// Labels 1 and 2 are redrawn by index, in redraw_maximum_time and user_defined_handler, so the
// order is fixed.
ui::Label setting_labels[3] = {
    {"Max rec time :", 1, 10, 4},
    {max_time_buffer, 16, 10, 4},
    {user_rate_buffer, 18, 5, 4},
};

// A stored 0 means not yet worked out and is filled from the store's capacity when recording to
// memory. For the disk the value is the one destination_handler put there, 0 included.
uint32_t maximum_bytes(EditorState& state) {
    RecordSettings& settings = record_settings(state);
    if (settings.maximum_bytes == 0 && state.store != nullptr &&
        settings.destination == Destination::Memory) {
        settings.maximum_bytes = store(state).capacity_bytes();
    }
    return settings.maximum_bytes;
}

void draw_label_text(ui::Toolkit& tk, const ui::Window& w, const ui::Label& label, int cells) {
    if (!w.save_area) return;
    const int16_t x = ui::s16(w.x + label.x);
    const int16_t y = ui::s16(w.y + label.y);
    // Clears the whole field first, so that a shorter text leaves nothing of a longer one. Twelve
    // cells starting at x 100 reach to 195.
    ui::gfx_fill_rect(tk.gfx, x, y, ui::s16(x + cells * Cell - 1), ui::s16(y + Line - 1), 3,
                      ui::RopReplace);
    ui::draw_text(tk.gfx, x, y, label.text, label.colour);
}

void redraw_maximum_time(ui::Toolkit& tk, ui::Window& w) {
    EditorState& state = editor_state(tk);
    std::snprintf(max_time_buffer, sizeof max_time_buffer, "%s", maximum_time_text(state).c_str());
    draw_label_text(tk, w, setting_labels[1], 12);
}

// Holds the caller until the mouse button is up, so that one long press does not count as several
// clicks.
void wait_release(ui::Toolkit& tk) {
    while (ui::mouse_poll(tk)) {
    }
}

// Checks `chosen` and clears the other boxes of the group [first, last].
void choose(ui::Toolkit& tk, ui::Window& w, int first, int last, int chosen) {
    for (int i = first; i <= last; ++i) {
        ui::Control& c = setting_controls[i];
        // In a check box `size` holds the tick, 1 or 0; boxes that are already right are not
        // redrawn.
        const uint16_t want = i == chosen ? 1 : 0;
        if (c.size != want) {
            c.size = want;
            if (w.save_area) ui::redraw_check_box(tk, w, c);
        }
    }
    wait_release(tk);
}

int index_of(const ui::Control& c) {
    return static_cast<int>(&c - setting_controls);
}

void no_filter(ui::Toolkit& tk, ui::Window& w) {
    EditorState& state = editor_state(tk);
    choose(tk, w, BoxLoFilter, BoxNoFilter, BoxNoFilter);
    call_ax(state.memory_driver, card::DriverFilterSwitch, 0, 1);
    call_ax(state.memory_driver, card::DriverFilterSwitch, 1, 1);
}

// The rate is stored before the redraw, which works out the time from it.
void set_rate(ui::Toolkit& tk, ui::Window& w, int box, uint16_t rate) {
    EditorState& state = editor_state(tk);
    state.sampling_rate = rate;
    choose(tk, w, Box8k, BoxUserDefined, box);
    redraw_maximum_time(tk, w);
}

// Stereo brings No Filter and 22050 Hz with it. Turning it off leaves both as they are;
// source_handler puts a filter back itself.
void set_stereo(ui::Toolkit& tk, ui::Window& w, bool on) {
    EditorState& state = editor_state(tk);
    ui::Control& box = setting_controls[BoxStereo];
    if (on) {
        no_filter(tk, w);
        box.size = 1;
        // Set before set_rate, whose redraw must already count two bytes per tick.
        record_settings(state).stereo = true;
        set_rate(tk, w, Box22k, 22050);
    } else {
        box.size = 0;
        record_settings(state).stereo = false;
    }
    if (w.save_area) ui::redraw_check_box(tk, w, box);
    both_drivers(state, card::DriverStereo, on ? 1 : 0);
    redraw_maximum_time(tk, w);
}

void source_handler(ui::Toolkit& tk, ui::Window& w, ui::Control& c, int16_t, int16_t) {
    EditorState& state = editor_state(tk);
    const int i = index_of(c);
    // The microphone ends stereo, and stereo_handler refuses stereo while the microphone is
    // ticked, so the dialog does not combine them. Since stereo had switched to No Filter, the low
    // filter is chosen again here.
    if (i == BoxMicrophone && record_settings(state).stereo) {
        set_stereo(tk, w, false);
        choose(tk, w, BoxLoFilter, BoxNoFilter, BoxLoFilter);
        both_drivers(state, card::DriverInputFilter, 0);
        call_ax(state.memory_driver, card::DriverFilterSwitch, 1, 0);
    }
    choose(tk, w, BoxMicrophone, BoxCdMixer, i);
    const InputSource source = i == BoxMicrophone ? InputSource::Microphone
                               : i == BoxLineIn   ? InputSource::LineIn
                                                  : InputSource::Cd;
    record_settings(state).source = source;
    both_drivers(state, card::DriverInputSource, static_cast<uint16_t>(source));
}

void filter_handler(ui::Toolkit& tk, ui::Window& w, ui::Control& c, int16_t, int16_t) {
    EditorState& state = editor_state(tk);
    const int i = index_of(c);
    if (i == BoxNoFilter) {
        no_filter(tk, w);
        return;
    }
    // Stereo runs with No Filter, so the two filter boxes do nothing until it is off.
    if (record_settings(state).stereo) return;
    choose(tk, w, BoxLoFilter, BoxNoFilter, i);
    both_drivers(state, card::DriverInputFilter, i == BoxLoFilter ? 0 : 1);
    call_ax(state.memory_driver, card::DriverFilterSwitch, 1, 0);
}

void stereo_handler(ui::Toolkit& tk, ui::Window& w, ui::Control&, int16_t, int16_t) {
    EditorState& state = editor_state(tk);
    if (setting_controls[BoxMicrophone].size) return;
    set_stereo(tk, w, !record_settings(state).stereo);
}

void rate_handler(ui::Toolkit& tk, ui::Window& w, ui::Control& c, int16_t, int16_t) {
    static constexpr uint16_t rates[] = {8000, 11000, 22050, 44100};
    const int i = index_of(c);
    if (record_settings(editor_state(tk)).stereo && i != Box22k) return;
    // The table follows the boxes from Box8k on: the 11 KHz box is one further and takes rates[1],
    // 11000.
    set_rate(tk, w, i, rates[i - Box8k]);
}

void user_defined_handler(ui::Toolkit& tk, ui::Window& w, ui::Control&, int16_t, int16_t) {
    EditorState& state = editor_state(tk);
    if (record_settings(state).stereo) return;
    // The rate dialog works on state.sampling_rate itself. It therefore starts from the last
    // user-defined rate, and the rate in force is kept aside to be put back on a cancel.
    const uint16_t previous = state.sampling_rate;
    state.sampling_rate = record_settings(state).user_rate;
    set_rate_limits(state, false);
    if (run_rate_dialog(tk, "Set Sampling Rate", maximum_time_text)) {
        choose(tk, w, Box8k, BoxUserDefined, BoxUserDefined);
        std::snprintf(user_rate_buffer, sizeof user_rate_buffer, "%u Hz",
                      static_cast<unsigned>(state.sampling_rate));
        draw_label_text(tk, w, setting_labels[2], 10);
        redraw_maximum_time(tk, w);
        record_settings(state).user_rate = state.sampling_rate;
    } else {
        state.sampling_rate = previous;
    }
}

// The drive is the first letter of the directory path, or the current drive when that path is
// empty. A failed query gives 0, which shows as "0 Sec".
uint32_t drive_free_bytes(EditorState& state) {
    const char drive =
        state.directory_path.empty() ? dos(state).current_drive() : state.directory_path[0];
    host::DiskSpace space;
    if (dos(state).disk_space(drive, space) != DosError::None) return 0;
    // Clamped and not cut: exactly 8 GB free would otherwise leave 0 in the low 32 bits.
    return static_cast<uint32_t>(std::min<uint64_t>(space.free_bytes, UINT32_MAX));
}

// The limit is worked out anew on each choice, before the redraw that shows it, so the disk's free
// space is that of the moment of the click.
void destination_handler(ui::Toolkit& tk, ui::Window& w, ui::Control& c, int16_t, int16_t) {
    EditorState& state = editor_state(tk);
    const int i = index_of(c);
    choose(tk, w, BoxToMemory, BoxToDisk, i);
    RecordSettings& settings = record_settings(state);
    if (i == BoxToMemory) {
        settings.destination = Destination::Memory;
        on_destination_chosen(state, RecordDestination::Memory);
        settings.maximum_bytes = state.store ? store(state).capacity_bytes() : 0;
    } else {
        settings.destination = Destination::Disk;
        on_destination_chosen(state, RecordDestination::Disk);
        settings.maximum_bytes = drive_free_bytes(state);
    }
    redraw_maximum_time(tk, w);
}

ui::Control check_box(const char* text, int16_t x, int16_t y, char hot, uint8_t underline,
                      ui::ControlHandler handler) {
    return {.kind = ui::CheckBox,
            .text = text,
            .x = x,
            .y = y,
            .hot_key = static_cast<uint16_t>(hot),
            .underline = underline,
            .handler = handler,
            .caption = ui::CaptionRight};
}

// A box ticked when the editor starts.
ui::Control ticked(ui::Control box) {
    box.size = 1;
    return box;
}

// ---- The status window ----

// The status label points at its text, so the text stays beside the record.
char status_text[40] = "";

// What the recording commands keep in the editor's state.
struct RecordState {
    RecordSettings settings;
    // The driver that "Stop" and Esc stop while the status window is open.
    StopDriver stop_driver = StopDriver::Memory;
};

// Only asks the driver to stop; the window stays open until status_loop sees the status word at
// zero.
void stop_now(EditorState& state) {
    const StopDriver stop = state.part<RecordState>().stop_driver;
    call(stop == StopDriver::Memory ? state.memory_driver : state.disk_driver, card::DriverStop);
}

void stop_handler(ui::Toolkit& tk, ui::Window&, ui::Control&, int16_t, int16_t) {
    EditorState& state = editor_state(tk);
    stop_now(state);
}

// The window lives exactly as long as the driver is busy, so a recording or play that ends by
// itself closes it without a key.
uint16_t status_loop(ui::Toolkit& tk, ui::Window& w) {
    EditorState& state = editor_state(tk);
    while (driver_status(state) != 0) {
        if (tk.bios.key_ready()) {
            tk.mouse_mode = 0;
            const uint16_t key = ui::read_console_key(tk);
            // Esc stops the driver only when no control took the key. 0x011B is the BIOS form of
            // Esc, scan code 01 with character 1B.
            if (ui::dispatch_key(tk, w, key) == 0 && (key == ui::KeyEsc || key == 0x011B))
                stop_now(state);
        }
        if (ui::mouse_poll(tk)) {
            if (ui::dispatch_click(tk, w) == 0) wait_release(tk);
        }
    }
    return 0;
}

ui::Label status_labels[1] = {{status_text, 1, 0, 4}};
ui::Control status_controls[1] = {{.kind = ui::PushButton,
                                   .text = "Stop",
                                   .x = 4,
                                   .y = 2,
                                   .hot_key = 'S',
                                   .underline = 1,
                                   .handler = stop_handler}};

// ---- Recording and playing ----

void rebuild_after_recording(EditorState& state) {
    // The recording has replaced whatever was loaded, so the old file's name and its position
    // within a partly loaded file are dropped, and the data is marked as modified.
    state.files.partial = false;
    state.files.first_block = 0;
    state.file_name.clear();
    after_load_reset(state);
    state.redraw_fields = true;
    mark_modified(state);
}

// Existence is judged by whether the file opens for reading.
bool file_exists(EditorState& state, const std::string& name) {
    FileHandle h = 0;
    if (dos(state).open(name, host::OpenMode::Read, h) != DosError::None) return false;
    dos(state).close(h);
    return true;
}

// The store position as the pool address the disk driver takes (segment, offset), when the
// segment fits its 16-bit register.
bool pool_address(EditorState& state, uint32_t position, uint16_t& segment, uint16_t& offset) {
    if (state.tk == nullptr) return false;
    const auto arena = state.tk->memory.arena();
    const uint8_t* at = store(state).bytes().data() + position;
    if (at < arena.data() || at >= arena.data() + arena.size()) return false;
    const auto linear = static_cast<uint64_t>(at - arena.data());
    // The address is split into paragraphs and a remainder: 0x12345 gives segment 0x1234 and
    // offset 5. From 0x100000 on the segment no longer fits. The outputs are written only on
    // success, which lend_disk_buffer relies on.
    if ((linear >> 4) > 0xFFFF) return false;
    segment = static_cast<uint16_t>(linear >> 4);
    offset = static_cast<uint16_t>(linear & 15);
    return true;
}

void set_driver_buffer(EditorState& state, uint16_t segment, uint16_t offset) {
    card::DriverRegisters r;
    r.dx = segment;
    r.ax = offset;
    r.cx = state.disk_buffer_kk;
    call(state.disk_driver, card::DriverSetBuffer, r);
}

// Saves the first `size` bytes of the store to the park file, so the driver can use their room.
// `size` must not exceed the capacity; lend_disk_buffer checks that first. After a failed write
// the partial file is removed and the store is unchanged.
bool park_head(EditorState& state, uint32_t size) {
    FileHandle h = 0;
    // Only a file made here is ours to overwrite and remove; one left by anything else is
    // refused rather than replaced, and a link of that name is not followed.
    if (dos(state).create_new(ParkFileName, 0, h) != DosError::None) {
        report_error(state, ErrorCode::DiskFull);
        return false;
    }
    bool ok = true;
    // With disk_buffer_kk at 8 the size is 32784, written as one part of 32768 and one of 16.
    for (uint32_t done = 0; done < size && ok;) {
        const uint32_t part = std::min(FilePart, size - done);
        uint32_t written = 0;
        // DOS reports a full disk as a short count without an error, so the count is compared as
        // well.
        ok = dos(state).write(h, store(state).bytes().subspan(done, part), written) ==
                 DosError::None &&
             written == part;
        done += part;
    }
    dos(state).close(h);
    if (!ok) {
        dos(state).remove(ParkFileName);
        report_error(state, ErrorCode::DiskFull);
    }
    return ok;
}

}  // namespace

RecordSettings& record_settings(EditorState& state) {
    return state.part<RecordState>().settings;
}

// The entries stand in the order of the Box constants, because handlers turn a control's address
// into its index and `choose` clears whole index ranges. The Ok button comes after the boxes. The
// four boxes ticked here are the ones reset_setting_dialog ticks again.
ui::Control setting_controls[SettingBoxCount + 1] = {
    ticked(check_box("Microphone", 1, 0, 'I', 2, source_handler)),
    check_box("Line-In", 1, 1, 'L', 1, source_handler),
    check_box("CD Mixer", 1, 2, 'C', 1, source_handler),
    ticked(check_box("Lo Filter", 1, 4, 'F', 4, filter_handler)),
    check_box("Hi Filter", 1, 5, 'H', 1, filter_handler),
    check_box("No Filter", 1, 6, 'N', 1, filter_handler),
    check_box("Stereo", 1, 8, 'S', 1, stereo_handler),
    ticked(check_box("8     KHz", 16, 0, '8', 1, rate_handler)),
    check_box("11    KHz", 16, 1, '1', 1, rate_handler),
    check_box("22.05 Khz", 16, 2, '2', 1, rate_handler),
    check_box("44.1  Khz", 16, 3, '4', 1, rate_handler),
    check_box("User Defined", 16, 4, 'U', 1, user_defined_handler),
    ticked(check_box("To Memory", 16, 7, 'M', 4, destination_handler)),
    check_box("To Disk", 16, 8, 'D', 4, destination_handler),
    {.kind = ui::PushButton,
     .text = "Ok",
     .x = 13,
     .y = 11,
     .hot_key = 'O',
     .underline = 1,
     .handler = ui::close_handler},
};

ui::Window setting_window = {.layout_flags = ui::SizeInCells | ui::PositionInCells |
                                             ui::CentreHorizontally | ui::CentreVertically,
                             .kind = ui::Dialog,
                             .width = 32,
                             .height = 13,
                             .scheme = 3,
                             .proc = ui::dialog_loop,
                             .title = "Setting",
                             .controls = setting_controls,
                             .labels = setting_labels};

ui::Window status_window = {.kind = ui::Dialog,
                            .scheme = 3,
                            .proc = status_loop,
                            .title = "Voice",
                            .controls = status_controls,
                            .labels = status_labels};

std::string maximum_time_text(EditorState& state) {
    // The lower bound of 1 keeps a rate of 0 from causing a division by zero.
    const uint32_t rate =
        std::max<uint32_t>(1, state.sampling_rate) * (record_settings(state).stereo ? 2u : 1u);
    char text[16];
    // Adding 0.3 before cutting rounds up from a fraction of .7: at 8000 bytes a second, 100000
    // bytes are 12.5 and show 12, while 102000 are 12.75 and show 13.
    std::snprintf(text, sizeof text, "%u Sec",
                  static_cast<unsigned>(static_cast<double>(maximum_bytes(state)) / rate + 0.3));
    return text;
}

// Resets only the dialog's ticks and texts, not RecordSettings or the drivers. The emptied time
// text makes setting_item work it out anew.
void reset_setting_dialog() {
    max_time_buffer[0] = 0;
    std::snprintf(user_rate_buffer, sizeof user_rate_buffer, "8000 Hz");
    for (int i = 0; i < SettingBoxCount; ++i) setting_controls[i].size = 0;
    for (int i : {BoxMicrophone, BoxLoFilter, Box8k, BoxToMemory}) setting_controls[i].size = 1;
}

// Returns only when the driver has finished, so callers may restore bytes or close files straight
// afterwards. The driver must have been started before.
void run_status_window(ui::Toolkit& tk, const char* text, StopDriver stop) {
    std::snprintf(status_text, sizeof status_text, "%s", text);
    editor_state(tk).part<RecordState>().stop_driver = stop;
    // "Record to memory" has 16 characters and gives 21 cells, with the button at cell 8; short
    // texts get at least 10 cells.
    const int cells = static_cast<int>(std::max<size_t>(5, std::strlen(status_text))) + 5;
    status_window.layout_flags = ui::SizeInCells | ui::PositionInCells | ui::CentreHorizontally;
    status_window.x = 0;
    status_window.y = 4;
    status_window.width = ui::s16(cells);
    status_window.height = 4;
    status_window.layout_pending = 1;
    status_labels[0] = {status_text, 1, 0, 4};
    status_controls[0].x = ui::s16((cells - 4) / 2);
    // The title's activity hangs on the first six characters, so the text of a recording must
    // begin with "Record".
    tk.display.title_activity(std::strncmp(text, "Record", 6) == 0 ? host::Activity::Recording
                                                                   : host::Activity::Playing);
    ui::run_window(tk, status_window);
    tk.display.title_activity(host::Activity::Idle);
}

// Finds room for the disk driver's buffer in the store. Mode 1 lends nothing, mode 2 has parked
// the head of the data in a file, and otherwise the buffer lies in unused room at `position`,
// which is 0 for an empty store. After true the caller owes a return_disk_buffer; after false
// nothing was lent.
bool lend_disk_buffer(EditorState& state, DiskBuffer& buffer) {
    buffer = {};
    buffer.size = uint32_t{state.disk_buffer_kk} * 4096 + 16;
    uint16_t segment = 0;
    uint16_t offset = 0;
    // The driver takes the buffer as a 16-bit segment: a store beyond its reach lends
    // nothing, and the driver works in memory of its own.
    if (!pool_address(state, 0, segment, offset)) {
        buffer.mode = 1;
    } else if (!state.no_data()) {
        const uint32_t used = store(state).data_length(0).length;
        const uint32_t free =
            store(state).capacity_bytes() - std::min(used, store(state).capacity_bytes());
        // When this fails, segment and offset still hold the store's start from the first call,
        // and that is where parking the head makes room.
        if (free > buffer.size && pool_address(state, used, segment, offset)) {
            buffer.position = used;
        } else {
            if (store(state).capacity_bytes() < buffer.size) {
                report_error(state, ErrorCode::InsufficientMemory);
                return false;
            }
            // The bytes must be in the file before set_driver_buffer hands their place to the
            // driver.
            if (!park_head(state, buffer.size)) return false;
            buffer.mode = 2;
        }
    }
    set_driver_buffer(state, segment, offset);
    return true;
}

// Undoes lend_disk_buffer according to the mode, and must run only once the driver has finished
// with the buffer.
void return_disk_buffer(EditorState& state, const DiskBuffer& buffer) {
    if (buffer.mode == 2) {
        FileHandle h = 0;
        if (dos(state).open(ParkFileName, host::OpenMode::Read, h) != DosError::None) {
            report_error(state, ErrorCode::CannotOpenFile, ParkFileName);
        } else {
            bool ok = true;
            for (uint32_t done = 0; done < buffer.size && ok;) {
                const uint32_t part = std::min(FilePart, buffer.size - done);
                uint32_t read = 0;
                ok = dos(state).read(h, store(state).bytes().subspan(done, part), read) ==
                         DosError::None &&
                     read == part;
                done += part;
            }
            dos(state).close(h);
            // The parked bytes are the head of the user's data: the file goes only once they
            // are all back.
            if (ok) {
                dos(state).remove(ParkFileName);
            } else {
                report_error(state, ErrorCode::CannotReadFile, ParkFileName);
            }
        }
    } else if (buffer.mode == 0) {
        // The buffer began right behind the data, on the byte that ends it, so the closing zero is
        // written again.
        store(state).bytes()[buffer.position] = 0;
    }
    // Reached in all modes, also after a failed read, so the driver is no longer pointed at the
    // store.
    set_driver_buffer(state, 0, 0);
}

void setting_item(ui::Toolkit& tk, ui::Window&) {
    EditorState& state = editor_state(tk);
    // Worked out only while the text is empty; later changes keep it current through
    // redraw_maximum_time.
    if (max_time_buffer[0] == 0) {
        std::snprintf(max_time_buffer, sizeof max_time_buffer, "%u Sec",
                      static_cast<unsigned>(maximum_bytes(state) /
                                            std::max<uint32_t>(1, state.sampling_rate)));
    }
    ui::run_window(tk, setting_window);
}

void to_memory_item(ui::Toolkit& tk, ui::Window&) {
    EditorState& state = editor_state(tk);
    if (!state.no_data() && !state.saved &&
        !ask(state, "Current file not saved.", "Continue WITHOUT saving ?")) {
        return;
    }
    speaker(state, 0);
    cd::CdState& cd = cd::cd_state(tk);
    const bool resumed =
        cd::cd_resume_for_recording(cd, record_settings(state).source == InputSource::Cd);
    card::DriverRegisters r;
    r.es_di = store(state).bytes().data();
    // The capacity goes over as two 16-bit halves: 320000 is 0x4E200, so dx is 4 and cx is 0xE200.
    r.dx = static_cast<uint16_t>(store(state).capacity_bytes() >> 16);
    r.cx = static_cast<uint16_t>(store(state).capacity_bytes() & 0xFFFF);
    r.ax = recording_rate(state);
    const uint16_t result = call(state.memory_driver, card::DriverRecord, r);
    if (result == 0) run_status_window(tk, "Record to memory", StopDriver::Memory);
    // Runs even if the driver refused, since the CD may have been resumed for this recording.
    cd::cd_pause_after_recording(cd, resumed);
    speaker(state, 1);
    // A driver that would not start has left the store as it was.
    if (result == 0) rebuild_after_recording(state);
}

void to_disk_item(ui::Toolkit& tk, ui::Window&) {
    EditorState& state = editor_state(tk);
    if (!ask_file_name(editor_state(tk), editor_state(tk).files.name_field, true, "Record to File"))
        return;
    const std::string name = editor_state(tk).files.work_file_name;
    if (file_exists(state, name) && !ask(state, "File already exist", "  OVERWRITE ?")) return;
    DiskBuffer buffer;
    if (!lend_disk_buffer(state, buffer)) return;
    // The old file goes only after the user agreed and the buffer was lent, so an earlier refusal
    // leaves it in place.
    dos(state).remove(name);
    speaker(state, 0);
    FileHandle h = 0;
    if (dos(state).create(name, 0, h) != DosError::None) {
        report_error(tk, ErrorCode::CannotOpenFile, name);
    } else {
        cd::CdState& cd = cd::cd_state(tk);
        const bool resumed =
            cd::cd_resume_for_recording(cd, record_settings(state).source == InputSource::Cd);
        card::DriverRegisters r;
        r.ax = h;
        r.dx = recording_rate(state);
        uint16_t result = call(state.disk_driver, card::DriverRecord, r);
        // Kept apart because a refusal removes the file even if its code is DriverDiskFull,
        // whereas a recording that filled the disk keeps what was written.
        const bool refused = result != 0;
        if (!refused) {
            run_status_window(tk, "Record to disk", StopDriver::Disk);
            uint16_t dos_error = 0;
            // The start call says only that recording began; why it ended is asked of the driver
            // once the window has closed.
            result = state.disk_driver->error_code(dos_error);
        }
        cd::cd_pause_after_recording(cd, resumed);
        uint32_t length = 0;
        dos(state).seek(h, 0, host::SeekOrigin::End, length);
        dos(state).close(h);
        if (result == card::DriverDiskFull) {
            report_error(tk, ErrorCode::DiskFull);
        } else if (result != 0) {
            report_error(tk, ErrorCode::RecordToDisk);
        }
        // The file is closed by now. It is removed after an error other than a full disk, after a
        // refused start, or when it is empty.
        if ((result != 0 && result != card::DriverDiskFull) || refused || length == 0)
            dos(state).remove(name);
    }
    speaker(state, 1);
    return_disk_buffer(state, buffer);
    show_file_name(state, state.file_name);
}

// `position` must be the start of a block. Playing runs up to a zero type byte, so callers that
// want only a part place one behind it first.
void play_from(ui::Toolkit& tk, uint32_t position) {
    EditorState& state = editor_state(tk);
    // The speaker may still be off from start-up; a play is meant to be heard.
    speaker(state, 1);
    card::DriverRegisters r;
    r.es_di = store(state).bytes().data() + position;
    if (call(state.memory_driver, card::DriverPlay, r) == 0)
        run_status_window(tk, "Play from memory", StopDriver::Memory);
}

void from_memory_item(ui::Toolkit& tk, ui::Window&) {
    play_from(tk, 0);
}

void selected_blocks_item(ui::Toolkit& tk, ui::Window& pull_down) {
    EditorState& state = editor_state(tk);
    const StoreState& s = store(state).state;
    const bool marked = s.begin_mark != 0 && s.end_mark != 0;
    // Marks count from 1 and may be set in either order: 5 and 3 play the blocks with indexes 2 to
    // 4.
    const uint32_t first = marked ? static_cast<uint32_t>(std::min(s.begin_mark, s.end_mark) - 1)
                                  : static_cast<uint32_t>(s.current_block);
    const uint32_t last = marked ? static_cast<uint32_t>(std::max(s.begin_mark, s.end_mark) - 1)
                                 : static_cast<uint32_t>(s.current_block);
    const uint32_t start = store(state).find_block(0, first).position;
    // Asking for the block after the last one gives the position just behind the range.
    const uint32_t after = store(state).find_block(0, last + 1).position;
    uint8_t& end = store(state).bytes()[after];
    const uint8_t kept = end;
    // A type byte of 0 is a Terminator, so playing ends here. The byte is put back once play_from
    // returns, which is after the driver has stopped.
    end = 0;
    play_from(tk, start);
    end = kept;
    (void)pull_down;
}

void play_block(ui::Toolkit& tk, uint32_t block_position, std::optional<DataSelection> selection) {
    EditorState& state = editor_state(tk);
    std::span<uint8_t> bytes = store(state).bytes();
    // Type 8 is an extended block of 8 bytes, which precedes the voice block it describes.
    const bool extended = bytes[block_position] == 8;
    const uint32_t voice = block_position + (extended ? 8 : 0);
    // The length is 24 bits, low byte first: 10 27 00 in hex is 10000. It also counts the rate and
    // packing bytes, so 9998 bytes of sound remain.
    const uint32_t length = bytes[voice + 1] | bytes[voice + 2] << 8 | bytes[voice + 3] << 16;
    const uint32_t data = voice + 6;
    const uint32_t data_length = length >= 2 ? length - 2 : 0;
    uint32_t from = block_position;
    uint32_t end = data + data_length;
    uint8_t header[14] = {};
    uint32_t header_at = 0;
    uint32_t header_size = 0;
    if (selection) {
        // The selection is clamped to the data: of 1000 bytes, first 900 and count 300 leave 100.
        // A start beyond the end leaves 0.
        const uint32_t first = std::min(selection->first, data_length);
        const uint32_t count = std::min(selection->count, data_length - first);
        header_size = extended ? 14 : 6;
        // The new header goes directly before the selected sound, over bytes that play_block puts
        // back later. In a plain block at 0 with first 100, the data starts at 6, so the header
        // takes 100 to 105 and the sound follows at 106. Even with first 0 it does not reach
        // before the block.
        header_at = data + first - header_size;
        // Taken first: the new header may cover the block's own.
        const uint8_t tc = bytes[voice + 4];
        const uint8_t pack = bytes[voice + 5];
        std::memcpy(header, &bytes[header_at], header_size);
        // memmove, because source and destination overlap when the selection starts within the
        // first 8 bytes.
        if (extended) std::memmove(&bytes[header_at], &bytes[block_position], 8);
        uint8_t* v = &bytes[header_at + header_size - 6];
        v[0] = 1;
        v[1] = static_cast<uint8_t>(count + 2);
        v[2] = static_cast<uint8_t>((count + 2) >> 8);
        v[3] = static_cast<uint8_t>((count + 2) >> 16);
        v[4] = tc;
        v[5] = pack;
        from = header_at;
        end = data + first + count;
    }
    // This byte lies behind the new header, so the two restores below do not touch each other. For
    // a whole block it is the type byte of whatever follows.
    const uint8_t kept = bytes[end];
    bytes[end] = 0;
    play_from(tk, from);
    bytes[end] = kept;
    if (header_size) std::memcpy(&bytes[header_at], header, header_size);
}

void from_disk_item(ui::Toolkit& tk, ui::Window&) {
    EditorState& state = editor_state(tk);
    DiskBuffer buffer;
    // The buffer is lent before the file is asked for, so a cancelled question must return it too.
    if (!lend_disk_buffer(state, buffer)) return;
    if (!ask_file_name(editor_state(tk), editor_state(tk).files.name_field, false, "Play File")) {
        return_disk_buffer(state, buffer);
        return;
    }
    const std::string name = editor_state(tk).files.work_file_name;
    FileHandle h = 0;
    if (dos(state).open(name, host::OpenMode::Read, h) != DosError::None) {
        report_error(tk, ErrorCode::CannotOpenFile, name);
    } else {
        show_file_name(state, name);
        speaker(state, 1);
        card::DriverRegisters r;
        r.ax = h;
        if (call(state.disk_driver, card::DriverPlay, r) != 0) {
            report_error(tk, ErrorCode::OutputFromDisk);
        } else {
            run_status_window(tk, "Play from disk", StopDriver::Disk);
        }
        // Puts the loaded file's name back after the played one's. The handle is closed only now,
        // because the driver reads from it while the status window is open.
        show_file_name(state, state.file_name);
        dos(state).close(h);
    }
    return_disk_buffer(state, buffer);
    state.redraw_fields = true;
}

// ---- Input scan ----

namespace {

// key_ready leaves the key waiting, so scan_loop has to read it at the end.
bool scan_interrupted(ui::Toolkit& tk) {
    return tk.bios.key_ready() || ui::mouse_poll(tk) != 0;
}

uint16_t scan_loop(ui::Toolkit& tk, ui::Window& w) {
    EditorState& state = editor_state(tk);
    speaker(state, 0);
    ui::gfx_pointer_enable(tk.gfx, 0);
    const int left = w.x + Cell;
    const int right = w.x + w.width - 2 * Cell;
    // Places a band of about 128 lines around the window's middle: y 100 and height 140 have their
    // middle at 172, which gives 109, and the cleared area runs from 108 to 237.
    const int base = ((w.y - 1) * 2 + w.height + Line / 2) / 2 - 63;
    const uint16_t port = state.card ? state.card->settings().base_port : 0;
    while (!scan_interrupted(tk)) {
        ui::gfx_fill_rect(tk.gfx, ui::s16(left), ui::s16(base - 1), ui::s16(right),
                          ui::s16(base + 128), 15, ui::RopReplace);
        for (int x = left + 1; x <= right - 1; ++x) {
            // Checked for every column, so a key or click ends the scan in the middle of a sweep.
            // Without a card the sweeps stay blank, but the scan ends the same way.
            if (scan_interrupted(tk)) break;
            if (state.card == nullptr) continue;
            const auto [low, high] =
                state.card->sample_input_level(port, static_cast<uint16_t>(base));
            ui::gfx_draw_line(tk.gfx, ui::s16(x), ui::s16(low), ui::s16(x), ui::s16(high), 14,
                              ui::RopReplace);
        }
    }
    speaker(state, 1);
    ui::gfx_pointer_enable(tk.gfx, 1);
    // Uses up the key or click that ended the scan, so that it does not act on the window
    // underneath.
    if (tk.bios.key_ready()) {
        ui::read_console_key(tk);
    } else {
        wait_release(tk);
    }
    return 0;
}

}  // namespace

ui::Window scan_window = {.layout_flags = ui::SizeInCells | ui::PositionInCells |
                                          ui::CentreHorizontally | ui::CentreVertically,
                          .kind = ui::Dialog,
                          .width = 45,
                          .height = 9,
                          .scheme = 3,
                          .proc = scan_loop};

void scan_input_item(ui::Toolkit& tk, ui::Window&) {
    ui::run_window(tk, scan_window);
}

}  // namespace editor
