#pragma once
// The one log file of the process, each entry prefixed with the up-time.
//
// The file is VOLP_LOGFILE when that is set; else the first message may name
// it with a directive, written as volp_log("VOLP_LOGFILE=%s", path) so that
// the path is never read as a format. A path beginning ">>" appends, ">" or
// nothing rewrites. Without a file every message is dropped.

int volp_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Watches for an entry holding text from now on (logged or not); seen
// tells whether one has come.
void volp_log_watch(const char* text);
int volp_log_seen(const char* text);
// Logs "Error: %s\n" with the text.
void volp_error(const char* text);

// Closes the log file and forgets it (also registered to run at exit).
void volp_log_close(void);
// Tests only: forget the started flag so the next message opens anew.
void volp_log_reset_for_test(void);
