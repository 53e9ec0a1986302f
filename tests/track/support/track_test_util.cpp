#include "track/support/track_test_util.h"

#include <unistd.h>

#include <cstring>

namespace track_test {

// Messages are told apart by the ring's write index: everything written
// after the log was made is taken.
int message_log::count_lines()
{
    return msg_ring_get()->write_index;
}

std::vector<std::string> message_log::take()
{
    std::vector<std::string> out;
    int now = count_lines();
    int n = (now - start_ + MSG_RING_LINES) % MSG_RING_LINES;
    for (int back = n; back >= 1; back--) {
        std::string line = msg_ring_line(back);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        out.push_back(line);
    }
    start_ = now;
    return out;
}

bool message_log::contains(const std::string& text)
{
    for (const std::string& line : take())
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

data_folders::data_folders()
{
    char tmpl[] = "/tmp/rv_track_test_XXXXXX";
    char* dir = mkdtemp(tmpl);
    root_ = dir ? dir : "/tmp/rv_track_test";
    user = root_ + "/xdg/Rutvane";
    home = root_ + "/home";
    fs::create_directories(user);
    fs::create_directories(home);
    setenv("XDG_DATA_HOME", (root_ + "/xdg").c_str(), 1);
    setenv("RV_HOME", home.c_str(), 1);
    fs_reset_for_test();
}

data_folders::~data_folders()
{
    std::error_code ec;
    fs::remove_all(root_, ec);
    fs_reset_for_test();
}

void data_folders::put(const std::string& rel, const std::string& bytes)
{
    write_file(home + "/" + rel, bytes);
    rescan();
}

void data_folders::rescan()
{
    fs_reset_for_test();
}

}  // namespace track_test
