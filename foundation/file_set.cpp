#include "foundation/file_set.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <dirent.h>

#include "foundation/data_file.h"
#include "foundation/data_file_impl.h"
#include "foundation/data_os.h"
#include "foundation/file_replace.h"

file_set_calls file_set_os = {unlink};
const char file_set_record_name[] = "save_record";

namespace {

// For tests of the real program: RV_TEST_FILE_FAULT=kill-at-record kills
// it when a set's temporaries are written and synced, before its record.
const bool kill_at_record = [] {
    const char* v = getenv("RV_TEST_FILE_FAULT");
    return v && strcmp(v, "kill-at-record") == 0;
}();

const char record_header[] = "rvset 1\n";
const size_t record_max = 1 << 20;

// Size and checksum of a file's bytes; size -1 when there is no plain file.
struct file_sum {
    long long size = -1;
    unsigned long crc = 0;
    bool operator==(const file_sum& o) const { return size == o.size && (size < 0 || crc == o.crc); }
};

file_sum sum_of(const std::string& path)
{
    file_sum out;
    // Non-blocking: a pipe in the way of a name must not hang the start.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return out;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return out;
    }
    unsigned long crc = crc32(0, nullptr, 0);
    long long size = 0;
    static unsigned char block[1 << 16];
    for (;;) {
        const ssize_t n = read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            close(fd);
            return out; // unreadable counts as not there
        }
        if (n == 0)
            break;
        crc = crc32(crc, block, (uInt)n);
        size += n;
    }
    close(fd);
    out.size = size;
    out.crc = crc;
    return out;
}

bool is_plain_file(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A name the record may hold: one entry of the folder, no blanks.
bool plain_name(const std::string& n)
{
    if (n.empty() || n.size() > 255 || n == "." || n == "..")
        return false;
    for (char c : n)
        if (c == '/' || c == '\\' || (unsigned char)c <= ' ' || c == 127)
            return false;
    return true;
}

std::string unique_suffix()
{
    unsigned char r[8];
    if (getrandom(r, sizeof r, GRND_NONBLOCK) != (ssize_t)sizeof r) {
        static unsigned long long counter = 0;
        unsigned long long v = (unsigned long long)getpid() * 0x9e3779b97f4a7c15ull ^
                               (unsigned long long)time(nullptr) ^ (++counter << 40);
        memcpy(r, &v, sizeof r);
    }
    char hex[17];
    for (int i = 0; i < 8; i++)
        snprintf(hex + 2 * i, 3, "%02x", r[i]);
    return hex;
}

void say(const char* what, const std::string& path, int error)
{
    char text[1400];
    snprintf(text, sizeof text, "Can't %s '%.600s': %s", what, path.c_str(), strerror(error ? error : EIO));
    file_replace_report(text);
}

// Removes a file; a file already gone is no failure.
bool remove_file(const std::string& path)
{
    if (file_set_os.unlink(path.c_str()) == 0 || errno == ENOENT)
        return true;
    say("remove", path, errno);
    return false;
}

// A save says a failed rename as a failed write of the file; recovery
// names both ends.
bool rename_file(const std::string& from, const std::string& to, bool saving = false)
{
    if (file_replace_os.rename(from.c_str(), to.c_str()) == 0)
        return true;
    const int error = errno;
    if (saving) {
        file_replace_say_failed(to.c_str(), error ? error : EIO);
        return false;
    }
    char text[1400];
    snprintf(text, sizeof text, "Can't rename '%.600s' to '%.600s': %s", from.c_str(), to.c_str(),
             strerror(error ? error : EIO));
    file_replace_report(text);
    return false;
}

bool sync_folder(const std::string& folder)
{
    if (file_sync_folder_of((folder + ".").c_str()))
        return true;
    say("write", folder, errno);
    return false;
}

struct record_entry {
    std::string name, temp;
    file_sum now, before;
};

std::string record_text(const std::vector<record_entry>& entries)
{
    std::string text = record_header;
    char line[700];
    snprintf(line, sizeof line, "count %zu\n", entries.size());
    text += line;
    for (const record_entry& e : entries) {
        snprintf(line, sizeof line, "file %lld %08lx %lld %08lx %s %s\n", e.now.size, e.now.crc, e.before.size,
                 e.before.size < 0 ? 0ul : e.before.crc, e.name.c_str(), e.temp.c_str());
        text += line;
    }
    snprintf(line, sizeof line, "end %08lx\n", crc32(0, (const Bytef*)text.data(), (uInt)text.size()));
    return text + line;
}

enum record_state { RECORD_NONE, RECORD_BAD, RECORD_VALID };

// Reads the record whole; anything short of a complete record whose
// checksum holds is RECORD_BAD (not committed).
record_state read_record(const std::string& path, std::vector<record_entry>* out)
{
    out->clear();
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? RECORD_NONE : RECORD_BAD;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return RECORD_BAD;
    }
    std::string text;
    char block[4096];
    for (;;) {
        const ssize_t n = read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || text.size() > record_max) {
            if (n < 0)
                text.clear();
            break;
        }
        text.append(block, (size_t)n);
    }
    close(fd);
    const size_t end = text.rfind("end ");
    if (end == std::string::npos || text.compare(0, strlen(record_header), record_header) != 0 ||
        text.size() != end + 13 || text.back() != '\n' || (end > 0 && text[end - 1] != '\n'))
        return RECORD_BAD;
    char want[9];
    snprintf(want, sizeof want, "%08lx", crc32(0, (const Bytef*)text.data(), (uInt)end));
    if (text.compare(end + 4, 8, want) != 0)
        return RECORD_BAD;
    // The checksum holds: the lines are the writer's, still checked one by one.
    size_t at = strlen(record_header);
    size_t count = 0;
    bool counted = false;
    while (at < end) {
        const size_t nl = text.find('\n', at);
        const std::string line = text.substr(at, nl - at);
        at = nl + 1;
        char name[300], temp[300];
        long long now_size, before_size;
        unsigned long now_crc, before_crc;
        int used = 0;
        if (!counted) {
            if (sscanf(line.c_str(), "count %zu%n", &count, &used) != 1 || used != (int)line.size() ||
                count > 4096)
                return RECORD_BAD;
            counted = true;
            continue;
        }
        if (sscanf(line.c_str(), "file %lld %8lx %lld %8lx %299s %299s%n", &now_size, &now_crc, &before_size,
                   &before_crc, name, temp, &used) != 6 ||
            used != (int)line.size())
            return RECORD_BAD;
        record_entry e;
        e.name = name;
        e.temp = temp;
        e.now.size = now_size;
        e.now.crc = now_crc;
        e.before.size = before_size < 0 ? -1 : before_size;
        e.before.crc = before_crc;
        if (now_size < 0 || !plain_name(e.name) || !file_set_is_temp(e.temp) ||
            e.temp.compare(0, e.name.size() + 1, e.name + ".") != 0 || e.name == file_set_record_name)
            return RECORD_BAD;
        for (const record_entry& o : *out)
            if (o.name == e.name)
                return RECORD_BAD;
        out->push_back(e);
    }
    if (!counted || out->size() != count)
        return RECORD_BAD;
    return RECORD_VALID;
}

// The set's own temporaries in the folder (plain files only).
std::vector<std::string> own_temps(const std::string& folder)
{
    std::vector<std::string> out;
    DIR* d = opendir(folder.c_str());
    if (!d)
        return out;
    while (dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        if (file_set_is_temp(n) && is_plain_file(folder + n))
            out.push_back(n);
    }
    closedir(d);
    return out;
}

// Removes every temporary of the folder but those kept; false when one
// could not be removed (said). *removed counts those that went.
bool remove_temps(const std::string& folder, const std::vector<std::string>& keep, int* removed)
{
    bool ok = true;
    for (const std::string& t : own_temps(folder)) {
        bool kept = false;
        for (const std::string& k : keep)
            kept = kept || k == t;
        if (kept)
            continue;
        if (remove_file(folder + t))
            ++*removed;
        else
            ok = false;
    }
    return ok;
}

// Takes back a committed set before any of it was placed: the record goes
// first (the set is then not committed), then the temporaries.
file_set_repair take_back(const std::string& folder)
{
    int removed = 0;
    if (!remove_file(folder + file_set_record_name) || !sync_folder(folder) || !remove_temps(folder, {}, &removed) ||
        !sync_folder(folder))
        return FILE_SET_FAILED;
    return FILE_SET_UNDONE;
}

// Puts a committed set in place: every waiting temporary renamed over its
// file, each placed file checked against the record, then the record
// removed. *lost names new files that are neither waiting nor in place.
// saving: the save's own roll-forward, which takes the set back when its
// very first rename fails (nothing was placed yet).
file_set_repair roll_forward(const std::string& folder, const std::vector<record_entry>& entries,
                             std::vector<std::string>* lost, bool saving = false)
{
    bool ok = true;
    int renamed = 0;
    for (const record_entry& e : entries) {
        const std::string temp = folder + e.temp, path = folder + e.name;
        if (is_plain_file(temp) && sum_of(temp) == e.now) {
            if (rename_file(temp, path, saving)) {
                renamed++;
            } else if (saving && renamed == 0) {
                return take_back(folder);
            } else {
                ok = false;
                if (saving)
                    break; // said once; the next recovery goes on from here
            }
        } else if (!(sum_of(path) == e.now)) {
            lost->push_back(e.name);
        }
    }
    if (!ok || !sync_folder(folder))
        return FILE_SET_FAILED;
    for (const record_entry& e : entries) {
        bool was_lost = false;
        for (const std::string& l : *lost)
            was_lost = was_lost || l == e.name;
        if (!was_lost && !(sum_of(folder + e.name) == e.now)) {
            say("check", folder + e.name, EIO);
            return FILE_SET_FAILED;
        }
    }
    int removed = 0;
    if (!remove_temps(folder, {}, &removed) || !remove_file(folder + file_set_record_name))
        return FILE_SET_FAILED;
    // A record that comes back after a crash only finds its set in place.
    file_sync_folder_of((folder + ".").c_str());
    return lost->empty() ? FILE_SET_FINISHED : FILE_SET_PARTIAL;
}

file_set_repair recover_locked(const std::string& folder, std::vector<std::string>* lost)
{
    const std::string record = folder + file_set_record_name;
    std::vector<record_entry> entries;
    const record_state state = read_record(record, &entries);
    int removed = 0;
    if (state == RECORD_VALID) {
        // A new file that is neither waiting nor in place (its temporary
        // went): when every file is still the old one the set is undone
        // whole, else the rest is put in place.
        bool complete = true, all_old = true;
        for (const record_entry& e : entries) {
            const file_sum temp = sum_of(folder + e.temp), now = sum_of(folder + e.name);
            complete = complete && (temp == e.now || now == e.now);
            all_old = all_old && (now == e.before || (now == e.now && e.now == e.before));
        }
        if (complete || !all_old)
            return roll_forward(folder, entries, lost);
    }
    if (state == RECORD_NONE) {
        if (!remove_temps(folder, {}, &removed))
            return FILE_SET_FAILED;
        if (removed == 0)
            return FILE_SET_CLEAN;
        return sync_folder(folder) ? FILE_SET_UNDONE : FILE_SET_FAILED;
    }
    // Not committed: its temporaries go, then the record.
    if (!remove_temps(folder, {}, &removed) || !sync_folder(folder) || !remove_file(record) || !sync_folder(folder))
        return FILE_SET_FAILED;
    return FILE_SET_UNDONE;
}

int lock_folder(const std::string& folder, bool wait)
{
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    int r;
    while ((r = flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB))) != 0 && errno == EINTR) {
    }
    if (r != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

void unlock(file_set* s)
{
    if (s->lock >= 0)
        close(s->lock); // the lock goes with the descriptor
    s->lock = -1;
}

void drop_temps(file_set* s)
{
    for (const file_set_file& f : s->files)
        remove_file(s->folder + f.temp);
    sync_folder(s->folder);
}

} // namespace

int file_set_is_temp(const std::string& n)
{
    // "<file>.<16 hex>.tmp"
    const size_t len = n.size();
    if (len < 1 + 1 + 16 + 4 || n.compare(len - 4, 4, ".tmp") != 0 || n[len - 21] != '.')
        return 0;
    for (size_t i = len - 20; i < len - 4; i++)
        if (!((n[i] >= '0' && n[i] <= '9') || (n[i] >= 'a' && n[i] <= 'f')))
            return 0;
    return plain_name(n) ? 1 : 0;
}

int file_set_begin(file_set* s, const std::string& folder, file_set_repair* repair, std::vector<std::string>* lost_out)
{
    unlock(s);
    s->files.clear();
    s->failed = 0;
    s->committed = 0;
    s->folder = folder;
    if (repair)
        *repair = FILE_SET_CLEAN;
    if (s->folder.empty() || s->folder.back() != '/')
        s->folder += '/';
    os_make_folders_along(s->folder.c_str());
    s->lock = lock_folder(s->folder, true);
    if (s->lock < 0) {
        file_replace_say_failed(s->folder.c_str(), errno);
        s->failed = 1;
        return 0;
    }
    std::vector<std::string> lost;
    const file_set_repair r = recover_locked(s->folder, &lost);
    if (repair)
        *repair = r;
    if (lost_out)
        *lost_out = lost;
    if (r == FILE_SET_FAILED) {
        // What an earlier save left could not be put right: writing over it
        // would lose it.
        unlock(s);
        s->failed = 1;
        return 0;
    }
    return 1;
}

data_file* file_set_open(file_set* s, const char* name)
{
    if (s->failed || s->lock < 0)
        return nullptr;
    const std::string path = s->folder + name;
    if (!plain_name(name) || strcmp(name, file_set_record_name) == 0) {
        file_replace_say_failed(path.c_str(), EINVAL);
        s->failed = 1;
        return nullptr;
    }
    for (int attempt = 0; attempt < 8; attempt++) {
        const std::string temp = std::string(name) + "." + unique_suffix() + ".tmp";
        errno = 0;
        data_file* f = fs_open((s->folder + temp).c_str(), "wbx");
        if (f) {
            s->files.push_back({name, temp});
            return f;
        }
        if (errno != EEXIST)
            break;
    }
    file_replace_say_failed(path.c_str(), errno ? errno : EIO);
    s->failed = 1;
    return nullptr;
}

int file_set_close(file_set* s, const char* name, data_file* f, int ok)
{
    if (!f)
        return 0;
    errno = 0;
    int synced = data_file_sync(f);
    int error = errno ? errno : EIO;
    if (synced && ferror(f->file)) {
        synced = 0;
        error = EIO;
    }
    fs_close(f);
    if (synced && ok)
        return 1;
    if (!s->failed)
        file_replace_say_failed((s->folder + name).c_str(), synced ? EIO : error);
    s->failed = 1;
    return 0;
}

int file_set_commit(file_set* s)
{
    if (s->lock < 0) {
        s->files.clear();
        return 0;
    }
    std::vector<record_entry> entries;
    bool ok = !s->failed;
    for (size_t i = 0; ok && i < s->files.size(); i++) {
        record_entry e;
        e.name = s->files[i].name;
        e.temp = s->files[i].temp;
        e.now = sum_of(s->folder + e.temp);
        e.before = sum_of(s->folder + e.name);
        if (e.now.size < 0) {
            say("read", s->folder + e.temp, errno);
            ok = false;
        }
        entries.push_back(e);
    }
    // The temporaries' names reach the disk before the record that names them.
    ok = ok && sync_folder(s->folder);
    const std::string record = s->folder + file_set_record_name;
    bool made = false;
    if (ok && kill_at_record)
        raise(SIGKILL);
    if (ok) {
        const std::string text = record_text(entries);
        const int fd = open(record.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        int error = errno;
        made = fd >= 0;
        ok = made;
        size_t done = 0;
        while (ok && done < text.size()) {
            const ssize_t n = file_replace_os.write(fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                if (n == 0)
                    errno = ENOSPC;
                error = errno;
                ok = false;
                break;
            }
            done += (size_t)n;
        }
        if (ok && file_replace_os.fsync(fd) != 0) {
            error = errno;
            ok = false;
        }
        if (fd >= 0)
            close(fd);
        if (!ok)
            file_replace_say_failed(record.c_str(), error);
        ok = ok && sync_folder(s->folder); // says its own failure
    }
    if (!ok) {
        // Not committed: the old set stays, the record (if begun) goes.
        drop_temps(s);
        if (made && remove_file(record))
            sync_folder(s->folder);
        s->files.clear();
        unlock(s);
        return 0;
    }
    // Committed: from here on only forward.
    s->committed = 1;
    std::vector<std::string> lost;
    const file_set_repair r = roll_forward(s->folder, entries, &lost, true);
    if (r == FILE_SET_UNDONE)
        s->committed = 0;
    s->files.clear();
    unlock(s);
    return r == FILE_SET_FINISHED;
}

file_set_repair file_set_recover_held(const std::string& folder_in, std::vector<std::string>* lost_out)
{
    std::string folder = folder_in;
    if (folder.empty())
        return FILE_SET_CLEAN;
    if (folder.back() != '/')
        folder += '/';
    std::vector<std::string> lost;
    const file_set_repair r = recover_locked(folder, &lost);
    if (lost_out)
        *lost_out = lost;
    return r;
}

int file_set_lock(const std::string& folder, int wait) { return lock_folder(folder, wait != 0); }

void file_set_unlock(int lock)
{
    if (lock >= 0)
        close(lock);
}

file_set_repair file_set_recover(const std::string& folder_in, std::vector<std::string>* lost_out)
{
    std::string folder = folder_in;
    if (folder.empty())
        return FILE_SET_CLEAN;
    if (folder.back() != '/')
        folder += '/';
    const int fd = lock_folder(folder, false);
    if (fd < 0)
        return errno == EWOULDBLOCK ? FILE_SET_BUSY : FILE_SET_CLEAN;
    std::vector<std::string> lost;
    const file_set_repair r = recover_locked(folder, &lost);
    close(fd);
    if (lost_out)
        *lost_out = lost;
    return r;
}
