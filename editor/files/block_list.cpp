#include "editor/files/block_list.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "editor/shell/editor_state.h"
#include "editor/shell/main_window.h"
#include "format/voice_format.h"

namespace editor {

namespace {

constexpr int LineHeight = 17;
constexpr int ListX = 5 * 8;
constexpr int ListY = 3 * LineHeight;
constexpr int ListWidth = 39 * 8 - 1;
constexpr int FirstRowY = ListY + LineHeight + LineHeight / 2;

int16_t s16(int v) {
    return static_cast<int16_t>(v);
}

StoreState& list_state() {
    return globals.store->state;
}

uint32_t rate_figure(uint8_t tc) {
    if (tc >= 234) return 44100;
    if (tc == 211) return 22050;
    const uint32_t rate = 1000000u / (256u - tc);
    return rate - rate % 10;
}

uint16_t word(std::span<const uint8_t> p, size_t at) {
    const uint8_t lo = at < p.size() ? p[at] : 0;
    const uint8_t hi = at + 1 < p.size() ? p[at + 1] : 0;
    return static_cast<uint16_t>(lo | hi << 8);
}
uint8_t byte(std::span<const uint8_t> p, size_t at) {
    return at < p.size() ? p[at] : 0;
}

}  // namespace

const char* block_row_name(uint8_t type) {
    static constexpr const char* names[] = {"Terminator", "Voice",     "Subsequence",
                                            "Silence",    "Marker ",   "ASCII  ",
                                            "Repeat ",    "EndRepeat", ""};
    return type <= voc::MaxBlockType ? names[type] : "";
}

bool block_info_text(uint8_t type, uint32_t length, std::span<const uint8_t> payload,
                     ExtendedValues& remembered, std::string& text) {
    char buffer[64] = {};
    const auto len = static_cast<long>(length);
    switch (static_cast<voc::BlockType>(type)) {
        case voc::BlockType::Voice:
            if (remembered.rate != 0 && remembered.mode != 0) {
                std::snprintf(buffer, sizeof buffer, "%-5uHz   ST  %6ld",
                              static_cast<unsigned>(remembered.rate / 2), len);
                if (remembered.pack != 0) buffer[12] = static_cast<char>('0' + remembered.pack);
            } else if (remembered.rate != 0) {
                std::snprintf(buffer, sizeof buffer, "%-5uHz  UPK  %6ld",
                              static_cast<unsigned>(remembered.rate), len);
            } else {
                std::snprintf(buffer, sizeof buffer, "%-5uHz   PK  %6ld",
                              static_cast<unsigned>(rate_figure(byte(payload, 0))), len);
                if (byte(payload, 1) == 0) {
                    buffer[9] = 'U';
                } else {
                    buffer[12] = static_cast<char>('0' + byte(payload, 1));
                }
            }
            remembered = {};
            break;
        case voc::BlockType::Subsequence:
            std::snprintf(buffer, sizeof buffer, "%20ld", len);
            break;
        case voc::BlockType::Silence: {
            const double rate = 1000000u / (256u - byte(payload, 2));
            std::snprintf(buffer, sizeof buffer, "%1.3f Sec", word(payload, 0) / rate);
            remembered = {};
            break;
        }
        case voc::BlockType::Marker:
        case voc::BlockType::Repeat:
            std::snprintf(buffer, sizeof buffer, "%d", static_cast<int16_t>(word(payload, 0)));
            remembered = {};
            break;
        case voc::BlockType::ASCII: {
            size_t n = 0;
            while (n < 21 && n < payload.size() && n < length && payload[n] != 0) ++n;
            std::memcpy(buffer, payload.data(), n);
            remembered = {};
            break;
        }
        case voc::BlockType::Extended: {
            uint32_t rate = 256000000u / (65536u - word(payload, 0));
            rate -= rate % 20;
            remembered.rate = static_cast<uint16_t>(std::min<uint32_t>(rate, 44100));
            remembered.pack = byte(payload, 2);
            remembered.mode = byte(payload, 3);
            break;
        }
        case voc::BlockType::Terminator:
        case voc::BlockType::EndRepeat:
            remembered = {};
            break;
        default:
            report_error(ErrorCode::UnknownBlockType, static_cast<int>(type));
            return false;
    }
    text = buffer;
    return true;
}

int build_page(std::span<PageRow, PageRows> rows) {
    const VoiceStore& store = *globals.store;
    std::span<const uint8_t> bytes = store.bytes();
    uint64_t p =
        store.find_block(0, static_cast<uint32_t>(std::max(0, list_state().top_row))).position;
    ExtendedValues remembered;
    int n = 0;
    while (n < PageRows && p < bytes.size()) {
        const uint8_t type = bytes[p];
        const uint32_t length = type == 0 || p + 4 > bytes.size()
                                    ? 0
                                    : voc::block_length(bytes, static_cast<uint32_t>(p));
        const uint64_t payload_end = std::min<uint64_t>(bytes.size(), p + 4 + length);
        std::span<const uint8_t> payload =
            type == 0 || p + 4 > bytes.size()
                ? std::span<const uint8_t>()
                : bytes.subspan(static_cast<size_t>(p + 4),
                                static_cast<size_t>(payload_end - p - 4));
        std::string text;
        if (!block_info_text(type, length, payload, remembered, text)) break;
        if (type != static_cast<uint8_t>(voc::BlockType::Extended)) {
            rows[static_cast<size_t>(n)] = {block_row_name(type), text};
            ++n;
        }
        if (type == 0 || p + 4 > bytes.size()) break;
        p = voc::next_block(p, length);
    }
    return n;
}

namespace {

int drawn_rows = 0;

int row_top(int row) {
    return FirstRowY + row * LineHeight;
}

void draw_cursor_bar(ui::Toolkit& tk) {
    const StoreState& s = list_state();
    const int row = s.current_block - s.top_row;
    if (row < 0 || row >= drawn_rows) return;
    ui::gfx_fill_rect(tk.gfx, s16(ListX + 4), s16(row_top(row)), s16(ListX + ListWidth - 24),
                      s16(row_top(row) + 13), 14, ui::RopXor);
}

void on_marks_changed() {
    const StoreState& s = list_state();
    on_blocks_marked(s.begin_mark > 0 && s.end_mark > 0);
}

void keep_current_on_a_block() {
    StoreState& s = list_state();
    s.current_block = std::clamp(s.current_block, 0, std::max(0, s.row_count - 2));
    s.top_row = std::clamp(s.top_row, 0, std::max(0, s.row_count - PageRows));
    if (s.current_block < s.top_row) s.top_row = s.current_block;
    if (s.current_block >= s.top_row + PageRows) s.top_row = s.current_block - PageRows + 1;
}

}  // namespace

void draw_block_list(ui::Toolkit& tk) {
    StoreState& s = list_state();
    s.row_count = static_cast<int32_t>(globals.store->count_rows());
    ui::gfx_pointer_enable(tk.gfx, 0);
    ui::gfx_fill_rect(tk.gfx, s16(ListX + 1), s16(ListY + LineHeight), s16(ListX + ListWidth - 20),
                      s16(ListY + 14 * LineHeight - 1), 3, ui::RopReplace);
    std::array<PageRow, PageRows> rows;
    drawn_rows = build_page(rows);
    for (int i = 0; i < drawn_rows; ++i) {
        const PageRow& r = rows[static_cast<size_t>(i)];
        ui::draw_text(tk.gfx, s16(ListX + 8), s16(row_top(i)), r.name.c_str(), 4);
        ui::draw_text(tk.gfx, s16(ListX + 8 + 12 * 8), s16(row_top(i)), r.text.c_str(), 4);
    }
    ui::gfx_pointer_enable(tk.gfx, 1);
    toggle_range_frame(tk);
}

void toggle_range_frame(ui::Toolkit& tk) {
    StoreState& s = list_state();
    if (s.begin_mark > 0 && s.end_mark > 0 && s.end_mark < s.begin_mark)
        std::swap(s.begin_mark, s.end_mark);
    on_marks_changed();
    if (s.begin_mark == 0 || s.end_mark == 0) return;
    const int first = std::max(s.begin_mark - 1 - s.top_row, 0);
    const int last = std::min(s.end_mark - 1 - s.top_row, drawn_rows - 1);
    if (first > last) return;
    ui::draw_frame(tk.gfx, s16(ListX + 3), s16(row_top(first) - 1), s16(ListX + ListWidth - 23),
                   s16(row_top(last) + 14), 14, ui::RopXor);
}

void refresh_after_edit(ui::Toolkit& tk) {
    if (globals.store == nullptr) return;
    keep_current_on_a_block();
    draw_block_list(tk);
    draw_cursor_bar(tk);
    show_data_size();
}

void set_begin_mark_here(ui::Toolkit&) {
    list_state().begin_mark = list_state().current_block + 1;
    on_marks_changed();
}

void set_end_mark_here(ui::Toolkit&) {
    list_state().end_mark = list_state().current_block + 1;
    on_marks_changed();
}

void clear_marks() {
    list_state().begin_mark = 0;
    list_state().end_mark = 0;
    on_blocks_marked(false);
}

int32_t mark_from_text(const char* text) {
    int value = 0;
    if (std::sscanf(text, "%d", &value) != 1) value = 0;
    const int32_t rows = list_state().row_count;
    if (value >= rows) value = rows - 1;
    return std::max(0, value);
}

bool block_list_key(ui::Toolkit& tk, uint16_t key) {
    if (globals.no_data()) return false;
    StoreState& s = list_state();
    const int last_block = std::max(0, s.row_count - 2);
    switch (key) {
        case ui::KeyUp:
            s.current_block = std::max(0, s.current_block - 1);
            break;
        case ui::KeyDown:
            s.current_block = std::min(last_block, s.current_block + 1);
            break;
        case 0x4900:
            s.top_row = std::max(0, s.top_row - 8);
            s.current_block = std::max(0, s.current_block - 8);
            break;
        case 0x5100:
            s.top_row = std::min(std::max(0, s.row_count - PageRows), s.top_row + 8);
            s.current_block = std::min(last_block, s.current_block + 8);
            break;
        case ui::KeyHome:
            s.current_block = 0;
            s.top_row = 0;
            break;
        case ui::KeyEnd:
            s.top_row = std::max(0, s.row_count - PageRows);
            s.current_block = last_block;
            break;
        case 2:
            set_begin_mark_here(tk);
            break;  // Ctrl+B
        case 5:
            set_end_mark_here(tk);
            break;  // Ctrl+E
        case 18:
            clear_marks();
            break;  // Ctrl+R
        default:
            return false;
    }
    refresh_after_edit(tk);
    return true;
}

bool block_list_click(ui::Toolkit& tk) {
    if (globals.no_data()) return false;
    const int y = tk.mouse_state.y;
    const int x = tk.mouse_state.x;
    if (x < ListX || x > ListX + ListWidth - 20 || y < FirstRowY || y >= row_top(drawn_rows))
        return false;
    StoreState& s = list_state();
    const int row = s.top_row + (y - FirstRowY) / LineHeight;
    if (row >= s.row_count - 1) return true;
    const bool inside =
        s.begin_mark > 0 && s.end_mark > 0 && s.begin_mark <= row + 1 && row + 1 <= s.end_mark;
    s.current_block = row;
    if (inside) clear_marks();
    refresh_after_edit(tk);
    return true;
}

}  // namespace editor
