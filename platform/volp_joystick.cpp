// Joysticks through SDL's joystick API. Every joystick attached when the
// window opens becomes a device; axes are absolute (-32767..32767) and read
// when asked, buttons arrive as SDL events and are queued once a button of
// the device has been bound by name.
#include "platform/volp_devices.h"
#include "platform/volp_log.h"
#include "platform/volp_time.h"
#include "platform/volp_window_state.h"

#include <SDL.h>

#include <mutex>

namespace {

struct joystick {
    SDL_Joystick* sdl;
    SDL_JoystickID instance;
};

joystick* data_of(volp_device* d)
{
    return (joystick*)d->data;
}

// SDL keeps an open joystick's state current by itself: taking the device
// (for its axes or its buttons) has nothing more to do.
int take(volp_device*)
{
    return 1;
}

void release(volp_device*) {}

// Fresh button events go straight to the ring (the read that polls tries
// the ring once more), stamped now like those of a window pump.
void poll(volp_device* d)
{
    SDL_JoystickUpdate();
    int64_t now = volp_time_ms();
    int s = (int)(now / 1000), us = (int)(now % 1000) * 1000;
    SDL_Event ev[16];
    int n;
    while ((n = SDL_PeepEvents(ev, 16, SDL_GETEVENT, SDL_JOYBUTTONDOWN, SDL_JOYBUTTONUP)) > 0)
        for (int i = 0; i < n; i++)
            volp_joystick_event(d->owner, &ev[i], s, us);
}

int axis_value(volp_device* d, int axis)
{
    SDL_JoystickUpdate();
    int v = SDL_JoystickGetAxis(data_of(d)->sdl, axis);
    return v < -32767 ? -32767 : v;
}

void destroy(volp_device* d)
{
    volp_log("Killing %s\n", d->name.c_str());
    SDL_JoystickClose(data_of(d)->sdl);
    delete data_of(d);
    d->data = nullptr;
}

const volp_device_ops joystick_ops = {take, take, release, axis_value, poll, destroy};

bool start_sdl_joysticks(void)
{
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] {
        ok = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
        if (!ok)
            volp_log("Can't start joysticks: %s\n", SDL_GetError());
    });
    return ok;
}

void add_one(volp_window* w, int index)
{
    const char* product = SDL_JoystickNameForIndex(index);
    const char* path = SDL_JoystickPathForIndex(index);
    volp_log("%s (%s)\n", product ? product : "", path ? path : "");
    std::string name = volp_device_unique_name(w, product);
    SDL_Joystick* js = SDL_JoystickOpen(index);
    if (!js) {
        volp_log("Can't create \"%s\"\n", name.c_str());
        return;
    }
    int axes = SDL_JoystickNumAxes(js);
    int buttons = SDL_JoystickNumButtons(js);
    axes = axes < 0 ? 0 : axes;
    buttons = buttons < 0 ? 0 : buttons;
    if (axes == 0 && buttons == 0) {
        volp_log("Ignoring Dunsel device\n");
        SDL_JoystickClose(js);
        return;
    }
    volp_log("%d axes, %d keys\n", axes, buttons);
    if (axes > VOLP_DEVICE_MAX_AXES) {
        volp_log("Wow! This thing has a lot of axes!\nThe first ignored axis is called \"%s\"\n", "Axis 100");
        axes = VOLP_DEVICE_MAX_AXES;
    }
    if (buttons > VOLP_DEVICE_MAX_BUTTONS) {
        volp_log("Wow! This thing has a lot of buttons!\nThe first ignored button is called \"%s\"\n",
                 "Button 500");
        buttons = VOLP_DEVICE_MAX_BUTTONS;
    }
    for (int i = 0; i < axes; i++)
        volp_log("axis %d is %s\n", i, "absolute");
    joystick* j = new joystick{js, SDL_JoystickInstanceID(js)};
    volp_device* d = volp_device_add(w, name, &joystick_ops, axes, buttons, j);
    for (int i = 0; i < axes; i++) {
        char axis_name[256];
        snprintf(axis_name, sizeof axis_name, "%.200s axis %d", d->name.c_str(), i);
        volp_log("Adding axis \"%s\"\n", axis_name);
        volp_axis_name_add(w, axis_name);
    }
}

volp_device* by_instance(volp_window* w, SDL_JoystickID instance)
{
    for (volp_device* d = w->devices; d; d = d->next)
        if (d->ops == &joystick_ops && data_of(d)->instance == instance)
            return d;
    return nullptr;
}

} // namespace

void volp_joysticks_add(volp_window* w)
{
    if (!start_sdl_joysticks())
        return;
    volp_log("DirectInput roll call...\n");
    int n = SDL_NumJoysticks();
    for (int i = 0; i < n; i++)
        add_one(w, i);
    // Every device, not only the joysticks: the mouse too.
    volp_mouse_add(w);
    volp_log("End of DirectInput roll call\n");
}

void volp_joystick_event(volp_window* w, const SDL_Event* e, int s, int us)
{
    if (e->type != SDL_JOYBUTTONDOWN && e->type != SDL_JOYBUTTONUP)
        return;
    volp_device* d = by_instance(w, e->jbutton.which);
    // SDL reports a button by its low 8 bits, and names are made from them
    // too: buttons past 255 are never queued, and on a device that has them
    // an index that one of them shares is left out rather than guessed.
    int b = e->jbutton.button;
    if (!d || !d->buttons_enabled || b >= d->button_count || b + VOLP_DEVICE_NAMED_BUTTONS < d->button_count)
        return;
    volp_event_push(w, d->id + (uint32_t)b, e->type == SDL_JOYBUTTONDOWN, s, us);
}
