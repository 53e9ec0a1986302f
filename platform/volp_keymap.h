#pragma once
// Keyboard codes as the game stores them: the PC set-1 scan code of the key,
// 0x100 added for an extended (E0-prefixed) key, so bindings in settings
// files name the same keys on every machine.

// The set-1 code (1..0x1FF) of an SDL scancode, or 0 for a key without one.
int volp_pc_scan_code(int sdl_scancode);

// The control character a key press types where text input sends none:
// Backspace 8, Tab 9, Enter 13 (Ctrl+Enter 10), Escape 27, Ctrl+letter 1..26,
// Ctrl+Backspace 127, Delete 127; -1 for any other key. sym is the layout's key symbol,
// mod the modifier state.
int volp_control_char(int sym, int mod);

// The keys the system keeps for itself, which give no press events: either
// Alt, F10, and every key held with Alt (Ctrl+Alt and AltGr excepted).
int volp_is_system_key(int sdl_scancode, int mod);
