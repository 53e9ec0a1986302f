/*
 * Answers option queries by searching a cached copy of VOLP_OPTIONS for the bracketed name and
 * parsing the text after the colon. The first query reads the environment and later ones reuse the
 * copy.
 */
#include "platform/volp_options.h"

#include "platform/volp_log.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool options_read = false;
std::string options_text;

// The text right after "[name:", or null when the option is absent.
const char* option_value(const char* name)
{
    if (!options_read) {
        const char* env = getenv("VOLP_OPTIONS");
        options_text = env ? env : "";
        options_read = true;
    }
    std::string key = "[";
    key.append(name, strnlen(name, 60));
    key += ":";
    // The first match wins: "[a:1][a:2]" gives 1 for a.
    size_t at = options_text.find(key);
    if (at == std::string::npos)
        return nullptr;
    // Points into options_text, so it holds only until that text is replaced or cleared.
    return options_text.c_str() + at + key.size();
}

} // namespace

int volp_option_bool(const char* name, int default_value)
{
    const char* v = option_value(name);
    if (!v)
        return default_value;
    // The bracket is part of the match, so "[x:yes]" is on but "[x:yes please]" is unrecognised;
    // case matters too.
    if (strncmp(v, "yes]", 4) == 0 || strncmp(v, "on]", 3) == 0)
        return 1;
    if (strncmp(v, "no]", 3) == 0 || strncmp(v, "off]", 4) == 0)
        return 0;
    volp_log("unrecognized setting for %s\n", name);
    return default_value;
}

int volp_option_int(const char* name, int default_value)
{
    const char* v = option_value(name);
    if (!v)
        return default_value;
    char* end = nullptr;
    errno = 0;
    long n = strtol(v, &end, 10);
    // Only a value with no leading number falls back to the default; "12abc]" still gives 12.
    if (end == v) {
        volp_log("unrecognized setting for %s\n", name);
        return default_value;
    }
    // long is 64-bit here: keep the result inside int.
    if (n > INT_MAX)
        n = INT_MAX;
    if (n < INT_MIN)
        n = INT_MIN;
    return (int)n;
}

int volp_option_text(const char* name, char* out, int size)
{
    if (size > 0)
        out[0] = 0;
    const char* v = option_value(name);
    if (!v)
        return 0;
    const char* end = strchr(v, ']');
    size_t n = end ? (size_t)(end - v) : strlen(v);
    if (size > 0) {
        // Keeps a byte for the terminator: size 4 turns "window" into "win".
        if (n > (size_t)size - 1)
            n = (size_t)size - 1;
        memcpy(out, v, n);
        out[n] = 0;
    }
    return 1;
}

void volp_options_reset_for_test(void)
{
    options_read = false;
    options_text.clear();
}
