#pragma once
#include <string>

// Appends printf-style text (up to 511 characters) to a string.
void str_appendf(std::string* s, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Appends a race time as "m:ss.mmm" (minutes right-aligned in three places),
// truncated to whole milliseconds; a negative time shows as 0.
void str_append_race_time(std::string* s, float seconds);

// A new string (util_xmalloc, the caller frees it) made of the text with its
// old suffix replaced by the new one; null when the text does not end with
// the old suffix.
char* str_replace_suffix(const char* text, const char* old_suffix, const char* new_suffix);
