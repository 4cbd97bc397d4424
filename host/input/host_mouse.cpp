/*
 * Passes the program's mouse calls on to the frontend, and reports idling whenever a state read
 * repeats the one before it.
 */
#include "host/input/host_mouse.h"

namespace host::input {

uint16_t HostMouse::reset() {
    if (!frontend_.pointer_input()) return 0;
    frontend_.reset_pointer();
    return 2;  // buttons
}

MouseState HostMouse::state() {
    frontend_.poll();
    const MouseState now = frontend_.read_pointer();
    if (now.buttons == last_read_.buttons && now.x == last_read_.x && now.y == last_read_.y)
        frontend_.idle();
    last_read_ = now;
    return now;
}

}  // namespace host::input
