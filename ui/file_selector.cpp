#include "ui/file_selector.h"

#include <algorithm>
#include <cstring>

#include "ui/dialogs.h"

namespace ui {

namespace {

constexpr int LineHeight = 17;
constexpr int CellWidth = 8;
constexpr int RowsPerPage = 101 / LineHeight;  // the list slider's height in lines
constexpr int ListCells = 14;
constexpr uint16_t FrameColour = 15;
constexpr uint16_t FaceColour = 3;
constexpr uint16_t TextColour = 4;
constexpr uint16_t HighlightColour = 14;

enum ControlIndex { NameField = 0, FileSlider = 1, DirSlider = 2, OkButton = 3, ExitButton = 4 };
enum ListIndex { Files = 0, Dirs = 1 };
enum RunState { Reload, Redraw, Idle, Accepted };

void name_field_handler(Toolkit& tk, Window& w, Control& c, int16_t x, int16_t y);
void name_field_painter(Toolkit& tk, Control& c, int16_t x, int16_t y);
void list_slider_handler(Toolkit& tk, Window& w, Control& c, int16_t x, int16_t y);
void ok_handler(Toolkit& tk, Window& w, Control& c, int16_t x, int16_t y);
uint16_t selector_loop(Toolkit& tk, Window& w);

struct List {
    int first = 0;  // index of its first entry in the entry buffer
    int count = 0;
    int top = 0;
    int row = 0;
    int entry() const { return top + row; }
};

// The one run of the dialog that is open.
struct Run {
    Toolkit* tk = nullptr;
    host::DosServices* dos = nullptr;
    Window* w = nullptr;
    std::string* path = nullptr;
    std::string* name = nullptr;
    int capacity = 0;
    bool hide = false;
    bool accept_new = false;
    std::string saved_extension;
    uint8_t* entries = nullptr;
    List lists[2];
    int current = Files;
    int state = Reload;
    bool highlight = false;
    bool drives[26] = {};

    const char* entry_name(int list, int index) const {
        return reinterpret_cast<const char*>(
            entries + static_cast<size_t>(lists[list].first + index) * EntrySize);
    }
    List& cur() { return lists[current]; }
};

Run* run = nullptr;

bool has_wildcard(std::string_view s) {
    return s.find_first_of("*?") != std::string_view::npos;
}

std::string extension_of(std::string_view name) {
    const size_t dot = name.find_last_of('.');
    return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot));
}

std::string cut_at_dot(std::string_view name) {
    return std::string(name.substr(0, std::min(name.find('.'), name.size())));
}

int list_left(const Window& w, int list) {
    const Control& slider = w.controls[list == Files ? FileSlider : DirSlider];
    return control_screen_x(w, slider) - ListCells * CellWidth;
}

int list_top(const Window& w, int list) {
    return control_screen_y(w, w.controls[list == Files ? FileSlider : DirSlider]);
}

int row_y(const Window& w, int list, int row) {
    return list_top(w, list) + 8 + row * LineHeight;
}

void toggle_highlight(Run& r) {
    const List& l = r.cur();
    if (l.count == 0) return;
    const int x = list_left(*r.w, r.current) + 2;
    const int y = row_y(*r.w, r.current, l.row) - 2;
    gfx_fill_rect(r.tk->gfx, s16(x), s16(y), s16(x + 13 * CellWidth - 1), s16(y + 15),
                  HighlightColour, RopXor);
}

void show_highlight(Run& r, bool on) {
    if (r.highlight != on) {
        toggle_highlight(r);
        r.highlight = on;
    }
}

void draw_list(Run& r, int list) {
    const Window& w = *r.w;
    const int x = list_left(w, list);
    const int y = list_top(w, list);
    const int bottom = y + w.controls[FileSlider].height;
    gfx_fill_rect(r.tk->gfx, s16(x + 1), s16(y + 1), s16(x + ListCells * CellWidth - 2),
                  s16(bottom - 1), FaceColour, RopReplace);
    const List& l = r.lists[list];
    for (int i = 0; i < RowsPerPage && l.top + i < l.count; ++i) {
        draw_text(r.tk->gfx, s16(x + 4), s16(row_y(w, list, i)), r.entry_name(list, l.top + i),
                  TextColour);
    }
}

void frame_lists(Run& r) {
    for (int list : {Files, Dirs}) {
        const int x = list_left(*r.w, list);
        const int y = list_top(*r.w, list);
        draw_frame(r.tk->gfx, s16(x), s16(y), s16(x + ListCells * CellWidth - 1),
                   s16(y + r.w->controls[FileSlider].height), FrameColour, RopReplace);
    }
}

void set_list_slider(Run& r, int list) {
    const List& l = r.lists[list];
    Control& c = r.w->controls[list == Files ? FileSlider : DirSlider];
    set_slider(*r.tk, *r.w, c, static_cast<uint16_t>(l.entry()), static_cast<uint16_t>(l.count));
}

void redraw(Run& r) {
    gfx_pointer_enable(r.tk->gfx, 0);
    r.highlight = false;
    draw_list(r, Files);
    draw_list(r, Dirs);
    show_highlight(r, true);
    set_list_slider(r, Files);
    set_list_slider(r, Dirs);
    gfx_pointer_enable(r.tk->gfx, 1);
}

void draw_path_line(Run& r) {
    const Window& w = *r.w;
    const Label& label = w.labels[0];
    const int x1 = w.x + label.x + (static_cast<int>(std::strlen(label.text)) + 1) * CellWidth;
    const int x2 = w.x + w.width - 2 * CellWidth;
    const int y = w.y + label.y;
    gfx_fill_rect(r.tk->gfx, s16(x1), s16(y), s16(x2), s16(y + 13), FaceColour, RopReplace);
    const std::string shown = shortened_path(*r.path, (x2 - x1) / CellWidth);
    draw_text(r.tk->gfx, s16(x1), s16(y), shown.c_str(), TextColour);
}

// Adds one name to the entry buffer; false when the capacity is used up.
bool add_entry(Run& r, int& used, std::string_view name) {
    if (used >= r.capacity) return false;
    uint8_t* slot = r.entries + static_cast<size_t>(used) * EntrySize;
    std::memset(slot, 0, EntrySize);
    std::memcpy(slot, name.data(), std::min<size_t>(name.size(), EntrySize - 1));
    ++used;
    return true;
}

void sort_range(Run& r, int first, int count) {
    if (count < 2) return;
    uint8_t* base = r.entries + static_cast<size_t>(first) * EntrySize;
    sort_entries(base, base + static_cast<size_t>(count - 1) * EntrySize, EntrySize, compare_names);
}

void add_drive_entries(Run& r, int& used) {
    for (int d = 0; d < 26; ++d) {
        if (!r.drives[d]) continue;
        const char entry[6] = {'[', '-', static_cast<char>('A' + d), '-', ']', 0};
        if (!add_entry(r, used, entry)) break;
    }
}

void read_directory(Run& r) {
    int used = 0;
    host::FindData data;
    const std::string all = join_path(*r.path, "*.*");
    for (host::DosError e = r.dos->find_first(all, host::AttrDirectory, data);
         e == host::DosError::None; e = r.dos->find_next(data)) {
        if ((data.attributes & host::AttrDirectory) && data.name != ".") {
            if (!add_entry(r, used, data.name)) break;
        }
    }
    sort_range(r, 0, used);
    add_drive_entries(r, used);
    r.lists[Dirs] = {0, used, 0, 0};
    const int files_first = used;
    const std::string pattern = join_path(*r.path, *r.name);
    for (host::DosError e = r.dos->find_first(pattern, 0, data); e == host::DosError::None;
         e = r.dos->find_next(data)) {
        if (data.attributes & host::AttrDirectory) continue;
        if (!add_entry(r, used, r.hide ? cut_at_dot(data.name) : data.name)) break;
    }
    sort_range(r, files_first, used - files_first);
    r.lists[Files] = {files_first, used - files_first, 0, 0};
}

// Shows only the drive entries, as after a drive that cannot be read.
void drives_only(Run& r) {
    int used = 0;
    add_drive_entries(r, used);
    r.lists[Dirs] = {0, used, 0, 0};
    r.lists[Files] = {used, 0, 0, 0};
    r.current = Dirs;
}

void enter_directory(Run& r) {
    const List& l = r.lists[Dirs];
    if (l.count == 0) return;
    const std::string entry = r.entry_name(Dirs, l.entry());
    std::string& path = *r.path;
    if (entry == "..") {
        const size_t cut = path.find_last_of('\\');
        if (cut != std::string::npos) {
            path.resize(cut > 0 && path[cut - 1] == ':' ? cut + 1 : cut);
        }
    } else if (entry.size() == 5 && entry[0] == '[' && entry[1] == '-') {
        const char drive = entry[2];
        std::string directory;
        if (r.dos->current_directory(drive, directory) != host::DosError::None) {
            drives_only(r);
            r.state = Redraw;
            return;
        }
        path = std::string{drive} + ":\\" + directory;
    } else {
        path = join_path(path, entry);
    }
    draw_path_line(r);
    r.state = Reload;
}

void choose(Run& r) {
    if (r.current == Dirs) {
        enter_directory(r);
        return;
    }
    const List& l = r.lists[Files];
    if (l.count == 0) return;
    *r.name = r.entry_name(Files, l.entry());
    if (r.hide) *r.name += r.saved_extension;
    r.state = Accepted;
}

void end_of_page(List& l) {
    l.top = std::max(0, l.count - RowsPerPage);
    l.row = std::max(0, l.count - 1 - l.top);
}

void move_to_entry(List& l, int index) {
    if (index >= l.count - RowsPerPage) {
        l.top = std::max(0, l.count - RowsPerPage);
    } else {
        l.top = std::max(0, index - RowsPerPage / 2);
    }
    l.row = index - l.top;
}

void row_up(List& l) {
    if (l.row > 0) {
        --l.row;
    } else if (l.top > 0) {
        --l.top;
    }
}

void row_down(List& l) {
    if (l.entry() + 1 >= l.count) return;
    if (l.row < RowsPerPage - 1) {
        ++l.row;
    } else {
        ++l.top;
    }
}

// Applies a list key; true when it was one.
bool list_key(Run& r, uint16_t key) {
    List& l = r.cur();
    switch (key) {
        case KeyEnter:
            choose(r);
            return true;
        case KeyEsc:
            r.w->running = 0;
            return true;
        case KeyUp:
            row_up(l);
            break;
        case KeyDown:
            row_down(l);
            break;
        case 0x4900:  // PgUp
            if (l.top == 0) {
                l.row = 0;
            } else {
                l.top = std::max(0, l.top - RowsPerPage);
                l.row = std::min(RowsPerPage / 2, l.count - 1 - l.top);
            }
            break;
        case 0x5100:  // PgDn
            if (l.top + RowsPerPage >= l.count) {
                l.row = std::max(0, l.count - 1 - l.top);
            } else {
                l.top = std::min(l.top + RowsPerPage, l.count - RowsPerPage);
                l.row = RowsPerPage / 2;
            }
            break;
        case KeyHome:
            l.top = 0;
            l.row = 0;
            break;
        case KeyEnd:
            end_of_page(l);
            break;
        case KeyLeft:
        case KeyRight: {
            const int other = 1 - r.current;
            if (other == Files && r.lists[Files].count == 0) return true;
            show_highlight(r, false);
            r.current = other;
            show_highlight(r, true);
            return true;
        }
        default: {
            const char letter =
                (key & 0xFF) == 0 ? letter_of_scan_code(static_cast<uint8_t>(key >> 8)) : 0;
            if (!letter) return false;
            int found = -1;
            for (int i = 0; i < l.count; ++i) {
                if (static_cast<uint8_t>(r.entry_name(r.current, i)[0]) >=
                    static_cast<uint8_t>(letter)) {
                    found = i;
                    break;
                }
            }
            if (found < 0) return true;
            move_to_entry(l, found);
            break;
        }
    }
    r.state = Redraw;
    return true;
}

void list_click(Run& r) {
    const Toolkit& tk = *r.tk;
    for (int list : {Files, Dirs}) {
        const int x = list_left(*r.w, list);
        const int y0 = row_y(*r.w, list, 0);
        const List& l = r.lists[list];
        if (!mouse_in(tk, x, y0, x + ListCells * CellWidth - 1, y0 + RowsPerPage * LineHeight - 1))
            continue;
        const int row = (tk.mouse_state.y - y0) / LineHeight;
        if (l.top + row >= l.count) return;
        if (list == r.current && row == l.row) {
            choose(r);
            return;
        }
        show_highlight(r, false);
        r.current = list;
        r.lists[list].row = row;
        show_highlight(r, true);
        set_list_slider(r, list);
        return;
    }
}

void find_drives(Run& r) {
    const char current = r.dos->current_drive();
    for (int d = 0; d < 26; ++d) {
        const char letter = static_cast<char>('A' + d);
        r.drives[d] = r.dos->set_current_drive(letter) == host::DosError::None;
    }
    r.dos->set_current_drive(current);
}

bool refuse_name_key(uint16_t key, bool hide) {
    return key == ':' || key == ' ' || key == '\\' || (hide && key == '.');
}
bool name_filter(uint16_t key) {
    return !refuse_name_key(key, false);
}
bool hidden_name_filter(uint16_t key) {
    return !refuse_name_key(key, true);
}

void name_field_handler(Toolkit& tk, Window&, Control& c, int16_t x, int16_t y) {
    if (!run) return;
    Run& r = *run;
    gfx_fill_rect(tk.gfx, s16(x + 1), s16(y + 1), s16(x + c.width - 1), s16(y + c.height - 1), 15,
                  RopReplace);
    char text[EntrySize] = {};
    const std::string previous = *r.name;
    const std::string edited = r.hide ? cut_at_dot(previous) : previous;
    std::memcpy(text, edited.data(), std::min<size_t>(edited.size(), EntrySize - 1));
    show_highlight(r, false);
    const bool ok = edit_line(tk, s16(x + 4), s16(y + 1), text, r.hide ? 8 : 12, true, 14, 15,
                              r.hide ? hidden_name_filter : name_filter) != 0;
    show_highlight(r, true);
    if (ok) {
        *r.name = text;
        if (r.hide) *r.name += r.saved_extension;
    } else {
        *r.name = previous;
    }
    r.saved_extension = extension_of(*r.name);
    r.state = Reload;
}

void name_field_painter(Toolkit& tk, Control& c, int16_t x, int16_t y) {
    gfx_fill_rect(tk.gfx, s16(x + 1), s16(y + 1), s16(x + c.width - 1), s16(y + c.height - 1),
                  FaceColour, RopReplace);
    if (!run) return;
    const std::string shown = run->hide ? cut_at_dot(*run->name) : *run->name;
    draw_text(tk.gfx, s16(x + 4), y, shown.c_str(), TextColour);
}

void ok_handler(Toolkit&, Window&, Control&, int16_t, int16_t) {
    if (run) choose(*run);
}

void list_slider_handler(Toolkit&, Window& w, Control& c, int16_t, int16_t) {
    if (!run) return;
    Run& r = *run;
    const int list = &c == &w.controls[FileSlider] ? Files : Dirs;
    if (list == Files && r.lists[Files].count == 0) return;
    if (r.current != list) {
        show_highlight(r, false);
        r.current = list;
    }
    List& l = r.cur();
    if (c.pending == 1 || c.pending == -1) {
        if (c.pending == 1) {
            row_down(l);
        } else {
            row_up(l);
        }
        c.pending = l.entry() + 1 >= l.count
                        ? s16(c.range - 1)
                        : s16(static_cast<int32_t>(l.entry()) * c.range / std::max(1, l.count));
    } else {
        const int p = c.position;
        if (p <= 0) {
            l.top = 0;
            l.row = 0;
        } else if (p >= c.range - 1) {
            end_of_page(l);
        } else {
            const int top =
                std::max(0, static_cast<int>(int64_t{p} * l.count / std::max<int>(1, c.range)) - 2);
            if (top + RowsPerPage > l.count) {
                end_of_page(l);
            } else {
                l.top = top;
                l.row = RowsPerPage / 2;
            }
        }
    }
    r.highlight = false;
    draw_list(r, list);
    show_highlight(r, true);
}

uint16_t selector_loop(Toolkit& tk, Window& w) {
    Run& r = *run;
    frame_lists(r);
    find_drives(r);
    uint32_t segment = 0;
    const uint32_t bytes = static_cast<uint32_t>(r.capacity) * EntrySize;
    if (r.capacity <= 0 ||
        tk.memory.allocate(host::paragraphs_for(bytes), segment) != host::DosError::None) {
        return 0;
    }
    r.entries = tk.memory.address(segment);
    w.running = 1;
    draw_path_line(r);
    r.state = Reload;
    while (w.running) {
        if (r.state == Reload) {
            read_directory(r);
            r.current = Files;
            if (r.lists[Files].count == 0) {
                r.current = Dirs;
                if (r.accept_new && !has_wildcard(*r.name)) {
                    r.state = Accepted;
                    break;
                }
            }
            r.state = Redraw;
        }
        if (r.state == Redraw) {
            redraw(r);
            r.state = Idle;
        }
        if (tk.bios.key_ready()) {
            tk.mouse_mode = 0;
            const uint16_t key = read_console_key(tk);
            if (dispatch_key(tk, w, key) == 0) {
                list_key(r, key);
                if (r.state == Idle || r.state == Redraw) set_list_slider(r, r.current);
            }
        } else if (mouse_poll(tk)) {
            tk.mouse_mode = 1;
            if (dispatch_click(tk, w) == 0) list_click(r);
            while (mouse_poll(tk)) {
            }
            tk.mouse_mode = 0;
        }
        if (r.state == Accepted) break;
    }
    w.running = 0;
    tk.memory.release(segment);
    r.entries = nullptr;
    return r.state == Accepted ? 1 : 0;
}

}  // namespace

Label file_selector_labels[3] = {
    {"Path", 1, 0, 4},
    {"Files", 1, 3, 4},
    {"Dir/Drive", 19, 3, 4},
};

Control file_selector_controls[5] = {
    {.kind = FieldBox,
     .text = "Filename",
     .x = 10,
     .y = 1,
     .hot_key = 'F',
     .underline = 1,
     .handler = name_field_handler,
     .caption = CaptionLeft,
     .size = 12,
     .painter = name_field_painter},
    {.kind = VerticalSlider, .x = 15, .y = 4, .handler = list_slider_handler, .size = 6},
    {.kind = VerticalSlider, .x = 33, .y = 4, .handler = list_slider_handler, .size = 6},
    {.kind = PushButton,
     .text = "Ok",
     .x = 4,
     .y = 11,
     .hot_key = 'O',
     .underline = 1,
     .handler = ok_handler},
    {.kind = PushButton,
     .text = "Exit",
     .x = 22,
     .y = 11,
     .hot_key = 'X',
     .underline = 2,
     .handler = close_handler},
};

Window file_selector_window = {.layout_flags = CellsCentred,
                               .kind = Dialog,
                               .width = 39,
                               .height = 13,
                               .scheme = 3,
                               .proc = selector_loop,
                               .title = "Get File",
                               .controls = file_selector_controls,
                               .labels = file_selector_labels};

uint16_t file_selector(Toolkit& tk, host::DosServices& dos, Window& dialog, std::string& path,
                       std::string& name, int capacity, bool hide_extension, bool accept_new) {
    Run r;
    r.tk = &tk;
    r.dos = &dos;
    r.w = &dialog;
    r.path = &path;
    r.name = &name;
    r.capacity = capacity;
    r.hide = hide_extension;
    r.accept_new = accept_new;
    r.saved_extension = extension_of(name);
    if (path.size() > 3 && path.back() == '\\') path.pop_back();
    dialog.proc = selector_loop;
    for (int i : {FileSlider, DirSlider}) {
        dialog.controls[static_cast<size_t>(i)].handler = list_slider_handler;
        dialog.controls[static_cast<size_t>(i)].position = 0;
        dialog.controls[static_cast<size_t>(i)].pending = 0;
    }
    Run* outer = run;
    run = &r;
    const uint16_t result = run_window(tk, dialog);
    run = outer;
    return result;
}

std::string join_path(std::string_view path, std::string_view name) {
    std::string joined(path);
    if (!joined.empty() && joined.back() != '\\' && joined.back() != ':') joined += '\\';
    joined += name;
    return joined;
}

std::string replace_extension(std::string_view name, std::string_view extension) {
    const size_t file = name.find_last_of("\\/:");
    const size_t start = file == std::string_view::npos ? 0 : file + 1;
    const size_t dot = name.find('.', start);
    std::string result(name.substr(0, dot == std::string_view::npos ? name.size() : dot));
    result += extension;
    return result;
}

int compare_names(const uint8_t* a, const uint8_t* b) {
    for (int i = 0; i < EntrySize; ++i) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
        if (a[i] == 0) return 0;
    }
    return 0;
}

namespace {

void swap_records(uint8_t* a, uint8_t* b, size_t size) {
    if (a != b) std::swap_ranges(a, a + size, b);
}

}  // namespace

void sort_entries(uint8_t* first, uint8_t* last, size_t size, EntryCompare compare) {
    // Recurse into the smaller part and loop over the larger, so the depth stays logarithmic.
    while (first < last) {
        const size_t count = static_cast<size_t>(last - first) / size + 1;
        swap_records(first, first + (count / 2) * size, size);
        uint8_t* store = first;
        for (uint8_t* p = first + size; p <= last; p += size) {
            if (compare(p, first) < 0) {
                store += size;
                swap_records(store, p, size);
            }
        }
        swap_records(first, store, size);
        if (store - first < last - store) {
            if (store > first) sort_entries(first, store - size, size, compare);
            first = store + size;
        } else {
            if (store < last) sort_entries(store + size, last, size, compare);
            if (store == first) break;
            last = store - size;
        }
    }
}

std::string shortened_path(std::string_view path, int width) {
    if (static_cast<int>(path.size()) <= width || path.empty()) return std::string(path);
    const int room = width - 6;
    size_t start = path.size() - static_cast<size_t>(std::max(room, 0));
    while (start < path.size() && path[start] != '\\') ++start;
    std::string shown;
    shown += path[0];
    shown += ":\\...";
    shown += path.substr(start);
    return shown;
}

char letter_of_scan_code(uint8_t scan) {
    static constexpr const char* rows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
    static constexpr uint8_t firsts[] = {0x10, 0x1E, 0x2C};
    for (int i = 0; i < 3; ++i) {
        const int n = static_cast<int>(std::strlen(rows[i]));
        if (scan >= firsts[i] && scan < firsts[i] + n) return rows[i][scan - firsts[i]];
    }
    return 0;
}

}  // namespace ui
