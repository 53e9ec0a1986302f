// Billboards, statues and flag marshals through their real readers and
// writers, the statue grid and its merge, and the map probing of statues.
// Textures, models and shapes come through recording stand-ins.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "foundation/support/write_into.h"
#include "foundation/gl_ext.h"
#include "foundation/model.h"
#include "track/ground.h"
#include "track/ground_fixture.h"
#include "track/scenery.h"
#include "track/statue_grid.h"
#include "track/support/track_test_util.h"
#include "track/timing_gates.h"
#include "track/track_folder.h"

using namespace track_test;

namespace {

// Texture names asked for, in order; the ones in `loadable` load.
std::vector<std::string> asked;
std::set<std::string> loadable;
std::map<std::string, unsigned> ids;

// The id a loadable name gets (the same whenever it is asked for).
unsigned id_of(const std::string& name)
{
    auto it = ids.find(name);
    if (it != ids.end())
        return it->second;
    const unsigned id = 100 + (unsigned)ids.size();
    ids[name] = id;
    return id;
}

unsigned fake_texture(const char* name)
{
    asked.push_back(name);
    return loadable.count(name) ? id_of(name) : 0;
}

model fake_model_record;
std::set<std::string> models;
model* fake_model(const char* name)
{
    return models.count(name) ? &fake_model_record : nullptr;
}

// Shapes: "@rN.shp" is a shape of bounding radius N; anything else is
// missing. An instance is a heap float holding its radius.
int live_shapes = 0;
collision_shape* fake_shape(const char* name)
{
    float r;
    if (sscanf(name, "@r%f.shp", &r) != 1)
        return nullptr;
    live_shapes++;
    return reinterpret_cast<collision_shape*>(new float(r));
}
void fake_shape_free(collision_shape* s)
{
    live_shapes--;
    delete reinterpret_cast<float*>(s);
}
float fake_shape_radius(const collision_shape* s)
{
    return *reinterpret_cast<const float*>(s);
}

class Scenery : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = scenery_loaders;
        scenery_loaders = {fake_texture, fake_model, fake_shape, fake_shape_free, fake_shape_radius};
        saved_caps = gl_caps;
        gl_caps.fragment_shader = 0;
        gl_caps.texture_units = 1;
        asked.clear();
        loadable.clear();
        ids.clear();
        models.clear();
        track_free_scenery();
        track_free_timing_gates();
    }
    void TearDown() override
    {
        track_free_scenery();
        track_free_timing_gates();
        EXPECT_EQ(live_shapes, 0);
        ground_free(current_ground);
        scenery_loaders = saved;
        gl_caps = saved_caps;
        track_dir = nullptr;
    }
    std::string put(const std::string& name, const std::string& text)
    {
        std::string path = folders.home + "/t/" + name;
        rv_write_file(path, text);
        return path;
    }
    scenery_loader_hooks saved;
    gl_capabilities saved_caps;
    data_folders folders;
};

TEST_F(Scenery, TintRoundTrip)
{
    loadable = {"@tree.png", "@crowd.png"};
    const std::string text =
        "[1.000000 2.000000 3.000000] 0.700000 20.000000 #ff8000#@tree.png\n"
        "[4.000000 0.000000 5.000000] 1.000000 1.000000 @crowd.png\n"
        "[6.000000 0.500000 7.000000] 2.000000 3.000000 @gone.png\n"
        "[8.000000 0.000000 9.000000] 1.000000 1.000000 #0a0B0c#null\n";
    track_read_billboards(put("billboards", text).c_str());
    ASSERT_EQ(track_scenery.billboards.count, 4);
    const billboard* b = track_billboard(0);
    EXPECT_EQ(b->r, 255);
    EXPECT_EQ(b->g, 128);
    EXPECT_EQ(b->b, 0);
    EXPECT_EQ(b->a, 255);
    EXPECT_STREQ(b->texture_name, "@tree.png");
    EXPECT_EQ(b->texture, id_of("@tree.png"));
    EXPECT_FLOAT_EQ(b->size, 0.7f);
    EXPECT_FLOAT_EQ(b->height_offset, 2.0f);
    EXPECT_FLOAT_EQ(b->second_size, 20.0f);
    EXPECT_FLOAT_EQ(b->y, 2.0f);  // no ground: the offset alone
    const billboard* plain = track_billboard(1);
    EXPECT_EQ(plain->r + plain->g + plain->b, 3 * 255);
    EXPECT_EQ(track_billboard(2)->texture, 0u);  // failed to load, still there
    EXPECT_EQ(track_billboard(3)->texture_name, nullptr);
    EXPECT_EQ(track_billboard(3)->g, 0x0b);
    EXPECT_EQ(track_scenery.billboard_sides.count, 4);

    // Written back unchanged (hex in lower case), and a white tint written
    // without its prefix.
    std::string expect = text;
    expect.replace(expect.find("0a0B0c"), 6, "0a0b0c");
    const std::string out = folders.home + "/out/billboards";
    ASSERT_EQ(rv_write_into(out, track_write_billboards_into), 1);
    EXPECT_EQ(rv_read_file(out), expect);

    track_free_scenery();
    track_read_billboards(put("billboards", "[0 0 0] 1 1 #ffffff#@crowd.png\n").c_str());
    ASSERT_EQ(rv_write_into(out, track_write_billboards_into), 1);
    EXPECT_EQ(rv_read_file(out), "[0.000000 0.000000 0.000000] 1.000000 1.000000 @crowd.png\n");

    // Not a tint: too short, or no hex between the marks.
    uint8_t rgb[3];
    const char* rest;
    ASSERT_EQ(track_parse_tint("#ff8000#", rgb, &rest), 1);  // a tint of nothing
    EXPECT_STREQ(rest, "");
    EXPECT_EQ(track_parse_tint("#ff800#x", rgb, &rest), 0);
    EXPECT_EQ(track_parse_tint("#ff80g0#@a", rgb, &rest), 0);
    EXPECT_EQ(track_parse_tint("ff8000#@a", rgb, &rest), 0);
}

TEST_F(Scenery, OnlyFileBillboardsAreWritten)
{
    track_add_billboard(0, 0, 0, 1, 1, nullptr);  // a pool billboard
    track_scenery.first_file_billboard = 1;
    track_add_billboard(1, 2, 3, 4, 5, "@a.png");
    const std::string out = folders.home + "/out/billboards";
    ASSERT_EQ(rv_write_into(out, track_write_billboards_into), 1);
    EXPECT_EQ(rv_read_file(out), "[1.000000 2.000000 3.000000] 4.000000 5.000000 @a.png\n");
}

TEST_F(Scenery, StatuesAreWrittenBackAsRead)
{
    models = {"@bale.qd"};
    loadable = {"@bale.png"};
    const std::string text =
        "[10.000000 0.000000 20.000000] 0.500000 @bale.qd @bale.png @r2.shp\n"
        "[11.000000 1.000000 21.000000] 4.000000 @lost.qd @lost.png @lost.shp\n"
        "[12.000000 0.000000 22.000000] -7.283185 @bale.qd null null\n"
        "[13.000000 0.000000 23.000000] 0.000000 null null @r1.shp\n";
    message_log log;
    track_read_statues(put("statues", text).c_str());
    ASSERT_EQ(track_scenery.statues.count, 4);
    // The missing shape is reported; the missing model is not an error.
    const std::vector<std::string> m = log.take();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0], "Warning: missing shape file @lost.shp");

    const statue* s = track_statue(0);
    EXPECT_EQ(s->mesh, &fake_model_record);
    EXPECT_EQ(s->texture, id_of("@bale.png"));
    ASSERT_NE(s->shape, nullptr);
    EXPECT_FLOAT_EQ(s->shape_radius, 2.0f);
    const statue* lost = track_statue(1);
    EXPECT_EQ(lost->mesh, nullptr);
    EXPECT_EQ(lost->texture, 0u);  // no model: no texture either
    EXPECT_EQ(lost->shape, nullptr);
    EXPECT_EQ(track_statue(2)->shape_name, nullptr);
    EXPECT_EQ(track_statue(3)->model_name, nullptr);
    // Without a model no texture is asked for.
    for (const std::string& a : asked)
        EXPECT_EQ(a.find("@lost"), std::string::npos) << a;

    const std::string out = folders.home + "/out/statues";
    ASSERT_EQ(rv_write_into(out, track_write_statues_into), 1);
    EXPECT_EQ(rv_read_file(out), text);
}

TEST_F(Scenery, NamesThatAreNotDataNamesSkipTheObject)
{
    message_log log;
    track_read_statues(put("statues",
                           "[1 0 1] 0 /dev/stdin null null\n"
                           "[2 0 2] 0 @a.qd @../../etc/passwd null\n"
                           "[3 0 3] 0 null null shape.shp\n"
                           "[4 0 4] 0 @ok.qd !@ok.png @r1.shp\n"
                           "[1e999 0 5] 0 @ok.qd null null\n"
                           "[6 0 6] -1e999 @ok.qd null null\n"
                           "[7 0 7] 0 !@ok.qd null null\n"  // "!" is for textures only
                           "[8 0 8] 0 null null !@r1.shp\n")
                           .c_str());
    ASSERT_EQ(track_scenery.statues.count, 1);
    EXPECT_FLOAT_EQ(track_statue(0)->x, 4);
    EXPECT_STREQ(track_statue(0)->texture_name, "!@ok.png");
    EXPECT_EQ(log.take().size(), 7u);

    track_read_billboards(put("billboards",
                              "[1 0 1] 1 1 /dev/stdin\n"
                              "[2 0 2] 1 1 #ff0000#/etc/passwd\n"
                              "[3 0 3] 1 1 @a/../../b.png\n"
                              "[4 0 4] 1 1 @fine.png\n"
                              "[5 0 5] 1e999 1 @fine.png\n")
                              .c_str());
    ASSERT_EQ(track_scenery.billboards.count, 1);
    EXPECT_FLOAT_EQ(track_billboard(0)->x, 4);
    EXPECT_EQ(log.take().size(), 4u);
    for (const std::string& a : asked)
        EXPECT_EQ(a[0] == '@' || a[0] == '!', true) << a;
}

// One ground for the pose and grid tests: n = 5, cell 2 (E = 128), a
// slope of 20 degrees rising along x.
void make_slope(void)
{
    ground_fixture_slope(current_ground, 5, 2.0f, 20.0f * (float)M_PI / 180.0f);
}

TEST_F(Scenery, AngleSpecialCases)
{
    make_slope();
    const float h = terrain_height_at(current_ground, 40, 50);
    const int facing = track_add_statue(40, 1, 50, 4.0f, nullptr, nullptr, nullptr);
    const int upright = track_add_statue(40, 0, 50, (float)(-2 * M_PI - 1), nullptr, nullptr, nullptr);
    const int tilted = track_add_statue(40, 0, 50, -1.0f, nullptr, nullptr, nullptr);

    const statue* f = track_statue(facing);
    EXPECT_FLOAT_EQ(f->facing, 16.0f);
    EXPECT_FLOAT_EQ(f->y, h + 1);
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            EXPECT_EQ(f->orientation[r][c], r == c ? 1.0f : 0.0f);

    // Upright: up is (0, 1, 0) whatever the slope; the yaw is the angle
    // modulo 2 pi, so the side axis is that of -1.
    const statue* u = track_statue(upright);
    EXPECT_EQ(u->facing, 0.0f);
    EXPECT_FLOAT_EQ(u->orientation[1][1], 1.0f);
    EXPECT_NEAR(u->orientation[0][1], 0.0f, 1e-6);
    EXPECT_NEAR(u->orientation[0][0], cosf(-1), 1e-5);
    EXPECT_NEAR(u->orientation[2][0], -sinf(-1), 1e-5);

    // The ordinary one leans with the ground: up tilts against the rise.
    const statue* t = track_statue(tilted);
    EXPECT_NEAR(t->orientation[1][1], cosf(20.0f * (float)M_PI / 180.0f), 1e-3);
    EXPECT_LT(t->orientation[0][1], -0.3f);

    // Moved and put down again on new ground.
    statue* m = track_statue(tilted);
    m->x = 100;
    track_update_statue_pose(m);
    EXPECT_FLOAT_EQ(m->y, terrain_height_at(current_ground, 100, 50));
}

TEST_F(Scenery, GridCells)
{
    make_slope();  // E = 128: cells of 12 ft from 16 to 112
    EXPECT_EQ(statuegrid_cell(-100), 0);
    EXPECT_EQ(statuegrid_cell(16), 0);
    EXPECT_EQ(statuegrid_cell(27.9f), 0);
    EXPECT_EQ(statuegrid_cell(28.1f), 1);
    EXPECT_EQ(statuegrid_cell(111), 7);
    EXPECT_EQ(statuegrid_cell(1e30f), 7);
    EXPECT_EQ(statuegrid_cell(NAN), 0);

    // A statue of radius 3 at the corner of four cells (x = z = 40) is in
    // all four, and a bike near that corner meets it once.
    const int corner = track_add_statue(40, 0, 40, 0, nullptr, nullptr, "@r3.shp");
    track_add_statue(30, 0, 30, 0, nullptr, nullptr, "@r1.shp");
    track_add_statue(50, 0, 50, 0, nullptr, nullptr, nullptr);  // no shape: not in the grid
    const int far = track_add_statue(-100, 0, -100, 0, nullptr, nullptr, "@r1.shp");
    statuegrid_rebuild();
    for (int cz : {1, 2})
        for (int cx : {1, 2}) {
            const util_array& c = statue_grid.cells[cz * 8 + cx];
            const int* v = (const int*)c.data;
            EXPECT_NE(std::find(v, v + c.count, corner), v + c.count) << cx << " " << cz;
        }
    int n = 0;
    const int* got = statuegrid_gather(40 - 6, 40 - 6, 40 + 6, 40 + 6, &n);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(got[0], 0);
    EXPECT_EQ(got[1], 1);
    // From either side of the border alone.
    got = statuegrid_gather(38, 38, 39, 39, &n);
    ASSERT_GE(n, 1);
    got = statuegrid_gather(41, 41, 42, 42, &n);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(got[0], corner);
    // A bike at x = -100 uses the edge cells.
    got = statuegrid_gather(-106, -106, -94, -94, &n);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(got[0], far);
}

TEST_F(Scenery, GatherEqualsTheUnionOfTheCells)
{
    make_slope();
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> pos(-20, 148), rad(0.5f, 30);
    for (int i = 0; i < 300; i++) {
        char shape[32];
        snprintf(shape, sizeof shape, "@r%.3f.shp", rad(rng));
        // Every seventh has no shape.
        track_add_statue(pos(rng), 0, pos(rng), 0, nullptr, nullptr, i % 7 == 3 ? nullptr : shape);
    }
    statuegrid_rebuild();
    for (int q = 0; q < 2000; q++) {
        float x = pos(rng), z = pos(rng), w = rad(rng) * (q % 3 == 0 ? 0.1f : 2), d = rad(rng);
        std::set<int> want;
        for (int cz = statuegrid_cell(z); cz <= statuegrid_cell(z + d); cz++)
            for (int cx = statuegrid_cell(x); cx <= statuegrid_cell(x + w); cx++) {
                const util_array& c = statue_grid.cells[cz * 8 + cx];
                for (int k = 0; k < c.count; k++)
                    want.insert(((int*)c.data)[k]);
            }
        int n = 0;
        const int* got = statuegrid_gather(x, z, x + w, z + d, &n);
        ASSERT_EQ(std::vector<int>(got, got + n), std::vector<int>(want.begin(), want.end())) << q;
        // And nothing within reach is missed: every shaped statue whose
        // circle meets the rectangle is there.
        for (int i = 0; i < track_scenery.statues.count; i++) {
            const statue* s = track_statue(i);
            if (!s->shape)
                continue;
            const float cx = std::fmax(x, std::fmin(s->x, x + w)), cz = std::fmax(z, std::fmin(s->z, z + d));
            if (std::hypot(s->x - cx, s->z - cz) <= s->shape_radius) {
                ASSERT_TRUE(want.count(i)) << q << " " << i;
            }
        }
    }
}

TEST_F(Scenery, MapProbeOrder)
{
    // A repeat name keeps its marker last; a plain one has its extension
    // replaced; then the model's name.
    struct probe_case {
        const char* texture;
        const char* model;
        std::vector<std::string> tried;
    };
    const probe_case cases[] = {
        {"@rock-repeat.png", "@rock.qd",
         {"@rock_norm-repeat.seq", "@rock_norm-repeat.png", "@rock_norm-repeat.ppm", "@rock_norm.seq",
          "@rock_norm.png", "@rock_norm.ppm"}},
        {"@rock.png", "@boulder.qd",
         {"@rock_norm.seq", "@rock_norm.png", "@rock_norm.ppm", "@boulder_norm.seq", "@boulder_norm.png",
          "@boulder_norm.ppm"}},
        {"@a-repeat.seq", "@m.qd",
         {"@a_norm-repeat.seq", "@a_norm-repeat.png", "@a_norm-repeat.ppm", "@m_norm.seq", "@m_norm.png",
          "@m_norm.ppm"}},
        {"@noext", "@m.qd", {"@m_norm.seq", "@m_norm.png", "@m_norm.ppm"}},
    };
    for (const probe_case& c : cases) {
        asked.clear();
        EXPECT_EQ(track_probe_statue_map(c.texture, c.model, "_norm"), 0u);
        EXPECT_EQ(asked, c.tried) << c.texture;
    }
    // The first that loads wins.
    asked.clear();
    loadable = {"@rock_norm-repeat.png", "@rock_norm.seq"};
    EXPECT_EQ(track_probe_statue_map("@rock-repeat.png", "@rock.qd", "_norm"), id_of("@rock_norm-repeat.png"));
    EXPECT_EQ(asked.size(), 2u);

    // Through a statue: normal and specular maps by the texture units.
    models = {"@rock.qd"};
    loadable = {"@rock.png", "@rock_norm.png", "@rock_spec.ppm"};
    struct units_case {
        int shaders, units;
        bool normal, specular;
    };
    for (const units_case& u : {units_case{0, 1, true, true}, units_case{1, 1, false, false},
                                units_case{1, 2, true, false}, units_case{1, 3, true, true}}) {
        gl_caps.fragment_shader = u.shaders;
        gl_caps.texture_units = u.units;
        const statue* s = track_statue(track_add_statue(0, 0, 0, 0, "@rock.qd", "@rock.png", nullptr));
        EXPECT_EQ(s->texture, id_of("@rock.png"));
        EXPECT_EQ(s->normal_map, u.normal ? id_of("@rock_norm.png") : 0u) << u.shaders << u.units;
        EXPECT_EQ(s->specular_map, u.specular ? id_of("@rock_spec.ppm") : 0u) << u.shaders << u.units;
    }
    // The suffix rule on its own.
    asked.clear();
    EXPECT_EQ(track_load_suffixed_texture("@x.png", ".ppm", "_norm.ppm"), 0u);
    EXPECT_TRUE(asked.empty());
    track_load_suffixed_texture("@x.png", ".png", "_spec.seq");
    EXPECT_EQ(asked, std::vector<std::string>{"@x_spec.seq"});
}

TEST_F(Scenery, Flaggers)
{
    // Three checkpoints: marshal numbers are clamped to them.
    rv_write_file(folders.home + "/t/timing_gates",
               "checkpoints: 5 [0 0 0] [0 0 1] 5 [10 0 0] [0 0 1] 5 [20 0 0] [0 0 1]\n"
               "firstlap: 0 1 2 normallap: 0 1 2\n");
    track_read_timing_gates((folders.home + "/t/timing_gates").c_str());
    ASSERT_EQ(track_gates.checkpoint_count, 3);
    loadable = {"@s0.seq", "@s1.png", "@s4.png", "@f0.png", "@f3.seq", "@c.png", "@c-due.seq"};
    const std::string text =
        "[ 10 0 20 ] [ 30 0 20 ] 0.5 6 2.5\n@s0.seq @s1.png @s2.png @s3.png @s4.png\n"
        "[ 40 0.5 50 ] 0.4 6.5 @f0.png @f1.png @f2.png @f3.seq\n"
        "[ 1 0 2 ] 0.5 6 0 7 -1 -9 @c.png @c-due.seq\n"
        "[ 3 0 4 ] 0.5 6 2 1 -1 -1 @c.png null\n"
        "[ 5 0 6 ] 0.5 6 1 2 3\n";  // short: the read stops
    track_read_flaggers(put("flaggers", text).c_str());
    const start_flagger& s = track_scenery.start_marshal;
    EXPECT_EQ(s.billboard, 0);
    EXPECT_FLOAT_EQ(s.walk_to[0], 30);
    EXPECT_FLOAT_EQ(s.walk_time, 2.5f);
    EXPECT_EQ(s.textures[0], id_of("@s0.seq"));
    EXPECT_EQ(s.textures[1], id_of("@s1.png"));
    EXPECT_EQ(s.textures[2], 0u);
    EXPECT_EQ(s.textures[4], id_of("@s4.png"));
    const billboard* sb = track_billboard(0);
    EXPECT_FLOAT_EQ(sb->size, 0.5f);
    EXPECT_FLOAT_EQ(sb->second_size, 6);
    EXPECT_EQ(sb->texture, id_of("@s0.seq"));
    const finish_flagger& f = track_scenery.finish_marshal;
    EXPECT_EQ(f.billboard, 1);
    EXPECT_FLOAT_EQ(track_billboard(1)->height_offset, 0.5f);
    EXPECT_EQ(f.textures[3], id_of("@f3.seq"));
    ASSERT_EQ(track_scenery.checkpoint_marshals.count, 2);
    const checkpoint_flagger* c = (const checkpoint_flagger*)track_scenery.checkpoint_marshals.data;
    EXPECT_EQ(c[0].billboard, 2);
    EXPECT_EQ(c[0].normal_texture, id_of("@c.png"));
    EXPECT_EQ(c[0].alternative_texture, id_of("@c-due.seq"));
    EXPECT_EQ(std::vector<int>(c[0].checkpoints, c[0].checkpoints + 4), (std::vector<int>{0, 2, -1, -1}));
    EXPECT_EQ(c[1].alternative_texture, 0u);
    EXPECT_EQ(track_scenery.billboards.count, 4);

    // Without checkpoints every marshal checkpoint is none; without a
    // finish marshal nothing after the start marshal is read.
    track_free_scenery();
    track_free_timing_gates();
    track_read_flaggers(put("flaggers", text).c_str());
    ASSERT_EQ(track_scenery.checkpoint_marshals.count, 2);
    c = (const checkpoint_flagger*)track_scenery.checkpoint_marshals.data;
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(c[0].checkpoints[i], -1);
    track_free_scenery();
    track_read_flaggers(put("flaggers", "[ 10 0 20 ] [ 30 0 20 ] 0.5 6 2.5 @a @b @c @d @e\n[ 1 2 3 ] 4\n").c_str());
    EXPECT_EQ(track_scenery.billboards.count, 1);
    EXPECT_EQ(track_scenery.finish_marshal.billboard, -1);

    // A marshal with a name that is not a data name is skipped, the rest read.
    track_free_scenery();
    message_log log;
    track_read_flaggers(put("flaggers", "[ 10 0 20 ] [ 30 0 20 ] 0.5 6 2.5 @a /dev/stdin @c @d @e\n"
                                        "[ 40 0.5 50 ] 0.4 6.5 @f0.png @f1.png @f2.png @f3.seq\n")
                            .c_str());
    EXPECT_EQ(track_scenery.start_marshal.billboard, -1);
    EXPECT_EQ(track_scenery.finish_marshal.billboard, 0);
    EXPECT_TRUE(log.contains("is not a data name"));
}

TEST_F(Scenery, TruncatedAndGarbageFilesDoNotCrash)
{
    loadable = {"@s.png"};
    models = {"@m.qd"};
    const std::string files[3] = {
        "[1 0 1] 1 1 #ff8000#@s.png\n[2 0 2] 1 1 @s.png\n",
        "[1 0 1] 0 @m.qd @s.png @r1.shp\n[2 0 2] 4 @m.qd null null\n",
        "[ 10 0 20 ] [ 30 0 20 ] 0.5 6 2.5 @s.png @s.png @s.png @s.png @s.png\n"
        "[ 40 0.5 50 ] 0.4 6.5 @s.png @s.png @s.png @s.png\n[ 1 0 2 ] 0.5 6 0 1 -1 -1 @s.png @s.png\n",
    };
    void (*readers[3])(const char*) = {track_read_billboards, track_read_statues, track_read_flaggers};
    std::mt19937 rng(5);
    for (int k = 0; k < 3; k++) {
        for (size_t cut = 0; cut <= files[k].size(); cut++) {
            track_free_scenery();
            readers[k](put("f", files[k].substr(0, cut)).c_str());
        }
        for (int round = 0; round < 200; round++) {
            std::string junk = files[k];
            for (int i = 0; i < 6; i++)
                junk[rng() % junk.size()] = (char)(rng() % 256);
            track_free_scenery();
            readers[k](put("f", junk).c_str());
        }
    }
    // A name longer than the field is read in pieces, never past it.
    track_free_scenery();
    track_read_statues(put("f", "[1 0 1] 0 @" + std::string(3000, 'a') + " null null\n").c_str());
    SUCCEED();
}

}  // namespace
