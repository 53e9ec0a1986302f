// The window's device list, device names and ids, axis handles.
#include "platform/volp_devices.h"

#include "platform/volp_input.h"
#include "platform/volp_log.h"
#include "platform/volp_options.h"
#include "platform/volp_window_state.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

// An open axis handle. The caller keeps it until volp_axis_close, even if its device goes away
// first.
struct volp_axis {
    volp_device* device; // none once the device is gone
    int index;
};

namespace {

// Every open handle, so a device that goes away can let go of its handles.
std::mutex handle_lock;
// Built on first use and never deleted, so handles can still be closed while other static objects
// are being destroyed at exit.
std::set<volp_axis*>& live_handles()
{
    static auto* s = new std::set<volp_axis*>;
    return *s;
}

bool dropped_from_name(unsigned char c)
{
    // A "." or white space in a name would end it early in the patterns of volp_axis_open. The
    // unsigned parameter keeps bytes from 0x80 up valid for isspace.
    return c == '.' || c < 0x20 || c == 0x7F || isspace(c);
}

// Cut to at most n bytes without splitting a UTF-8 sequence.
void cut_utf8(std::string& s, size_t n)
{
    if (s.size() <= n)
        return;
    size_t at = n;
    // Steps back while the first byte to be dropped is a continuation byte. Cutting the bytes 61
    // C3 A9 to 2 would split the last character, so at moves from 2 to 1 and only 61 remains.
    while (at > 0 && ((unsigned char)s[at] & 0xC0) == 0x80)
        at--;
    s.resize(at);
}

// Clears only the device pointer; the handles stay in the set and remain their callers' to close.
void release_handles_of(volp_device* d)
{
    std::lock_guard<std::mutex> guard(handle_lock);
    for (volp_axis* a : live_handles())
        if (a->device == d)
            a->device = nullptr;
}

} // namespace

std::string volp_device_unique_name(volp_window* w, const char* raw)
{
    std::string base;
    for (const unsigned char* p = (const unsigned char*)(raw ? raw : ""); *p; p++)
        if (!dropped_from_name(*p))
            base += (char)*p;
    if (base.empty())
        base = "Joystick";
    std::string name = base;
    cut_utf8(name, VOLP_DEVICE_NAME_MAX);
    for (int n = 2; volp_device_find(w, name.c_str()); n++) {
        char suffix[16];
        snprintf(suffix, sizeof suffix, "#%d", n);
        // Each try starts again from the uncut base, so suffixes do not pile up. A 70-letter ASCII
        // name is first cut to 63 letters, then to 61 plus "#2", and from "#10" to 60.
        name = base;
        cut_utf8(name, VOLP_DEVICE_NAME_MAX - strlen(suffix));
        name += suffix;
    }
    return name;
}

// For "ab", s0 is 97 and s1 is 98, so v is 97 + 256 x 98 = 25185 and the id 0x62610000. A clash
// moves to the next free value, so the result also depends on which devices were added before.
uint32_t volp_device_make_id(volp_window* w, const char* name)
{
    int s0 = 0, s1 = 0;
    for (int i = 0; name[i]; i++) {
        int c = (signed char)name[i];
        if (i % 2 == 0)
            s0 += c;
        else
            s1 += c;
    }
    // Keeps the product small without changing the result: a multiple of 256 dropped from s1 would
    // add a multiple of 65536, which the mask removes anyway.
    s1 %= 256;
    uint32_t v = (uint32_t)(s0 + 256 * s1) & 0x7FFF;
    while (v == 0 || volp_device_by_id(w, v << 16))
        v = (v + 1) & 0x7FFF;
    return v << 16;
}

volp_device* volp_device_add(volp_window* w, const std::string& name, const volp_device_ops* ops, int axes,
                             int buttons, void* data)
{
    volp_device* d = new volp_device{};
    d->owner = w;
    d->name = name;
    // Computed before the device is linked in, so it cannot clash with itself.
    d->id = volp_device_make_id(w, name.c_str());
    d->axis_count = axes;
    d->button_count = buttons;
    d->ops = ops;
    d->data = data;
    d->next = w->devices;
    w->devices = d;
    return d;
}

volp_device* volp_device_find(volp_window* w, const char* name)
{
    for (volp_device* d = w ? w->devices : nullptr; d; d = d->next)
        if (d->name == name)
            return d;
    return nullptr;
}

volp_device* volp_device_by_id(volp_window* w, uint32_t id)
{
    for (volp_device* d = w ? w->devices : nullptr; d; d = d->next)
        if (d->id == id)
            return d;
    return nullptr;
}

void volp_axis_name_add(volp_window* w, const char* name)
{
    // Duplicates are found by comparing pointers, which relies on equal names being interned to
    // one address.
    const char* n = volp_intern(name);
    if (w->axis_names.empty())
        w->axis_names.push_back("");
    for (const char* a : w->axis_names)
        if (a == n)
            return;
    // The empty string must stay last, as it marks the end of the list for readers; new names go
    // in just before it.
    w->axis_names.insert(w->axis_names.end() - 1, n);
}

const char* const* volp_axis_names(volp_window* w)
{
    static const char* const none[] = {""};
    if (!w || w->axis_names.empty())
        return none;
    // Points into the window's own vector, so adding a name or closing the input can invalidate
    // it.
    return w->axis_names.data();
}

void volp_input_start(volp_window* w)
{
    w->axis_names.assign(1, "");
    w->poll_devices = volp_devices_poll;
    // Turning the option off also leaves out the mouse and joystick aliases; the cursor device and
    // its aliases are added either way.
    if (!volp_option_bool("dinput", 1)) {
        volp_log("DirectInput disabled\n");
    } else {
        volp_joysticks_add(w);
        volp_alias_add("mouse-x", "Mouse.axis[0]");
        volp_alias_add("mouse-y", "Mouse.axis[1]");
        volp_alias_add("mouse-left", "Mouse.key[0]");
        volp_alias_add("mouse-right", "Mouse.key[1]");
        volp_alias_add("mouse-middle", "Mouse.key[2]");
        volp_alias_add("joystick-a-x", "Joystick1.axis[0]");
        volp_alias_add("joystick-a-y", "Joystick1.axis[1]");
        volp_alias_add("joystick-a-1", "Joystick1.key[0]");
        volp_alias_add("joystick-a-2", "Joystick1.key[1]");
        volp_alias_add("joystick-b-x", "Joystick2.axis[0]");
        volp_alias_add("joystick-b-y", "Joystick2.axis[1]");
        volp_alias_add("joystick-b-1", "Joystick2.key[0]");
        volp_alias_add("joystick-b-2", "Joystick2.key[1]");
    }
    volp_cursor_add(w);
    volp_alias_add("cursor-left", "Mouse Left");
    volp_alias_add("cursor-middle", "Mouse Middle");
    volp_alias_add("cursor-right", "Mouse Right");
}

void volp_input_close(volp_window* w)
{
    w->poll_devices = nullptr;
    w->axis_names.clear();
    if (!w->devices)
        return;
    volp_log("Closing input devices\n");
    while (volp_device* d = w->devices) {
        w->devices = d->next;
        // One close is enough however many handles are open, because the device was opened only
        // for the first.
        if (d->open_count > 0)
            d->ops->close(d);
        // Must come before the delete, or handles still held would point at freed memory.
        release_handles_of(d);
        d->ops->destroy(d);
        delete d;
    }
}

void volp_devices_poll(volp_window* w)
{
    for (volp_device* d = w->devices; d; d = d->next)
        if (d->buttons_enabled)
            d->ops->poll(d);
}

volp_axis* volp_axis_open(volp_window* w, const char* name)
{
    if (!w || !name)
        return nullptr;
    name = volp_alias_resolve(name);
    char dev[64];
    int index = -1;
    // Accepts "cursor.axis[1]" and "cursor axis 1", both giving "cursor" and 1. The width of 63
    // leaves room for the terminator in dev and matches the longest device name.
    if (sscanf(name, "%63[^.].axis[%d]", dev, &index) != 2 && sscanf(name, "%63s axis %d", dev, &index) != 2)
        return nullptr;
    if (index < 0)
        return nullptr;
    volp_device* d = volp_device_find(w, dev);
    if (!d || index >= d->axis_count)
        return nullptr;
    // The first handle opens the device and later ones only raise the count. If opening fails the
    // count stays 0, so another attempt can try again.
    if (d->open_count == 0) {
        if (!d->ops->open(d))
            return nullptr;
        d->open_count = 1;
    } else {
        d->open_count++;
    }
    volp_axis* a = new volp_axis{d, index};
    std::lock_guard<std::mutex> guard(handle_lock);
    live_handles().insert(a);
    return a;
}

void volp_axis_close(volp_axis* a)
{
    if (!a)
        return;
    {
        std::lock_guard<std::mutex> guard(handle_lock);
        live_handles().erase(a);
    }
    // The last handle closes the device. A handle that outlived its device has a null pointer here
    // and is simply freed.
    if (volp_device* d = a->device) {
        if (--d->open_count == 0)
            d->ops->close(d);
    }
    delete a;
}

int volp_axis_value(volp_axis* a)
{
    if (!a || !a->device)
        return 0;
    return a->device->ops->axis_value(a->device, a->index);
}
