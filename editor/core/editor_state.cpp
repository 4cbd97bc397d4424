/*
 * Ties the toolkit and the editor's state together with plain pointers that own nothing, then sets
 * starting values and forwards errors; attach must run before editor_state is called.
 */
#include "editor/core/editor_state.h"

#include <utility>

#include "host/api/check.h"

namespace editor {

void attach(EditorState& state, ui::Toolkit& tk) {
    state.tk = &tk;
    tk.context = &state;
}

const EditorState& editor_state(const ui::Toolkit& tk) {
    VT_CHECK(tk.context != nullptr, "a toolkit that serves an editor state");
    // An unchecked downcast: it holds only while the context is an EditorState, as attach makes
    // it.
    return static_cast<const EditorState&>(*tk.context);
}

EditorState& editor_state(ui::Toolkit& tk) {
    return const_cast<EditorState&>(editor_state(std::as_const(tk)));
}

void set_initial_values(EditorState& state) {
    state.sampling_rate = 8000;
    state.amplify = 200;
    state.echo_delay = 250;
    state.echo_percent = 50;
    state.saved = 1;
    state.operation_ok = 1;
    state.file_name.clear();
    if (state.store != nullptr) state.store->clear();
}

void report_error(const EditorState& state, int code, const ErrorArgument& argument) {
    if (state.errors != nullptr) report_error(*state.errors, code, argument);
}

}  // namespace editor
