/*
 * Each test gets its own folder tree, and the track loader's globals are pointed at it before
 * anything loads. SetUp only prepares; a test calls load() itself, and may call it again to read
 * back what it saved. read_folder turns a folder into a map from file name to contents, so two
 * states can be compared with ==.
 */
#pragma once
// A copy of hollowcrest in a temporary program folder, loaded with the
// editor on it; saves land in a temporary user folder.
#include "editor_test_util.h"

#include <filesystem>
#include <map>
#include <string>

#include "editor/editor_objects.h"
#include "foundation/data_file.h"
#include "platform/support/test_files.h"
#include "track/scenery.h"
#include "track/timing_gates.h"
#include "track/track_load.h"

namespace editor_test {

inline std::map<std::string, std::string> read_folder(const std::string& dir)
{
    std::map<std::string, std::string> out;
    // A missing folder reads as an empty map, as saved_dir() does before the first save.
    if (!std::filesystem::is_directory(dir))
        return out;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        out[e.path().filename().string()] = rv_read_file(e.path().string());
    return out;
}

class editor_track_fixture : public ::testing::Test {
protected:
    rv_temp_folder root;
    std::string user, home;
    // SetUp copies this into the loader, so a derived class must change it before calling the base
    // SetUp.
    int render_method = RENDER_METHOD_SOFTWARE;

    void SetUp() override
    {
        namespace fs = std::filesystem;
        user = root.path() + "/xdg/Rutvane";
        home = root.path() + "/home";
        fs::create_directories(user);
        fs::create_directories(home + "/hollowcrest");
        for (const auto& e : fs::directory_iterator(std::string(RV_BINARY_DIR) + "/stage/hollowcrest"))
            fs::copy_file(e.path(), home + "/hollowcrest/" + e.path().filename().string());
        fs::create_symlink(std::string(RV_BINARY_DIR) + "/zzzz.saf", home + "/zzzz.saf");
        setenv("XDG_DATA_HOME", (root.path() + "/xdg").c_str(), 1);
        setenv("RV_HOME", home.c_str(), 1);
        fs_reset_for_test();
        track_loader.render_method = render_method;
        track_loader.editor_mode = 1;
        // current_ground is read when the loader calls this, not now.
        track_loader.editor_init = [] { ed_init(current_ground); };
        track_loader.editor_free = ed_free;
        menu_key_codes_reset();
        ed_widgets_reset();
        // Cleared before ed_objects_install, because clearing afterwards would wipe any hooks it
        // sets.
        ed_object_hooks = {};
        ed_objects_install();
        ed_view = {1024, 768};
        widget_set_mouse(-1, -1);
    }

    void TearDown() override
    {
        // Freed while editor_free is still set, so the loader can still reach the editor's
        // cleanup.
        track_free();
        track_loader.editor_mode = 0;
        track_loader.editor_init = nullptr;
        track_loader.editor_free = nullptr;
        ed_object_hooks = {};
        unsetenv("RV_HOME");
        fs_reset_for_test();
    }

    void load()
    {
        track_free();
        fs_reset_for_test();
        // A failed ASSERT leaves only load(); the calling test runs on.
        ASSERT_EQ(track_load("hollowcrest"), 1);
        ASSERT_EQ(ed.g, current_ground);
    }

    std::string saved_dir() const { return user + "/hollowcrest"; }
};

} // namespace editor_test
