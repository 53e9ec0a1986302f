#pragma once
// The folder of the loaded track, its title, and the list of the tracks
// the data folders hold. A folder is a data name without its "@"
// ("hollowcrest"); the track's files are "@" + track_dir + "/" + file name.
// track_dir and track_title are none while no track is loaded.

extern const char* track_dir;
extern const char* track_title;

// "@" + track_dir + "/" + file (util_xmalloc, the caller frees it); none
// while there is no track folder.
char* track_file_path(const char* file);

// The track list: every data name ending "/terrain.hf" or "/terrain.hf.gz"
// names a track folder; its title is the first line of its "desc" (the
// folder's name without one). Sorted by title without regard to case.
// Folders and titles are pooled.
void track_list_build(void);
int track_list_count(void);
const char* track_list_dir(int i);
const char* track_list_title(int i);
// Index of the folder (compared exactly), or -1.
int track_list_find(const char* dir);
