#pragma once
// A writer into an open stream (the form the save takes) run on its own:
// into the named file ("@" data name or real path), replaced through a
// temporary as file_replace does.
#include <string>

#include "foundation/file_replace.h"

struct data_file;

// 1 when the writer wrote everything and the file is in place.
inline int rv_write_into(const std::string& name, int (*writer)(data_file*))
{
    file_replace r;
    data_file* f = file_replace_open(&r, name.c_str());
    return f ? file_replace_close(&r, writer(f)) : 0;
}
