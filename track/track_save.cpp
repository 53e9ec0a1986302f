#include "track/track_save.h"
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include "foundation/data_file.h"
#include "foundation/msg_ring.h"

int (*track_save_rename)(const char* from, const char* to) = rename;

int track_save_begin(track_save_set* s, const char* track_folder)
{
    s->files.clear();
    s->failed = 0;
    s->folder_path.clear();
    const std::string name = std::string("@") + (track_folder ? track_folder : "");
    if (!track_folder || !track_folder[0] || !fs_data_name_is_safe(name.c_str())) {
        msg_printf("Can't save the track to '%.900s'", name.c_str());
        s->failed = 1;
        return 0;
    }
    const char* user = fs_user_data_dir();
    if (!user) {
        // The first data folder would be the program's: the shipped track
        // must not be overwritten.
        msg_print("Can't save: there is no user data folder to save the track in");
        s->failed = 1;
        return 0;
    }
    char* path = fs_path_join(user, (std::string(track_folder) + "/").c_str());
    s->folder_path = path;
    free(path);
    return 1;
}

std::string track_save_tmp_path(track_save_set* s, const char* file)
{
    s->files.push_back(file);
    return s->folder_path + file + ".tmp";
}

void track_save_result(track_save_set* s, const char* file, int ok)
{
    if (ok)
        return;
    msg_printf("Can't write '%s'", file);
    s->failed = 1;
}

int track_save_commit(track_save_set* s)
{
    int ok = !s->failed && !s->folder_path.empty();
    const size_t n = s->files.size();
    auto path = [&](size_t i, const char* suffix) { return s->folder_path + s->files[i] + suffix; };
    // The old files go aside first and come back when any rename fails, so
    // the folder holds the old set or the new one, never a mix.
    std::vector<char> aside(n, 0);
    size_t placed = 0;
    for (size_t i = 0; ok && i < n; i++) {
        struct stat st;
        if (stat(path(i, "").c_str(), &st) != 0)
            continue;
        if (track_save_rename(path(i, "").c_str(), path(i, ".old").c_str()) != 0) {
            msg_printf("Can't write '%s'", s->files[i].c_str());
            ok = 0;
        } else {
            aside[i] = 1;
        }
    }
    for (; ok && placed < n; placed++)
        if (track_save_rename(path(placed, ".tmp").c_str(), path(placed, "").c_str()) != 0) {
            msg_printf("Can't write '%s'", s->files[placed].c_str());
            ok = 0;
            break;
        }
    for (size_t i = 0; i < n; i++) {
        if (ok) {
            remove(path(i, ".old").c_str());
            continue;
        }
        if (i < placed)
            remove(path(i, "").c_str());
        if (aside[i] && track_save_rename(path(i, ".old").c_str(), path(i, "").c_str()) != 0)
            msg_printf("The old '%s' is kept as '%s.old'", s->files[i].c_str(), s->files[i].c_str());
        remove(path(i, ".tmp").c_str());
    }
    s->files.clear();
    return ok;
}
