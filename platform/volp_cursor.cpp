// The cursor device: the mouse pointer's position in the window's client
// area as two axes, read when asked.
#include "platform/volp_devices.h"
#include "platform/volp_input.h"

#include <SDL.h>

namespace {

int yes(volp_device*)
{
    return 1;
}

void nothing(volp_device*) {}

int axis_value(volp_device*, int axis)
{
    int x = 0, y = 0;
    SDL_GetMouseState(&x, &y);
    return axis == 0 ? x : y;
}

const volp_device_ops cursor_ops = {yes, yes, nothing, axis_value, nothing, nothing};

} // namespace

void volp_cursor_add(volp_window* w)
{
    volp_device_add(w, volp_device_unique_name(w, "cursor"), &cursor_ops, 2, 0, nullptr);
    volp_alias_add("cursor-x", "cursor.axis[0]");
    volp_alias_add("cursor-y", "cursor.axis[1]");
}
