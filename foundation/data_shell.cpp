/*
 * Opens data folder 0 in the desktop's folder opener.
 */
#include "foundation/data_file.h"
#include "foundation/data_os.h"

#include <cstring>
#include <string>

void fs_open_home_in_shell(void)
{
    const char* home = fs_data_dir(0);
    if (!home)
        return;
    if (strlen(home) < 1024)
        os_make_folders_along(home);
    // Trailing slashes go after the folders are made, because os_make_folders_along makes just the
    // text before each slash.
    std::string folder = home;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    os_open_folder(folder.c_str());
}
