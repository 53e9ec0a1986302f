#include "track/track_save.h"
#include <sys/stat.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "foundation/data_file.h"
#include "foundation/file_replace.h"
#include "foundation/msg_ring.h"
#include "track/track_folder.h"

namespace {

const char journal_name[] = "save_journal";
const char journal_header[] = "rvsave 1\n";

// The files a save of a track folder writes, for a save cut short before
// its journal was written (its temporary files are all there is of it).
const char* const saved_names[] = {"billboards", "timing_gates", "terrain.hf", "terrain.png", "shading.ppm",
                                   "shadingx2.ppm", "tilemap", "decals", "statues", "edinfo",
                                   "track.pov", "track-terrain.png"};

bool exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// What a save leaves behind are plain files; anything else in the way of a
// name is not ours to move.
bool is_file(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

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

// A file name of the journal: one name inside the folder.
bool plain_name(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos;
}

struct journal_entry {
    std::string name;
    int had_old;
};

bool read_journal(const std::string& path, std::vector<journal_entry>* out)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return false;
    char line[1024];
    bool ok = fgets(line, sizeof line, f) && strcmp(line, journal_header) == 0;
    while (ok && fgets(line, sizeof line, f)) {
        char* nl = strchr(line, '\n');
        if (!nl || nl - line < 3 || (line[0] != '0' && line[0] != '1') || line[1] != ' ')
            continue;
        *nl = 0;
        if (plain_name(line + 2))
            out->push_back({line + 2, line[0] == '1'});
    }
    fclose(f);
    return ok;
}

} // namespace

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
    if (!fs_user_data_dir()) {
        // The first data folder would be the program's: the shipped track
        // must not be overwritten.
        msg_print("Can't save: there is no user data folder to save the track in");
        s->failed = 1;
        return 0;
    }
    s->folder_path = user_folder(track_folder);
    // What an earlier save left is put right before this one starts.
    track_save_recover(track_folder);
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
    const std::string journal = s->folder_path + journal_name;
    // Every new file reaches the disk before any old one is touched.
    for (size_t i = 0; ok && i < n; i++)
        if (!file_sync_path(path(i, ".tmp").c_str())) {
            file_replace_say_failed(s->files[i].c_str(), errno);
            ok = 0;
        }
    std::vector<char> aside(n, 0), had_old(n, 0);
    if (ok) {
        std::string text = journal_header;
        for (size_t i = 0; i < n; i++) {
            had_old[i] = exists(path(i, ""));
            text += std::string(had_old[i] ? "1 " : "0 ") + s->files[i] + "\n";
        }
        ok = file_replace_write(journal.c_str(), text.data(), text.size());
    }
    // The old files go aside first and come back when any rename fails, so
    // the folder holds the old set or the new one, never a mix.
    size_t placed = 0;
    for (size_t i = 0; ok && i < n; i++) {
        if (!had_old[i])
            continue;
        if (file_replace_os.rename(path(i, "").c_str(), path(i, ".old").c_str()) != 0) {
            msg_printf("Can't write '%s'", s->files[i].c_str());
            ok = 0;
        } else {
            aside[i] = 1;
        }
    }
    for (; ok && placed < n; placed++)
        if (file_replace_os.rename(path(placed, ".tmp").c_str(), path(placed, "").c_str()) != 0) {
            msg_printf("Can't write '%s'", s->files[placed].c_str());
            ok = 0;
            break;
        }
    int whole = 1;
    for (size_t i = 0; i < n; i++) {
        if (ok) {
            remove(path(i, ".old").c_str());
            continue;
        }
        if (i < placed)
            remove(path(i, "").c_str());
        if (aside[i] && file_replace_os.rename(path(i, ".old").c_str(), path(i, "").c_str()) != 0) {
            msg_printf("The old '%s' is kept as '%s.old'", s->files[i].c_str(), s->files[i].c_str());
            whole = 0;
        }
        remove(path(i, ".tmp").c_str());
    }
    // Left in place only when the old set could not be brought back: the
    // next load tries again.
    if (whole)
        remove(journal.c_str());
    if (!s->folder_path.empty())
        file_sync_folder_of(journal.c_str());
    s->files.clear();
    return ok;
}

void track_save_recover(const char* track_folder)
{
    const std::string folder = user_folder(track_folder);
    if (folder.empty())
        return;
    const std::string journal = folder + journal_name;
    std::vector<journal_entry> entries;
    const bool journaled = read_journal(journal, &entries);
    bool forward = journaled && !entries.empty();
    for (const journal_entry& e : entries)
        forward = forward && (is_file(folder + e.name + ".tmp") || exists(folder + e.name));
    bool acted = journaled || exists(journal);
    if (forward) {
        for (const journal_entry& e : entries)
            if (is_file(folder + e.name + ".tmp"))
                rename((folder + e.name + ".tmp").c_str(), (folder + e.name).c_str());
        for (const journal_entry& e : entries)
            remove((folder + e.name + ".old").c_str());
    } else {
        for (const journal_entry& e : entries) {
            const std::string p = folder + e.name;
            if (is_file(p + ".old"))
                rename((p + ".old").c_str(), p.c_str());
            else if (!e.had_old && !is_file(p + ".tmp"))
                remove(p.c_str()); // new in the save and already in place
            remove((p + ".tmp").c_str());
        }
        // No journal: the save was still writing its temporary files (or
        // the journal itself).
        if (is_file(journal + ".tmp")) {
            remove((journal + ".tmp").c_str());
            acted = true;
        }
        for (const char* name : saved_names) {
            const std::string p = folder + name;
            if (is_file(p + ".old")) {
                rename((p + ".old").c_str(), p.c_str());
                acted = true;
            }
            if (is_file(p + ".tmp")) {
                remove((p + ".tmp").c_str());
                acted = true;
            }
        }
    }
    if (!acted)
        return;
    remove(journal.c_str());
    file_sync_folder_of(journal.c_str());
    if (forward)
        msg_printf("Track '%.100s': a save was cut short; it is finished now: the new files are in place",
                   track_folder);
    else
        msg_printf("Track '%.100s': a save was cut short; it is undone: the old files are kept", track_folder);
}

void track_save_recover_all(void)
{
    for (int i = 0; i < track_list_count(); i++)
        track_save_recover(track_list_dir(i));
}
