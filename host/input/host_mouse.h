// The mouse driver: its pointer comes from the window or from the input script, and the
// presenter draws it over the picture.
#pragma once

#include "host/api/mouse_services.h"
#include "host/input/frontend.h"

namespace host::input {

class HostMouse final : public MouseServices {
public:
    explicit HostMouse(Frontend& frontend) : frontend_(frontend) {}

    uint16_t reset() override;
    void show() override { frontend_.show_pointer(); }
    void hide() override { frontend_.hide_pointer(); }
    MouseState state() override;
    void set_x_range(int16_t min_x, int16_t max_x) override {
        frontend_.set_pointer_range(false, min_x, max_x);
    }
    void set_y_range(int16_t min_y, int16_t max_y) override {
        frontend_.set_pointer_range(true, min_y, max_y);
    }
    void set_shape(const PointerShape& shape) override { frontend_.set_pointer_shape(shape); }

private:
    Frontend& frontend_;
    MouseState last_read_;
};

}  // namespace host::input
