#pragma once
// What the readers and writers of a track folder's files share.

// Scans a text as fs_scanf scans a file; the number of places filled.
int track_scan_text(const char* text, const char* format, ...);

// Splits a line of a keyword file in place: the keyword is the first run of
// characters that are neither blanks (space, tab) nor line breaks; the rest
// is what follows the blanks after it, up to the first line break (cut
// there). Returns the keyword, or null (and *rest untouched) for a line of
// blanks.
char* track_split_line(char* line, char** rest);

// A texture of the texture manager, 0 without a GL context (headless tools
// and tests): the default loader of the track's readers.
unsigned track_manager_texture(const char* name);
