/*
 * Opens, reads, writes and renames data streams. An open tries the real folders first and, for
 * reading, falls back to the index, which also knows archive members. Whatever the origin, the
 * result is one stream record whose byte source hides whether the data is plain, gzip or a slice
 * of an archive. The read calls share that source's position and pushed-back byte, so they can be
 * mixed on one stream. Failed reads leave their errno in the stream, because a short count alone
 * does not tell damage from the end.
 */
#include "foundation/data_file.h"
#include "foundation/data_file_impl.h"
#include "foundation/data_os.h"
#include "foundation/util_alloc.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Paths are refused, never cut, when they do not fit: a cut path names
// another file.
const size_t kMaxPath = 4096;

int plain_read_byte(byte_source* s)
{
    data_file* f = (data_file*)s;
    // Position counts from base_offset, so this limit keeps an archive member's reader out of the
    // next member.
    if (s->position >= f->size_limit)
        return -1;
    int c = getc_unlocked(f->file);
    if (c == EOF) {
        // EOF stands for both the end and a failure. The first failure's errno is kept, with EIO
        // when errno is 0.
        if (ferror(f->file) && !f->read_error)
            f->read_error = errno ? errno : EIO;
        return -1;
    }
    s->position++;
    return c;
}

int gz_read_byte(byte_source* s)
{
    data_file* f = (data_file*)s;
    unsigned char b;
    // Bytes already inflated are handed out here, one call per byte.
    if (f->out_read < f->out_fill)
        b = f->out[f->out_read++];
    else if (data_gz_read(f, &b, 1) != 1)
        return -1;
    s->position++;
    return b;
}

// "rb" reads; "wb", "ab" and "r+b" count as writing.
bool wants_write(const char* mode)
{
    return !strchr(mode, 'r') || strchr(mode, '+');
}

// fopen that, for reading, does not take a folder for a file.
FILE* open_file(const char* path, const char* mode, bool writing, data_sink** sink)
{
    // Modes with "+" go through plain fopen, so their stream has no sink.
    if (writing && !strchr(mode, '+'))
        return data_sink_open(path, mode, sink);
    FILE* fp = fopen(path, mode);
    if (!fp || writing)
        return fp;
    struct stat st;
    if (fstat(fileno(fp), &st) == 0 && S_ISDIR(st.st_mode)) {
        fclose(fp);
        return nullptr;
    }
    return fp;
}

// Wraps an open FILE; compressed data starts inflating here. Null (and the
// FILE closed) when that fails.
data_file* make_stream(FILE* fp, const char* name, long long offset, long long size,
                       bool compressed, data_sink* sink = nullptr)
{
    // The zeroed record lets fs_close clean up after a failure below, as inflating is 0 until an
    // inflate state exists.
    data_file* f = (data_file*)util_xcalloc(1, sizeof(data_file));
    f->file = fp;
    f->sink = sink;
    f->name = util_xstrdup(name);
    f->base_offset = offset;
    f->size_limit = size;
    f->src.position = 0;
    f->src.pushed = -1;
    f->src.read = plain_read_byte;
    if (offset != 0 && fseeko(fp, (off_t)offset, SEEK_SET) != 0) {
        fs_close(f);
        return nullptr;
    }
    if (compressed) {
        f->src.read = gz_read_byte;
        // Must follow the seek, since the gzip header is read from the file's current place.
        if (!data_gz_start(f, size > INT_MAX ? INT_MAX : (int)size)) {
            fs_close(f);
            return nullptr;
        }
    }
    return f;
}

data_file* open_real(const char* path, const char* mode, bool writing, bool compressed)
{
    size_t len = strlen(path);
    if (len >= kMaxPath)
        return nullptr;
    // A folder that cannot be made leaves its reason in errno.
    if (writing && !os_make_folders_along(path))
        return nullptr;
    data_sink* sink = nullptr;
    FILE* fp = open_file(path, mode, writing, &sink);
    // The ".gz" form is tried when a plain read finds nothing. From here on compressed describes
    // the file opened, not what the caller passed.
    if (!fp && !writing && !compressed) {
        std::string gz = std::string(path) + ".gz";
        fp = open_file(gz.c_str(), mode, false, nullptr);
        compressed = fp != nullptr;
    }
    if (!fp)
        return nullptr;
    // The size of a separate file is not looked up; reading runs to the end of the file.
    return make_stream(fp, path, 0, LLONG_MAX, compressed, sink);
}

// The data name's rest opened in one data folder: exactly first, then
// matched there without regard to case (writing: the existing folders and
// file in whatever case they have).
data_file* open_in_folder(const char* dir, const std::string& rel, const char* mode, bool writing)
{
    std::string path;
    bool gz = false;
    if (writing) {
        if (!os_resolve_nocase(dir, rel, true, &path, &gz))
            return nullptr;
        return open_real(path.c_str(), mode, true, false);
    }
    char* exact = fs_path_join(dir, rel.c_str());
    data_file* f = open_real(exact, mode, false, false);
    free(exact);
    if (f)
        return f;
    if (!os_resolve_nocase(dir, rel, false, &path, &gz))
        return nullptr;
    return open_real(path.c_str(), mode, false, gz);
}

} // namespace

// A name for fs_rename: "@" names live in data folder 0.
bool rename_path(const char* name, bool target, std::string* out)
{
    if (name[0] != '@') {
        *out = name;
        return out->size() < kMaxPath;
    }
    const char* dir = fs_data_dir(0);
    if (!dir || !fs_data_name_is_safe(name))
        return false;
    std::string rel = data_name_normalise(name + 1);
    bool gz = false;
    // The old file is found in any case; the target keeps its folders'
    // case and its own spelling unless a file by that name exists already.
    if (!os_resolve_nocase(dir, rel, target, out, &gz) || gz) {
        char* p = fs_path_join(dir, rel.c_str());
        *out = p;
        free(p);
    }
    return out->size() < kMaxPath;
}

data_file* fs_open(const char* name, const char* mode)
{
    if (!name || !mode)
        return nullptr;
    // Built before the open, so a file created by this call is not in the index unless it is
    // rebuilt.
    data_index_build();
    bool writing = wants_write(mode);
    if (name[0] != '@')
        return open_real(name, mode, writing, false);
    // Reading or writing, a data name stays inside the data folders.
    if (!fs_data_name_is_safe(name))
        return nullptr;
    std::string rel = data_name_normalise(name + 1);
    if (rel.empty())
        return nullptr;
    // The first folder where the open works wins, so a file in folder 0 hides one of the same name
    // in folder 1.
    for (int n = 0; n < data_dir_count(); ++n) {
        data_file* f = open_in_folder(fs_data_dir(n), rel, mode, writing);
        if (f)
            return f;
    }
    if (writing)
        return nullptr;
    int compressed = 0;
    const data_record* r = data_index_find(rel.c_str(), &compressed);
    if (!r)
        return nullptr;
    // The record points into real_path: a member with offset 10 and size 5 is read from bytes 10
    // to 14 of its archive.
    FILE* fp = open_file(r->real_path, "rb", false, nullptr);
    if (!fp)
        return nullptr;
    return make_stream(fp, name, r->offset, r->size, compressed != 0);
}

void fs_close(data_file* f)
{
    if (!f)
        return;
    // Comes before the record is freed, because the inflate state hangs from zs inside it.
    data_gz_end(f);
    if (f->file)
        fclose(f->file);
    free(f->name);
    free(f);
}

int fs_getc(data_file* f)
{
    // The byte was counted in position when it was first read, so handing it out again leaves
    // position alone.
    if (f->src.pushed >= 0) {
        int c = f->src.pushed;
        f->src.pushed = -1;
        return c;
    }
    return f->src.read(&f->src);
}

char* fs_gets(data_file* f, char* buffer, int capacity)
{
    if (capacity <= 0)
        return nullptr;
    int n = 0;
    // One place is kept for the terminator: with capacity 4, "abcdef" comes out as "abc" and then
    // "def".
    while (n < capacity - 1) {
        int c = fs_getc(f);
        if (c < 0) {
            // Null means that nothing was read. A last line without a line feed is still returned,
            // and the next call gives null.
            if (n == 0) {
                buffer[0] = 0;
                return nullptr;
            }
            break;
        }
        buffer[n++] = (char)c;
        if (c == '\n')
            break;
    }
    buffer[n] = 0;
    return buffer;
}

int fs_read(data_file* f, void* buffer, int count)
{
    if (count <= 0)
        return 0;
    unsigned char* out = (unsigned char*)buffer;
    int n = 0;
    if (f->src.pushed >= 0) {
        out[n++] = (unsigned char)f->src.pushed;
        f->src.pushed = -1;
    }
    int want = count - n;
    // Clamped in 64 bits before narrowing to int: with limit 100 and position 96, a request for 10
    // bytes becomes 4.
    long long left = f->size_limit - f->src.position;
    if (want > left)
        want = (int)left;
    if (want <= 0)
        return n;
    int got;
    if (f->compressed)
        got = data_gz_read(f, out + n, want);
    else
        got = (int)fread(out + n, 1, (size_t)want, f->file);
    // Compressed streams are left out here because data_gz_read records its own failures.
    if (got < want && !f->compressed && ferror(f->file) && !f->read_error)
        f->read_error = errno ? errno : EIO;
    f->src.position += got;
    return n + got;
}

int fs_read_error(data_file* f) { return f ? f->read_error : 0; }

int fs_putc(data_file* f, int byte)
{
    return fputc(byte, f->file) == EOF ? 0 : 1;
}

int fs_puts(data_file* f, const char* text)
{
    // Passes on the result of fputs, EOF on failure and otherwise not negative, unlike the 1 and 0
    // of fs_putc.
    return fputs(text, f->file);
}

int fs_write(data_file* f, const void* bytes, int count)
{
    if (count <= 0)
        return 0;
    return (int)fwrite(bytes, 1, (size_t)count, f->file);
}

int fs_printf(data_file* f, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    int r = vfprintf(f->file, format, ap);
    va_end(ap);
    return r;
}

int fs_scanf(data_file* f, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    int r = scan_vformat(&f->src, format, ap);
    va_end(ap);
    return r;
}

int fs_seek(data_file* f, long long position)
{
    // The limit itself is refused too: a member of 100 bytes accepts positions 0 to 99.
    if (f->compressed || position < 0 || position >= f->size_limit)
        return 0;
    // The pushed-back byte belongs to the old place. It is dropped even when the seek then fails.
    f->src.pushed = -1;
    if (fseeko(f->file, (off_t)(f->base_offset + position), SEEK_SET) != 0)
        return 0;
    f->src.position = position;
    return 1;
}

int fs_flush(data_file* f)
{
    // Flushing first pushes the buffered bytes out, so the error checks below cover them as well.
    if (fflush(f->file) != 0)
        return EOF;
    // A write that failed earlier (its bytes dropped) fails every later flush.
    if (f->sink && f->sink->error) {
        errno = f->sink->error;
        return EOF;
    }
    if (ferror(f->file)) {
        errno = EIO;
        return EOF;
    }
    return 0;
}

int fs_rename(const char* old_name, const char* new_name)
{
    if (!old_name || !new_name)
        return 0;
    std::string from, to;
    // Both names are resolved before anything on disk is touched.
    if (!rename_path(old_name, false, &from) || !rename_path(new_name, true, &to))
        return 0;
    return os_rename_noreplace(from.c_str(), to.c_str()) ? 1 : 0;
}
