#pragma once
// Helpers shared by the track tests: grounds on the heap, messages caught
// from the ring, temporary data folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "foundation/data_file.h"
#include "platform/support/test_files.h"
#include "track/support/track_test_shared.h"

namespace track_test {

namespace fs = std::filesystem;

// A private pair of data folders (user folder and RV_HOME) for one test;
// the data layer is pointed at them and forgets them afterwards.
class data_folders {
public:
    data_folders();
    ~data_folders();
    std::string user;  // the user's data folder (written to by "@" names)
    std::string home;  // the RV_HOME folder
    // Writes a file under RV_HOME and makes the data layer index it anew.
    void put(const std::string& rel, const std::string& bytes);
    void rescan();

private:
    rv_temp_folder root_;
};

// The repository's test track folder (RV_HOME for the tests that load it).
inline std::string test_data_dir() { return std::string(RV_SOURCE_DIR) + "/tests/track/data"; }

}  // namespace track_test
