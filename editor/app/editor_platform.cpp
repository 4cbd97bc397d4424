/*
 * Carries out the editor's start-up and shut-down steps on the PC's services and gathers their
 * results in one EditorState. Drivers, store and toolkit put their pointers into that state once
 * they are ready and take them out when they go. The objects behind the pointers belong to the
 * platform, so the state must not be used after it.
 */
#include "editor/app/editor_platform.h"

#include "editor/app/command_line.h"
#include "editor/app/main_window.h"
#include "editor/cd/cd_audio.h"
#include "editor/core/critical_error.h"
#include "editor/record/volume.h"
#include "ui/gfx.h"

namespace editor {

namespace {

// The context comes back as a bare void pointer, which is not adjusted on the cast. card_startup
// therefore converts to ErrorOutput* before passing it; a pointer to the derived type must not be
// passed directly.
void report_card_error(void* context, int code) {
    report_error(*static_cast<ErrorOutput*>(context), code);
}

}  // namespace

// Members are built in the header's order, not this list's: state_ must be declared before
// errors_, and card_settings_ before kit_.
EditorPlatform::EditorPlatform(host::PcServices pc, card::DriverLoader& loader)
    : pc_(pc),
      loader_(loader),
      tk_(pc.bios, pc.display, pc.mouse, pc.memory),
      errors_(tk_, pc.dos, state_),
      kit_(pc.ports, pc.memory, card_settings_) {
    // The toolkit serves the state from the start; it counts as attached (state_.tk) only
    // once graphics start.
    tk_.context = &state_;
    name_main_screen(state_);
    state_.dos = &pc_.dos;
    state_.errors = &errors_;
}

// After a full run_main_window the flag is already false, so the critical handler is not removed
// twice.
EditorPlatform::~EditorPlatform() {
    if (critical_handler_installed_) remove_critical_handler(tk_, pc_.dos);
    free_store();
    stop_drivers();
}

void EditorPlatform::set_text_mode() {
    pc_.bios.set_video_mode(host::TextMode);
}

void EditorPlatform::keep_directories(std::string_view program_path) {
    program_path_ = program_path;
    state_.program_directory = program_directory(program_path);
    const char drive = pc_.dos.current_drive();
    std::string directory;
    pc_.dos.current_directory(drive, directory);
    // Drive C and directory VOICE give C:\VOICE.
    state_.directory_path = std::string(1, drive) + ":\\" + directory;
}

int EditorPlatform::display_class() {
    return ui::display_class(pc_.bios);
}

uint16_t EditorPlatform::card_startup() {
    const std::vector<uint8_t> environment = pc_.dos.environment_block();
    return card::card_startup(kit_, environment, card::EditorStartupErrors, report_card_error,
                              static_cast<ErrorOutput*>(&errors_));
}

int EditorPlatform::start_drivers(uint16_t disk_buffer_kk, std::string& argument) {
    state_.disk_buffer_kk = disk_buffer_kk;
    // An unset SOUND is passed on as no value, which differs from an empty string. The view points
    // into this local, which outlives the call.
    const std::optional<std::string> sound = pc_.dos.get_environment("SOUND");
    const card::DriverServices services{pc_.dos, pc_.memory, loader_};
    const int error = card::start_editor_drivers(
        services, sound ? std::optional<std::string_view>(*sound) : std::nullopt, program_path_,
        card_settings_, disk_buffer_kk, &status_word_, drivers_, argument);
    // The state learns of the drivers only on success; drivers_ keeps owning them. The mixer comes
    // last because it works from the state filled in here.
    if (error == 0) {
        drivers_.memory->call(card::DriverSpeaker, 0);
        state_.card = &kit_;
        state_.memory_driver = drivers_.memory.get();
        state_.disk_driver = drivers_.disk.get();
        state_.driver_status = &status_word_;
        mixer_startup(state_);
    }
    return error;
}

// The pointers are cleared first, so the state never names a driver that is being taken down.
void EditorPlatform::stop_drivers() {
    state_.memory_driver = nullptr;
    state_.disk_driver = nullptr;
    state_.driver_status = nullptr;
    card::stop_editor_drivers(drivers_);
}

bool EditorPlatform::create_store() {
    if (allocate_store_memory(pc_.memory, store_memory_) != StoreError::None) return false;
    // The store works on the bytes of store_memory_, so the memory has to come first and go last.
    store_.emplace(store_memory_bytes(pc_.memory, store_memory_), &pc_.memory);
    state_.store = &*store_;
    set_initial_values(state_);
    return true;
}

// A second call finds store_ empty and returns, so the memory is released once.
void EditorPlatform::free_store() {
    if (!store_) return;
    state_.store = nullptr;
    store_.reset();
    release_store_memory(pc_.memory, store_memory_);
    store_memory_ = {};
}

bool EditorPlatform::find_cd_drive() {
    cd::CdState& cd = cd::cd_state(tk_);
    if (cd::cd_startup(cd) != 0) return false;
    cd::cd_refresh_disc_state(cd);
    return true;
}

uint16_t EditorPlatform::dsp_version() {
    return kit_.dsp_version();
}

void EditorPlatform::start_graphics() {
    ui::DisplayMetrics metrics;
    ui::gfx_get_metrics(tk_.gfx, metrics);
    install_critical_handler(tk_, pc_.dos);
    critical_handler_installed_ = true;
    if (ui::mouse_reset(tk_) != 0) {
        ui::gfx_init(tk_.gfx, 1);
        ui::mouse_show(tk_);
        // The ranges include both ends: a screen 640 wide gives 0 to 639.
        ui::mouse_set_ranges(tk_, 0, static_cast<int16_t>(metrics.width - 1), 0,
                             static_cast<int16_t>(metrics.height - 1));
        ui::mouse_set_shape(tk_, ui::arrow_pointer);
    } else {
        ui::gfx_init(tk_.gfx, 0);
    }
    attach(state_, tk_);
    state_.graphics = true;
}

void EditorPlatform::run_main_window(bool cd_drive_present) {
    // Start states go back first, since a later reset would overwrite any item that on_cd_drive
    // switches.
    reset_menu_states();
    on_cd_drive(state_, cd_drive_present);
    // The qualifier picks the free function; the bare name would call this method again.
    editor::run_main_window(tk_);
    remove_critical_handler(tk_, pc_.dos);
    critical_handler_installed_ = false;
    state_.tk = nullptr;
    state_.graphics = false;
}

}  // namespace editor
