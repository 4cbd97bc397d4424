// The window toolkit: window, control, label, menu title and menu item records (static data
// written in cells and laid out in place once), modal windows over saved backgrounds, the
// painters of every window and control kind, and the polling event machinery.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <typeindex>
#include <vector>

#include "host/api/bios_services.h"
#include "host/api/display_services.h"
#include "host/api/memory_services.h"
#include "host/api/mouse_services.h"
#include "ui/gfx.h"

namespace ui {

struct Toolkit;
struct Window;
struct Control;

using WindowProc = uint16_t (*)(Toolkit& tk, Window& window);
// Called with the control's screen position.
using ControlHandler = void (*)(Toolkit& tk, Window& window, Control& control, int16_t x,
                                int16_t y);
using ControlPainter = void (*)(Toolkit& tk, Control& control, int16_t x, int16_t y);
using ItemHandler = void (*)(Toolkit& tk, Window& pull_down);
using IdleHook = void (*)(Toolkit& tk, Window& window);
using KeyFilter = bool (*)(uint16_t key);

enum WindowKind : uint8_t { MenuBar = 0, PullDown = 1, Dialog = 2 };

// Layout flags of a window record.
inline constexpr uint8_t SizeInCells = 1;
inline constexpr uint8_t PositionInCells = 2;  // bit 0 also means the position is in cells
inline constexpr uint8_t CentreHorizontally = 4;
inline constexpr uint8_t CentreVertically = 8;

enum ControlKind : uint16_t {
    HorizontalSlider = 0,
    VerticalSlider = 1,
    FieldBox = 2,
    CheckBox = 3,
    PushButton = 4
};

enum CaptionPlacement : uint8_t {
    CaptionAbove = 0,
    CaptionBelow = 1,
    CaptionLeft = 2,
    CaptionRight = 3
};

enum ItemState : uint16_t { Separator = 0, Enabled = 1, Disabled = 2 };

struct Control {
    uint16_t kind = PushButton;
    const char* text = nullptr;
    int16_t x = 0;  // cells inside the window, from its first text line
    int16_t y = 0;
    uint16_t hot_key = 0;
    uint8_t underline = 0;             // 1-based character of the text; 0 none
    ControlHandler handler = nullptr;  // none: activating the control closes the window
    uint8_t caption = CaptionAbove;
    uint16_t size = 0;  // sliders, field box: length; check box: checked state
    ControlPainter painter = nullptr;
    int16_t position = 0;
    int16_t pending = 0;  // position to move to, or a step of +1 / -1 for the handler
    int16_t range = 0;
    int16_t offset_x = 0;  // pixels from the window's top-left corner, set by layout
    int16_t offset_y = 0;
    int16_t width = 0;  // pixel extent minus one, set by layout
    int16_t height = 0;
};

struct Label {
    const char* text = nullptr;
    int16_t x = 0;  // cells, then pixel offsets after layout
    int16_t y = 0;
    uint16_t colour = 4;
};

struct MenuTitle {
    const char* text = nullptr;  // with one trailing blank
    int16_t x1 = 0;  // 0: after the previous title, n: at cell n - 1; then the box's left pixel
    int16_t x2 = 0;  // 0 until laid out, then the box's right pixel
    uint16_t underline = 0;
    uint16_t hot_key = 0;  // Alt+letter: scan code x 256
    Window* window = nullptr;
};

struct MenuItem {
    const char* text = nullptr;
    uint16_t state = Enabled;
    uint16_t underline = 0;
    uint16_t hot_key = 0;
    ItemHandler handler = nullptr;
    int16_t y = 0;  // pixel top, set when the menu opens
};

struct Window {
    uint8_t layout_flags = 0;
    uint8_t kind = Dialog;
    int16_t x = 0;
    int16_t y = 0;
    int16_t width = 0;  // right edge = x + width
    int16_t height = 0;
    uint8_t scheme = 0;
    WindowProc proc = nullptr;
    GfxRect screen{};
    uint8_t* save_area = nullptr;  // null while closed
    uint32_t save_segment = 0;
    uint8_t previous_scheme = 0;
    uint8_t running = 0;
    const char* title = nullptr;
    // Menu bar.
    std::span<MenuTitle> titles{};
    // Pull-down menu.
    int16_t width_cells = 0;
    std::span<MenuItem> items{};
    uint8_t chosen = 0;  // 1-based item chosen when the menu closed; 0 none
    Window* parent = nullptr;
    int16_t title_offset = 0;  // cells from the left edge of its menu title
    // Dialog window.
    uint8_t layout_pending = 1;
    std::span<Control> controls{};
    std::span<Label> labels{};
};

// What the program keeps for its handlers beside the toolkit; the program's own state
// derives from it, and a handler reaches it through the toolkit it is handed. A window or
// command group whose state its program's lower layers cannot name keeps it as a part:
// `part<T>()` makes the T the first time it is asked for and keeps it as long as the
// context lives, so a fresh context starts every part afresh.
class ToolkitContext {
public:
    template <class Part>
    Part& part() {
        const std::type_index key(typeid(Part));
        for (Slot& slot : parts_) {
            if (slot.key == key) return *static_cast<Part*>(slot.part.get());
        }
        parts_.push_back({key, Owned(new Part(), [](void* p) { delete static_cast<Part*>(p); })});
        return *static_cast<Part*>(parts_.back().part.get());
    }

private:
    using Owned = std::unique_ptr<void, void (*)(void*)>;
    struct Slot {
        std::type_index key;
        Owned part;
    };
    std::vector<Slot> parts_;
};

// Everything the toolkit keeps for the whole run besides the records themselves.
struct Toolkit {
    Toolkit(host::BiosServices& bios, host::DisplayServices& display, host::MouseServices& mouse,
            host::MemoryServices& memory)
        : bios(bios), display(display), mouse(mouse), memory(memory), gfx(display, mouse, bios) {}

    host::BiosServices& bios;
    host::DisplayServices& display;
    host::MouseServices& mouse;
    host::MemoryServices& memory;
    Gfx gfx;

    uint8_t mouse_present = 0;  // set by mouse_reset when a driver answers
    host::MouseState mouse_state{};
    uint16_t mouse_mode = 0;  // 1 while the action in progress began with a mouse press
    uint8_t confirmed = 0;
    IdleHook idle_hook = nullptr;

    // The text being edited by the text-entry dialogs, with room for its terminator.
    std::span<char> text_buffer{};
    KeyFilter key_filter = nullptr;  // none: every key is accepted
    uint8_t append_flag = 0;         // the "Append" check box of the text-entry dialog

    ToolkitContext* context = nullptr;  // the program's state for its handlers
};

// What a modal run or a drawing step changes on the toolkit for its own time, put back when
// the scope ends however it ends: the colour scheme, the text being edited with its key
// filter, and the idle hook. Only what the scope changed is put back.
class ToolkitScope {
public:
    explicit ToolkitScope(Toolkit& tk) : tk_(tk) {}
    ~ToolkitScope();
    ToolkitScope(const ToolkitScope&) = delete;
    ToolkitScope& operator=(const ToolkitScope&) = delete;

    void select_scheme(uint16_t index);
    void edit_text(std::span<char> text, KeyFilter filter);
    void set_idle_hook(IdleHook hook);

private:
    struct EditedText {
        std::span<char> text;
        KeyFilter filter;
    };
    Toolkit& tk_;
    std::optional<uint16_t> scheme_;
    std::optional<EditedText> edited_;
    std::optional<IdleHook> idle_hook_;
};

// Mouse driver services; all but mouse_reset do nothing without a driver.
uint16_t mouse_reset(Toolkit& tk);
void mouse_show(Toolkit& tk);
void mouse_hide(Toolkit& tk);
uint16_t mouse_poll(Toolkit& tk);
void mouse_set_shape(Toolkit& tk, const host::PointerShape& shape);
void mouse_set_ranges(Toolkit& tk, int16_t min_x, int16_t max_x, int16_t min_y, int16_t max_y);

// The screen as the editor opens it at start-up: the mouse is reset; with a driver the
// kernel is told so, and the pointer is shown, kept to the screen and made the arrow.
void open_screen(Toolkit& tk);
// Back to the text mode the program started from.
void close_screen(Toolkit& tk);

// Windows and controls.
void layout_window(Window& window);
uint16_t run_window(Toolkit& tk, Window& window);
uint16_t show_window(Toolkit& tk, Window& window);
void paint_window(Toolkit& tk, Window& window);
void close_window(Toolkit& tk, Window& window);
void close_handler(Toolkit& tk, Window& window, Control& control, int16_t x, int16_t y);
void confirm_handler(Toolkit& tk, Window& window, Control& control, int16_t x, int16_t y);

// Cells for size and position, centred on the screen: what most dialogs use.
inline constexpr uint8_t CellsCentred =
    SizeInCells | PositionInCells | CentreHorizontally | CentreVertically;
// The "Ok" (confirms) and "Exit" (closes) push buttons that end most dialogs.
constexpr Control ok_button(int16_t x, int16_t y) {
    return {.kind = PushButton,
            .text = "Ok",
            .x = x,
            .y = y,
            .hot_key = 'O',
            .underline = 1,
            .handler = confirm_handler};
}
constexpr Control exit_button(int16_t x, int16_t y) {
    return {.kind = PushButton,
            .text = "Exit",
            .x = x,
            .y = y,
            .hot_key = 'X',
            .underline = 2,
            .handler = close_handler};
}
// Draws a control at its screen position; full = 0 only moves a slider's thumb to its
// pending position and redraws a check box or field box without its caption.
void paint_control(Toolkit& tk, Control& control, int16_t x, int16_t y, int full);
void set_slider(Toolkit& tk, Window& window, Control& control, uint16_t value, uint16_t count);
void redraw_check_box(Toolkit& tk, Window& window, Control& control);
int16_t control_screen_x(const Window& window, const Control& control);
int16_t control_screen_y(const Window& window, const Control& control);

// Event machinery.
uint16_t read_console_key(Toolkit& tk);
uint16_t dialog_loop(Toolkit& tk, Window& window);
uint16_t dispatch_key(Toolkit& tk, Window& window, uint16_t key);
uint16_t dispatch_click(Toolkit& tk, Window& window);
void activate_control(Toolkit& tk, Window& window, int index);
uint16_t run_pull_down(Toolkit& tk, Window& bar, int index);
uint16_t pull_down_loop(Toolkit& tk, Window& pull_down);
uint16_t hit_title(Toolkit& tk, const Window& bar);
uint16_t hit_control(Toolkit& tk, const Window& dialog);
bool mouse_in(const Toolkit& tk, int x1, int y1, int x2, int y2);
void beep(Toolkit& tk, uint16_t code);

// Key codes the toolkit acts on.
inline constexpr uint16_t KeyEnter = 13;
inline constexpr uint16_t KeyEsc = 27;
inline constexpr uint16_t KeyBackspace = 8;
inline constexpr uint16_t KeyUp = 0x4800;
inline constexpr uint16_t KeyDown = 0x5000;
inline constexpr uint16_t KeyLeft = 0x4B00;
inline constexpr uint16_t KeyRight = 0x4D00;
inline constexpr uint16_t KeyCtrlLeft = 0x7300;
inline constexpr uint16_t KeyCtrlRight = 0x7400;
inline constexpr uint16_t KeyHome = 0x4700;
inline constexpr uint16_t KeyEnd = 0x4F00;
inline constexpr uint16_t KeyCtrlEnd = 0x7500;
inline constexpr uint16_t KeyIns = 0x5200;
inline constexpr uint16_t KeyDel = 0x5300;
inline constexpr uint16_t BeepWarning = 0x4004;

}  // namespace ui
