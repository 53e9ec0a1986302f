// The mouse as a device, when the platform option "dinputsticksonly" is off:
// relative axes x, y and wheel (the movement since the axis was last read)
// and the buttons left, right, middle, queued once a button is bound.
#include "platform/volp_devices.h"
#include "platform/volp_log.h"
#include "platform/volp_options.h"
#include "platform/volp_window_state.h"

#include <SDL.h>

namespace {

enum { MOUSE_AXES = 3, MOUSE_BUTTONS = 3 };

struct mouse_state {
    int moved[MOUSE_AXES]; // summed since the last read of each axis
};

mouse_state* state_of(volp_device* d)
{
    return (mouse_state*)d->data;
}

int take(volp_device*)
{
    return 1;
}

void release(volp_device*) {}

void poll(volp_device*) {}

// A relative axis gives its movement since the last read, then starts again.
int axis_value(volp_device* d, int axis)
{
    if (axis < 0 || axis >= MOUSE_AXES)
        return 0;
    int v = state_of(d)->moved[axis];
    state_of(d)->moved[axis] = 0;
    return v;
}

void destroy(volp_device* d)
{
    volp_log("Killing %s\n", d->name.c_str());
    delete state_of(d);
    d->data = nullptr;
}

const volp_device_ops mouse_ops = {take, take, release, axis_value, poll, destroy};

volp_device* mouse_of(volp_window* w)
{
    for (volp_device* d = w->devices; d; d = d->next)
        if (d->ops == &mouse_ops)
            return d;
    return nullptr;
}

int add_clamped(int a, int b)
{
    long long s = (long long)a + b;
    return s > 1000000 ? 1000000 : (s < -1000000 ? -1000000 : (int)s);
}

} // namespace

void volp_mouse_add(volp_window* w)
{
    if (volp_option_bool("dinputsticksonly", 1))
        return;
    std::string name = volp_device_unique_name(w, "Mouse");
    volp_log("%s (%s)\n", name.c_str(), "Mouse");
    volp_log("%d axes, %d keys\n", MOUSE_AXES, MOUSE_BUTTONS);
    for (int i = 0; i < MOUSE_AXES; i++)
        volp_log("axis %d is %s\n", i, "relative");
    volp_device_add(w, name, &mouse_ops, MOUSE_AXES, MOUSE_BUTTONS, new mouse_state{});
}

void volp_mouse_event(volp_window* w, const SDL_Event* e, int s, int us)
{
    volp_device* d = mouse_of(w);
    if (!d)
        return;
    mouse_state* m = state_of(d);
    switch (e->type) {
    case SDL_MOUSEMOTION:
        m->moved[0] = add_clamped(m->moved[0], e->motion.xrel);
        m->moved[1] = add_clamped(m->moved[1], e->motion.yrel);
        break;
    case SDL_MOUSEWHEEL:
        // One wheel step as the usual 120 units.
        m->moved[2] = add_clamped(m->moved[2], e->wheel.y * 120);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        // The device's button order: left, right, middle.
        int b = e->button.button == SDL_BUTTON_LEFT    ? 0
                : e->button.button == SDL_BUTTON_RIGHT ? 1
                : e->button.button == SDL_BUTTON_MIDDLE ? 2
                                                        : -1;
        if (b >= 0 && d->buttons_enabled)
            volp_event_push(w, d->id + (uint32_t)b, e->type == SDL_MOUSEBUTTONDOWN, s, us);
        break;
    }
    default:
        break;
    }
}
