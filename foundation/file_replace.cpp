/*
 * Replaces a file by way of a temporary: file_replace_open makes it, the caller writes to it, and
 * file_replace_close syncs it and renames it over the target, or removes it and reports why.
 * file_replace_drop ends a replacement silently instead. A non-null f in file_replace marks one in
 * progress. data_sink_open supplies a stdio stream whose data_sink keeps the descriptor, the bytes
 * written and the first write error. Writes, syncs and the replacing rename go through the
 * file_replace_os table, so tests can swap them.
 */
#include "foundation/file_replace.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/data_file.h"
#include "foundation/data_file_impl.h"
#include "foundation/data_os.h"
#include "foundation/msg_ring.h"

int file_replace_kill_at_record = 0;

namespace {

// Constant initialisers take effect before the hook's constructor runs, so they cannot overwrite
// what it reads from the environment.
long long kill_at_rename = 0;   // 0: never
long long renames_made = 0;
long long nospace_after = -1;   // -1: never

int counted_rename(const char* from, const char* to)
{
    // SIGKILL allows no cleanup, as in a crash: with N = 1 the first temporary stays behind and
    // its target is untouched. Renames are counted only while the kill is armed.
    if (kill_at_rename > 0 && ++renames_made == kill_at_rename)
        raise(SIGKILL);
    return rename(from, to);
}

// The program's test hook, read before main.
struct test_hook {
    test_hook()
    {
        const char* v = getenv("RV_TEST_FILE_FAULT");
        if (!v)
            return;
        if (strncmp(v, "kill-at-rename=", 15) == 0)
            kill_at_rename = atoll(v + 15);
        else if (strncmp(v, "nospace-after=", 14) == 0)
            nospace_after = atoll(v + 14);
        else if (strcmp(v, "kill-at-record") == 0)
            file_replace_kill_at_record = 1;
    }
} hook;

ssize_t sink_write(void* cookie, const char* bytes, size_t count)
{
    data_sink* s = (data_sink*)cookie;
    size_t done = 0;
    while (done < count) {
        size_t want = count - done;
        if (nospace_after >= 0 && s->written + (long long)want > nospace_after) {
            // Writes up to the limit first, as a filling disk would: with a limit of 10, 8 bytes
            // written and 5 wanted, 2 go out and the next round fails with ENOSPC.
            want = s->written < nospace_after ? (size_t)(nospace_after - s->written) : 0;
            if (want == 0) {
                errno = ENOSPC;
                break;
            }
        }
        const ssize_t n = file_replace_os.write(s->fd, bytes + done, want);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes sets no errno, and retrying could loop forever, so it is taken as a
        // full disk.
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            break;
        }
        done += (size_t)n;
        s->written += n;
    }
    if (done == count)
        return (ssize_t)count;
    // The first error sticks, so a later failure on the same stream still reports the original
    // cause.
    if (!s->error)
        s->error = errno ? errno : EIO;
    errno = s->error;
    return -1;
}

int sink_seek(void* cookie, off64_t* position, int whence)
{
    data_sink* s = (data_sink*)cookie;
    // Seeking leaves written alone: it counts bytes sent through the sink, not the file's size or
    // position.
    const off64_t at = lseek64(s->fd, *position, whence);
    if (at < 0)
        return -1;
    *position = at;
    return 0;
}

// Frees the sink along with its descriptor, so nothing may use the data_sink pointer once the
// stream is closed.
int sink_close(void* cookie)
{
    data_sink* s = (data_sink*)cookie;
    const int r = close(s->fd);
    free(s);
    return r;
}

// "a/b" gives "a", "/b" gives "/" and a bare "b" gives ".", the current folder.
std::string folder_of(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

// The rename entry is the counting wrapper, which is how the kill-at-rename hook sees
// replacements.
file_replace_calls file_replace_os = {write, fsync, counted_rename};
void (*file_replace_report)(const char* text) = msg_print;

FILE* data_sink_open(const char* path, const char* mode, data_sink** sink)
{
    const bool append = strchr(mode, 'a') != nullptr;
    // "x": a new file of our own, never an existing one nor a link's target.
    const int fresh = strchr(mode, 'x') ? O_EXCL | O_NOFOLLOW : 0;
    const int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC | fresh | (append ? O_APPEND : O_TRUNC), 0666);
    if (fd < 0)
        return nullptr;
    // calloc starts written and error at 0, which the limit and the first-error rule in sink_write
    // rely on.
    data_sink* s = (data_sink*)calloc(1, sizeof(data_sink));
    if (!s) {
        close(fd);
        errno = ENOMEM;
        return nullptr;
    }
    s->fd = fd;
    cookie_io_functions_t io = {nullptr, sink_write, sink_seek, sink_close};
    FILE* fp = fopencookie(s, append ? "a" : "w", io);
    if (!fp) {
        // Without a stream sink_close will not run, so the descriptor and the sink are released
        // here.
        close(fd);
        free(s);
        return nullptr;
    }
    *sink = s;
    return fp;
}

int data_file_sync(data_file* f)
{
    errno = 0;
    // The flush says any write that failed before it.
    if (fs_flush(f) != 0)
        return 0;
    // fsync covers just what the kernel already has, hence the flush before it. A cookie stream
    // has no descriptor for fileno, so the sink's is used.
    return file_replace_os.fsync(f->sink ? f->sink->fd : fileno(f->file)) == 0;
}

std::string file_replace_real_path(const char* name)
{
    if (!name || !name[0])
        return "";
    std::string out;
    if (!rename_path(name, true, &out))
        return "";
    return out;
}

void file_replace_say_failed(const char* shown, int error)
{
    char text[MSG_LINE_BYTES * 4];
    // error 0 means no system reason is known, for instance when the writer itself gave ok as 0.
    if (error)
        snprintf(text, sizeof text, "Can't write '%.300s': %s", shown, strerror(error));
    else
        snprintf(text, sizeof text, "Can't write '%.300s'", shown);
    file_replace_report(text);
}

void file_replace_say_folder_failed(const char* shown, const char* folder, int error)
{
    char text[MSG_LINE_BYTES * 8];
    snprintf(text, sizeof text, "Can't write '%.300s': can't make the folder '%.300s': %s", shown, folder,
             strerror(error ? error : EIO));
    file_replace_report(text);
}

namespace {

// The new file is in place; only its name may not be on the disk yet.
void say_folder_unsynced(const char* shown, int error)
{
    char text[MSG_LINE_BYTES * 4];
    snprintf(text, sizeof text, "Warning: wrote '%.300s', but its folder could not be synced: %s", shown,
             strerror(error ? error : EIO));
    file_replace_report(text);
}

} // namespace

data_file* file_replace_open(file_replace* r, const char* name, const char* suffix)
{
    // Cleared first, so that file_replace_close or file_replace_drop after a failed open does
    // nothing.
    r->f = nullptr;
    r->path = file_replace_real_path(name);
    if (r->path.empty()) {
        file_replace_say_failed(name ? name : "", 0);
        return nullptr;
    }
    // The suffix keeps the temporary in the target's folder, since rename cannot cross file
    // systems.
    r->temp = r->path + suffix;
    std::string folder;
    if (!os_make_folders_along(r->temp.c_str(), &folder)) {
        file_replace_say_folder_failed(r->path.c_str(), folder.c_str(), errno);
        return nullptr;
    }
    errno = 0;
    r->f = fs_open(r->temp.c_str(), "wb");
    if (!r->f) {
        const int error = errno;
        // A folder in the way keeps its name: remove() would not touch it.
        file_replace_say_failed(r->path.c_str(), error);
    }
    return r->f;
}

int file_replace_close(file_replace* r, int ok)
{
    if (!r->f)
        return 0;
    int error = 0;
    // The sync comes before the rename; otherwise a crash could leave the target's name on data
    // that never reached the disk. Its errno is saved before fs_close can change it.
    const int synced = data_file_sync(r->f);
    if (!synced)
        error = errno ? errno : EIO;
    fs_close(r->f);
    r->f = nullptr;
    if (synced && ok) {
        if (file_replace_os.rename(r->temp.c_str(), r->path.c_str()) == 0) {
            // Past the rename the new file is what readers find: a failed
            // folder sync is worth a warning, not a failed write.
            if (!file_sync_folder_of(r->path.c_str()))
                say_folder_unsynced(r->path.c_str(), errno);
            return 1;
        }
        error = errno;
    }
    // The saved error is reported, not errno, which remove may have changed by now.
    remove(r->temp.c_str());
    file_replace_say_failed(r->path.c_str(), error);
    return 0;
}

void file_replace_drop(file_replace* r)
{
    if (!r->f)
        return;
    fs_close(r->f);
    // A second drop, or a close after it, finds null and leaves the files alone.
    r->f = nullptr;
    remove(r->temp.c_str());
}

int file_replace_write(const char* name, const void* bytes, size_t count)
{
    file_replace r;
    data_file* f = file_replace_open(&r, name);
    if (!f)
        return 0;
    // An empty replacement is valid and skips the write; a short write makes ok 0, so the old file
    // stays.
    const int ok = count == 0 || fs_write(f, bytes, (int)count) == (int)count;
    return file_replace_close(&r, ok);
}

namespace {

// Opens path with the flags and syncs it; errno stays as the sync left it.
int open_and_sync(const char* path, int flags)
{
    const int fd = open(path, flags);
    if (fd < 0)
        return 0;
    const int r = file_replace_os.fsync(fd);
    const int error = errno;
    close(fd);
    errno = error;
    return r == 0;
}

} // namespace

int file_sync_folder_of(const char* path)
{
    // The folder holds the name that a rename changed. A path ending in "/." syncs that folder
    // itself: "/d/." is cut to "/d".
    return open_and_sync(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}
