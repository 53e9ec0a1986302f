#pragma once
// Input devices behind axes and device buttons: the cursor and every
// joystick found when the window opens. Each kind fills in a table of
// operations; the device list belongs to the window (new devices in front).
#include <cstdint>
#include <string>

union SDL_Event;
struct volp_window;
struct volp_device;

enum {
    VOLP_DEVICE_NAME_MAX = 63, // what the name lookups read
    VOLP_DEVICE_MAX_AXES = 100,
    VOLP_DEVICE_MAX_BUTTONS = 500,
    VOLP_DEVICE_NAMED_BUTTONS = 256, // buttons past these get no events
};

struct volp_device_ops {
    int (*enable_buttons)(volp_device* d); // 1 when button events will flow
    int (*open)(volp_device* d);           // 1 on success
    void (*close)(volp_device* d);
    int (*axis_value)(volp_device* d, int axis);
    void (*poll)(volp_device* d);
    void (*destroy)(volp_device* d); // frees the kind's data, not the record
};

struct volp_device {
    volp_device* next;
    volp_window* owner;
    std::string name; // unique within the window
    uint32_t id;      // low 16 bits zero, at least 0x10000
    int open_count;   // open axis handles
    int buttons_enabled;
    int button_count;
    int axis_count;
    const volp_device_ops* ops;
    void* data;
};

// A device name as the lookups can read it back: white space, "." and
// control characters removed, cut to 63 bytes (at a character boundary);
// "#2", "#3" ... appended (within the 63) while another device of the
// window has the name. An empty result becomes "Joystick".
std::string volp_device_unique_name(volp_window* w, const char* raw);
// The device id the name gives: its characters as signed bytes, even
// positions summed into s0 and odd ones into s1; ((s0 + 256 s1) & 0x7FFF)
// << 16, moved on past 0 and the ids the window's devices have.
uint32_t volp_device_make_id(volp_window* w, const char* name);
// Puts a new device at the front of the window's list with the id its name
// gives. The name must be unique already.
volp_device* volp_device_add(volp_window* w, const std::string& name, const volp_device_ops* ops, int axes,
                             int buttons, void* data);
volp_device* volp_device_find(volp_window* w, const char* name);
volp_device* volp_device_by_id(volp_window* w, uint32_t id);
// Adds an axis name to the window's list (once).
void volp_axis_name_add(volp_window* w, const char* name);

// Window creation: joysticks (unless the option "dinput" is off), then the
// cursor device, then the default aliases. Window close: every device
// closed and destroyed; axis handles still held read 0 from then on.
void volp_input_start(volp_window* w);
void volp_input_close(volp_window* w);
// The poll of every device whose buttons are enabled, in list order.
void volp_devices_poll(volp_window* w);

// Joysticks through SDL's joystick API.
void volp_joysticks_add(volp_window* w);
// Joystick button events to device button events (enabled devices only).
void volp_joystick_event(volp_window* w, const SDL_Event* e, int seconds, int microseconds);
// With the option "dinputsticksonly" off, the mouse device "Mouse": three
// relative axes (x, y, wheel) and three buttons (left, right, middle).
void volp_mouse_add(volp_window* w);
// Mouse motion, wheel and buttons to the mouse device.
void volp_mouse_event(volp_window* w, const SDL_Event* e, int seconds, int microseconds);
// The cursor device "cursor": two axes, the pointer's client position.
void volp_cursor_add(volp_window* w);
