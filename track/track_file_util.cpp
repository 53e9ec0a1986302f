/*
 * Small helpers for the track's text files and textures: scanning values from a string in memory,
 * cutting a line into keyword and value, and fetching a texture.
 */
#include "track/track_file_util.h"
#include <cstdarg>
#include <cstring>
#include "foundation/byte_source.h"
#include "foundation/data_file.h"
#include "foundation/gl_ext.h"
#include "foundation/texture.h"

int track_scan_text(const char* text, const char* format, ...)
{
    memory_source m;
    memory_source_init(&m, text, (int)strlen(text));
    va_list ap;
    va_start(ap, format);
    int r = scan_vformat(&m.src, format, ap);
    va_end(ap);
    return r;
}

static int is_blank(char c) { return c == ' ' || c == '\t'; }
static int is_line_break(char c) { return c == '\n' || c == '\r'; }

// Both results point into the caller's buffer, so they last only as long as it does.
char* track_split_line(char* line, char** rest)
{
    char* p = line;
    while (is_blank(*p) || is_line_break(*p))
        p++;
    if (!*p)
        return nullptr;
    char* keyword = p;
    while (*p && !is_blank(*p) && !is_line_break(*p))
        p++;
    // Only remembered for now: writing the NUL here would stop the blank-skipping below and lose
    // the value.
    char* keyword_end = p;
    while (is_blank(*p))
        p++;
    char* value = p;
    while (*p && !is_line_break(*p))
        p++;
    *p = 0;
    *keyword_end = 0;
    *rest = value;
    return keyword;
}

unsigned track_manager_texture(const char* name)
{
    return gl_caps.context ? tex_get(name) : 0;
}
