#pragma once
// The folder of the loaded track and its title. The folder is a data name
// without its "@" ("hollowcrest"); the track's files are
// "@" + track_dir + "/" + file name. Both are none while no track is loaded.

extern const char* track_dir;
extern const char* track_title;

// "@" + track_dir + "/" + file (util_xmalloc, the caller frees it); none
// while there is no track folder.
char* track_file_path(const char* file);
