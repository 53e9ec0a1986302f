/*
 * Converts a control binding to and from its settings text: parsing resets the binding, then tries
 * the axis form and takes any other text as a key name, while formatting prefers the key if both
 * names are set.
 */
#include "game/config_binding.h"

#include "foundation/strpool.h"
#include "platform/volp_input.h"
#include "presentation/widget_types.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

void config_parse_binding(control_binding* b, const char* text)
{
    while (*text && isspace((unsigned char)*text))
        text++;
    b->key_name = nullptr;
    b->key_code = 0;
    b->axis_name = nullptr;
    if (b->axis) {
        volp_axis_close(b->axis);
        b->axis = nullptr;
    }
    b->lo = 0;
    b->hi = 1;
    if (text[0] == '(' && strchr(text, ')')) {
        float lo, hi;
        int end = -1;
        // %n leaves end at -1 unless the closing bracket matched, so "(0.0625,0.9375)X" gives end
        // 15 and the name "X".
        if (sscanf(text, "(%f,%f)%n", &lo, &hi, &end) == 2 && end > 0 && std::isfinite(lo) &&
            std::isfinite(hi)) {
            b->lo = lo;
            b->hi = hi;
            b->axis_name = strpool_intern(text + end);
            return;
        }
    }
    if (strncmp(text, "(k)", 3) == 0)
        text += 3;
    b->key_name = strpool_intern(text);
}

int config_format_binding(const control_binding* b, char* out, size_t size)
{
    if (size == 0)
        return 0;
    out[0] = '\0';
    if (b->key_name)
        snprintf(out, size, "(k)%s", b->key_name);
    else if (b->axis_name)
        snprintf(out, size, "(%f,%f)%s", (double)b->lo, (double)b->hi, b->axis_name);
    else
        return 0;
    return 1;
}
