#pragma once
// Shared by the model and GL tests: a private data folder set up before the
// data layer is first used, and small file helpers.
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/data_file.h"
#include "foundation/model.h"

namespace model_fixtures {

// The folder's path for the clean-up at exit (outlives every string).
inline char* root_for_removal()
{
    static char path[64];
    return path;
}
inline int remove_entry(const char* path, const struct stat*, int, struct FTW*)
{
    return remove(path);
}
inline void remove_root()
{
    if (root_for_removal()[0])
        nftw(root_for_removal(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

// A fresh folder for this process; RV_HOME and the user's data folder point
// into it, so "@" names resolve there and nothing outside is touched.
inline const std::string& root()
{
    static std::string dir = [] {
        char tmpl[] = "/tmp/rv_model_test_XXXXXX";
        const char* made = mkdtemp(tmpl);
        std::string d = made ? made : "/tmp";
        mkdir((d + "/user").c_str(), 0755);
        mkdir((d + "/home").c_str(), 0755);
        setenv("XDG_DATA_HOME", (d + "/user").c_str(), 1);
        setenv("RV_HOME", (d + "/home").c_str(), 1);
        if (made) {
            snprintf(root_for_removal(), 64, "%s", made);
            atexit(remove_root);
        }
        return d;
    }();
    return dir;
}

// The data folder that "@" names are found in (RV_HOME).
inline std::string data_path(const std::string& rel)
{
    return root() + "/home/" + rel;
}

inline void make_parents(const std::string& path)
{
    for (size_t i = 1; i < path.size(); i++)
        if (path[i] == '/')
            mkdir(path.substr(0, i).c_str(), 0755);
}

inline void write_file(const std::string& path, const std::string& bytes)
{
    make_parents(path);
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        abort();
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

inline std::string read_file(const std::string& path)
{
    std::string out;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    fclose(f);
    return out;
}

// Writes the text as a file in the scratch folder and loads it.
inline model* load_text(const std::string& file, const std::string& text)
{
    std::string path = root() + "/" + file;
    write_file(path, text);
    return model_load(path.c_str());
}

inline int mesh_count(const model* m)
{
    int n = 0;
    for (; m; m = m->next)
        n++;
    return n;
}

} // namespace model_fixtures

#include "platform/volp_log.h"

namespace model_fixtures {

// Sends the platform log to a file of this process and starts it anew.
inline std::string log_path()
{
    return root() + "/log.txt";
}
inline void start_log()
{
    setenv("VOLP_LOGFILE", log_path().c_str(), 1);
    volp_log_reset_for_test();
}
inline std::string log_text()
{
    return read_file(log_path());
}

} // namespace model_fixtures
