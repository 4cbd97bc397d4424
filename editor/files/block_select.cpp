// The block selection dialog of a voice file larger than the store, and the wiring of the
// file commands into the main menu and main loop.
#include <cstdio>
#include <cstring>

#include "editor/files/block_list.h"
#include "editor/files/file_commands.h"
#include "editor/shell/editor_state.h"
#include "editor/shell/main_window.h"
#include "ui/dialogs.h"

namespace editor {

namespace {

int16_t s16(int v) {
    return static_cast<int16_t>(v);
}

char begin_text[8] = "";
char end_text[8] = "";
char free_text[16] = "";
char size_text[16] = "";

char* field_buffer(const ui::Control& c) {
    return c.hot_key == 'B' ? begin_text : end_text;
}

void number_field_handler(ui::Toolkit& tk, ui::Window&, ui::Control& c, int16_t x, int16_t y) {
    char* text = field_buffer(c);
    char edited[8];
    std::memcpy(edited, text, sizeof edited);
    if (ui::edit_line(tk, s16(x + 4), s16(y + 1), std::span(edited, 6), 5, false, 14, 15,
                      ui::numeric_key_filter)) {
        std::memcpy(text, edited, sizeof edited);
    }
}

void number_field_painter(ui::Toolkit& tk, ui::Control& c, int16_t x, int16_t y) {
    ui::gfx_fill_rect(tk.gfx, s16(x + 1), s16(y + 1), s16(x + c.width - 1), s16(y + c.height - 1),
                      3, ui::RopReplace);
    ui::draw_text(tk.gfx, s16(x + 4), y, field_buffer(c), 4);
}

ui::Label select_labels[6] = {
    {"File size too large.", 1, 0, 4},
    {"Select blocks to be edited.", 1, 1, 4},
    {"Total free memory  :", 1, 2, 4},
    {"Selected Block size:", 1, 3, 4},
    {free_text, 22, 2, 4},
    {size_text, 22, 3, 4},
};
ui::Control select_controls[4] = {
    {.kind = ui::FieldBox,
     .text = "Begin",
     .x = 8,
     .y = 5,
     .hot_key = 'B',
     .underline = 1,
     .handler = number_field_handler,
     .caption = ui::CaptionLeft,
     .size = 6,
     .painter = number_field_painter},
    {.kind = ui::FieldBox,
     .text = "End",
     .x = 24,
     .y = 5,
     .hot_key = 'E',
     .underline = 1,
     .handler = number_field_handler,
     .caption = ui::CaptionLeft,
     .size = 6,
     .painter = number_field_painter},
    {.kind = ui::PushButton,
     .text = "Ok",
     .x = 4,
     .y = 7,
     .hot_key = 'O',
     .underline = 1,
     .handler = ui::confirm_handler},
    {.kind = ui::PushButton,
     .text = "Exit",
     .x = 22,
     .y = 7,
     .hot_key = 'X',
     .underline = 2,
     .handler = ui::close_handler},
};
ui::Window select_window = {.layout_flags = ui::SizeInCells | ui::PositionInCells |
                                            ui::CentreHorizontally | ui::CentreVertically,
                            .kind = ui::Dialog,
                            .width = 34,
                            .height = 8,
                            .scheme = 3,
                            .proc = ui::dialog_loop,
                            .title = " Message ",
                            .controls = select_controls,
                            .labels = select_labels};

int read_number(const char* text) {
    int value = 0;
    return std::sscanf(text, "%d", &value) == 1 ? value : 0;
}

void load_handler(ui::Toolkit&, ui::Window&) {
    load_file();
}
void save_handler(ui::Toolkit&, ui::Window&) {
    save_file();
}
void save_as_handler(ui::Toolkit&, ui::Window&) {
    save_file_as();
}
void write_handler(ui::Toolkit&, ui::Window&) {
    write_blocks();
}
void refresh_hook(ui::Toolkit&) {}

}  // namespace

bool select_blocks(BlockTable& table, host::FileHandle handle, uint32_t total_blocks,
                   BlockRange& range) {
    if (globals.tk == nullptr) return false;
    ui::Toolkit& tk = *globals.tk;
    const uint32_t room = globals.store->capacity_bytes() - 1;
    std::snprintf(free_text, sizeof free_text, "%7ld", static_cast<long>(room));
    for (;;) {
        size_text[0] = 0;
        tk.confirmed = 0;
        ui::run_window(tk, select_window);
        const int begin = read_number(begin_text);
        const int end = read_number(end_text);
        const int last = static_cast<int>(total_blocks) - 1;  // the Terminator is not a block
        if (!tk.confirmed || begin < 1 || end < begin || end > last) return false;
        range.first = static_cast<uint32_t>(begin - 1);
        range.count = static_cast<uint32_t>(end - begin + 1);
        range.bytes = range_size(table, handle, range.first, range.count);
        if (range.bytes < room) return true;
        report_error(ErrorCode::InsufficientMemory);
    }
}

void install_file_commands() {
    main_item(MainItem::Load).handler = load_handler;
    main_item(MainItem::Save).handler = save_handler;
    main_item(MainItem::SaveAs).handler = save_as_handler;
    main_item(MainItem::Write).handler = write_handler;
    block_list_hooks.key = block_list_key;
    block_list_hooks.click = block_list_click;
    block_list_hooks.refresh = refresh_hook;
    block_list_hooks.hover = block_list_hover;
}

}  // namespace editor
