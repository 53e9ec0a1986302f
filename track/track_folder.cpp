#include "track/track_folder.h"
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include "foundation/data_file.h"
#include "foundation/strpool.h"
#include "foundation/util_alloc.h"

const char* track_dir = nullptr;
const char* track_title = nullptr;

char* track_file_path(const char* file)
{
    if (!track_dir || !file)
        return nullptr;
    size_t n = strlen(track_dir) + strlen(file) + 3;
    char* path = (char*)util_xmalloc(n);
    snprintf(path, n, "@%s/%s", track_dir, file);
    return path;
}

namespace {

constexpr size_t TRACK_TITLE_MAX = 255;

struct track_entry {
    const char* dir;
    const char* title;
};
std::vector<track_entry> tracks;

int ends_with(const std::string& s, const char* tail)
{
    const size_t t = strlen(tail);
    return s.size() >= t && s.compare(s.size() - t, t, tail) == 0;
}

// The first line of the folder's "desc": up to the end, a CR, an LF or a NUL.
const char* title_of(const char* dir)
{
    std::string path = std::string("@") + dir + "/desc";
    data_file* f = fs_open(path.c_str(), "rb");
    if (!f)
        return dir;
    // Bounded: a desc without a line end is not read whole into a title.
    std::string title;
    for (int c; title.size() < TRACK_TITLE_MAX && (c = fs_getc(f)) >= 0 && c != '\r' && c != '\n' && c != 0;)
        title += (char)c;
    fs_close(f);
    return strpool_intern(title.c_str());
}

int title_greater(const char* a, const char* b)
{
    for (;; a++, b++) {
        const int ca = tolower((unsigned char)*a), cb = tolower((unsigned char)*b);
        if (ca != cb)
            return ca > cb;
        if (!ca)
            return 0;
    }
}

bool same_nocase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++)
        if (tolower((unsigned char)a[i]) != tolower((unsigned char)b[i]))
            return false;
    return true;
}

}  // namespace

void track_list_build(void)
{
    tracks.clear();
    std::vector<std::string> dirs;
    for (const char* const* n = fs_list_names(); n && *n; n++) {
        std::string name = *n;
        if (!name.empty() && name[0] == '@')
            name.erase(0, 1);
        // A save's record marks a track folder too: a save cut short is
        // put right at start-up even when a file of the track is missing.
        static const char* const marks[] = {"/terrain.hf", "/terrain.hf.gz", "/save_record", "/save_journal"};
        size_t cut = 0;
        for (const char* m : marks)
            if (!cut && ends_with(name, m))
                cut = name.size() - strlen(m);
        if (!cut)
            continue;
        std::string dir = name.substr(0, cut);
        // Only folders that stay inside the data folders can be tracks.
        if (dir.empty() || !fs_data_name_is_safe(("@" + dir).c_str()))
            continue;
        // The data layer finds names without regard to case: folders that
        // differ only in case are one folder, listed once.
        bool seen = false;
        for (const std::string& d : dirs)
            seen = seen || same_nocase(d, dir);
        if (!seen)
            dirs.push_back(dir);
    }
    std::sort(dirs.begin(), dirs.end());
    for (const std::string& d : dirs) {
        const char* dir = strpool_intern(d.c_str());
        tracks.push_back({dir, title_of(dir)});
    }
    const size_t n = tracks.size();
    for (size_t i = 0; i + 1 < n; i++)
        for (size_t j = i + 1; j < n; j++)
            if (title_greater(tracks[i].title, tracks[j].title))
                std::swap(tracks[i], tracks[j]);
}

int track_list_count(void)
{
    return (int)tracks.size();
}

const char* track_list_dir(int i)
{
    return i >= 0 && i < (int)tracks.size() ? tracks[i].dir : nullptr;
}

const char* track_list_title(int i)
{
    return i >= 0 && i < (int)tracks.size() ? tracks[i].title : nullptr;
}

int track_list_find(const char* dir)
{
    if (!dir)
        return -1;
    for (size_t i = 0; i < tracks.size(); i++)
        if (strcmp(tracks[i].dir, dir) == 0)
            return (int)i;
    return -1;
}
