#pragma once
#include <cstdio>
// Data files: plain files, gzip files and members of ".saf" archives, found
// through the data folders. A name beginning with "@" is a data name: it is
// looked for in each data folder in turn (the user's first; a name that
// misses exactly is matched there without regard to case), then among the
// indexed files and archive members without regard to case, a ".gz" form
// standing for the gzip-compressed data. Backslashes in data names read as "/".
struct data_file;

// Modes "rb" and "wb" ("wbx": a new file only, not made through a link);
// a mode without "r", or with "+", writes. A data name
// opened for writing is made in the first data folder where that works,
// normally the user's, with its folders created.
data_file* fs_open(const char* name, const char* mode);
void fs_close(data_file* f);
int fs_getc(data_file* f);
char* fs_gets(data_file* f, char* buffer, int capacity);
int fs_read(data_file* f, void* buffer, int count);
// 0 while every read gave the data up to its end; else the errno of the
// first read that failed (EIO for damaged or cut-short compressed data):
// a short read is then not the end of the file.
int fs_read_error(data_file* f);
int fs_putc(data_file* f, int byte);
int fs_puts(data_file* f, const char* text);
int fs_write(data_file* f, const void* bytes, int count);
int fs_printf(data_file* f, const char* format, ...) __attribute__((format(printf, 2, 3)));
int fs_scanf(data_file* f, const char* format, ...);
// Plain data only: a compressed stream cannot seek (0). Positions are 64-bit.
int fs_seek(data_file* f, long long position);
// 0 when every byte written so far reached the file; EOF when the flush or
// any earlier write failed.
int fs_flush(data_file* f);
// "@" names are taken in data folder 0. Fails (0) when the new name exists:
// an existing file is never replaced.
int fs_rename(const char* old_name, const char* new_name);
// Null-terminated list of every distinct data name, in index order.
const char* const* fs_list_names(void);
const char* fs_data_dir(int n);
// The user's own data folder (data folder 0, ending in "/"), or null when
// there is none (no home folder): then the first data folder is the
// program's.
const char* fs_user_data_dir(void);
void fs_open_home_in_shell(void);
// Names the log file ("lastlog.txt" in the user's data folder) and verifies
// the base archive "zzzz.saf" against the expected digest; 1 when found.
int fs_startup_check(void);
// The same without the log file, for the tools that must see the game's
// data as the game sees it: indexes the data folders and verifies the base
// archive; 1 when found.
int fs_find_game_data(void);

// 1 when name is a data name that stays inside the data folders: it begins
// with "@", its rest does not begin with "/" and has no ".." component
// (backslashes count as "/"). Names taken from files, replays and packets
// must pass before they are opened.
int fs_data_name_is_safe(const char* name);

// The two texts joined, backslashes turned into "/" and runs of "/" made
// one; null when either is null. The caller frees the result with free().
char* fs_path_join(const char* a, const char* b);

// The expected RIPEMD-160 digest of the base archive's first MiB, as 40 hex
// digits. The build compiles the real one into the program, which sets it
// before main; null when none was set.
void fs_set_base_archive_digest(const char* hex);
const char* fs_base_archive_digest(void);

// Tests only: forget the data folders, the index and the name list, so the
// next use works them out again from the environment.
void fs_reset_for_test(void);
