/*
 * Holds two sets of key names: fixed tables of built-in ones, and a table of the names the
 * keyboard layout gives. The layout table comes from SDL on the first lookup, or from a list
 * handed in by the caller, and both ways pass one filter that keeps a name only if it can be read
 * back as the same key. One mutex guards that table and its built flag; the helpers ending in
 * _locked expect it to be held.
 */
#include "platform/volp_keynames.h"

#include "platform/volp_input.h"
#include "platform/volp_keymap.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

const volp_named_code volp_special_names[VOLP_SPECIAL_COUNT] = {
    {"Close", VOLP_CLOSE_REQUEST},
    {"Mouse Left", VOLP_MOUSE_LEFT},
    {"Mouse Middle", VOLP_MOUSE_MIDDLE},
    {"Mouse Right", VOLP_MOUSE_RIGHT},
};

#define K(name, sc) {name, VOLP_KEY_BASE + (sc)}
// The count in the header must equal the rows here: with a larger one the spare rows would have
// null names, which the searches compare. Code 0x39 has two rows; Space comes first and is the
// name given out, while a single blank is still accepted when reading.
const volp_named_code volp_key_names[VOLP_BUILTIN_KEY_COUNT] = {
    K("Esc", 0x01),
    K("0", 0x0B), K("1", 0x02), K("2", 0x03), K("3", 0x04), K("4", 0x05),
    K("5", 0x06), K("6", 0x07), K("7", 0x08), K("8", 0x09), K("9", 0x0A),
    K("A", 0x1E), K("B", 0x30), K("C", 0x2E), K("D", 0x20), K("E", 0x12), K("F", 0x21),
    K("G", 0x22), K("H", 0x23), K("I", 0x17), K("J", 0x24), K("K", 0x25), K("L", 0x26),
    K("M", 0x32), K("N", 0x31), K("O", 0x18), K("P", 0x19), K("Q", 0x10), K("R", 0x13),
    K("S", 0x1F), K("T", 0x14), K("U", 0x16), K("V", 0x2F), K("W", 0x11), K("X", 0x2D),
    K("Y", 0x15), K("Z", 0x2C),
    K("-", 0x0C), K("=", 0x0D), K("[", 0x1A), K("]", 0x1B), K(";", 0x27), K("'", 0x28),
    K("`", 0x29), K("\\", 0x2B), K(",", 0x33), K(".", 0x34), K("/", 0x35),
    K("Backspace", 0x0E), K("Tab", 0x0F), K("Enter", 0x1C), K("Left Ctrl", 0x1D),
    K("Left Shift", 0x2A), K("Right Shift", 0x36), K("Space", 0x39), K(" ", 0x39),
    K("Caps Lock", 0x3A), K("Right Ctrl", 0x11D),
    K("Insert", 0x152), K("Delete", 0x153), K("Home", 0x147), K("End", 0x14F),
    K("Page Up", 0x149), K("Page Down", 0x151), K("Up", 0x148), K("Down", 0x150),
    K("Left", 0x14B), K("Right", 0x14D),
    K("F1", 0x3B), K("F2", 0x3C), K("F3", 0x3D), K("F4", 0x3E), K("F5", 0x3F),
    K("F6", 0x40), K("F7", 0x41), K("F8", 0x42), K("F9", 0x43), K("F10", 0x44),
    K("F11", 0x57), K("F12", 0x58), K("Pause", 0x45), K("Num Lock", 0x145),
    K("Keypad /", 0x135), K("Keypad *", 0x37), K("Keypad -", 0x4A), K("Keypad 7", 0x47),
    K("Keypad 8", 0x48), K("Keypad 9", 0x49), K("Keypad +", 0x4E), K("Keypad 4", 0x4B),
    K("Keypad 5", 0x4C), K("Keypad 6", 0x4D), K("Keypad 1", 0x4F), K("Keypad 2", 0x50),
    K("Keypad 3", 0x51), K("Keypad Enter", 0x11C), K("Keypad 0", 0x52), K("Keypad .", 0x53),
};
#undef K

namespace {

std::mutex table_lock;
bool built = false;
const char* system_names[VOLP_KEYBOARD_CODES];

// The aliases set up with every window; a layout name equal to one of them
// would be read as the alias.
const char* const default_alias_names[] = {
    "mouse-x", "mouse-y", "mouse-left", "mouse-right", "mouse-middle",
    "joystick-a-x", "joystick-a-y", "joystick-a-1", "joystick-a-2",
    "joystick-b-x", "joystick-b-y", "joystick-b-1", "joystick-b-2",
    "cursor-x", "cursor-y", "cursor-left", "cursor-middle", "cursor-right",
};

// Reads the bytes as unsigned, because those of a UTF-8 letter are 0x80 and up and would count as
// negative, so below 0x20, where char is signed.
bool has_control_char(const char* s)
{
    for (const unsigned char* p = (const unsigned char*)s; *p; p++)
        if (*p < 0x20 || *p == 0x7F)
            return true;
    return false;
}

// Uses the same two patterns as find_device_button, and the two must stay alike. Both pad.key[3]
// and pad button 3 match.
bool reads_as_device_button(const char* s)
{
    char dev[64];
    int index;
    return sscanf(s, "%63[^.].key[%d]", dev, &index) == 2 || sscanf(s, "%63s button %d", dev, &index) == 2;
}

// Decides whether s may name code k. kept holds the names accepted for lower codes, so of two
// equal names the lower code wins.
bool usable(const char* s, int k, const std::vector<const char*>& kept)
{
    if (!s || !s[0] || has_control_char(s))
        return false;
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
        return false;
    if (reads_as_device_button(s))
        return false;
    // Compares pointers: a result other than s itself means that an alias took its place.
    if (volp_alias_resolve(s) != s)
        return false;
    for (const char* a : default_alias_names)
        if (strcmp(a, s) == 0)
            return false;
    for (const volp_named_code& n : volp_special_names)
        if (volp_names_equal_loose(n.name, s))
            return false;
    // A built-in name may stay on its own code. On a French layout key 0x10 is labelled A, but the
    // built-in A is 0x1E, so that name is dropped and the key falls back to its built-in name Q.
    for (const volp_named_code& n : volp_key_names)
        if (n.code != VOLP_KEY_BASE + (unsigned)k && volp_names_equal_loose(n.name, s))
            return false;
    for (const char* o : kept)
        if (volp_names_equal_loose(o, s))
            return false;
    return true;
}

// table_lock is not recursive, so nothing called from here may come back to volp_system_key_name.
void set_locked(const char* const raw[VOLP_KEYBOARD_CODES])
{
    std::vector<const char*> kept;
    for (int k = 0; k < VOLP_KEYBOARD_CODES; k++) {
        const char* s = raw[k];
        if (usable(s, k, kept)) {
            system_names[k] = volp_intern(s);
            kept.push_back(system_names[k]);
        } else {
            system_names[k] = "";
        }
    }
    built = true;
}

void build_from_sdl_locked(void)
{
    // The lowest SDL scancode of each code names it (two USB keys share
    // some set-1 codes). SDL reuses one buffer for character key names, so
    // each is copied before the next call.
    std::vector<std::string> copies(VOLP_KEYBOARD_CODES);
    std::vector<bool> seen(VOLP_KEYBOARD_CODES, false);
    for (int sc = 1; sc < SDL_NUM_SCANCODES; sc++) {
        int k = volp_pc_scan_code(sc);
        if (k <= 0 || k >= VOLP_KEYBOARD_CODES || seen[(size_t)k])
            continue;
        // Marked before the name is known, so a higher scancode with the same code is not tried
        // even if this one yields no name.
        seen[(size_t)k] = true;
        SDL_Keycode key = SDL_GetKeyFromScancode((SDL_Scancode)sc);
        if (key == SDLK_UNKNOWN)
            continue;
        const char* name = SDL_GetKeyName(key);
        if (name)
            copies[(size_t)k] = name;
    }
    const char* raw[VOLP_KEYBOARD_CODES];
    for (int k = 0; k < VOLP_KEYBOARD_CODES; k++)
        raw[k] = copies[(size_t)k].c_str();
    set_locked(raw);
    // Before video starts SDL knows no layout: the built-in names serve
    // meanwhile, and the next lookup asks again.
    if (!SDL_WasInit(SDL_INIT_VIDEO))
        built = false;
}

} // namespace

const char* volp_system_key_name(int k)
{
    if (k < 0 || k >= VOLP_KEYBOARD_CODES)
        return "";
    std::lock_guard<std::mutex> guard(table_lock);
    if (!built)
        build_from_sdl_locked();
    return system_names[k];
}

// Leaves built set, so the next lookup does not replace these names with SDL's.
void volp_system_key_names_set(const char* const raw[VOLP_KEYBOARD_CODES])
{
    std::lock_guard<std::mutex> guard(table_lock);
    set_locked(raw);
}

void volp_system_key_names_reset_for_test(void)
{
    std::lock_guard<std::mutex> guard(table_lock);
    built = false;
}
