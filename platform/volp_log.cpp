#include "platform/volp_log.h"

#include "platform/volp_time.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

FILE* log_file = nullptr;
bool log_started = false;
bool close_registered = false;
// Several threads log; whole entries are serialised.
std::recursive_mutex log_lock;

const char kDirective[] = "VOLP_LOGFILE=";
const size_t kDirectiveLen = 13;

int write_entry(const char* format, va_list ap)
{
    int s = 0, us = 0;
    volp_time(&s, &us);
    fprintf(log_file, "[%d:%02d:%02d.%02d] ", s / 3600, s / 60 % 60, s % 60, us / 10000);
    vfprintf(log_file, format, ap);
    return fflush(log_file);
}

int write_entryf(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    int r = write_entry(format, ap);
    va_end(ap);
    return r;
}

// First message of the process: decide the file.
bool start_log(const char* format)
{
    const char* env = getenv("VOLP_LOGFILE");
    bool directive = strncmp(format, kDirective, kDirectiveLen) == 0;
    const char* path = env;
    if (directive && !env)
        path = format + kDirectiveLen;
    log_started = true;
    if (path) {
        const char* mode = "w";
        if (strncmp(path, ">>", 2) == 0) {
            mode = "a";
            path += 2;
        } else if (path[0] == '>') {
            path += 1;
        }
        log_file = fopen(path, mode);
        if (log_file) {
            if (!close_registered) {
                atexit(volp_log_close);
                close_registered = true;
            }
            // The path is data, never a format.
            write_entryf("Logfile \"%s\" opened\n", path);
            write_entryf("%s", "VOLP 0.31\n");
        }
    }
    return directive;
}

} // namespace

int volp_log(const char* format, ...)
{
    std::lock_guard<std::recursive_mutex> guard(log_lock);
    if (!log_started && start_log(format))
        return 0;
    if (!log_file)
        return 0;
    va_list ap;
    va_start(ap, format);
    int r = write_entry(format, ap);
    va_end(ap);
    return r;
}

void volp_error(const char* text)
{
    volp_log("Error: %s\n", text);
}

void volp_log_close(void)
{
    std::lock_guard<std::recursive_mutex> guard(log_lock);
    if (log_file)
        fclose(log_file);
    log_file = nullptr;
}

void volp_log_reset_for_test(void)
{
    std::lock_guard<std::recursive_mutex> guard(log_lock);
    volp_log_close();
    log_started = false;
}
