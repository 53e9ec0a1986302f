#pragma once
#include <cstddef>
// The text form of a control binding in the settings file: a key binding
// "(k)" and its key name, an axis binding "(lo,hi)" with the range in "%f"
// and its axis name. The codes and handles are resolved later, at start-up.

struct control_binding;

// Fills the binding from its text (leading white space skipped): "(lo,hi)"
// and the axis name after it, else a key name (a leading "(k)" dropped, so a
// bare name reads too). Names are interned; an empty name binds
// nothing. The old key code is cleared and an open axis handle
// closed. A range that is not finite or has lo = hi is refused: 0, and the
// binding stays as it was; else 1.
int config_parse_binding(control_binding* b, const char* text);

// The text config_parse_binding reads back; 0 (and "") for a binding with
// neither a key nor an axis, which is not written.
int config_format_binding(const control_binding* b, char* out, size_t size);
