/*
 * Matches the current word against one option per call, so a caller tries its options in turn on
 * the same cursor. A miss leaves the word in place for the next try, and once "--" is passed
 * nothing matches.
 */
#include "foundation/args.h"

#include <cstring>

namespace {

void advance(args_cursor* c, int n)
{
    c->word += n;
    c->words_left -= n;
}

} // namespace

int args_match_option(args_cursor* c, const char* name, const char** value)
{
    if (c->words_left <= 0 || c->options_ended)
        return 0;
    const char* w = *c->word;
    if (!value) {
        if (strcmp(w, name) != 0)
            return 0;
        advance(c, 1);
        return 1;
    }
    if (strcmp(w, "--") == 0) {
        c->options_ended = 1;
        advance(c, 1);
        return 0;
    }
    if (strcmp(w, name) == 0) {
        if (c->words_left >= 2) {
            *value = c->word[1];
            advance(c, 2);
        } else {
            *value = nullptr;
            advance(c, 1);
        }
        return 1;
    }
    size_t n = strlen(name);
    // For "--size", n is 6: "--size=5" gives "5", while "--sizes" fails at w[6].
    if (strncmp(w, name, n) == 0 && w[n] == '=') {
        *value = w + n + 1;
        advance(c, 1);
        return 1;
    }
    return 0;
}
