// The POV-Ray export: identifiers, a golden scene for a small fixture, and
// POV-Ray itself rendering the exported hollowcrest.
#include "editor_track_fixture.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <set>

#include "editor/editor_pov.h"
#include "foundation/image.h"
#include "foundation/model.h"
#include "track/statue_grid.h"

using namespace editor_test;
namespace fs = std::filesystem;

namespace {

TEST(EditorPovIdent, NamesBecomeIdentifiers)
{
    // The rows pin the rule: text before the last slash goes but the slash stays as an underscore,
    // a leading "@" and the last extension are dropped, and a name starting with a digit or left
    // empty gets an underscore. Other characters are replaced byte by byte, so the two bytes of
    // the accented letter and the space after it give the three underscores in "caf___sign_".
    const struct {
        const char* name;
        const char* ident;
    } cases[] = {
        {"@startgate.qd", "startgate"},
        {"models/hay-bale.qd", "_hay_bale"},
        {"7up.png", "_7up"},
        {"@trees/pine.ppm", "_pine"},
        {"@a.b.c", "a_b"},
        {"plain", "plain"},
        {"@", "_"},
        {"@x/", "_"},
        {"@caf\xc3\xa9 sign!.png", "caf___sign_"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ed_pov_ident_text(c.name), c.ident) << c.name;
}

// One triangle per mesh, named as a statue model would be.
model* triangle(const char* name)
{
    // Three vertices and one triangle: corners (0,0,0), (1,0,0) and (0,2,0) in the plane z = 0,
    // normals along +z, and u running 0, 0.5, 1.
    model* m = model_new_mesh(name, 3, 1, 0);
    const float p[9] = {0, 0, 0, 1, 0, 0, 0, 2, 0};
    memcpy(m->positions, p, sizeof p);
    for (int i = 0; i < 3; i++) {
        m->normals[3 * i + 2] = 1;
        m->texcoords[2 * i] = (float)i / 2;
        m->triangles[i] = i;
    }
    return m;
}

class EditorPov : public editor_track_fixture {
protected:
    // Copied when the fixture is constructed, before a test body can swap the hooks.
    scenery_loader_hooks saved_loaders = scenery_loaders;
    void TearDown() override
    {
        // The hooks go back before the base class tears down, so its clean-up and later tests
        // don't run with this test's loaders.
        scenery_loaders = saved_loaders;
        editor_track_fixture::TearDown();
    }
    std::string pov() const { return rv_read_file(saved_dir() + "/track.pov"); }
};

// A repeated name gives back the same pointer, so two statues asking for one model share it. The
// reference into the map is what stores a newly made triangle for the next call.
model* fixture_model(const char* name)
{
    static std::map<std::string, model*> made;
    model*& m = made[name];
    if (!m)
        m = triangle(name);
    return m;
}

TEST_F(EditorPov, AFixtureGivesTheGoldenSceneWithDistinctIdentifiers)
{
    load();
    // The track's own objects make way for a small set: statues whose model
    // names collide in their identifiers ("a/x.qd", "b/x.qd") or are a POV-Ray
    // word ("box"), one model used twice, a ".ppm" texture; billboards with
    // and without a texture.
    while (track_scenery.statues.count > 0) {
        // Statues are taken from the end, so no other entry has to move. The shape is released
        // first, because removing the entry drops the pointer to it.
        statue* s = track_statue(track_scenery.statues.count - 1);
        if (s->shape && scenery_loaders.shape_free)
            scenery_loaders.shape_free(s->shape);
        util_array_remove(&track_scenery.statues, track_scenery.statues.count - 1);
    }
    track_scenery.billboards.count = 0;
    track_scenery.billboard_sides.count = 0;
    // The grid was built from the statues just removed, so it is rebuilt before new ones are
    // added.
    statuegrid_rebuild();
    // Swapped in after load(), so hollowcrest itself loads with its real models and just the
    // statues added below get triangles.
    scenery_loaders.load_model = fixture_model;
    scenery_loaders.load_texture = [](const char*) { return 0u; };
    track_add_statue(100, 0, 200, 0.5f, "@a/x.qd", "@trees/pine.ppm", nullptr);
    track_add_statue(110, 1, 210, -8.0f, "@b/x.qd", "@tex.png", nullptr);
    track_add_statue(120, 0, 220, 4.0f, "@a/x.qd", nullptr, nullptr);
    track_add_statue(130, 0, 230, 0.0f, "@box.qd", "!@x.png", nullptr);
    // A fifth statue without a model name: it adds no model declaration, and the scene holds four
    // statue objects.
    track_add_statue(140, 0, 240, 0.0f, nullptr, nullptr, nullptr);
    track_add_billboard(300, 2, 400, 1, 2, "@hollowcrest/crowd.png");
    track_add_billboard(310, 2, 410, 1, 2, "#e0a060#@hollowcrest/tree-sprite.png");
    track_add_billboard(320, 2, 420, 1, 2, "null");
    track_add_billboard(330, 2, 430, 1, 2, "@x.png");

    // Cleared so that the text checked below can come from nothing but the key press.
    ed.status = "";
    type('p');
    EXPECT_STREQ(ed.status, "Pov!");
    const std::string got = pov();
    const std::string golden_path = std::string(RV_SOURCE_DIR) + "/tests/editor/data/track.pov";
    // With this variable set the golden file is replaced first, so the comparison after it passes
    // by construction; the new golden has to be read through by hand.
    if (getenv("RV_REGENERATE_GOLDENS"))
        rv_write_file(golden_path, got);
    EXPECT_EQ(got, rv_read_file(golden_path));
    // One declaration per model name; four statue objects; the identifiers
    // differ though the names' identifiers collide.
    size_t declares = 0;
    for (size_t at = got.find("#declare "); at != std::string::npos; at = got.find("#declare ", at + 1))
        declares++;
    EXPECT_EQ(declares, 3u + 3u); // three models, statues, billboards, ground
    // "@a/x.qd" and "@b/x.qd" both reduce to "_x", so the second takes the suffix "_2". "box" gets
    // the suffix at its first use because POV-Ray reserves the word.
    EXPECT_NE(got.find("#declare _x = mesh2"), std::string::npos);
    EXPECT_NE(got.find("#declare _x_2 = mesh2"), std::string::npos);
    EXPECT_NE(got.find("#declare box_2 = mesh2"), std::string::npos);
    EXPECT_NE(got.find("image_map { ppm \"trees/pine.ppm\"}"), std::string::npos);
    // The heights written beside the scene are the ones being edited.
    unsigned short* samples = nullptr;
    int w = 0, h = 0;
    // An assertion, since without a decoded image the width and the buffer freed below would mean
    // nothing.
    ASSERT_EQ(img_read_png_grey16((saved_dir() + "/track-terrain.png").c_str(), &samples, &w, &h), 1);
    EXPECT_EQ(w, ed.g->N);
    free(samples);
}

TEST_F(EditorPov, NoStatuesNoStatueUnionAndAnUnwritableFolderSaysSo)
{
    load();
    while (track_scenery.statues.count > 0)
        util_array_remove(&track_scenery.statues, track_scenery.statues.count - 1);
    ASSERT_EQ(ed_export_pov(), 1);
    const std::string got = pov();
    // The name must be absent rather than an empty union: a scene can then test for it with
    // #ifdef, as scene_text does.
    EXPECT_EQ(got.find("#declare statues"), std::string::npos);
    EXPECT_NE(got.find("#declare billboards = union {\n"), std::string::npos);
    EXPECT_NE(got.find("#declare ground = height_field {\n\tpng \"track-terrain.png\"\n"), std::string::npos);

    // A plain file where the folder should be stops the export even for a user whom permissions
    // don't stop, such as root.
    fs::remove_all(saved_dir());
    rv_write_file(saved_dir(), "in the way");
    track_test::message_log log;
    ed.status = "";
    type('p');
    EXPECT_STREQ(ed.status, "POV-Ray export failed!");
    EXPECT_FALSE(log.take().empty());
    EXPECT_EQ(rv_read_file(saved_dir()), "in the way");
    // The failed export must not fall back to the track's folder under home.
    EXPECT_FALSE(fs::exists(home + "/hollowcrest/track.pov"));
    fs::remove(saved_dir());
}

// The scene of a track maker: camera and sun over the exported track, the
// billboards' macros as small spheres.
const char* const scene_text = R"(#version 3.7;
global_settings { assumed_gamma 1.0 }
#include "macros.inc"
#include "track.pov"
camera { location <512, 800, -250> look_at <512, 0, 480> }
light_source { <2000, 3000, 1000> rgb 1 }
object { ground pigment { rgb <0.45, 0.6, 0.3> } }
#ifdef (statues) object { statues pigment { rgb <0.5, 0.4, 0.3> } } #end
object { billboards }
)";

TEST_F(EditorPov, PovRayRendersTheExportedHollowcrest)
{
    // The shell's "command -v" returns non-zero when the program isn't on the path, and the test
    // is then skipped, not failed.
    if (system("command -v povray > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "povray is not installed (scripts/install-deps.sh installs it)";
    load();
    ASSERT_EQ(ed_export_pov(), 1);
    const std::string dir = saved_dir();
    rv_write_file(dir + "/scene.pov", scene_text);
    // The statues' images come out of the game data beside the scene, where
    // POV-Ray looks for them.
    const std::string pov = rv_read_file(dir + "/track.pov");
    const std::string key = "image_map { ";
    std::set<std::string> images;
    for (size_t at = pov.find(key); at != std::string::npos; at = pov.find(key, at + 1)) {
        // Takes the text between the first pair of quotes after the key: image_map { ppm
        // "trees/pine.ppm"} gives trees/pine.ppm. The set keeps an image used by several statues
        // once.
        const size_t from = pov.find('"', at) + 1;
        images.insert(pov.substr(from, pov.find('"', from) - from));
    }
    ASSERT_FALSE(images.empty());
    // One macro per billboard texture: a small green ball.
    std::set<std::string> macros;
    for (size_t at = pov.find("object {\n\t"); at != std::string::npos; at = pov.find("object {\n\t", at + 1)) {
        // The searched text is 10 characters long, so from is where the name starts. The "()"
        // counts only if the first newline after from directly follows it: for "_crowd", end is
        // from + 6 and the newline from + 8. Otherwise the match belongs to a later line and this
        // object is no macro call.
        const size_t from = at + 10, end = pov.find("()\n", from);
        if (end != std::string::npos && pov.find('\n', from) == end + 2)
            macros.insert(pov.substr(from, end - from));
    }
    EXPECT_TRUE(macros.count("_tree_sprite"));
    EXPECT_TRUE(macros.count("_crowd"));
    std::string inc;
    // Radius 3 with the centre 3 up makes each ball rest on its billboard's origin. scene_text
    // includes this file ahead of track.pov, since a macro must be defined before it is called.
    for (const std::string& m : macros)
        inc += "#macro " + m + "() sphere { <0, 3, 0>, 3 pigment { rgb <0.2, 0.6, 0.2> } } #end\n";
    rv_write_file(dir + "/macros.inc", inc);
    for (const std::string& name : images) {
        // Opened through the game's file layer with the "@" put back, because the scene holds the
        // name without it.
        data_file* in = fs_open(("@" + name).c_str(), "rb");
        ASSERT_NE(in, nullptr) << name;
        std::string bytes;
        char buf[4096];
        for (int n; (n = fs_read(in, buf, sizeof buf)) > 0;)
            bytes.append(buf, (size_t)n);
        fs_close(in);
        // Image names can contain folders, which must exist before the file is written.
        fs::create_directories(fs::path(dir + "/" + name).parent_path());
        rv_write_file(dir + "/" + name, bytes);
    }
    const std::string out = dir + "/scene.png";
    // Runs inside the folder so that the relative includes and images resolve. -D turns the
    // preview window off, +FN asks for PNG and +A0.3 sets antialiasing; all output goes to the log
    // that the failure messages print.
    const std::string cmd = "cd '" + dir + "' && povray +Iscene.pov +O" + out +
                            " +W160 +H120 -D -V +FN +A0.3 Library_Path=" + dir + " > " + dir + "/povray.log 2>&1";
    const int rc = system(cmd.c_str());
    EXPECT_EQ(rc, 0) << rv_read_file(dir + "/povray.log");
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    const int ch = 4;
    ASSERT_EQ(img_read_rgba(out.c_str(), &pixels, &w, &h), 1) << rv_read_file(dir + "/povray.log");
    EXPECT_EQ(w, 160);
    EXPECT_EQ(h, 120);
    // Not empty: the ground fills most of the picture and is shaded.
    int lit = 0, lo = 255, hi = 0;
    // A pixel is lit when its channels add up to more than 30; of 19200 pixels more than 6400 must
    // be. The spread of green over 40 rules out a picture in one flat colour.
    for (int i = 0; i < w * h; i++) {
        const unsigned char* p = pixels + (size_t)i * ch;
        if (p[0] + p[1] + p[2] > 30)
            lit++;
        lo = std::min<int>(lo, p[1]);
        hi = std::max<int>(hi, p[1]);
    }
    EXPECT_GT(lit, w * h / 3);
    EXPECT_GT(hi - lo, 40);
    // Set to a path, this variable keeps a copy of the picture for viewing, replacing an earlier
    // one.
    if (const char* keep = getenv("RV_KEEP_POV_RENDER"))
        fs::copy_file(out, keep, fs::copy_options::overwrite_existing);
    free(pixels);
}

} // namespace
