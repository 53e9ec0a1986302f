#pragma once
// Key name tables behind volp_lookup_key and volp_key_name: the built-in
// names, and the keyboard layout's own names for the 512 keyboard codes.

enum {
    VOLP_KEYBOARD_CODES = 0x200, // k = set-1 scan code, 0x100 added for extended keys
    VOLP_SPECIAL_COUNT = 4,
    VOLP_BUILTIN_KEY_COUNT = 98,
};

struct volp_named_code {
    const char* name;
    unsigned int code; // full event code
};

// "Close" and the three mouse buttons.
extern const volp_named_code volp_special_names[VOLP_SPECIAL_COUNT];
// The built-in key names in search order; a search takes the first match.
extern const volp_named_code volp_key_names[VOLP_BUILTIN_KEY_COUNT];

// The layout's name of keyboard code k (0..0x1FF), "" when it has none.
// The table is built from SDL's key names on the first call (video must be
// running by then).
const char* volp_system_key_name(int k);

// Makes the table from raw names (one per code, none allowed) as the SDL
// build does: names are copied and interned; a name is dropped when it is
// empty, holds a control character, would read as "0x..." or as a device
// button, is an alias, loosely equals a special, a built-in name of another
// code or a name kept for a lower code. So every name written for a key
// reads back as that key.
void volp_system_key_names_set(const char* const raw[VOLP_KEYBOARD_CODES]);
// Tests only: the next call of volp_system_key_name builds from SDL again.
void volp_system_key_names_reset_for_test(void);
