/*
 * Builds short texts: a suffix swap that returns a new C string, and formatted appends to a
 * std::string, which the race time goes through as well.
 */
#include "foundation/str_util.h"

#include <cstdarg>
#include <cstdio>

#include "foundation/util_alloc.h"

#include <cstring>

char* str_replace_suffix(const char* text, const char* old_suffix, const char* new_suffix)
{
    size_t n = strlen(text);
    size_t old_n = strlen(old_suffix);
    if (n < old_n || memcmp(text + n - old_n, old_suffix, old_n) != 0)
        return nullptr;
    size_t keep = n - old_n;
    size_t new_n = strlen(new_suffix);
    char* out = (char*)util_xmalloc(keep + new_n + 1);
    memcpy(out, text, keep);
    memcpy(out + keep, new_suffix, new_n + 1);
    return out;
}

void str_appendf(std::string* s, const char* format, ...)
{
    char line[512];
    va_list ap;
    va_start(ap, format);
    vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    *s += line;
}

void str_append_race_time(std::string* s, float seconds)
{
    int ms = (int)(seconds * 1000.0f);
    if (ms < 0)
        ms = 0;
    // 83.5 seconds is 83500 ms: 1 minute, 83 - 60 = 23 seconds and 500 ms, shown as "  1:23.500".
    str_appendf(s, "%3d:%02d.%03d", ms / 60000, ms / 1000 - 60 * (ms / 60000), ms % 1000);
}
