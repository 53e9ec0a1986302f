/*
 * Points the environment at a throwaway user folder and RV_HOME, and resets the data layer when
 * files are put and when the object goes.
 */
#include "track/support/track_test_util.h"

#include <cstdlib>

namespace track_test {

data_folders::data_folders()
{
    user = root_.path() + "/xdg/Rutvane";
    home = root_.path() + "/home";
    fs::create_directories(user);
    fs::create_directories(home);
    setenv("XDG_DATA_HOME", (root_.path() + "/xdg").c_str(), 1);
    setenv("RV_HOME", home.c_str(), 1);
    // Comes after both setenv calls, so that later lookups start from the new folders.
    fs_reset_for_test();
}

// The folders themselves go with root_, after this.
data_folders::~data_folders()
{
    fs_reset_for_test();
}

void data_folders::put(const std::string& rel, const std::string& bytes)
{
    rv_write_file(home + "/" + rel, bytes);
    rescan();
}

void data_folders::rescan()
{
    fs_reset_for_test();
}

}  // namespace track_test
