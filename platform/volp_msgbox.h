#pragma once
// A modal box with one OK button and no owner window; where no box can show
// (no display, the offscreen driver) the title and text go to standard error.
void volp_message_box(const char* title, const char* format, ...) __attribute__((format(printf, 2, 3)));
