#pragma once
// Inside of the data-file layer: the stream record, the compressed reader and
// the data index. Nothing outside foundation/data_*.cpp uses this.
#include "foundation/byte_source.h"
#include "foundation/util_array.h"

#include <zlib.h>

#include <cstdio>
#include <string>

enum {
    DATA_GZ_IN_SIZE = 16384,
    DATA_GZ_OUT_SIZE = 1024,
};

struct data_file;

// The end of a stream opened for writing: its descriptor, written through
// file_replace_os, and the first failure met.
struct data_sink {
    int fd;
    int error;          // errno of the first failed write, 0 when none
    long long written;  // bytes that reached the descriptor
};
// Opens path for writing ("w": made empty; "a": appended) as a stream
// whose bytes go through the sink; null with errno when it cannot.
FILE* data_sink_open(const char* path, const char* mode, data_sink** sink);
// Flushes a written stream and syncs it to the disk; 0 with errno when a
// byte or the sync failed.
int data_file_sync(data_file* f);

// One open stream. The byte source comes first: the scanner's view of the
// stream is the stream. Its position is the read position (bytes delivered
// so far) and its pushed-back byte is the stream's.
struct data_file {
    byte_source src;
    FILE* file;
    long long base_offset;   // where the data begins in the file
    long long size_limit;    // bytes readable from base_offset
    int compressed;          // gzip data, inflated on reading
    int compressed_size;     // compressed bytes that belong to the data
    int compressed_used;     // compressed bytes read so far
    int finished;            // the data has ended (stream end, or damage)
    int inflating;           // zs holds an inflate state to end
    int warned;              // damage was logged once already
    int read_error;          // errno of the first failed read, 0 when none
    char* name;              // as opened, for the log
    data_sink* sink;         // a written stream's end; null for reading
    z_stream zs;
    int out_fill;            // bytes held in out
    int out_read;            // bytes of out delivered
    unsigned char in[DATA_GZ_IN_SIZE];
    unsigned char out[DATA_GZ_OUT_SIZE];
};

// Reads the gzip member header at the file's current place and starts the
// inflate; 0 when the header is bad.
int data_gz_start(data_file* f, int compressed_size);
// Up to count inflated bytes into buf; fewer only at the end of the data.
int data_gz_read(data_file* f, unsigned char* buf, int count);
void data_gz_end(data_file* f);

// One indexed file or archive member.
struct data_record {
    char* real_path;     // the file holding the data (an archive's path is shared by its members)
    char* name;          // relative to the data folder, or the member name
    long long offset;    // where the data begins in real_path
    int size;
    int source;          // precedence: folder n is n, archives follow in index order
    int owns_path;       // real_path is this record's own allocation
};

// Builds the index once (no-op afterwards).
void data_index_build(void);
const util_array* data_index_records(void);
const char* const* data_index_names(void);
// The first record named rel (ignoring case), or named rel + ".gz" (then
// *compressed is set); null when none.
const data_record* data_index_find(const char* rel, int* compressed);
void data_index_free(void);

// Data folders: how many there are (0..2).
int data_dir_count(void);
void data_dirs_free(void);

// The real path fs_rename takes for a name ("@" names in data folder 0);
// target: a name to be made, kept as spelled unless one exists already.
bool rename_path(const char* name, bool target, std::string* out);

// rel of a data name: "@" removed, backslashes as "/", runs of "/" made one,
// no leading "/".
std::string data_name_normalise(const char* name_without_at);
