#pragma once
// Platform options from VOLP_OPTIONS, written "[name:value]" one after another.

int volp_option_bool(const char* name, int default_value);
int volp_option_int(const char* name, int default_value);

// Tests only: read VOLP_OPTIONS again at the next query.
void volp_options_reset_for_test(void);
