// Event codes by name and names by event code.
#include "platform/volp_devices.h"
#include "platform/volp_input.h"
#include "platform/volp_keynames.h"
#include "platform/volp_window_state.h"

#include <cstdio>
#include <cstring>

namespace {

using compare_fn = int (*)(const char*, const char*);

int equal_exact(const char* a, const char* b)
{
    return strcmp(a, b) == 0;
}

// Searches the specials, then the layout's names, then the built-in ones, and takes the first
// match under the given comparison. code is written on success only, as in the other finders here.
int find_named(const char* name, compare_fn same, volp_event_code* code)
{
    for (const volp_named_code& n : volp_special_names)
        if (same(n.name, name)) {
            *code = n.code;
            return 1;
        }
    for (int k = 0; k < VOLP_KEYBOARD_CODES; k++) {
        const char* s = volp_system_key_name(k);
        if (s[0] && same(s, name)) {
            *code = VOLP_KEY_BASE + (volp_event_code)k;
            return 1;
        }
    }
    for (const volp_named_code& n : volp_key_names)
        if (same(n.name, name)) {
            *code = n.code;
            return 1;
        }
    return 0;
}

// The whole text must be the number, so a device called "0x1..." is not
// read as a key.
int find_hex(const char* name, volp_event_code* code)
{
    unsigned k = 0;
    // Stored by %n once the number has been read, so it marks where the number stopped: 0x11c
    // leaves end at 5, the end of the text, while 0x11cz is refused at the z.
    int end = -1;
    if (sscanf(name, "0x%x%n", &k, &end) != 1 || end < 0 || name[end] != '\0')
        return 0;
    if (k >= VOLP_KEYBOARD_CODES)
        return 0;
    *code = VOLP_KEY_BASE + k;
    return 1;
}

// Looking up a button also calls enable_buttons on its device, but only after the index has passed
// both limits.
int find_device_button(volp_window* w, const char* name, volp_event_code* code)
{
    char dev[64];
    int index = -1;
    if (sscanf(name, "%63[^.].key[%d]", dev, &index) != 2 && sscanf(name, "%63s button %d", dev, &index) != 2)
        return 0;
    if (index < 0 || index >= VOLP_DEVICE_NAMED_BUTTONS)
        return 0;
    volp_device* d = volp_device_find(w, dev);
    if (!d || index >= d->button_count)
        return 0;
    d->buttons_enabled = d->ops->enable_buttons(d);
    *code = d->id + (volp_event_code)index;
    return 1;
}

} // namespace

int volp_lookup_key(volp_window* w, volp_event_code* code, const char* name)
{
    if (!name)
        return 0;
    name = volp_alias_resolve(name);
    // The exact pass goes through all the tables before the loose one starts, so an exact name in
    // a later table beats a near match in an earlier one.
    if (find_named(name, equal_exact, code) || find_named(name, volp_names_equal_loose, code))
        return 1;
    if (find_hex(name, code))
        return 1;
    return find_device_button(w, name, code);
}

// A keyboard code gives the layout's name, else the built-in one, else text such as 0x38, which
// find_hex reads back. Composed names are interned because the local buffer ends with the call.
const char* volp_key_name(volp_window* w, volp_event_code code)
{
    for (const volp_named_code& n : volp_special_names)
        if (n.code == code)
            return n.name;
    // Holds at most 1000 bytes of device name, 8 of fixed text, 3 digits and the terminator.
    char text[1100];
    if (code < VOLP_KEY_BASE || code >= VOLP_KEY_BASE + VOLP_KEYBOARD_CODES) {
        // Only codes a button event can carry: an index of 0..255.
        if (code & 0xFF00)
            return nullptr;
        volp_device* d = volp_device_by_id(w, code & 0xFFFF0000u);
        if (!d)
            return nullptr;
        snprintf(text, sizeof text, "%.1000s button %d", d->name.c_str(), (int)(code & 0xFF));
        return volp_intern(text);
    }
    int k = (int)(code - VOLP_KEY_BASE);
    const char* s = volp_system_key_name(k);
    if (s[0])
        return s;
    for (const volp_named_code& n : volp_key_names)
        if (n.code == code)
            return n.name;
    snprintf(text, sizeof text, "0x%x", (unsigned)k);
    return volp_intern(text);
}
