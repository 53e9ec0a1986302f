#include "track/track_save.h"
#include <cstdio>
#include <cstdlib>
#include "foundation/data_file.h"
#include "foundation/msg_ring.h"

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
    if (ok) {
        for (const std::string& f : s->files) {
            const std::string to = s->folder_path + f;
            if (rename((to + ".tmp").c_str(), to.c_str()) != 0) {
                msg_printf("Can't write '%s'", f.c_str());
                ok = 0;
            }
        }
    }
    if (!ok)
        for (const std::string& f : s->files)
            remove((s->folder_path + f + ".tmp").c_str());
    s->files.clear();
    return ok;
}
