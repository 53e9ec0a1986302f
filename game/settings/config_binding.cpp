#include "game/settings/config_binding.h"

#include "foundation/byte_source.h"
#include "foundation/strpool.h"
#include "platform/volp_input.h"
#include "presentation/widget_types.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Names keep every character (a layout may name a key with a trailing
// blank).
const char* intern_name(const char* text)
{
    return strpool_intern(text);
}

void clear(control_binding* b)
{
    b->key_name = nullptr;
    b->key_code = 0;
    b->axis_name = nullptr;
    if (b->axis) {
        volp_axis_close(b->axis);
        b->axis = nullptr;
    }
    b->lo = 0;
    b->hi = 1;
}

} // namespace

int config_parse_binding(control_binding* b, const char* text)
{
    while (*text && isspace((unsigned char)*text))
        text++;
    clear(b);
    if (text[0] == '(' && strchr(text, ')')) {
        float lo, hi;
        int end = -1;
        memory_source m;
        memory_source_init(&m, text, (int)strlen(text));
        if (scan_format(&m.src, "(%f,%f)%n", &lo, &hi, &end) == 2 && end > 0) {
            // An end that is no number maps nothing: the binding stays
            // cleared. (lo = hi reads 0, see the controls.)
            if (!std::isfinite(lo) || !std::isfinite(hi))
                return 0;
            const char* axis = text[end] ? intern_name(text + end) : nullptr;
            if (!axis)
                return 1;
            b->lo = lo;
            b->hi = hi;
            b->axis_name = axis;
            return 1;
        }
    }
    if (strncmp(text, "(k)", 3) == 0)
        text += 3;
    // An empty name is a key binding all the same: one that binds nothing
    // and is written back as such, so an emptied binding stays empty.
    b->key_name = intern_name(text);
    return 1;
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
