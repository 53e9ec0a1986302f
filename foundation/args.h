#pragma once
// The command-line cursor and the option matcher that walks it.
struct args_cursor {
    int words_left;
    const char* const* word; // the current word in the argument vector
    int options_ended;       // 1 once "--" was met
};

// Tries one option against the current word. value is null for an option
// without a value, else where the value's text goes (null when a value
// option is the last word). 1 when the word was the option and the cursor
// has moved past it (and its value); else 0 with the cursor unchanged,
// except that "--" is stepped over and ends the options.
int args_match_option(args_cursor* c, const char* name, const char** value);
