#pragma once
#include "platform/volp_events.h"
// Names of keys, mouse buttons and device buttons in both directions, the
// aliases that give short names to common inputs, and analog axes opened by
// name.
//
// Key names: the keyboard layout's own names are tried first, then the
// built-in ones ("Esc", "Left Ctrl", "Page Up", ...), first exactly and then
// loosely (case folded, white space and "_" read as one blank each), then
// "0x%x" (0x1000 plus the code, up to 0x1FF). Device buttons are named
// "Device button 3" or "Device.key[3]", axes "Device axis 1" or
// "Device.axis[1]".

struct volp_window;
struct volp_axis;

// 1 and the event code of the named key, mouse button, special or device
// button, else 0. Naming a device button enables that device's button events.
int volp_lookup_key(volp_window* w, volp_event_code* code, const char* name);
// The name of an event code (interned: lives until the program ends), or
// none (typed characters have none).
const char* volp_key_name(volp_window* w, volp_event_code code);

// An axis by name (aliases resolved), or none. The first handle on a device
// opens it; the last close closes it.
volp_axis* volp_axis_open(volp_window* w, const char* name);
void volp_axis_close(volp_axis* axis);
// Joystick axes -32767..32767, cursor axes in client pixels; 0 for an axis
// whose device is gone.
int volp_axis_value(volp_axis* axis);
// Every absolute joystick axis of the window, "%s axis %d", in the order
// found, ended by an empty text.
const char* const* volp_axis_names(volp_window* w);

// Process-wide aliases, newest first. Refuses a name that is an alias
// already (logged). Resolution is one level: the target is not resolved again.
void volp_alias_add(const char* name, const char* target);
const char* volp_alias_resolve(const char* name);

// The one stored copy of a text: equal texts give the same pointer, which
// lives until the program ends.
const char* volp_intern(const char* text);

// Name comparison of the lookups: letters folded to lower case, every white
// space character and "_" read as a blank; equal only when both end together.
int volp_names_equal_loose(const char* a, const char* b);
