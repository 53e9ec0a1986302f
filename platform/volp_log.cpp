/*
 * Writes printf-style messages to one file with the up-time in front, and notes when a watched
 * text goes by. The first message settles whether there is a file and which; from then on volp_log
 * checks the watches and then writes the entry. All state is global under one recursive lock, and
 * after volp_log_close nothing more is written unless the tests reset the log.
 */
#include "platform/volp_log.h"

#include "platform/volp_time.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

FILE* log_file = nullptr;
bool log_started = false;
bool close_registered = false;
// Several threads log; whole entries are serialised. Recursive, because
// reading the clock for the prefix may itself log (a bad option value).
std::recursive_mutex log_lock;

// Texts waited for (an input script's "after"), each with whether an entry
// has held it since it was watched.
std::vector<std::pair<std::string, bool>> watches;

const char kDirective[] = "VOLP_LOGFILE=";
const size_t kDirectiveLen = 13;

// Needs log_file open and log_lock held. At 3725 s and 430000 us the prefix is [1:02:05.43].
// Flushing each entry keeps the messages so far in the file if the process dies; the result is
// that of the flush, 0 or EOF.
int write_entry(const char* format, va_list ap)
{
    int s = 0, us = 0;
    // Read before anything is printed, so that an entry logged by the clock itself lands whole
    // ahead of this one.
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

// Measures with a copy of ap, then formats with ap itself, which is used up afterwards, so callers
// must start the list again. Empty text and format errors both give an empty string.
std::string format_text(const char* format, va_list ap)
{
    va_list copy;
    va_copy(copy, ap);
    int n = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0)
        return std::string();
    std::string s((size_t)n + 1, '\0');
    vsnprintf(s.data(), s.size(), format, ap);
    s.resize((size_t)n);
    return s;
}

// First message of the process: decide the file. Returns whether the
// message was the directive (which is never written itself).
bool start_log(const char* format, va_list ap)
{
    const char* env = getenv("VOLP_LOGFILE");
    bool directive = strncmp(format, kDirective, kDirectiveLen) == 0;
    std::string from_directive;
    if (directive && !env) {
        std::string text = format_text(format, ap);
        if (text.size() > kDirectiveLen)
            from_directive = text.substr(kDirectiveLen);
    }
    const char* path = env ? env : directive ? from_directive.c_str() : nullptr;
    // Set before the first write, because a nested volp_log would otherwise start the log again. A
    // file that fails to open is not tried a second time.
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
    va_list ap;
    if (!log_started) {
        va_start(ap, format);
        bool directive = start_log(format, ap);
        va_end(ap);
        if (directive)
            return 0;
    }
    // Comes before the file test, so a watch works without a log file.
    if (!watches.empty()) {
        va_start(ap, format);
        const std::string text = format_text(format, ap);
        va_end(ap);
        for (auto& w : watches)
            if (!w.second && text.find(w.first) != std::string::npos)
                w.second = true;
    }
    if (!log_file)
        return 0;
    va_start(ap, format);
    int r = write_entry(format, ap);
    va_end(ap);
    return r;
}

// A text watched again keeps its flag, so one already seen stays seen.
void volp_log_watch(const char* text)
{
    std::lock_guard<std::recursive_mutex> guard(log_lock);
    for (const auto& w : watches)
        if (w.first == text)
            return;
    watches.emplace_back(text, false);
}

int volp_log_seen(const char* text)
{
    std::lock_guard<std::recursive_mutex> guard(log_lock);
    for (const auto& w : watches)
        if (w.first == text)
            return w.second;
    return 0;
}

void volp_error(const char* text)
{
    volp_log("Error: %s\n", text);
}

// log_started stays true, so later messages are dropped; opening the file again in mode w would
// empty it.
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
    watches.clear();
}
