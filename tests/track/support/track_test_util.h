#pragma once
// Helpers shared by the track tests: grounds on the heap, messages caught
// from the ring, temporary data folders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/data_file.h"
#include "foundation/msg_ring.h"
#include "track/ground.h"

namespace track_test {

namespace fs = std::filesystem;

struct ground_deleter {
    void operator()(ground* g) const
    {
        ground_free(g);
        delete g;
    }
};
using ground_ptr = std::unique_ptr<ground, ground_deleter>;

inline ground_ptr make_ground()
{
    ground* g = new ground();
    ground_reset(g);
    return ground_ptr(g);
}

// The messages printed since the last call (newest last).
class message_log {
public:
    message_log() { start_ = count_lines(); }
    std::vector<std::string> take();
    bool contains(const std::string& text);

private:
    static int count_lines();
    int start_;
};

inline void write_file(const std::string& path, const std::string& bytes)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), (std::streamsize)bytes.size());
}

inline std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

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
    std::string root_;
};

// The repository's test track folder (RV_HOME for the tests that load it).
inline std::string test_data_dir() { return std::string(RV_SOURCE_DIR) + "/tests/track/data"; }

}  // namespace track_test
