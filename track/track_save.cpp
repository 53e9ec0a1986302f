#include "track/track_save.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/data_file.h"
#include "foundation/file_replace.h"
#include "foundation/msg_ring.h"
#include "track/track_folder.h"

namespace {

// The user's copy of a track folder, ending in "/"; empty when none.
std::string user_folder(const char* track_folder)
{
    const char* user = fs_user_data_dir();
    if (!user || !track_folder || !track_folder[0] ||
        !fs_data_name_is_safe((std::string("@") + track_folder).c_str()))
        return "";
    char* path = fs_path_join(user, (std::string(track_folder) + "/").c_str());
    std::string out = path ? path : "";
    free(path);
    return out;
}

bool is_file(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The files the last release's save wrote: its journal named no others.
bool saved_by_old_release(const std::string& name)
{
    static const char* const saved[] = {"billboards", "timing_gates", "terrain.hf", "terrain.png",
                                        "shading.ppm", "shadingx2.ppm", "tilemap", "decals",
                                        "statues", "edinfo", "track.pov", "track-terrain.png"};
    for (const char* s : saved)
        if (name == s)
            return true;
    return false;
}

// The journal an earlier release wrote ("save_journal": "rvsave 1", then
// "<0|1> <name>" lines) beside "<name>.tmp" and "<name>.old" files. It
// cannot tell a finished save from an unfinished one, so only what loses
// nothing is done: a file set aside whose place is empty comes back, the
// temporaries it names go, then the journal. A current file is never
// replaced by its ".old". 1 when there was a journal.
int recover_old_journal(const std::string& folder)
{
    const std::string journal = folder + "save_journal";
    FILE* f = is_file(journal) ? fopen(journal.c_str(), "rb") : nullptr;
    if (!f)
        return 0;
    char line[1024];
    std::vector<std::string> names;
    const bool ours = fgets(line, sizeof line, f) && strcmp(line, "rvsave 1\n") == 0;
    while (ours && fgets(line, sizeof line, f)) {
        char* nl = strchr(line, '\n');
        if (!nl || nl - line < 3 || (line[0] != '0' && line[0] != '1') || line[1] != ' ')
            continue;
        *nl = 0;
        if (saved_by_old_release(line + 2))
            names.push_back(line + 2);
    }
    fclose(f);
    if (!ours)
        return 0; // not a journal of ours: not ours to remove either
    for (const std::string& n : names) {
        const std::string p = folder + n;
        struct stat st;
        if (lstat(p.c_str(), &st) != 0 && errno == ENOENT && is_file(p + ".old"))
            file_replace_os.rename((p + ".old").c_str(), p.c_str());
        if (is_file(p + ".tmp"))
            file_set_os.unlink((p + ".tmp").c_str());
    }
    file_set_os.unlink(journal.c_str());
    file_sync_folder_of(journal.c_str());
    return 1;
}

void say_repair(const char* track, file_set_repair r, const std::vector<std::string>& lost)
{
    switch (r) {
    case FILE_SET_FINISHED:
        msg_printf("Track '%.100s': a save was cut short; it is finished now: the new files are in place", track);
        break;
    case FILE_SET_UNDONE:
        msg_printf("Track '%.100s': a save was cut short; it is undone: the old files are kept", track);
        break;
    case FILE_SET_PARTIAL:
        for (const std::string& n : lost)
            msg_printf("Track '%.100s': a save was cut short and its new '%.100s' was lost; the rest of the save "
                       "is in place", track, n.c_str());
        break;
    case FILE_SET_FAILED:
        msg_printf("Track '%.100s': a save was cut short and could not be put right; it is tried again at the "
                   "next start", track);
        break;
    case FILE_SET_CLEAN:
    case FILE_SET_BUSY:
        break;
    }
}

} // namespace

int track_save_begin(track_save_set* s, const char* track_folder)
{
    s->track = track_folder ? track_folder : "";
    s->set.failed = 1;
    const std::string name = "@" + s->track;
    if (s->track.empty() || !fs_data_name_is_safe(name.c_str())) {
        msg_printf("Can't save the track to '%.900s'", name.c_str());
        return 0;
    }
    if (!fs_user_data_dir()) {
        // The first data folder would be the program's: the shipped track
        // must not be overwritten.
        msg_print("Can't save: there is no user data folder to save the track in");
        return 0;
    }
    const std::string folder = user_folder(track_folder);
    struct stat st;
    if (stat(folder.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        file_replace_say_failed(folder.c_str(), ENOTDIR);
        return 0;
    }
    // What an earlier save left is put right before this one starts.
    file_set_repair repair = FILE_SET_CLEAN;
    std::vector<std::string> lost;
    const int ok = file_set_begin(&s->set, folder, &repair, &lost);
    if (ok && recover_old_journal(s->set.folder) && repair == FILE_SET_CLEAN)
        repair = FILE_SET_UNDONE;
    say_repair(track_folder, repair, lost);
    return ok;
}

data_file* track_save_open(track_save_set* s, const char* file) { return file_set_open(&s->set, file); }

int track_save_close(track_save_set* s, const char* file, data_file* f, int ok)
{
    return file_set_close(&s->set, file, f, ok);
}

int track_save_commit(track_save_set* s) { return file_set_commit(&s->set); }

void track_save_recover(const char* track_folder)
{
    const std::string folder = user_folder(track_folder);
    struct stat st;
    if (folder.empty() || stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return;
    // A save under way (this program's or another's, the race server's
    // load among them) is left to finish.
    const int lock = file_set_lock(folder, 0);
    if (lock < 0)
        return;
    std::vector<std::string> lost;
    file_set_repair r = file_set_recover_held(folder, &lost);
    if (recover_old_journal(folder) && r == FILE_SET_CLEAN)
        r = FILE_SET_UNDONE;
    file_set_unlock(lock);
    say_repair(track_folder, r, lost);
}

void track_save_recover_all(void)
{
    for (int i = 0; i < track_list_count(); i++)
        track_save_recover(track_list_dir(i));
}
