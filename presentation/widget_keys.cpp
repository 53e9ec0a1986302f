/*
 * Keeps the current menu key codes, which start as the built-in ones. They can be replaced whole,
 * reset, or looked up by name through a callback, and all of these write the one shared menu_keys.
 */
#include "presentation/widget_keys.h"

#include "platform/volp_events.h"

namespace {

// Keyboard codes are VOLP_KEY_BASE + scan code (+ 0x100 for an extended key).
constexpr unsigned int K = VOLP_KEY_BASE;
constexpr menu_key_codes builtin_codes = {
    K + 0x14B, K + 0x14D, K + 0x148, K + 0x150,
    K + 0x1C,  K + 0x11C, K + 0x01,  K + 0x45,
    K + 0x149, K + 0x151,
    VOLP_MOUSE_LEFT, VOLP_MOUSE_RIGHT,
};

// The order must match menu_key_names, since resolving uses one index for both. i must be below
// MENU_KEY_COUNT.
unsigned int* code_slot(menu_key_codes* k, int i)
{
    unsigned int* slots[MENU_KEY_COUNT] = {
        &k->left, &k->right, &k->up, &k->down, &k->enter, &k->keypad_enter,
        &k->esc, &k->pause, &k->page_up, &k->page_down, &k->cursor_left, &k->cursor_right,
    };
    return slots[i];
}

} // namespace

menu_key_codes menu_keys = builtin_codes;

const char* const menu_key_names[MENU_KEY_COUNT] = {
    "left", "right", "up", "down", "enter", "keypad enter",
    "esc", "pause", "page up", "page down", "cursor-left", "cursor-right",
};

void menu_key_codes_set(const menu_key_codes* codes)
{
    menu_keys = *codes;
}

// A name the lookup does not find keeps its current code, so the result can mix old and new codes.
int menu_key_codes_resolve(int (*lookup)(void* context, unsigned int* code, const char* name), void* context)
{
    int found = 0;
    for (int i = 0; i < MENU_KEY_COUNT; i++) {
        unsigned int code = 0;
        if (lookup(context, &code, menu_key_names[i])) {
            *code_slot(&menu_keys, i) = code;
            found++;
        }
    }
    return found;
}

void menu_key_codes_reset(void)
{
    menu_keys = builtin_codes;
}
