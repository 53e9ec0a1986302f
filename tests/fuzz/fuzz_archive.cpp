// ".saf" archives and gzip data files through the data layer: the input is
// an archive in the program's data folder (selector 0), or a gzip file in
// the user's (selector 1); every name found is opened and read.
#include <cstdlib>
#include <string>

#include "foundation/data_file.h"
#include "fuzz/fuzz_support.h"

namespace {

// Reads a little through each access path, then the rest in blocks.
void read_some(data_file* f)
{
    char line[256];
    fs_gets(f, line, sizeof line);
    fs_getc(f);
    char buf[4096];
    int total = 0;
    for (int n; total < (1 << 22) && (n = fs_read(f, buf, sizeof buf)) > 0;)
        total += n;
    if (fs_seek(f, 3))
        fs_read(f, buf, 17);
}

}  // namespace

FUZZ_SET_UP_BEFORE_RUNS

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::init(false);
    fuzz::reader in{data, size};
    const int which = in.byte() & 1;
    const std::string bytes = in.rest();
    if (which == 0) {
        fuzz::put(fuzz::home_dir(), "fz.saf", bytes);
        fuzz::rescan();
        const char* const* names = fs_list_names();
        for (int i = 0; names && names[i] && i < 64; i++) {
            const std::string name = std::string("@") + names[i];
            if (data_file* f = fs_open(name.c_str(), "rb")) {
                read_some(f);
                fs_close(f);
            }
        }
        fuzz::remove_file(fuzz::home_dir(), "fz.saf");
    } else {
        fuzz::put(fuzz::user_dir(), "fz.txt.gz", bytes);
        fuzz::rescan();
        if (data_file* f = fs_open("@fz.txt", "rb")) {
            read_some(f);
            fs_close(f);
        }
        fuzz::remove_file(fuzz::user_dir(), "fz.txt.gz");
    }
    fuzz::rescan();
    return 0;
}
