#pragma once
// The one log file of the process (VOLP_LOGFILE or the first message's
// "VOLP_LOGFILE=" directive), each entry prefixed with the up-time.

int volp_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void volp_error(const char* text);

// Closes the log file and forgets it (also registered to run at exit).
void volp_log_close(void);
// Tests only: forget the started flag so the next message opens anew.
void volp_log_reset_for_test(void);
