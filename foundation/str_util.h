#pragma once
// A new string (util_xmalloc, the caller frees it) made of the text with its
// old suffix replaced by the new one; null when the text does not end with
// the old suffix.
char* str_replace_suffix(const char* text, const char* old_suffix, const char* new_suffix);
