#pragma once
#include <cstdio>
// Data files: plain files, gzip files and members of ".saf" archives, found
// through the data folders. A name beginning with "@" is a data name.
struct data_file;

data_file* fs_open(const char* name, const char* mode);
void fs_close(data_file* f);
int fs_getc(data_file* f);
char* fs_gets(data_file* f, char* buffer, int capacity);
int fs_read(data_file* f, void* buffer, int count);
int fs_putc(data_file* f, int byte);
int fs_puts(data_file* f, const char* text);
int fs_write(data_file* f, const void* bytes, int count);
int fs_printf(data_file* f, const char* format, ...) __attribute__((format(printf, 2, 3)));
int fs_scanf(data_file* f, const char* format, ...);
int fs_seek(data_file* f, int position);
int fs_flush(data_file* f);
int fs_rename(const char* old_name, const char* new_name);
// Null-terminated list of every distinct data name, in index order.
const char* const* fs_list_names(void);
const char* fs_data_dir(int n);
void fs_open_home_in_shell(void);
int fs_startup_check(void);
