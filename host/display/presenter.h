// Where the picture goes: a window on the desktop, or nowhere (headless). A presenter also
// hands back what the user did in its window.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/display/screen.h"

namespace host::display {

struct PresenterEvent {
    enum class Kind { KeyDown, Text, PointerMove, ButtonDown, ButtonUp, Close };
    Kind kind = Kind::KeyDown;
    int32_t key_symbol = 0;  // KeyDown: the window system's key symbol (SDL keycode)
    uint16_t modifiers = 0;  // KeyDown and Text: the modifier state (SDL keymod)
    std::string text;        // Text: UTF-8
    int x = 0;               // PointerMove, ButtonDown, ButtonUp: screen pixels
    int y = 0;
    uint16_t button = 0;  // ButtonDown, ButtonUp: LeftButton or RightButton
};

class Presenter {
public:
    virtual ~Presenter() = default;
    // Whether open() can succeed: a screen is there to show the picture on.
    virtual bool can_open() const = 0;
    virtual bool open() = 0;   // the graphics mode is set
    virtual void close() = 0;  // back to the text terminal
    virtual bool gives_pointer_input() const = 0;
    virtual void show(const RgbFrame& frame) = 0;
    // Appends what happened since the last call.
    virtual void take_events(std::vector<PresenterEvent>& events) = 0;
    // The file and activity the window's title tells of; only a window has a title.
    virtual void set_title(const TitleState&) {}
};

// Shows nothing and never has input; the frame buffer and screenshots still work.
class HeadlessPresenter final : public Presenter {
public:
    bool can_open() const override { return true; }
    bool open() override { return true; }
    void close() override {}
    bool gives_pointer_input() const override { return false; }
    void show(const RgbFrame&) override {}
    void take_events(std::vector<PresenterEvent>&) override {}
};

}  // namespace host::display
