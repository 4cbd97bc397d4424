// The picture in a desktop window (SDL2), scaled to the 4:3 shape of the monitor the screen
// was made for; the window can be resized.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "host/display/presenter.h"

namespace host::display {

// The window's title: the program, the file's name without its directories and, while the
// activity lasts, what it is and how long it has run: "kaldo2 - TAKE.VOC - recording 1:07".
std::string window_title(std::string_view program, const TitleState& title,
                         std::chrono::seconds elapsed);

class WindowPresenter final : public Presenter {
public:
    // Initialises the video subsystem; can_open() tells whether that worked.
    explicit WindowPresenter(std::string title);
    ~WindowPresenter() override;
    WindowPresenter(const WindowPresenter&) = delete;
    WindowPresenter& operator=(const WindowPresenter&) = delete;

    bool can_open() const override;
    bool open() override;
    void close() override;
    bool gives_pointer_input() const override { return can_open(); }
    void show(const RgbFrame& frame) override;
    void take_events(std::vector<PresenterEvent>& events) override;
    void set_title(const TitleState& title) override;

    // Whether a desktop is there to open a window on.
    static bool display_available();
    // The desktop settings that are set, as "DISPLAY=:0" (both, comma-separated).
    static std::string desktop_names();
    // Why no window can be opened, for the user; empty when one can.
    const std::string& unavailable_reason() const;

private:
    struct Sdl;
    // Sets the title again when its text changed (the running time, once a second).
    void update_title();

    std::unique_ptr<Sdl> sdl_;
};

}  // namespace host::display
