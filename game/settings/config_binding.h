#pragma once
#include <cstddef>
// The text form of a control binding in the settings file: a key binding
// "(k)" and its key name, an axis binding "(lo,hi)" with the range in "%f"
// and its axis name. The codes and handles are resolved later, at start-up.

struct control_binding;

// Fills the binding from its text (leading white space skipped): "(lo,hi)"
// and the axis name after it, else a key name (a leading "(k)" dropped, so a
// bare name reads too). The binding is cleared first (key code 0, an open
// axis handle closed). Names are interned; an empty key name makes a key
// binding that matches no key (and is written back), a range without an
// axis name binds nothing. A range with an end that is not finite is
// refused: 0, the binding left cleared; else 1.
int config_parse_binding(control_binding* b, const char* text);

// The text config_parse_binding reads back; 0 (and "") for a binding with
// neither a key nor an axis, which is not written.
int config_format_binding(const control_binding* b, char* out, size_t size);
