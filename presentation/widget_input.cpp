/*
 * Applies one event code at a time to a button, choice, slider or text field and reports whether
 * it was activated or changed. Mouse tests combine the position stored by widget_set_mouse with
 * the pixel rectangles left by drawing, so a widget has to be drawn before it can be clicked. Key
 * meanings come from menu_keys at the moment of the call, so replacing that set takes effect at
 * once.
 */
#include "presentation/widget_input.h"

#include "presentation/widget_keys.h"

#include <cmath>
#include <cstring>

namespace {

// Starts outside the window, so nothing at non-negative pixels is hit before the first
// widget_set_mouse.
int mouse_x = -1;
int mouse_y = -1;

// Pixels beside the bar that still count as a click on it.
constexpr int slider_drag_tolerance = 15;

bool is_activation(unsigned int code)
{
    return code == menu_keys.enter || code == menu_keys.keypad_enter || code == WIDGET_CODE_SPACE;
}

bool is_printable(unsigned int code)
{
    return code >= 32 && code < 127;
}

} // namespace

void widget_set_mouse(int x, int y)
{
    mouse_x = x;
    mouse_y = y;
}

int widget_mouse_x(void)
{
    return mouse_x;
}

int widget_mouse_y(void)
{
    return mouse_y;
}

int widget_mouse_inside(const widget_rect* rect)
{
    return rect->x0 < mouse_x && mouse_x < rect->x1 && rect->y0 < mouse_y && mouse_y < rect->y1;
}

int widget_find_under_mouse(const widget_rect* const* list)
{
    // Where rectangles overlap, the earliest in the list wins.
    for (int i = 0; list[i]; i++) {
        if (widget_mouse_inside(list[i]))
            return i;
    }
    return -1;
}

int widget_button_activated(const menu_button* button, unsigned int code)
{
    if (is_activation(code))
        return 1;
    return code == menu_keys.cursor_left && widget_mouse_inside(&button->rect);
}

int widget_choice_key(menu_choice* choice, unsigned int code)
{
    if (choice->count <= 0)
        return 0;
    int step = 0;
    if (is_activation(code) || code == menu_keys.right)
        step = 1;
    else if (code == menu_keys.left)
        step = -1;
    else if (code == menu_keys.cursor_left && widget_mouse_inside(&choice->rect))
        step = 1;
    if (step == 0)
        return 0;
    int old = choice->index;
    int next = old + step;
    // With three choices, 2 steps to 0 and 0 steps back to 2. A single choice wraps onto itself
    // and reports no change.
    if (next < 0)
        next = choice->count - 1;
    if (next >= choice->count)
        next = 0;
    choice->index = next;
    return next != old;
}

int widget_slider_key(menu_slider* s, unsigned int code)
{
    double v;
    if (code == menu_keys.left) {
        v = s->value - s->step;
    } else if (code == menu_keys.right) {
        v = s->value + s->step;
    } else if (code == menu_keys.cursor_left || code == WIDGET_CODE_DRAG) {
        int x = mouse_x;
        if (!widget_mouse_inside(&s->rect))
            return 0;
        if (x < s->bar_x0 - slider_drag_tolerance || x > s->bar_x1 + slider_drag_tolerance)
            return 0;
        // A bar without width or a slider without a step has no position to
        // take from the cursor.
        if (s->bar_x1 <= s->bar_x0 || !(s->step > 0))
            return 0;
        double t = (double)(x - s->bar_x0) / (double)(s->bar_x1 - s->bar_x0);
        // Rounds to the nearest step counted from min. For range 0..10, step 0.5 and bar 100..300,
        // x = 173 gives 3.65, or 7.3 steps, so 3.5.
        v = std::floor(t * (s->max - s->min) / s->step + 0.5) * s->step + s->min;
    } else {
        return 0;
    }
    if (v < s->min)
        v = s->min;
    if (v > s->max)
        v = s->max;
    // Comparing after rounding to float means pressing on at a limit reports no change, even if
    // the limit has no exact float.
    float stored = (float)v;
    if ((double)stored == s->value)
        return 0;
    s->value = stored;
    return 1;
}

// The buffer must not be null and needs max_length + 1 bytes.
int widget_text_key(menu_text_field* f, unsigned int code)
{
    char* text = f->buffer;
    int len = (int)std::strlen(text);
    if (f->cursor > len)
        f->cursor = len;
    if (f->cursor < 0)
        f->cursor = 0;
    int c = f->cursor;

    if (code == menu_keys.left) {
        if (c == 0)
            return 0;
        f->cursor = c - 1;
        return 1;
    }
    if (code == menu_keys.right) {
        if (c == len)
            return 0;
        f->cursor = c + 1;
        return 1;
    }
    if (code > 255)
        return 0;
    if (code == WIDGET_CODE_BACKSPACE) {
        if (c == 0)
            return 0;
        // The count includes the terminator.
        std::memmove(text + c - 1, text + c, (size_t)(len - c + 1));
        f->cursor = c - 1;
        return 1;
    }
    if (code == WIDGET_CODE_DELETE) {
        if (c == len)
            return 0;
        std::memmove(text + c, text + c + 1, (size_t)(len - c));
        return 1;
    }
    if (!is_printable(code) || c >= f->max_length)
        return 0;
    if (f->mode == WIDGET_TEXT_INSERT) {
        // A full field loses its last character: with max_length 4, X typed at 1 in "abcd" gives
        // "aXbc".
        int new_len = len + 1 > f->max_length ? f->max_length : len + 1;
        std::memmove(text + c + 1, text + c, (size_t)(new_len - c - 1));
        text[c] = (char)code;
        text[new_len] = 0;
    } else {
        text[c] = (char)code;
        // Overwriting inside the text keeps the old terminator; only at the end is a new one
        // needed.
        if (c == len)
            text[c + 1] = 0;
    }
    f->cursor = c + 1;
    return 1;
}
