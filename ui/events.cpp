/*
 * Turns polled mouse and key input into actions on menus, dialogs and sliders. dialog_loop hands
 * keys to dispatch_key and presses to dispatch_click, which find the target and go on to
 * activate_control or run_pull_down. Hits on titles, items and controls are numbered from 1,
 * leaving 0 for none. The hit tests compare with tk.mouse_state, so mouse_poll has to run before
 * them, and tk.mouse_mode tells a slider whether mouse or keyboard reached it. Highlights are
 * drawn with XOR, and an equal second drawing removes them.
 */
#include <algorithm>

#include "ui/toolkit.h"

namespace ui {

namespace {

constexpr int LineHeight = 17;
constexpr uint16_t HighlightColour = 14;

uint16_t upper_case(uint16_t c) {
    return (c >= 'a' && c <= 'z') ? static_cast<uint16_t>(c - 32) : c;
}

void wait_for_release(Toolkit& tk) {
    while (mouse_poll(tk)) {
    }
}

void xor_fill(Toolkit& tk, int x1, int y1, int x2, int y2) {
    gfx_fill_rect(tk.gfx, s16(x1), s16(y1), s16(x2), s16(y2), HighlightColour, RopXor);
}

void xor_frame(Toolkit& tk, int x1, int y1, int x2, int y2) {
    draw_frame(tk.gfx, s16(x1), s16(y1), s16(x2), s16(y2), HighlightColour, RopXor);
}

// Follows a press on a control that is not a slider: its inside is lit while the pointer is
// on it. True when the button was released on the control.
bool track_press(Toolkit& tk, const Control& c, int x, int y) {
    // Tells whether the fill is on screen. Drawing only when the pointer crosses the edge keeps
    // the XOR fills paired.
    bool lit = true;
    xor_fill(tk, x + 1, y + 1, x + c.width - 1, y + c.height - 1);
    while (mouse_poll(tk)) {
        const bool inside = mouse_in(tk, x, y, x + c.width, y + c.height);
        if (inside != lit) {
            xor_fill(tk, x + 1, y + 1, x + c.width - 1, y + c.height - 1);
            lit = inside;
        }
    }
    if (lit) xor_fill(tk, x + 1, y + 1, x + c.width - 1, y + c.height - 1);
    return mouse_in(tk, x, y, x + c.width, y + c.height);
}

// The slider as the tracker sees it: positions along its length, local to its top-left.
struct SliderTrack {
    bool vertical;
    int x, y;
    int length;     // extent along minus one
    int thickness;  // extent across minus one
    int arrow;      // arrow box extent along minus one
    int thumb;      // thumb extent along

    int pointer_along(const Toolkit& tk) const {
        return vertical ? tk.mouse_state.y - y : tk.mouse_state.x - x;
    }
    void outline(Toolkit& tk, int edge) const {
        if (vertical) {
            xor_frame(tk, x + 1, y + edge, x + thickness - 1, y + edge + thumb - 1);
        } else {
            xor_frame(tk, x + edge, y + 1, x + edge + thumb - 1, y + thickness - 1);
        }
    }
    // Centres the thumb on the pointer and keeps it between the arrows. With length 199 and arrow
    // 15, a pointer at 60 gives 53, within 16 to 169. std::clamp needs its low end not above its
    // high end, so length has to be at least 3 * arrow + 1.
    int edge_for(int along) const { return std::clamp(along - 7, arrow + 1, length - 2 * arrow); }
};

SliderTrack slider_track(const Control& c, int x, int y) {
    if (c.kind == VerticalSlider) return {true, x, y, c.height, c.width, 12, 13};
    return {false, x, y, c.width, c.height, 15, 16};
}

void redraw_thumb(Toolkit& tk, Control& c, int x, int y) {
    paint_control(tk, c, s16(x), s16(y), 0);
}

// pending carries the signed step to the handler. No limit is applied here, and the handler must
// exist, which activate_control checks before tracking.
void slider_step(Toolkit& tk, Window& w, Control& c, int x, int y, int step) {
    c.pending = s16(step);
    c.handler(tk, w, c, s16(x), s16(y));
    redraw_thumb(tk, c, x, y);
}

// Moves the thumb itself, then tells the handler the new position (pending 0 means an
// absolute move).
void slider_move_to(Toolkit& tk, Window& w, Control& c, int x, int y, int position) {
    // pending holds the target during the repaint, then 0 for the handler, and ends equal to
    // position. With range 100 a move to 103 becomes 99; a range of 0 gives 0.
    c.pending = s16(std::clamp(position, 0, std::max(0, c.range - 1)));
    redraw_thumb(tk, c, x, y);
    c.pending = 0;
    c.handler(tk, w, c, s16(x), s16(y));
    c.pending = c.position;
}

// Only an outline follows the pointer. The thumb and the handler wait for the release, so a drag
// calls the handler once.
void slider_drag(Toolkit& tk, Window& w, Control& c, const SliderTrack& t) {
    int edge = t.edge_for(t.pointer_along(tk));
    t.outline(tk, edge);
    while (mouse_poll(tk)) {
        const int next = t.edge_for(t.pointer_along(tk));
        if (next != edge) {
            t.outline(tk, edge);
            edge = next;
            t.outline(tk, edge);
        }
    }
    t.outline(tk, edge);
    // The lowest edge is arrow + 1, so taking that off makes it position 0; edge 53 with arrow 15
    // gives 37.
    slider_move_to(tk, w, c, t.x, t.y, edge - t.arrow - 1);
}

// Reached by key, it stays until Enter, Esc or a mouse press. Reached by mouse, it performs one
// action and returns; steps repeat under a held button because dialog_loop dispatches the press
// again.
void track_slider(Toolkit& tk, Window& w, Control& c, int x, int y) {
    const SliderTrack t = slider_track(c, x, y);
    // Kept from the start, because mouse_mode can change in the loop and the frames must be
    // removed exactly when they were drawn.
    const bool focus = c.hot_key != 0 && tk.mouse_mode == 0;
    if (focus) {
        xor_frame(tk, x, y, x + c.width, y + c.height);
        xor_frame(tk, x - 1, y - 1, x + c.width + 1, y + c.height + 1);
    }
    for (;;) {
        if (mouse_poll(tk)) {
            tk.mouse_mode = 1;
            if (mouse_in(tk, x, y, x + c.width, y + c.height)) {
                const int along = t.pointer_along(tk);
                if (along <= t.arrow - 1) {
                    slider_step(tk, w, c, x, y, -1);
                } else if (along >= t.length - t.arrow) {
                    slider_step(tk, w, c, x, y, 1);
                } else {
                    slider_drag(tk, w, c, t);
                }
            }
            break;
        }
        if (tk.mouse_mode) break;
        if (!tk.bios.key_ready()) continue;
        const uint16_t key = read_console_key(tk);
        if (key == KeyEnter || key == KeyEsc) break;
        if (key == KeyLeft && c.position > 0) {
            // Five positions at a time; slider_move_to cuts the overshoot, so 3 goes to 0.
            slider_move_to(tk, w, c, x, y, c.position - 5);
        } else if (key == KeyRight && c.position < c.range - 1) {
            slider_move_to(tk, w, c, x, y, c.position + 5);
        } else if (key == KeyCtrlLeft) {
            slider_step(tk, w, c, x, y, -1);
        } else if (key == KeyCtrlRight) {
            slider_step(tk, w, c, x, y, 1);
        }
    }
    tk.mouse_mode = 0;
    if (focus) {
        xor_frame(tk, x, y, x + c.width, y + c.height);
        xor_frame(tk, x - 1, y - 1, x + c.width + 1, y + c.height + 1);
    }
}

int titles_line_top(const Window& bar) {
    return bar.title ? LineHeight : 0;
}

void mark_title(Toolkit& tk, const Window& bar, const MenuTitle& t) {
    const int top = bar.y + titles_line_top(bar);
    gfx_draw_line(tk.gfx, t.x1, s16(top), t.x1, s16(top + LineHeight - 1), HighlightColour, RopXor);
    gfx_draw_line(tk.gfx, t.x2, s16(top), t.x2, s16(top + LineHeight - 1), HighlightColour, RopXor);
}

// Items start 4 pixels down; a line takes 17 pixels and a separator 8. For item, separator, item
// the tops lie 4, 21 and 29 below p.y, and the height is 8 + 17 + 8 + 17 = 50.
void place_pull_down(Window& bar, const MenuTitle& t, Window& p) {
    p.x = s16(t.x1 + p.title_offset * 8);
    p.y = s16(bar.y + (bar.title ? 2 * LineHeight : LineHeight));
    p.parent = &bar;
    p.width = s16(p.width_cells * 8 - 1);
    int height = 8;
    for (MenuItem& item : p.items) {
        item.y = s16(p.y + height - 4);
        height += item.state == Separator ? 8 : LineHeight;
    }
    p.height = s16(height);
    p.proc = pull_down_loop;
}

// The highlight bar of a pull-down, drawn and removed with XOR.
struct Highlight {
    Toolkit& tk;
    Window& menu;
    int item = -1;

    void toggle(int index) {
        const MenuItem& it = menu.items[static_cast<size_t>(index)];
        xor_fill(tk, menu.x + 1, it.y, menu.x + menu.width - 1, it.y + LineHeight - 1);
    }
    // An index of -1 takes the bar away without lighting another item.
    void move_to(int index) {
        if (index == item) return;
        if (item >= 0) toggle(item);
        if (index >= 0) toggle(index);
        item = index;
    }
};

int item_count(const Window& p) {
    return static_cast<int>(p.items.size());
}

bool enabled(const Window& p, int index) {
    return p.items[static_cast<size_t>(index)].state == Enabled;
}

int first_enabled(const Window& p) {
    for (int i = 0; i < item_count(p); ++i) {
        if (enabled(p, i)) return i;
    }
    return -1;
}

// The next enabled item from `from` in direction `step`, wrapping at the ends.
int next_enabled(const Window& p, int from, int step) {
    const int n = item_count(p);
    // With nothing lit, the start lies just outside the list, so a step down lands on 0 and a step
    // up on n - 1.
    int i = from < 0 ? (step > 0 ? -1 : n) : from;
    for (int tries = 0; tries < n; ++tries) {
        // Adding n keeps the remainder from going negative when stepping up from 0.
        i = (i + step + n) % n;
        if (enabled(p, i)) return i;
    }
    return from;
}

int enabled_item_under_pointer(const Toolkit& tk, const Window& p) {
    for (int i = 0; i < item_count(p); ++i) {
        const MenuItem& it = p.items[static_cast<size_t>(i)];
        if (it.state == Enabled &&
            mouse_in(tk, p.x + 1, it.y, p.x + p.width - 1, it.y + LineHeight - 1)) {
            return i;
        }
    }
    return -1;
}

uint16_t own_title(const Window& p) {
    if (!p.parent) return 0;
    for (size_t i = 0; i < p.parent->titles.size(); ++i) {
        if (p.parent->titles[i].window == &p) return static_cast<uint16_t>(i + 1);
    }
    return 0;
}

// run_pull_down reads the result as int16_t, where 0xFFFF becomes -1, one title to the left.
constexpr uint16_t ResultLeft = 0xFFFF;
constexpr uint16_t ResultRight = 1;

// A pull-down without enabled items only waits to be left.
uint16_t wait_in_empty_menu(Toolkit& tk) {
    for (;;) {
        if (tk.bios.key_ready()) {
            const uint16_t key = read_console_key(tk);
            if (key == KeyLeft) return ResultLeft;
            if (key == KeyRight) return ResultRight;
            if (key == KeyEsc) return 0;
        }
        if (mouse_poll(tk)) return 0;
    }
}

}  // namespace

// A key without a character takes two reads, 0 and then its scan code: 0x4B becomes 0x4B00. Both
// are taken here, or the second would pass for a character.
uint16_t read_console_key(Toolkit& tk) {
    const uint8_t c = tk.bios.read_console_char();
    if (c != 0) return c;
    return static_cast<uint16_t>(tk.bios.read_console_char() << 8);
}

uint16_t dialog_loop(Toolkit& tk, Window& w) {
    w.running = 1;
    do {
        if (tk.idle_hook) tk.idle_hook(tk, w);
        if (tk.bios.key_ready()) {
            tk.mouse_mode = 0;
            dispatch_key(tk, w, read_console_key(tk));
        }
        if (mouse_poll(tk)) {
            tk.mouse_mode = 1;
            // After a hit there is no wait, so a held slider arrow steps again on the next pass. A
            // press on nothing is waited out.
            if (dispatch_click(tk, w) == 0) wait_for_release(tk);
        }
    } while (w.running);
    return 0;
}

// Characters are compared as capitals without their high byte, so hot keys have to be stored as
// capitals; codes with a low byte of 0 stay whole. For a pull-down the item is only reported, and
// pull_down_loop records the choice.
uint16_t dispatch_key(Toolkit& tk, Window& w, uint16_t key) {
    if (key & 0xFF) key = upper_case(key & 0xFF);
    switch (w.kind) {
        case MenuBar:
            for (size_t i = 0; i < w.titles.size(); ++i) {
                if (w.titles[i].hot_key == key) {
                    run_pull_down(tk, w, static_cast<int>(i));
                    return static_cast<uint16_t>(i + 1);
                }
            }
            return 0;
        case PullDown:
            for (size_t i = 0; i < w.items.size(); ++i) {
                if (w.items[i].hot_key == key && w.items[i].state == Enabled) {
                    return static_cast<uint16_t>(i + 1);
                }
            }
            return 0;
        default:
            for (size_t i = 0; i < w.controls.size(); ++i) {
                if (w.controls[i].hot_key == key) {
                    activate_control(tk, w, static_cast<int>(i));
                    return static_cast<uint16_t>(i + 1);
                }
            }
            return 0;
    }
}

uint16_t dispatch_click(Toolkit& tk, Window& w) {
    tk.mouse_mode = 1;
    uint16_t hit = 0;
    if (w.kind == MenuBar) {
        hit = hit_title(tk, w);
        if (hit) run_pull_down(tk, w, hit - 1);
    } else if (w.kind == Dialog) {
        hit = hit_control(tk, w);
        if (hit) {
            const Control& c = w.controls[hit - 1u];
            // Sliders follow the pointer themselves; other controls act only if the button is
            // released on them.
            if (c.kind == HorizontalSlider || c.kind == VerticalSlider ||
                track_press(tk, c, control_screen_x(w, c), control_screen_y(w, c))) {
                activate_control(tk, w, hit - 1);
            }
        }
    }
    tk.mouse_mode = 0;
    return hit;
}

void activate_control(Toolkit& tk, Window& w, int index) {
    Control& c = w.controls[static_cast<size_t>(index)];
    const bool slider = c.kind == HorizontalSlider || c.kind == VerticalSlider;
    const int16_t x = control_screen_x(w, c);
    const int16_t y = control_screen_y(w, c);
    ToolkitScope scope(tk);
    scope.select_scheme(w.scheme);
    // A control without a handler simply closes its window, as "No" does in the confirmation box.
    if (!c.handler) {
        w.running = 0;
    } else if (slider) {
        track_slider(tk, w, c, x, y);
    } else {
        c.handler(tk, w, c, x, y);
    }
    if (w.save_area) {
        // Push buttons are left out, since track_press has already removed its own highlight.
        if (c.kind != PushButton) paint_control(tk, c, x, y, 0);
        if (!slider && c.painter) c.painter(tk, c, x, y);
    }
}

uint16_t run_pull_down(Toolkit& tk, Window& bar, int index) {
    ToolkitScope scope(tk);
    scope.select_scheme(bar.scheme);
    const int count = static_cast<int>(bar.titles.size());
    Window* last = nullptr;
    while (index >= 0 && index < count) {
        MenuTitle& t = bar.titles[static_cast<size_t>(index)];
        Window* p = t.window;
        if (!p) break;
        // A title may lead to another kind of window, which is run once and ends the walk along
        // the bar.
        if (p->kind != PullDown) {
            run_window(tk, *p);
            break;
        }
        place_pull_down(bar, t, *p);
        mark_title(tk, bar, t);
        const auto result = static_cast<int16_t>(run_window(tk, *p));
        mark_title(tk, bar, t);
        last = p;
        // A button still down here means the press goes on outside the menu; if it is on a title,
        // that one opens next.
        if (mouse_poll(tk)) {
            const uint16_t hit = hit_title(tk, bar);
            if (!hit) break;
            index = hit - 1;
        } else if (result == 0) {
            break;
        } else {
            // Wraps round the bar: with 5 titles, left from 0 gives (0 - 1 + 5) % 5 = 4, and right
            // from 4 gives 0.
            index = (index + result + count) % count;
        }
    }
    uint16_t chosen = 0;
    // The handler runs only after the pull-down has returned and its title marks are gone, so it
    // does not draw over them.
    if (last && last->chosen) {
        chosen = last->chosen;
        const MenuItem& item = last->items[chosen - 1u];
        if (item.handler) item.handler(tk, *last);
    }
    return chosen;
}

uint16_t pull_down_loop(Toolkit& tk, Window& p) {
    const uint16_t own = own_title(p);
    // Waits while the opening press rests on the menu's own title, so a plain click leaves the
    // menu open and a drag goes on into the items.
    while (mouse_poll(tk) && own && hit_title(tk, *p.parent) == own) {
    }
    p.chosen = 0;
    const int first = first_enabled(p);
    const bool pressed = tk.mouse_present && tk.mouse_state.buttons != 0;
    if (first < 0 && !pressed) return wait_in_empty_menu(tk);
    Highlight lit{tk, p};
    if (!pressed) lit.move_to(first);
    for (;;) {
        if (tk.bios.key_ready()) {
            const uint16_t key = read_console_key(tk);
            if (key == KeyEnter) {
                // With nothing lit, item is -1 and chosen becomes 0, which means no choice.
                p.chosen = static_cast<uint8_t>(lit.item + 1);
                return 0;
            }
            if (key == KeyEsc) return 0;
            if (key == KeyUp || key == KeyDown) {
                if (first >= 0) lit.move_to(next_enabled(p, lit.item, key == KeyUp ? -1 : 1));
                continue;
            }
            if (key == KeyLeft) return ResultLeft;
            if (key == KeyRight) return ResultRight;
            const uint16_t hit = dispatch_key(tk, p, key);
            if (hit) {
                p.chosen = static_cast<uint8_t>(hit);
                return 0;
            }
            continue;
        }
        if (!mouse_poll(tk)) continue;
        do {
            const int under = enabled_item_under_pointer(tk, p);
            const uint16_t title = p.parent ? hit_title(tk, *p.parent) : 0;
            if (under >= 0) {
                lit.move_to(under);
            } else if (title != 0 && title != own) {
                // Leaves with the button still down, so that run_pull_down sees the press and
                // opens the title under it.
                return 0;
            } else {
                lit.move_to(-1);
            }
        } while (mouse_poll(tk));
        // Released on its own title: the menu stays open for keys or another press.
        if (own && hit_title(tk, *p.parent) == own) {
            lit.move_to(first);
            continue;
        }
        // A release off the enabled items gives -1 + 1 = 0 and closes the menu without a choice.
        p.chosen = static_cast<uint8_t>(enabled_item_under_pointer(tk, p) + 1);
        return 0;
    }
}

uint16_t hit_title(Toolkit& tk, const Window& bar) {
    const int top = titles_line_top(bar);
    for (size_t i = 0; i < bar.titles.size(); ++i) {
        const MenuTitle& t = bar.titles[i];
        if (mouse_in(tk, t.x1, top, t.x2, top + LineHeight - 1))
            return static_cast<uint16_t>(i + 1);
    }
    return 0;
}

uint16_t hit_control(Toolkit& tk, const Window& dialog) {
    for (size_t i = 0; i < dialog.controls.size(); ++i) {
        const Control& c = dialog.controls[i];
        const int x = control_screen_x(dialog, c);
        const int y = control_screen_y(dialog, c);
        if (mouse_in(tk, x, y, x + c.width, y + c.height)) return static_cast<uint16_t>(i + 1);
    }
    return 0;
}

// Tests the position of the last poll. The corners may come in either order, and the edges count
// as inside.
bool mouse_in(const Toolkit& tk, int x1, int y1, int x2, int y2) {
    const int x = tk.mouse_state.x;
    const int y = tk.mouse_state.y;
    return x >= std::min(x1, x2) && x <= std::max(x1, x2) && y >= std::min(y1, y2) &&
           y <= std::max(y1, y2);
}

// The tone is the timer divisor (low byte x 257) of the 1193182 Hz clock; the length counts
// 256 busy-wait iterations a unit, which we take as about a millisecond each.
void beep(Toolkit& tk, uint16_t code) {
    // For code 0x0204 the divisor is 4 * 257 = 1028, the tone 1160 Hz and the length 2. A low byte
    // of 0 stands for 65536, which avoids a division by zero and gives 18 Hz.
    const uint32_t low = code & 0xFF;
    const uint32_t divisor = low ? low * 257 : 65536;
    const auto frequency = static_cast<uint16_t>(1193182 / divisor);
    tk.bios.beep(frequency, static_cast<uint16_t>(code >> 8));
}

}  // namespace ui
