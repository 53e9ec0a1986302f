#pragma once
#include <cstdint>
// Input scripts for headless runs: with the platform option
// "[input-script:FILE]" the window reads FILE at creation and queues each of
// its events, stamped with its own time, at the first pump at or after it.
//
// One event a line, its time in seconds from the window's opening first:
//   0.50 key Tab down        SDL key name, then down or up
//   0.52 key Left Ctrl up
//   1.00 text hello          typed characters (UTF-8, code points < 256)
//   1.50 mouse left down     left, middle or right, then down or up
//   1.60 pointer 320 240     the pointer to x, y in client-area pixels
//   1.70 wheel -1            wheel steps, up positive
//   2.00 code 0x10005 down   a raw event code (hexadecimal or decimal)
//   9.00 close               the close request
//   3.00 after Race started  holds what follows until a log entry since the
//                            script's start holds the text; later times
//                            keep their distance from this one
// Blank lines and lines beginning with '#' are skipped; a line that is not
// understood is logged and skipped. Each event is logged as it is queued
// ("input-script: 0.50 key Tab down").

struct volp_window;
struct volp_input_script;

// none when the file cannot be read (logged).
volp_input_script* volp_input_script_load(const char* path, int64_t origin_ms);
void volp_input_script_free(volp_input_script* s);
// Queues every entry due by now_ms; 1 while entries remain.
int volp_input_script_pump(volp_window* w, volp_input_script* s, int64_t now_ms);
