/*
 * Finds the folders the data layer works in, and makes, matches, renames and opens paths through
 * Linux system calls. Case-insensitive lookup goes one path component at a time: os_resolve_nocase
 * walks the components and find_entry matches them against the disk. Nothing is kept between
 * calls, so they need no set order. Failure comes back as an empty string, false or 0, and folder
 * creation also leaves errno for the caller's message.
 */
#include "foundation/data_os.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {

bool set_and_nonempty(const char* v)
{
    return v && v[0];
}

char ascii_lower(char c)
{
    // Bytes outside A-Z pass unchanged, so the match does not depend on the locale and accented
    // letters keep their case.
    return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
}

bool equal_nocase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b)
        if (ascii_lower(*a) != ascii_lower(*b))
            return false;
    // The loop stops at the end of the shorter name, so "map" against "maps" compares 0 with 's'
    // here and fails.
    return *a == *b;
}

enum entry_kind { KIND_FOLDER, KIND_FILE };

bool is_kind(const std::string& path, entry_kind kind)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return false;
    // Whatever is not a folder counts as a file here; stat follows links, so a link to a folder is
    // a folder.
    return S_ISDIR(st.st_mode) == (kind == KIND_FOLDER);
}

// The entry of dir named name ignoring case; an exact match wins, and among
// several case variants the first in byte order, so the choice never depends
// on the order the folder lists them in.
bool find_entry(const std::string& dir, const std::string& name, entry_kind kind, std::string* found)
{
    if (is_kind(dir + name, kind)) {
        *found = name;
        return true;
    }
    DIR* d = opendir(dir.c_str());
    if (!d)
        return false;
    bool any = false;
    std::string best;
    while (dirent* e = readdir(d)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
            continue;
        if (!equal_nocase(e->d_name, name.c_str()))
            continue;
        // The name is compared before is_kind, which spares a stat for an entry that could not win
        // anyway.
        if (any && strcmp(e->d_name, best.c_str()) >= 0)
            continue;
        if (!is_kind(dir + e->d_name, kind))
            continue;
        best = e->d_name;
        any = true;
    }
    closedir(d);
    if (any)
        *found = best;
    return any;
}

} // namespace

std::string os_user_data_base(void)
{
    // Relative values are ignored, as the base-directory convention says.
    const char* xdg = getenv("XDG_DATA_HOME");
    if (set_and_nonempty(xdg) && xdg[0] == '/')
        return xdg;
    const char* home = getenv("HOME");
    if (set_and_nonempty(home))
        return std::string(home) + "/.local/share";
    return std::string();
}

std::string os_program_folder(void)
{
    char buf[PATH_MAX + 1];
    ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
    // readlink adds no terminating zero; the spare byte in buf keeps buf[n] in range even when n
    // is PATH_MAX.
    if (n <= 0)
        return std::string();
    buf[n] = 0;
    char* slash = strrchr(buf, '/');
    if (!slash)
        return std::string();
    slash[1] = 0;
    return buf;
}

int os_make_folders_along(const char* path, std::string* failed)
{
    std::string p = path;
    // Starting at 1 skips the root, and text after the last slash is left alone: "/a/b/c.tmp"
    // makes "/a" and "/a/b".
    for (size_t i = p.find('/', 1); i != std::string::npos; i = p.find('/', i + 1)) {
        std::string part = p.substr(0, i);
        if (mkdir(part.c_str(), 0777) == 0)
            continue;
        int error = errno;
        struct stat st;
        // mkdir can fail on an existing folder with errors other than EEXIST, so stat decides;
        // errno was saved because stat may change it.
        if (stat(part.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode))
                continue;
            error = ENOTDIR;
        }
        if (failed)
            *failed = part;
        errno = error;
        return 0;
    }
    return 1;
}

bool os_resolve_nocase(const std::string& dir, const std::string& rel, bool for_write, std::string* out, bool* gz)
{
    std::string cur = dir;
    *gz = false;
    size_t start = 0;
    for (;;) {
        size_t slash = rel.find('/', start);
        std::string comp = rel.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        std::string found;
        if (slash != std::string::npos) {
            // An empty component, as in "a//b", leaves found empty and cur unchanged, so doubled
            // slashes collapse.
            if (comp.empty() || find_entry(cur, comp, KIND_FOLDER, &found)) {
                cur += found + (comp.empty() ? "" : "/");
                start = slash + 1;
                continue;
            }
            // From the first missing folder on, the rest is kept as given: with only "maps" in
            // "/d/", "Maps/New/a.txt" becomes "/d/maps/New/a.txt".
            if (!for_write)
                return false;
            *out = cur + rel.substr(start);
            return true;
        }
        if (comp.empty())
            return false;
        if (find_entry(cur, comp, KIND_FILE, &found)) {
            *out = cur + found;
            return true;
        }
        if (for_write) {
            *out = cur + comp;
            return true;
        }
        // Reached when no case variant of the plain name exists, so a plain file wins over its
        // ".gz".
        if (find_entry(cur, comp + ".gz", KIND_FILE, &found)) {
            *out = cur + found;
            *gz = true;
            return true;
        }
        return false;
    }
}

bool os_rename_noreplace(const char* old_path, const char* new_path)
{
    if (renameat2(AT_FDCWD, old_path, AT_FDCWD, new_path, RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return false;
    // The file system lacks the flag: a hard link refuses an existing target.
    if (link(old_path, new_path) == 0) {
        if (unlink(old_path) == 0)
            return true;
        // Both names lead to the same file now; dropping the new one restores the state before the
        // call.
        unlink(new_path);
        return false;
    }
    if (errno == EEXIST)
        return false;
    // No hard links there either (or a folder): test, then rename.
    struct stat st;
    // lstat does not follow links, so a dangling link at new_path still counts as taken.
    if (lstat(new_path, &st) == 0)
        return false;
    return rename(old_path, new_path) == 0;
}

void os_open_folder(const char* folder)
{
    char* argv[] = {(char*)"xdg-open", (char*)folder, nullptr};
    pid_t pid;
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0)
        return;
    // xdg-open hands the folder to the desktop and ends: reap it, but never
    // wait for long on one that does not.
    for (int i = 0; i < 500; i++) {
        // 0 means the child is still running; a reaped child or an error ends the wait, which
        // lasts about 5 seconds at most (500 times 10 ms).
        if (waitpid(pid, nullptr, WNOHANG) != 0)
            return;
        usleep(10000);
    }
}
