/*
 * Shows frames in an SDL window and turns SDL's events into PresenterEvents. The constructor
 * starts the video subsystem or records why it cannot; open() then builds window, renderer and
 * texture, and close() takes them down while video stays up, so that the window can be opened
 * again. show() keeps the frame even without a window, and take_events() paints it again after an
 * expose or resize. The running time in the title advances only as take_events() is polled.
 */
#include "host/display/window_presenter.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "host/api/mouse_services.h"

namespace host::display {

// The monitor had a 4:3 picture, so the 640 x 350 pixels are shown 640 x 480 in shape.
constexpr int ShownWidth = 640;
constexpr int ShownHeight = 480;

// Keeps SDL's types out of the header. The three pointers are null while the window is closed, and
// a texture that is not null means the window and renderer exist too, which is what show() tests.
struct WindowPresenter::Sdl {
    bool video = false;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    std::string program;  // the start of the title
    TitleState title;
    // Counts only while the activity is not Idle; set_title() restarts it.
    std::chrono::steady_clock::time_point activity_start{};
    std::string shown_title;
    RgbFrame last;            // shown again when the window is exposed or resized
    std::string unavailable;  // why video could not be started
};

WindowPresenter::WindowPresenter(std::string title) : sdl_(std::make_unique<Sdl>()) {
    sdl_->program = std::move(title);
    sdl_->shown_title = sdl_->program;
    // SDL would otherwise catch SIGINT and SIGTERM and turn them into SDL_QUIT. The hint has to be
    // set before the subsystem starts.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Without a desktop SDL would fall back to a driver that shows nothing; that is no
    // screen, and the programs must hear so.
    if (!display_available()) {
        sdl_->unavailable = "no desktop found (neither DISPLAY nor WAYLAND_DISPLAY is set)";
        return;
    }
    // A desktop named but not reached (a stale DISPLAY, a session that has ended) is told
    // by its name: it is there that the user must look.
    const std::string cannot_open = "the desktop's display cannot be opened (" + desktop_names();
    sdl_->video = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    if (!sdl_->video) {
        // cannot_open ends inside an open bracket, which each failure closes after adding its own
        // cause.
        sdl_->unavailable = cannot_open + ": " + SDL_GetError() + ")";
        return;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver &&
        (std::string_view(driver) == "offscreen" || std::string_view(driver) == "dummy")) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        // Keeps can_open() false and the destructor from quitting the subsystem a second time.
        sdl_->video = false;
        sdl_->unavailable =
            cannot_open + "; only the video driver " + driver + " started, which shows nothing)";
    }
}

// The window has to go before the video subsystem it belongs to.
WindowPresenter::~WindowPresenter() {
    close();
    if (sdl_->video) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool WindowPresenter::display_available() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // A variable set to an empty string counts as not set, the same rule by which desktop_names()
    // leaves names out.
    return (x11 && *x11) || (wayland && *wayland);
}

// "DISPLAY=:0", "WAYLAND_DISPLAY=wayland-0" or both, as they are set.
std::string WindowPresenter::desktop_names() {
    std::string names;
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (!value || !*value) continue;
        if (!names.empty()) names += ", ";
        names += std::string(name) + "=" + value;
    }
    return names;
}

const std::string& WindowPresenter::unavailable_reason() const {
    return sdl_->unavailable;
}

bool WindowPresenter::can_open() const {
    return sdl_->video;
}

// With the window already open this returns true and builds nothing. When a later step fails,
// close() removes what was built, so the next call starts afresh.
bool WindowPresenter::open() {
    if (!sdl_->video) return false;
    if (sdl_->window) return true;
    // shown_title follows title changes made while no window was open, so the new window starts
    // with the current text.
    sdl_->window = SDL_CreateWindow(sdl_->shown_title.c_str(), SDL_WINDOWPOS_CENTERED,
                                    SDL_WINDOWPOS_CENTERED, ShownWidth * 3 / 2, ShownHeight * 3 / 2,
                                    SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!sdl_->window) return false;
    sdl_->renderer = SDL_CreateRenderer(sdl_->window, -1, 0);
    if (!sdl_->renderer) {
        close();
        return false;
    }
    // Linear filtering: 350 rows stretched to 480 would otherwise show uneven line heights.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
    // SDL now scales to any window size, leaves bars where the shape is not 4:3, and reports mouse
    // positions in 640 x 480 units, on which take_events() relies.
    SDL_RenderSetLogicalSize(sdl_->renderer, ShownWidth, ShownHeight);
    // The scale hint is read when a texture is created, so it must be set by now. RGB888 stores a
    // pixel in 32 bits as 0x00RRGGBB, the layout of RgbFrame, so show() can pass frames on
    // unconverted.
    sdl_->texture = SDL_CreateTexture(sdl_->renderer, SDL_PIXELFORMAT_RGB888,
                                      SDL_TEXTUREACCESS_STREAMING, ScreenWidth, ScreenHeight);
    if (!sdl_->texture) {
        close();
        return false;
    }
    // The mouse driver draws its own pointer into the picture.
    SDL_ShowCursor(SDL_DISABLE);
    SDL_StartTextInput();
    return true;
}

// Destroys in the reverse order of creation. The null checks and resets allow repeated calls and a
// window that open() left half built; the last frame and the title stay.
void WindowPresenter::close() {
    if (sdl_->texture) SDL_DestroyTexture(sdl_->texture);
    if (sdl_->renderer) SDL_DestroyRenderer(sdl_->renderer);
    if (sdl_->window) SDL_DestroyWindow(sdl_->window);
    sdl_->texture = nullptr;
    sdl_->renderer = nullptr;
    sdl_->window = nullptr;
}

void WindowPresenter::show(const RgbFrame& frame) {
    // take_events() passes last itself; assigning a vector to itself leaves it unchanged.
    sdl_->last = frame;
    // The size check matters because SDL reads a whole screen from the data, and last is empty
    // until the first frame arrives.
    if (!sdl_->texture || frame.size() != static_cast<size_t>(ScreenPixels)) return;
    SDL_UpdateTexture(sdl_->texture, nullptr, frame.data(), ScreenWidth * 4);
    SDL_SetRenderDrawColor(sdl_->renderer, 0, 0, 0, 255);
    SDL_RenderClear(sdl_->renderer);
    SDL_RenderCopy(sdl_->renderer, sdl_->texture, nullptr, nullptr);
    SDL_RenderPresent(sdl_->renderer);
}

std::string window_title(std::string_view program, const TitleState& title,
                         std::chrono::seconds elapsed) {
    std::string text(program);
    // The last backslash, slash or drive colon ends the directories: both C:\VOX\TAKE.VOC and
    // C:TAKE.VOC give TAKE.VOC. A path that ends in a separator gives an empty name, which is left
    // out.
    const size_t slash = title.file.find_last_of("\\/:");
    const std::string_view name = slash == std::string::npos
                                      ? std::string_view(title.file)
                                      : std::string_view(title.file).substr(slash + 1);
    if (!name.empty()) text.append(" - ").append(name);
    if (title.activity == Activity::Idle) return text;
    const long long seconds = std::max<long long>(0, elapsed.count());
    char time[32];
    // 67 seconds read 1:07; 3725 seconds read 1:02:05, from 3725 / 3600 = 1, 62 % 60 = 2 and 3725
    // % 60 = 5.
    if (seconds >= 3600)
        std::snprintf(time, sizeof time, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60,
                      seconds % 60);
    else
        std::snprintf(time, sizeof time, "%lld:%02lld", seconds / 60, seconds % 60);
    text.append(" - ")
        .append(title.activity == Activity::Playing ? "playing " : "recording ")
        .append(time);
    return text;
}

void WindowPresenter::set_title(const TitleState& title) {
    // Compared before the old state is overwritten. A new file name under the same activity leaves
    // the clock running.
    if (title.activity != sdl_->title.activity)
        sdl_->activity_start = std::chrono::steady_clock::now();
    sdl_->title = title;
    update_title();
}

void WindowPresenter::update_title() {
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::steady_clock::now() - sdl_->activity_start);
    std::string text = window_title(sdl_->program, sdl_->title, elapsed);
    // Time is cut to whole seconds, so frequent polls mostly end here without a call to SDL.
    if (text == sdl_->shown_title) return;
    sdl_->shown_title = std::move(text);
    if (sdl_->window) SDL_SetWindowTitle(sdl_->window, sdl_->shown_title.c_str());
}

void WindowPresenter::take_events(std::vector<PresenterEvent>& events) {
    if (!sdl_->video) return;
    if (sdl_->title.activity != Activity::Idle) update_title();
    // Window coordinates come back in the 640 x 480 logical picture; rows are 350 of them.
    const auto screen_y = [](int logical_y) { return logical_y * ScreenHeight / ShownHeight; };
    const auto button_of = [](uint8_t sdl_button) -> uint16_t {
        return sdl_button == SDL_BUTTON_LEFT    ? LeftButton
               : sdl_button == SDL_BUTTON_RIGHT ? RightButton
                                                : 0;
    };
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        PresenterEvent out;
        switch (event.type) {
            case SDL_QUIT:
                out.kind = PresenterEvent::Kind::Close;
                break;
            case SDL_KEYDOWN:
                out.kind = PresenterEvent::Kind::KeyDown;
                out.key_symbol = event.key.keysym.sym;
                out.modifiers = event.key.keysym.mod;
                break;
            case SDL_TEXTINPUT:
                out.kind = PresenterEvent::Kind::Text;
                out.text = event.text.text;
                out.modifiers = static_cast<uint16_t>(SDL_GetModState());
                break;
            case SDL_MOUSEMOTION:
                out.kind = PresenterEvent::Kind::PointerMove;
                out.x = event.motion.x;
                // Row 240 of 480 becomes 240 * 350 / 480 = 175, and 479 becomes 349, the last row.
                // x needs no scaling, as both widths are 640.
                out.y = screen_y(event.motion.y);
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                out.kind = event.type == SDL_MOUSEBUTTONDOWN ? PresenterEvent::Kind::ButtonDown
                                                             : PresenterEvent::Kind::ButtonUp;
                out.button = button_of(event.button.button);
                out.x = event.button.x;
                out.y = screen_y(event.button.y);
                // Other buttons are dropped: continue goes on to the next SDL event and so passes
                // over the push_back below.
                if (out.button == 0) continue;
                break;
            case SDL_WINDOWEVENT:
                // Handled here and not passed to the caller.
                if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                    event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                    show(sdl_->last);
                continue;
            default:
                continue;
        }
        events.push_back(std::move(out));
    }
}

}  // namespace host::display
