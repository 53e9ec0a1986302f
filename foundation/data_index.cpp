/*
 * Lists the loose files of the data folders and the members of their ".saf" archives in one sorted
 * array, built on first use. Loose files are collected and sorted first, because that order
 * decides the precedence of the archives read next. A second sort then merges the members in, and
 * the name list is drawn from the result. Lookups return pointers into this array, and the name
 * list borrows the records' strings, so both end when the index is freed.
 */
#include "foundation/data_file.h"
#include "foundation/data_file_impl.h"
#include "foundation/util_alloc.h"
#include "foundation/util_sort.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>

namespace {

bool index_built = false;
util_array records;
const char** names = nullptr;

using folder_id = std::pair<dev_t, ino_t>;

char ascii_lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
}

bool equal_nocase_n(const char* a, const char* b, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i]))
            return false;
        // Both strings end here, so nothing beyond the terminators is read.
        if (!a[i])
            return true;
    }
    return true;
}

data_record* record_at(int i)
{
    return (data_record*)util_array_at(&records, i);
}

void add_record(char* real_path, char* name, long long offset, int size, int source, int owns_path)
{
    data_record r = {real_path, name, offset, size, source, owns_path};
    util_array_append(&records, &r);
}

// Walks one folder of data folder `source`. Folders already walked are
// skipped, so links that lead back up end the walk instead of looping.
void walk(const std::string& folder, size_t prefix_len, int source, std::set<folder_id>* seen)
{
    DIR* d = opendir(folder.c_str());
    if (!d)
        return;
    // Uses stat, which follows links, so a linked file or folder is treated like a real one.
    while (dirent* e = readdir(d)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
            continue;
        std::string path = folder + "/" + e->d_name;
        struct stat st;
        if (stat(path.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            // A folder marked ".nodata" is not game data (the build's stage
            // inside the program's folder holds one).
            struct stat mark;
            if (stat((path + "/.nodata").c_str(), &mark) == 0)
                continue;
            // Device and inode identify a folder whatever path led to it; insert reports false for
            // one already seen.
            if (seen->insert({st.st_dev, st.st_ino}).second)
                walk(path, prefix_len, source, seen);
            continue;
        }
        // Only regular files: a pipe or a device would hang or mislead a reader.
        if (!S_ISREG(st.st_mode))
            continue;
        char* real = util_xstrdup(path.c_str());
        int size = st.st_size > INT_MAX ? INT_MAX : (int)st.st_size;
        // The name is the tail of the same allocation: with prefix_len 8, "/g/data/maps/a.txt" is
        // named "maps/a.txt". Freeing real_path therefore frees the name too.
        add_record(real, real + prefix_len, 0, size, source, 1);
    }
    closedir(d);
}

void walk_data_folder(const char* dir, int source)
{
    std::string folder = dir;
    while (!folder.empty() && folder.back() == '/')
        folder.pop_back();
    std::set<folder_id> seen;
    struct stat st;
    if (stat(dir, &st) != 0 || !S_ISDIR(st.st_mode))
        return;
    // The top folder is entered as seen, so a link back to it is not walked again.
    seen.insert({st.st_dev, st.st_ino});
    // The extra 1 skips the slash that walk puts after the folder.
    walk(folder, folder.size() + 1, source, &seen);
}

int compare_records(const void* pa, const void* pb)
{
    const data_record* a = (const data_record*)pa;
    const data_record* b = (const data_record*)pb;
    int c = strcmp(a->name, b->name);
    if (c)
        return c;
    // Puts the copy with the highest precedence first among equal names, which is the one a lookup
    // meets first. Heapsort does not keep the order of equals, so it has to be spelled out here.
    if (a->source != b->source)
        return a->source < b->source ? -1 : 1;
    // Equal names in one archive: header order.
    if (a->offset != b->offset)
        return a->offset < b->offset ? -1 : 1;
    return 0;
}

void sort_records(void)
{
    util_heapsort(records.data, records.count, records.element_size, compare_records);
}

bool ends_with_saf(const char* name)
{
    size_t n = strlen(name);
    // The length must exceed 4, so a file named just ".saf" is not taken for an archive.
    return n > 4 && strcmp(name + n - 4, ".saf") == 0;
}

// One header line of at most 1023 bytes with its line feed, the feed
// removed. -1 when the file ends first or the line is too long; else the
// line's length in the file.
int read_header_line(FILE* fp, char* line)
{
    int n = 0;
    for (;;) {
        int c = getc(fp);
        if (c == EOF)
            return -1;
        if (c == '\n') {
            line[n] = 0;
            return n + 1;
        }
        // With 1022 characters held, one more that is not a line feed would make the line longer
        // than 1023 bytes.
        if (n == 1022)
            return -1;
        line[n++] = (char)c;
    }
}

// Reads one archive's header and adds its members; an archive with any bad
// line adds nothing.
void read_archive(char* path, int source)
{
    FILE* fp = fopen(path, "rb");
    if (!fp)
        return;
    struct stat st;
    long long file_size = fstat(fileno(fp), &st) == 0 ? (long long)st.st_size : 0;
    // Members are appended from this index on, so a bad header can be undone by cutting the array
    // back to it.
    int first = records.count;
    long long header_len = 0;
    bool ok = false;
    char line[1024];
    for (;;) {
        int len = read_header_line(fp, line);
        if (len < 0)
            break;
        header_len += len;
        char* end = line;
        errno = 0;
        long size = strtol(line, &end, 10);
        // A line without a number must be the closing "-". Comparing strlen with the length read
        // rejects a line with a zero byte after the dash.
        if (end == line) {
            ok = strcmp(line, "-") == 0 && (int)strlen(line) == len - 1;
            break;
        }
        // A size must be 0 or more and be followed by its separator byte and a name.
        if (errno == ERANGE || size < 0 || size > INT_MAX || end - line + 1 >= len - 1)
            break;
        // Backslashes as "/", runs of "/" made one.
        char* name = fs_path_join(end + 1, "");
        if (!name[0]) {
            free(name);
            break;
        }
        // The offset stays 0 until the whole header is read, since the data begins after its last
        // line.
        add_record(path, name, 0, (int)size, source, 0);
    }
    fclose(fp);
    if (ok) {
        // Members lie back to back behind the header. For the lines "5 a", "3 b" and "-" the
        // header takes 4 + 4 + 2 = 10 bytes, so a starts at 10, b at 15, and the file must hold at
        // least 18.
        long long offset = header_len;
        for (int i = first; i < records.count; ++i) {
            data_record* r = record_at(i);
            r->offset = offset;
            offset += r->size;
            if (offset > file_size) {
                ok = false;
                break;
            }
        }
    }
    if (!ok) {
        // Only the names are freed: the path belongs to the loose file's record.
        for (int i = first; i < records.count; ++i)
            free(record_at(i)->name);
        records.count = first;
    }
}

} // namespace

void data_index_build(void)
{
    if (index_built)
        return;
    index_built = true;
    util_array_init(&records, (int)sizeof(data_record));
    int folders = data_dir_count();
    for (int n = 0; n < folders; ++n)
        walk_data_folder(fs_data_dir(n), n);
    sort_records();
    // Fixed before any member is added, so a member that is itself named ".saf" is not opened as
    // an archive.
    int loose = records.count;
    int archive = 0;
    for (int i = 0; i < loose; ++i) {
        data_record* r = record_at(i);
        if (!ends_with_saf(r->name))
            continue;
        // With two folders the archives get sources 2, 3 and so on, so loose files win over
        // members of the same name. One that adds nothing still uses up its number.
        read_archive(r->real_path, folders + archive);
        ++archive;
    }
    sort_records();
    // Room for one entry per record and the closing null, enough even when no name repeats.
    names = (const char**)util_xmalloc(sizeof(char*) * (size_t)(records.count + 1));
    int n = 0;
    for (int i = 0; i < records.count; ++i) {
        const char* name = record_at(i)->name;
        // Sorting put equal names side by side, so comparing with the last one kept is enough.
        // Names differing in case both stay.
        if (n == 0 || strcmp(names[n - 1], name) != 0)
            names[n++] = name;
    }
    names[n] = nullptr;
}

const util_array* data_index_records(void)
{
    data_index_build();
    return &records;
}

const char* const* data_index_names(void)
{
    data_index_build();
    return names;
}

const data_record* data_index_find(const char* rel, int* compressed)
{
    data_index_build();
    size_t n = strlen(rel);
    for (int i = 0; i < records.count; ++i) {
        const data_record* r = record_at(i);
        if (!equal_nocase_n(r->name, rel, n))
            continue;
        // The match covered all n characters of rel, so index n is still inside the record's name.
        if (r->name[n] == 0) {
            *compressed = 0;
            return r;
        }
        // Four characters include the terminator, so "a.gz" matches "a" but "a.gzip" does not.
        if (equal_nocase_n(r->name + n, ".gz", 4)) {
            *compressed = 1;
            return r;
        }
    }
    return nullptr;
}

void data_index_free(void)
{
    if (!index_built)
        return;
    for (int i = 0; i < records.count; ++i) {
        data_record* r = record_at(i);
        // A loose file's name lies inside its path, while a member owns its name and borrows the
        // archive's path. Freeing both for either kind would free memory twice.
        if (r->owns_path)
            free(r->real_path);
        else
            free(r->name);
    }
    util_array_free(&records);
    free(names);
    names = nullptr;
    index_built = false;
}

const char* const* fs_list_names(void)
{
    return data_index_names();
}
