/*
 * Works out at most two data folders on first use and keeps them until they are freed. The user's
 * folder comes first when there is one, then RV_HOME or, failing that, the program's folder. The
 * accessors share this lazy step, so after a reset the next call reads the environment again. The
 * path helpers give names one form, with "/" as the separator.
 */
#include "foundation/data_file.h"
#include "foundation/data_file_impl.h"
#include "foundation/data_os.h"
#include "foundation/util_alloc.h"

#include <cstdlib>
#include <cstring>

namespace {

bool dirs_known = false;
bool have_user_dir = false;
int dir_count = 0;
char* dirs[2] = {nullptr, nullptr};

void add_dir(const std::string& folder)
{
    // Leaves exactly one slash at the end, so callers can append a file name directly.
    char* p = fs_path_join(folder.c_str(), "/");
    if (p)
        dirs[dir_count++] = p;
}

void work_out_dirs(void)
{
    if (dirs_known)
        return;
    dirs_known = true;
    std::string base = os_user_data_base();
    if (!base.empty()) {
        add_dir(base + "/Rutvane");
        // Without a user folder, dirs[0] holds the second choice, so the index alone does not tell
        // whose folder it is.
        have_user_dir = dir_count == 1;
    }
    // An empty RV_HOME would make the file system's root a data folder.
    const char* home = getenv("RV_HOME");
    if (home && home[0]) {
        add_dir(home);
    } else {
        std::string prog = os_program_folder();
        if (!prog.empty())
            add_dir(prog);
    }
}

} // namespace

const char* fs_data_dir(int n)
{
    work_out_dirs();
    if (n < 0 || n >= dir_count)
        return nullptr;
    return dirs[n];
}

const char* fs_user_data_dir(void)
{
    work_out_dirs();
    return have_user_dir ? dirs[0] : nullptr;
}

int data_dir_count(void)
{
    work_out_dirs();
    return dir_count;
}

void data_dirs_free(void)
{
    for (int i = 0; i < dir_count; ++i)
        free(dirs[i]);
    dirs[0] = dirs[1] = nullptr;
    dir_count = 0;
    dirs_known = false;
    have_user_dir = false;
}

char* fs_path_join(const char* a, const char* b)
{
    if (!a || !b)
        return nullptr;
    size_t na = strlen(a), nb = strlen(b);
    // Joining can drop characters but adds none, so the two lengths and the terminator suffice.
    char* out = (char*)util_xmalloc(na + nb + 1);
    size_t n = 0;
    for (int part = 0; part < 2; ++part) {
        const char* s = part ? b : a;
        for (; *s; ++s) {
            char c = *s == '\\' ? '/' : *s;
            // Checks what was written last, so a run across the seam shrinks too: "a/" and "/b"
            // give "a/b".
            if (c == '/' && n > 0 && out[n - 1] == '/')
                continue;
            out[n++] = c;
        }
    }
    out[n] = 0;
    return out;
}

std::string data_name_normalise(const char* name)
{
    std::string out;
    for (const char* s = name; *s; ++s) {
        char c = *s == '\\' ? '/' : *s;
        if (c == '/' && (out.empty() || out.back() == '/'))
            continue;
        out += c;
    }
    return out;
}

int fs_data_name_is_safe(const char* name)
{
    if (!name || name[0] != '@')
        return 0;
    const char* s = name + 1;
    if (*s == 0 || *s == '/' || *s == '\\')
        return 0;
    // Walk the components; a ".." one climbs out of the folder.
    while (*s) {
        const char* e = s;
        while (*e && *e != '/' && *e != '\\')
            ++e;
        // Whole components are compared: "@a/..b" passes and "@a/../b" is refused.
        if (e - s == 2 && s[0] == '.' && s[1] == '.')
            return 0;
        s = *e ? e + 1 : e;
    }
    return 1;
}

void fs_reset_for_test(void)
{
    data_index_free();
    data_dirs_free();
}
