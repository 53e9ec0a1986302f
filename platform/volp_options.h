#pragma once
// Platform options from VOLP_OPTIONS, written "[name:value]" one after another.

int volp_option_bool(const char* name, int default_value);
int volp_option_int(const char* name, int default_value);
// The text of an option up to its "]" (or the end of the options), cut to
// fit size bytes; 1 when present, 0 (out empty) when absent.
int volp_option_text(const char* name, char* out, int size);

// Tests only: read VOLP_OPTIONS again at the next query.
void volp_options_reset_for_test(void);
