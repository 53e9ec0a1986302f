/*
 * Reads and changes widget records in place, so a menu row and the code that reads its setting
 * share one value. Setters fit what they are given to the record's limits, or return 0 and leave
 * the record as it was.
 */
#include "presentation/widget_value.h"

#include "foundation/byte_source.h"

#include <cmath>
#include <cstring>

const char* widget_choice_text(const menu_choice* c)
{
    // The index is tested before the list is read, so a null list, whose count is 0, is never
    // dereferenced.
    if (c->index < 0 || c->index >= c->count || !c->choices[c->index])
        return "";
    return c->choices[c->index];
}

void widget_choice_set_list(menu_choice* c, const char* const* texts, int count)
{
    if (count < 0 || !texts)
        count = 0;
    c->choices = texts;
    c->count = count;
    if (c->index < 0 || c->index >= count)
        c->index = 0;
}

int widget_choice_set_by_name(menu_choice* c, const char* text)
{
    for (int i = 0; i < c->count; i++) {
        if (c->choices[i] && std::strcmp(c->choices[i], text) == 0) {
            c->index = i;
            return 1;
        }
    }
    return 0;
}

int widget_slider_set_from_text(menu_slider* s, const char* text)
{
    memory_source m;
    memory_source_init(&m, text, (int)std::strlen(text));
    float f = 0;
    if (scan_format(&m.src, "%f", &f) != 1)
        return 0;
    // NaN would pass both range tests below unclamped; infinities clamp like
    // any other number out of range.
    if (std::isnan(f))
        return 0;
    double v = f;
    if (v < s->min)
        v = s->min;
    if (v > s->max)
        v = s->max;
    s->value = v;
    return 1;
}

int widget_text_set(menu_text_field* f, const char* text)
{
    int n = 0;
    if (text) {
        while (n < f->max_length && text[n])
            n++;
        // The text may overlap the buffer, hence memmove; n stops at max_length, so the terminator
        // below still fits.
        std::memmove(f->buffer, text, (size_t)n);
    }
    f->buffer[n] = 0;
    if (f->cursor > n)
        f->cursor = n;
    if (f->cursor < 0)
        f->cursor = 0;
    return 1;
}
