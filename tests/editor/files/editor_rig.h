// The editor's globals over test fakes, for the file command tests: a drive C in a fresh
// directory, a store of a given size, the toolkit fakes and an error output that keeps the
// labels of the boxes it was asked to show.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "editor/core/editor_state.h"
#include "editor/app/main_window.h"
#include "host/dos/host_dos.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/fakes.h"

namespace editor_test {

class Errors final : public editor::ErrorOutput {
public:
    void beep() override {}
    void print(std::string_view) override {}
    void show_box(const editor::ErrorPresentation& p) override { labels.push_back(p.label); }
    void clear_operation_ok() override { editor::globals.operation_ok = 0; }
    std::vector<std::string> labels;
};

struct Editor {
    explicit Editor(uint32_t capacity = 4096) : buffer(capacity, 0xEE), store(buffer, nullptr) {
        using editor::globals;
        host::dos::DosOptions options;
        options.drives = {{'C', dir.path()}};
        options.current_directory = dir.path();
        dos = std::make_unique<host::dos::HostDos>(options);
        set_initial_values(globals);
        attach(globals, rig.tk);
        globals.store = &store;
        globals.dos = dos.get();
        globals.errors = &errors;
        globals.directory_path = "C:\\";
        globals.file_name.clear();
        store.clear();
        editor::files = editor::FileState{};
        editor::reset_menu_states();
    }
    ~Editor() {
        editor::globals.tk = nullptr;
        editor::globals.store = nullptr;
        editor::globals.dos = nullptr;
        editor::globals.errors = nullptr;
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
    Errors errors;
    std::vector<uint8_t> buffer;
    editor::VoiceStore store;
};

}  // namespace editor_test
