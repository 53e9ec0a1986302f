#pragma once
// Faults put into the file calls of the data layer (file_replace_os,
// file_set_os): each write, sync, rename and remove is a step that a test
// can let through, fail with an errno, or end the process at (a kill).
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>

#include "foundation/file_replace.h"
#include "foundation/file_set.h"

namespace file_faults {

enum step_kind { STEP_WRITE, STEP_SYNC, STEP_RENAME, STEP_REMOVE };
inline const char* const step_names[] = {"write", "sync", "rename", "remove"};

struct step {
    step_kind kind;
    std::string path;  // the file written or synced, renamed or removed
    std::string to;    // a rename's target
};

// The real path of an open descriptor.
inline std::string fd_path(int fd)
{
    char link[64], path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    return n > 0 ? std::string(path, (size_t)n) : "";
}

// Says what becomes of each step: 0 it runs, else it fails with that errno.
// A decider that wants a kill calls _exit itself.
inline std::function<int(const step&)> decide;

inline ssize_t write_step(int fd, const void* bytes, size_t count)
{
    if (decide)
        if (const int e = decide({STEP_WRITE, fd_path(fd), ""})) {
            errno = e;
            return -1;
        }
    return write(fd, bytes, count);
}

inline int sync_step(int fd)
{
    if (decide)
        if (const int e = decide({STEP_SYNC, fd_path(fd), ""})) {
            errno = e;
            return -1;
        }
    return fsync(fd);
}

inline int rename_step(const char* from, const char* to)
{
    if (decide)
        if (const int e = decide({STEP_RENAME, from, to})) {
            errno = e;
            return -1;
        }
    return rename(from, to);
}

inline int remove_step(const char* path)
{
    if (decide)
        if (const int e = decide({STEP_REMOVE, path, ""})) {
            errno = e;
            return -1;
        }
    return unlink(path);
}

// Puts the steps in for its lifetime.
struct scope {
    file_replace_calls saved_replace = file_replace_os;
    file_set_calls saved_set = file_set_os;
    explicit scope(std::function<int(const step&)> d)
    {
        decide = std::move(d);
        file_replace_os = {write_step, sync_step, rename_step};
        file_set_os = {remove_step};
    }
    ~scope()
    {
        file_replace_os = saved_replace;
        file_set_os = saved_set;
        decide = nullptr;
    }
};

} // namespace file_faults
