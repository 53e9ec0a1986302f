// Saving on a copy of hollowcrest: the copy stands in the program's folder
// (the shipped track) and the saves land in a temporary user folder.
#include "editor_test_util.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <filesystem>
#include <map>

#include "foundation/data_file.h"
#include "foundation/gl_ext.h"
#include "platform/volp_test_window.h"
#include "foundation/image.h"
#include "platform/support/test_files.h"
#include "track/scenery.h"
#include "track/timing_gates.h"
#include "track/track_hash.h"
#include "track/track_load.h"
#include "track/track_save.h"
#include "foundation/file_replace.h"
#include "foundation/file_set.h"
#include "foundation/support/file_faults.h"

using namespace editor_test;
namespace fs = std::filesystem;

namespace {

// SetUp copies each of these from the build's stage folder, and a missing one makes the copy
// throw. There is no "shading.ppm" or "edinfo" here: those two first appear with a save.
const char* const shipped_files[] = {"terrain.hf", "terrain.png", "shadingx2.ppm", "shadows.pgm", "tileinfo",
                                     "tilemap", "timing_gates", "billboards", "statues", "flaggers",
                                     "lighting", "decals", "desc"};
// The complete result of a save: one test also compares the number of files in the folder with the
// length of this list.
const char* const saved_files[] = {"billboards", "timing_gates", "terrain.hf", "terrain.png", "shading.ppm",
                                   "shadingx2.ppm", "tilemap", "decals", "statues", "edinfo"};
// The files the track hash is expected to depend on. "tileinfo" is not among the saved files, so
// its bytes keep coming from the shipped track.
const char* const hashed_files[] = {"terrain.hf", "terrain.png", "tilemap", "tileinfo", "timing_gates", "statues"};

// Maps bare file names to contents, without going into subfolders. A missing folder, or a plain
// file in its place, gives an empty map.
std::map<std::string, std::string> read_folder(const std::string& dir)
{
    std::map<std::string, std::string> out;
    if (!fs::is_directory(dir))
        return out;
    for (const auto& e : fs::directory_iterator(dir))
        out[e.path().filename().string()] = rv_read_file(e.path().string());
    return out;
}

// Decodes the image so that heights can be compared apart from how the PNG was compressed. A
// failed read gives an empty vector, so a caller must check the size before trusting that two
// results are equal.
std::vector<unsigned short> png_samples(const std::string& path)
{
    unsigned short* samples = nullptr;
    int w = 0, h = 0;
    std::vector<unsigned short> out;
    if (!img_read_png_grey16(path.c_str(), &samples, &w, &h))
        return out;
    out.assign(samples, samples + (size_t)w * h);
    free(samples);
    return out;
}

class EditorSave : public ::testing::Test {
protected:
    rv_temp_folder root;
    std::string user, home;
    std::map<std::string, std::string> shipped;

    void SetUp() override
    {
        // The program's own folder name follows XDG_DATA_HOME, so the variable is set to the
        // parent of this path.
        user = root.path() + "/xdg/Rutvane";
        home = root.path() + "/home";
        fs::create_directories(user);
        fs::create_directories(home + "/hollowcrest");
        for (const char* f : shipped_files)
            fs::copy_file(std::string(RV_BINARY_DIR) + "/stage/hollowcrest/" + f, home + "/hollowcrest/" + f);
        fs::create_symlink(std::string(RV_BINARY_DIR) + "/zzzz.saf", home + "/zzzz.saf");
        setenv("XDG_DATA_HOME", (root.path() + "/xdg").c_str(), 1);
        setenv("RV_HOME", home.c_str(), 1);
        // Run after both variables are set, so that the folders are looked up again from them.
        fs_reset_for_test();
        // The reference for TearDown and for the byte comparisons, taken before a test can touch
        // the copy.
        shipped = read_folder(home + "/hollowcrest");
        track_loader.render_method = RENDER_METHOD_SOFTWARE;
        track_loader.editor_mode = 1;
        // Loading a track starts the editor on the new ground through this hook; load() checks
        // that it did.
        track_loader.editor_init = [] { ed_init(current_ground); };
        track_loader.editor_free = ed_free;
        menu_key_codes_reset();
        ed_widgets_reset();
        ed_view = {1024, 768};
        widget_set_mouse(-1, -1);
    }

    void TearDown() override
    {
        // Freed while the editor's hooks are still in place, so the editor can let go of the
        // ground along with the track.
        track_free();
        track_loader.editor_mode = 0;
        track_loader.editor_init = nullptr;
        track_loader.editor_free = nullptr;
        // The shipped track never changes, whatever the test did.
        EXPECT_EQ(read_folder(home + "/hollowcrest"), shipped);
        unsetenv("RV_HOME");
        fs_reset_for_test();
    }

    // Frees the current track, so a ground pointer taken earlier is stale afterwards; tests fetch
    // current_ground again and copy beforehand what they want to compare.
    void load()
    {
        track_free();
        fs_reset_for_test(); // saved files are found anew
        ASSERT_EQ(track_load("hollowcrest"), 1);
        ASSERT_EQ(ed.g, current_ground);
    }

    std::string saved(const char* f) { return rv_read_file(user + "/hollowcrest/" + f); }
};

TEST_F(EditorSave, LoadSaveReloadKeepsTheTrack)
{
    load();
    const ground* g = current_ground;
    const int N = g->N;
    // Copied out, because the reload below frees the ground these arrays belong to.
    const std::vector<float> heights(g->heights, g->heights + N * N);
    const std::vector<unsigned char> shading(g->shading, g->shading + 3 * N * N);
    const float lo = g->min_height, hi = g->max_height;
    const int billboards = track_scenery.billboards.count, statues = track_scenery.statues.count;
    const int decals = g->decals.count;
    EXPECT_EQ(ed.selected_billboard, track_scenery.first_file_billboard);
    ASSERT_EQ(ed_save(), 1);
    EXPECT_STREQ(ed.status, "Saved!");
    for (const char* f : saved_files)
        EXPECT_TRUE(fs::exists(user + "/hollowcrest/" + f)) << f;
    // An extension of ".tmp" is compared with ".none" and fails; any other is compared with itself
    // and passes. So this checks that no such temporary is left behind.
    for (const auto& e : fs::directory_iterator(user + "/hollowcrest"))
        EXPECT_EQ(e.path().extension(), e.path().extension() == ".tmp" ? ".none" : e.path().extension());
    // The object files and the tile map come back byte for byte.
    for (const char* f : {"billboards", "timing_gates", "statues", "tilemap", "shadingx2.ppm", "decals"})
        EXPECT_EQ(saved(f), shipped[f]) << f;

    load();
    g = current_ground;
    // Heights are stored as 16-bit samples spread over the range from lowest to highest, so one
    // step is the range divided by 65535. A height may come back off by at most that step: a range
    // of 131 allows about 0.002.
    const float q = (hi - lo) / 65535;
    for (int i = 0; i < N * N; i++)
        ASSERT_NEAR(g->heights[i], heights[(size_t)i], q) << i;
    EXPECT_EQ(memcmp(g->shading, shading.data(), shading.size()), 0);
    EXPECT_EQ(track_scenery.billboards.count, billboards);
    EXPECT_EQ(track_scenery.statues.count, statues);
    EXPECT_EQ(g->decals.count, decals);

    // Save -> reload -> Save gives the same files.
    ASSERT_EQ(ed_save(), 1);
    const std::map<std::string, std::string> first = read_folder(user + "/hollowcrest");
    const std::vector<unsigned short> first_png = png_samples(user + "/hollowcrest/terrain.png");
    // Rules out two failed reads, whose empty vectors would compare equal below.
    ASSERT_EQ(first_png.size(), (size_t)N * N);
    load();
    ASSERT_EQ(ed_save(), 1);
    const std::map<std::string, std::string> second = read_folder(user + "/hollowcrest");
    ASSERT_EQ(first.size(), second.size());
    // The heights were rounded by the first save, so a further round trip must change nothing. The
    // PNG is compared by its samples, the other files by their bytes.
    for (const auto& [name, bytes] : first) {
        if (name == "terrain.png")
            EXPECT_EQ(png_samples(user + "/hollowcrest/terrain.png"), first_png);
        else
            EXPECT_EQ(second.at(name), bytes) << name;
    }
}

TEST_F(EditorSave, AScriptedSessionShowsEveryChangeAfterReload)
{
    load();
    ground* g = current_ground;
    // Raise at a point.
    editor_widgets.zoom.value = 0;
    const float x = 300, z = 200;
    // Turns a position into a vertex: with cells of 2, (300, 200) is vertex (150, 100), stored at
    // i + N * j.
    const int i = (int)(x / g->cell_size), j = (int)(z / g->cell_size);
    const float before = g->heights[i + g->N * j];
    stroke(x, z);
    EXPECT_NEAR(g->heights[i + g->N * j], before + 8, 1e-3);
    // A gradient from the terrain, its far end raised, painted.
    ed_grad_new();
    gradient* gr = ed_selected_gradient();
    gr->start[0] = 150, gr->start[1] = 420, gr->end[0] = 250, gr->end[1] = 420;
    ed_grad_set_from_terrain();
    const int n = ed_grad_point_count(gr);
    ASSERT_GE(n, 2);
    // Lifts the far end off the terrain it was sampled from, so that painting there has a visible
    // effect to check.
    ed_grad_point(gr, n - 1)->height += 12;
    const float target = ed_grad_linear_value(250, 420);
    // At full rate a single stroke brings the ground under the brush to the gradient's height,
    // which the check below relies on.
    editor_widgets.strength.value = 5; // full rate
    editor_widgets.focus.value = 1;
    editor_widgets.radius.value = 6;
    type('3');
    EXPECT_EQ(ed.tool, ED_TOOL_GRAD_LINEAR_PAINT);
    stroke(250, 420);
    const int gi = (int)(250 / g->cell_size), gj = (int)(420 / g->cell_size);
    EXPECT_NEAR(g->heights[gi + g->N * gj], target, 1e-3);
    const std::vector<float> edited(g->heights, g->heights + g->N * g->N);
    const float lo = g->min_height;
    type('s');
    EXPECT_STREQ(ed.status, "Saved!");

    load();
    g = current_ground;
    const float q = (g->max_height - g->min_height) / 65535;
    EXPECT_NEAR(g->min_height, lo, 1e-4);
    for (size_t k = 0; k < edited.size(); k++)
        ASSERT_NEAR(g->heights[k], edited[k], q) << k;
    // The gradient belongs to the editor and not to the ground, so this shows that the save
    // carries it too, with its points and the raised end.
    ASSERT_EQ(ed.gradients.count, 1);
    EXPECT_EQ(ed.selected_gradient, 0);
    EXPECT_EQ(ed_grad_point_count(ed_selected_gradient()), n);
    EXPECT_NEAR(ed_grad_linear_value(250, 420), target, 1e-3);
}

TEST_F(EditorSave, AFolderThatCannotBeWrittenKeepsEveryFile)
{
    load();
    ASSERT_EQ(ed_save(), 1);
    const std::map<std::string, std::string> before = read_folder(user + "/hollowcrest");
    // Makes the ground differ from the saved files; otherwise finding them unchanged would prove
    // nothing.
    stroke(300, 300);
    // The disk fills up in the middle of the height image: one block of it
    // lost, the rest written. Nothing at all is replaced, and one message
    // names the file and the reason.
    track_test::message_log log;
    {
        int blocks = 0;
        // The trailing dot matches the temporary written beside "terrain.png", not the image
        // itself. The counter comes last in the condition, so it advances just for writes of that
        // temporary: the second fails with ENOSPC and those after it succeed. An error in
        // mid-stream must therefore be remembered until the end.
        file_faults::scope full([&](const file_faults::step& s) {
            const std::string name = fs::path(s.path).filename().string();
            return s.kind == file_faults::STEP_WRITE && name.rfind("terrain.png.", 0) == 0 && ++blocks == 2 ? ENOSPC
                                                                                                           : 0;
        });
        EXPECT_EQ(ed_save(), 0);
    }
    EXPECT_STREQ(ed.status, "Not saved!");
    std::vector<std::string> said = log.take();
    int cant = 0;
    for (const std::string& m : said)
        cant += m.rfind("Can't ", 0) == 0;
    EXPECT_EQ(cant, 1);
    // The message names the real file, though the write that failed was to its temporary.
    EXPECT_NE(std::find(said.begin(), said.end(),
                        "Can't write '" + user + "/hollowcrest/terrain.png': No space left on device"),
              said.end());
    EXPECT_NE(std::find(said.begin(), said.end(), "The track 'hollowcrest' was not saved; its files are unchanged"),
              said.end());
    EXPECT_TRUE(read_folder(user + "/hollowcrest") == before);

    // The folder is a file: said once, naming it; nothing lands elsewhere.
    fs::remove_all(user + "/hollowcrest");
    rv_write_file(user + "/hollowcrest", "in the way");
    EXPECT_EQ(ed_save(), 0);
    said = log.take();
    cant = 0;
    // The closing quote is left out of the prefix, so the message may name the folder or a file in
    // it.
    for (const std::string& m : said)
        cant += m.rfind("Can't write '" + user + "/hollowcrest", 0) == 0;
    EXPECT_EQ(cant, 1);
    EXPECT_EQ(rv_read_file(user + "/hollowcrest"), "in the way");
    fs::remove(user + "/hollowcrest");

    // No user folder at all: the save is refused rather than written over
    // the shipped track in the program's folder.
    const char* home_env = getenv("HOME");
    // Copied to a string, because the pointer from getenv may not be used once the variable is
    // unset.
    const std::string saved_home = home_env ? home_env : "";
    // Both variables have to go, since the user folder can be derived from either.
    unsetenv("XDG_DATA_HOME");
    unsetenv("HOME");
    fs_reset_for_test();
    EXPECT_EQ(fs_user_data_dir(), nullptr);
    EXPECT_EQ(ed_save(), 0);
    EXPECT_TRUE(log.contains("no user data folder"));
    if (home_env)
        setenv("HOME", saved_home.c_str(), 1);
    // Put back before TearDown, so that the clean-up and later tests find a user folder again.
    setenv("XDG_DATA_HOME", (root.path() + "/xdg").c_str(), 1);
    fs_reset_for_test();
}

// The third rename of a save fails: the set is committed by then, so the
// next load finishes it; until then the old files stay readable.
int renames_of_new_files = 0;
int third_rename_fails(const char* from, const char* to)
{
    // The counter sits behind the test for a temporary's name, so other renames pass uncounted.
    // The third counted one fails as the system call would, with errno set and -1 returned.
    if (file_set_is_temp(fs::path(from).filename().string()) && ++renames_of_new_files == 3) {
        errno = EACCES;
        return -1;
    }
    return rename(from, to);
}

TEST_F(EditorSave, ASaveWhoseThirdRenameFailsIsFinishedAtTheNextLoad)
{
    // Remembers the rename function and puts it back when the test leaves, even through a failed
    // assertion.
    struct restore_rename {
        int (*saved)(const char*, const char*) = file_replace_os.rename;
        ~restore_rename() { file_replace_os.rename = saved; }
    } restore;
    load();
    ASSERT_EQ(ed_save(), 1);
    const std::map<std::string, std::string> before = read_folder(user + "/hollowcrest");
    ASSERT_EQ(before.size(), std::size(saved_files));
    // The stroke changes the height image and the new gradient changes "edinfo", the two files
    // that must differ at the end.
    stroke(300, 300);
    ed_grad_new();
    file_replace_os.rename = third_rename_fails;
    renames_of_new_files = 0;
    track_test::message_log log;
    EXPECT_EQ(ed_save(), 0);
    // Exactly three: the save stops at the failed rename and doesn't try the remaining files.
    EXPECT_EQ(renames_of_new_files, 3);
    EXPECT_STREQ(ed.status, "Not saved!");
    EXPECT_TRUE(log.contains("The track 'hollowcrest' is saved but not yet all in place; the next start finishes it"));
    // The real function must be back before load(), because finishing the save needs renames of
    // its own.
    file_replace_os.rename = restore.saved;

    load();
    EXPECT_TRUE(
        log.contains("Track 'hollowcrest': a save was cut short; it is finished now: the new files are in place"));
    const std::map<std::string, std::string> after = read_folder(user + "/hollowcrest");
    ASSERT_EQ(after.size(), before.size());
    for (const char* f : {"billboards", "timing_gates", "statues"})
        EXPECT_EQ(after.at(f), before.at(f)) << f;
    for (const char* f : {"terrain.png", "edinfo"})
        EXPECT_NE(after.at(f), before.at(f)) << f;
    // A save after it lands whole at once.
    ASSERT_EQ(ed_save(), 1);
    EXPECT_TRUE(read_folder(user + "/hollowcrest") == after);
}

TEST_F(EditorSave, TheHashChangesExactlyWhenHashedFilesChange)
{
    std::map<std::string, std::string> files;
    // Joins the bytes the loader would use for each hashed file: the player's copy if there is
    // one, otherwise the shipped one.
    auto hashed_bytes = [&] {
        std::string all;
        for (const char* f : hashed_files) {
            std::string p = user + "/hollowcrest/" + f;
            all += fs::exists(p) ? rv_read_file(p) : shipped[f];
        }
        return all;
    };
    load();
    std::vector<uint8_t> hash(track_hash, track_hash + 20);
    std::string bytes = hashed_bytes();
    // Reloads, then demands that the hash stayed the same exactly when the bytes did, so both a
    // missed change and a needless one fail. It then makes the new state the baseline for the next
    // call.
    auto check = [&](const char* what) {
        load();
        const std::vector<uint8_t> now(track_hash, track_hash + 20);
        const std::string b = hashed_bytes();
        EXPECT_EQ(now == hash, b == bytes) << what;
        hash = now;
        bytes = b;
    };
    ASSERT_EQ(ed_save(), 1);
    check("first save");
    ASSERT_EQ(ed_save(), 1);
    check("saved again unchanged");
    EXPECT_EQ(std::vector<uint8_t>(track_hash, track_hash + 20), hash);
    // A billboard moved: not hashed.
    track_billboard(track_scenery.first_file_billboard)->x += 5;
    ASSERT_EQ(ed_save(), 1);
    // Kept apart, because check() overwrites hash with the reloaded value.
    const std::vector<uint8_t> h0 = hash;
    check("billboard moved");
    EXPECT_EQ(hash, h0);
    // Raised ground: hashed.
    stroke(400, 400);
    ASSERT_EQ(ed_save(), 1);
    check("ground raised");
    EXPECT_NE(hash, h0);
}

} // namespace

namespace {

// With a GL context the ground has its textures: a stroke marks stale only
// the far textures under the brush, and undo marks them all.
TEST_F(EditorSave, AStrokeMarksTheGroundTexturesUnderItDirty)
{
    volp_test_gl gl(64, 64);
    if (!gl.window)
        GTEST_SKIP() << "no GL window";
    // The extensions are loaded before the track, so that the ground can create its textures in
    // this context.
    glx_load_extensions();
    load();
    ground* g = current_ground;
    ASSERT_EQ(g->render_method, RENDER_METHOD_SOFTWARE);
    ASSERT_NE(g->far_dirty, nullptr);
    // Far blocks along one side: a ground of 513 vertices gives 512 >> 7 = 4. At least two are
    // needed, or there would be no untouched block to check.
    const int side = (g->N - 1) >> 7; // far blocks of 128 vertices
    ASSERT_GE(side, 2);
    // Cleared by hand, so that marks left by loading aren't taken for the stroke's.
    memset(g->far_dirty, 0, (size_t)side * side);
    editor_widgets.zoom.value = 0;
    editor_widgets.radius.value = 10; // 13 ft
    // With 2 ft cells a radius of 13 ft reaches about 7 vertices, roughly 43 to 57, well inside
    // the first block's 0 to 127.
    stroke(100, 100);                // vertex (50, 50): block (0, 0)
    EXPECT_EQ(g->far_dirty[0], 1);
    for (int k = 1; k < side * side; k++)
        EXPECT_EQ(g->far_dirty[k], 0) << k;
    memset(g->far_dirty, 0, (size_t)side * side);
    // Character code 8 is backspace, the editor's undo key.
    type(8);
    EXPECT_STREQ(ed.status, "Undo!");
    for (int k = 0; k < side * side; k++)
        EXPECT_EQ(g->far_dirty[k], 1) << k;
    // The GL context is a local and is gone before TearDown runs, so the track and its textures
    // are freed here while it still exists.
    track_free();
}

} // namespace
