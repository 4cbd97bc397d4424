// The error output of the running editor: the console through the DOS services and the
// toolkit's message box, with the toolkit's beep.
#pragma once

#include "editor/core/editor_state.h"
#include "editor/core/error_report.h"
#include "host/api/dos_services.h"
#include "ui/toolkit.h"

namespace editor {

class ToolkitErrorOutput final : public ErrorOutput {
public:
    ToolkitErrorOutput(ui::Toolkit& tk, host::DosServices& dos, EditorState& state)
        : tk_(tk), dos_(dos), state_(state) {}

    void beep() override;
    void print(std::string_view text) override { dos_.print(text); }
    void show_box(const ErrorPresentation& presentation) override;
    void clear_operation_ok() override { state_.operation_ok = 0; }

private:
    ui::Toolkit& tk_;
    host::DosServices& dos_;
    EditorState& state_;
};

}  // namespace editor
