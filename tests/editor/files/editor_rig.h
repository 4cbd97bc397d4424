// A fresh editor state over test fakes, for the file command tests: a drive C in a fresh
// directory, a store of a given size, the toolkit fakes and an error output that keeps the
// labels of the boxes it was asked to show.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "editor/app/main_window.h"
#include "editor/core/editor_state.h"
#include "host/dos/host_dos.h"
#include "tests/support/fake_toolkit.h"
#include "tests/support/temp_dir.h"

namespace editor_test {

class Errors final : public editor::ErrorOutput {
public:
    void beep() override {}
    void print(std::string_view) override {}
    void show_box(const editor::ErrorPresentation& p) override { labels.push_back(p.label); }
    void clear_operation_ok() override { state->operation_ok = 0; }
    editor::EditorState* state = nullptr;
    std::vector<std::string> labels;
};

struct Editor {
    explicit Editor(uint32_t capacity = 4096) : buffer(capacity, 0xEE), store(buffer, nullptr) {
        host::dos::DosOptions options;
        options.drives = {{'C', dir.path()}};
        options.current_directory = dir.path();
        dos = std::make_unique<host::dos::HostDos>(options);
        attach(state, rig.tk);
        state.store = &store;
        state.dos = dos.get();
        state.errors = &errors;
        errors.state = &state;
        state.directory_path = "C:\\";
        store.clear();
        editor::name_main_screen(state);
        editor::reset_menu_states();
    }
    std::vector<uint8_t> data() const {
        const uint32_t n = store.data_length(0).length;
        return std::vector<uint8_t>(buffer.begin(), buffer.begin() + n);
    }
    void keys(std::initializer_list<uint16_t> k) { rig.script.keys(k); }
    void text(const char* t) { rig.script.text(t); }

    test::TempDir dir;
    std::unique_ptr<host::dos::HostDos> dos;
    fake::Rig rig;
    editor::EditorState state;
    Errors errors;
    std::vector<uint8_t> buffer;
    editor::VoiceStore store;
};

}  // namespace editor_test
