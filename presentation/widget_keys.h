#pragma once
// Event codes of the menu keys. They start as the built-in key codes and are
// resolved by name once the platform's key names exist (start-up), so a
// keyboard layout whose names differ still drives the menus.

struct menu_key_codes {
    unsigned int left, right, up, down;
    unsigned int enter, keypad_enter, esc, pause;
    unsigned int page_up, page_down;
    unsigned int cursor_left, cursor_right; // mouse buttons
};

extern menu_key_codes menu_keys;

// The names the codes are resolved from, in member order.
enum { MENU_KEY_COUNT = 12 };
extern const char* const menu_key_names[MENU_KEY_COUNT];

void menu_key_codes_set(const menu_key_codes* codes);

// Looks every name up with lookup (1 and the code on success, as the
// platform's key lookup does); a name that is not found keeps its code.
// Returns how many names were found.
int menu_key_codes_resolve(int (*lookup)(void* context, unsigned int* code, const char* name), void* context);

// Back to the built-in codes (tests, and before start-up resolves them).
void menu_key_codes_reset(void);
