#pragma once
#include <cstddef>
// Allocation that never returns null: on exhaustion the audio driver and the
// window are closed (through hooks those layers set), the "Error" box says
// "Out of virtual memory" and the program ends with status 1.

// A request for 0 bytes still gets a block of its own (of 1 byte).
void* util_xmalloc(size_t size);
void* util_xcalloc(size_t count, size_t size);
void* util_xrealloc(void* block, size_t size);
char* util_xstrdup(const char* text);

// The fatal stop itself, shared by every allocation that must not fail.
[[noreturn]] void util_out_of_memory(void);

// Hooks run by the fatal stop before the box shows (null: nothing to close).
void util_set_close_audio_hook(void (*hook)(void));
void util_set_close_window_hook(void (*hook)(void));
