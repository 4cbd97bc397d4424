// The editor's start-up steps over the real services of the PC: the card kit, the voice
// drivers, the memory pool, the toolkit and the screen.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "card/card_kit.h"
#include "card/driver_binding.h"
#include "editor/app/startup.h"
#include "editor/core/editor_state.h"
#include "editor/core/error_box.h"
#include "editor/store/voice_store.h"
#include "host/api/pc_services.h"
#include "ui/toolkit.h"

namespace editor {

class EditorPlatform final : public StartupPlatform {
public:
    EditorPlatform(host::PcServices pc, card::DriverLoader& loader);
    ~EditorPlatform() override;
    EditorPlatform(const EditorPlatform&) = delete;
    EditorPlatform& operator=(const EditorPlatform&) = delete;

    ErrorOutput& errors() override { return errors_; }
    void set_text_mode() override;
    void print(std::string_view text) override { pc_.dos.print(text); }
    void keep_directories(std::string_view program_path) override;
    int display_class() override;
    uint16_t card_startup() override;
    int start_drivers(uint16_t disk_buffer_kk, std::string& argument) override;
    void stop_drivers() override;
    bool create_store() override;
    void free_store() override;
    bool find_cd_drive() override;
    uint16_t dsp_version() override;
    void start_graphics() override;
    void run_main_window(bool cd_drive_present) override;

    ui::Toolkit& toolkit() { return tk_; }
    EditorState& state() { return state_; }

private:
    host::PcServices pc_;
    card::DriverLoader& loader_;
    ui::Toolkit tk_;
    // The one state of the run; the toolkit is attached to it once graphics start.
    EditorState state_;
    ToolkitErrorOutput errors_;
    card::CardSettings card_settings_;
    card::CardKit kit_;
    card::EditorDrivers drivers_;
    // Both drivers keep it nonzero while they record or play.
    uint16_t status_word_ = 0;
    std::string program_path_;
    StoreMemory store_memory_;
    std::optional<VoiceStore> store_;
    bool critical_handler_installed_ = false;
};

}  // namespace editor
