#pragma once
#include "presentation/widget_types.h"
// Reading and setting widget records by value: what every subsystem reads
// and what the settings file writes into them.

inline double widget_slider_value(const menu_slider* s) { return s->value; }
inline int widget_choice_index(const menu_choice* c) { return c->index; }
inline const char* widget_text_value(const menu_text_field* f) { return f->buffer; }

// The current choice's text; "" for a list that is empty (not built yet).
const char* widget_choice_text(const menu_choice* c);

// Replaces the choice list with texts that outlive the record's use of them.
// The index stays when it is still inside the new list, else it becomes 0.
void widget_choice_set_list(menu_choice* c, const char* const* texts, int count);

// Settings-file helpers. The index of the first choice equal to text (exact
// comparison): 1, or 0 with the index unchanged.
int widget_choice_set_by_name(menu_choice* c, const char* text);

// Reads one number as "%f" does; 0 when there is none (or it is not a
// number at all), else the value is clamped to the range and 1 is returned.
int widget_slider_set_from_text(menu_slider* s, const char* text);

// Copies at most max_length characters and terminates; the cursor is kept
// within the new text. Returns 1.
int widget_text_set(menu_text_field* f, const char* text);
