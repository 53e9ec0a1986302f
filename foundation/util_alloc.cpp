#include "foundation/util_alloc.h"

#include "platform/volp_msgbox.h"

#include <cstdlib>
#include <cstring>

namespace {

void (*close_audio_hook)(void) = nullptr;
void (*close_window_hook)(void) = nullptr;

} // namespace

void util_set_close_audio_hook(void (*hook)(void))
{
    close_audio_hook = hook;
}

void util_set_close_window_hook(void (*hook)(void))
{
    close_window_hook = hook;
}

[[noreturn]] void util_out_of_memory(void)
{
    // Take the hooks first: should closing something allocate and fail
    // again, the second stop must not run them a second time.
    void (*audio)(void) = close_audio_hook;
    void (*window)(void) = close_window_hook;
    close_audio_hook = nullptr;
    close_window_hook = nullptr;
    if (audio)
        audio();
    if (window)
        window();
    volp_message_box("Error", "Out of virtual memory");
    exit(1);
}

// A request for no bytes still gets a real block: callers treat the result
// as an object and free it later, and malloc(0) may answer null.
void* util_xmalloc(size_t size)
{
    void* p = malloc(size ? size : 1);
    if (!p)
        util_out_of_memory();
    return p;
}

void* util_xcalloc(size_t count, size_t size)
{
    if (count == 0 || size == 0)
        count = size = 1;
    void* p = calloc(count, size);
    if (!p)
        util_out_of_memory();
    return p;
}

void* util_xrealloc(void* block, size_t size)
{
    void* p = realloc(block, size ? size : 1);
    if (!p)
        util_out_of_memory();
    return p;
}

char* util_xstrdup(const char* text)
{
    size_t n = strlen(text) + 1;
    char* p = (char*)util_xmalloc(n);
    memcpy(p, text, n);
    return p;
}
