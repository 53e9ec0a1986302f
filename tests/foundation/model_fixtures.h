#pragma once
// Shared by the model and GL tests: private data folders set up before the
// data layer is first used, and small file helpers.
#include <string>

#include "foundation/data_file.h"
#include "foundation/data_fixture.h"
#include "foundation/model.h"

namespace model_fixtures {

using data_test::read_file;
using data_test::write_file;

// The process's data folders: the user's under a private XDG_DATA_HOME and
// RV_HOME, so "@" names resolve there and nothing outside is touched. They
// go away when the process ends.
inline data_test::sandbox& box()
{
    static data_test::sandbox folders;
    return folders;
}

// The scratch folder that holds them, without a trailing "/".
inline const std::string& root()
{
    static const std::string dir = box().root.substr(0, box().root.size() - 1);
    return dir;
}

// The data folder that "@" names are found in (RV_HOME).
inline std::string data_path(const std::string& rel)
{
    return box().home + rel;
}

// Writes the text as a file in the scratch folder and loads it.
inline model* load_text(const std::string& file, const std::string& text)
{
    std::string path = root() + "/" + file;
    write_file(path, text);
    return model_load(path.c_str());
}

inline int mesh_count(const model* m)
{
    int n = 0;
    for (; m; m = m->next)
        n++;
    return n;
}

} // namespace model_fixtures

#include "platform/volp_log.h"

namespace model_fixtures {

// Sends the platform log to a file of this process and starts it anew.
inline std::string log_path()
{
    return root() + "/log.txt";
}
inline void start_log()
{
    setenv("VOLP_LOGFILE", log_path().c_str(), 1);
    volp_log_reset_for_test();
}
inline std::string log_text()
{
    return read_file(log_path());
}

} // namespace model_fixtures
