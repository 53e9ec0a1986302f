#pragma once
// Widget records. Each user setting is the very record its menu row draws
// and edits; every record starts with its label and ends with the pixel
// rectangle of its last drawing (window pixels, y down; all zero until drawn,
// so no mouse test can hit a widget that was never shown).

struct volp_axis;

struct widget_rect {
    int x0, y0, x1, y1;
};

// Buttons and plain labels.
struct menu_button {
    const char* label;
    widget_rect rect;
};

struct menu_choice {
    const char* label;
    const char* const* choices; // count texts; lists built at start-up are owned by their builder
    int count;
    int index; // 0-based
    widget_rect rect;
};

struct menu_slider {
    const char* label;
    double value, step, min, max;
    widget_rect rect;
    int bar_x0, bar_x1; // pixel span of the clickable bar
};

enum { WIDGET_TEXT_OVERWRITE = 0, WIDGET_TEXT_INSERT = 1 };

struct menu_text_field {
    const char* label;
    int max_length; // characters
    char* buffer;   // max_length + 1 bytes, right behind the record (menu_text_storage)
    int cursor;
    int mode; // WIDGET_TEXT_INSERT or WIDGET_TEXT_OVERWRITE
    widget_rect rect;
};

// A text field with its buffer behind it; converts to the field itself.
template <int N>
struct menu_text_storage : menu_text_field {
    char text[N + 1];
};

// One control's binding: a key by name or an analog axis by name with the
// range that maps its raw value v to clamp((v / 32768 - lo) / (hi - lo), 0, 1).
struct control_binding {
    const char* label;
    const char* key_name;  // interned; null when an axis (or nothing) is bound
    unsigned int key_code; // event code of key_name, 0 until resolved
    const char* axis_name; // interned; null when a key is bound
    volp_axis* axis;       // open handle of axis_name, null until resolved
    float lo, hi;
    widget_rect rect;
};

// Event codes the widgets see besides the named menu keys.
enum {
    WIDGET_CODE_BACKSPACE = 8,
    WIDGET_CODE_DRAG = 16, // sent each frame while the left mouse button is held and the cursor moved
    WIDGET_CODE_SPACE = 32,
    WIDGET_CODE_DELETE = 127,
};
