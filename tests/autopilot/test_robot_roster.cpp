// Every texture the robot roster names is in the base archive, and decodes:
// a race with any of its riders loads each skin without a warning.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "autopilot/robot_roster.h"
#include "foundation/data_file.h"
#include "foundation/image.h"
#include "platform/support/test_files.h"

TEST(RobotRoster, EveryTextureItNamesIsInTheBaseData)
{
    // Only the program's folder (with the base archive) and an empty user
    // folder: the game's data as shipped.
    rv_temp_folder root;
    std::filesystem::create_directories(root.path() + "/xdg/Rutvane");
    setenv("XDG_DATA_HOME", (root.path() + "/xdg").c_str(), 1);
    unsetenv("RV_HOME");
    fs_reset_for_test();

    std::set<std::string> names;
    for (const robot_roster_row& r : robot_roster)
        for (const char* t : {r.gear, r.helmet, r.bike_graphics, r.wheel_graphics})
            if (t)
                names.insert(t);
    EXPECT_GT(names.size(), 20u);
    for (const std::string& n : names) {
        EXPECT_TRUE(fs_data_name_is_safe(n.c_str())) << n;
        data_file* f = fs_open(n.c_str(), "rb");
        EXPECT_NE(f, nullptr) << n << " is not in the base data";
        if (!f)
            continue;
        fs_close(f);
        unsigned char* px = nullptr;
        int w = 0, h = 0;
        EXPECT_EQ(img_read_rgba(n.c_str(), &px, &w, &h), 1) << n;
        EXPECT_GT(w, 0) << n;
        free(px);
    }
    fs_reset_for_test();
}
