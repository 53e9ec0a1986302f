// Track objects and the lens flare: the distance cut by model detail, camera
// facing (the eye straight above included), a statue without a texture
// skipped, binds only on change, the lit pass's program by the maps; the
// flare's occluded, edge-faded and visible cases on a synthetic frame buffer,
// the pixel past the window's edge never read, and no read-back with flares
// off.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "foundation/gl_ext.h"
#include "foundation/model.h"
#include "foundation/shader.h"
#include "platform/volp_test_window.h"
#include "presentation/bike_draw.h"
#include "presentation/render_world.h"
#include "presentation/settings_options.h"
#include "track/lighting.h"
#include "track/scenery.h"

namespace {

// The synthetic frame: one colour and one depth everywhere, every read
// counted and checked against the window.
unsigned char frame_rgb[3];
float frame_depth;
int colour_reads, depth_reads, out_of_window;

void fake_colour(int x, int y, unsigned char rgb[3])
{
    colour_reads++;
    out_of_window += x < 0 || y < 0 || x >= render_window_size[0] || y >= render_window_size[1];
    memcpy(rgb, frame_rgb, 3);
}
float fake_depth(int x, int y)
{
    depth_reads++;
    out_of_window += x < 0 || y < 0 || x >= render_window_size[0] || y >= render_window_size[1];
    return frame_depth;
}

// Looking down -z: right x, up y, back z.
const float ahead_axes[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
const float origin[3] = {0, 0, 0};

class TrackObjects : public ::testing::Test {
protected:
    static volp_test_gl* gl;
    static void SetUpTestSuite()
    {
        gl = new volp_test_gl(64, 48);
        if (gl->window)
            glx_load_extensions();
    }
    static void TearDownTestSuite()
    {
        delete gl;
        gl = nullptr;
    }
    void SetUp() override
    {
        if (!gl->window)
            GTEST_SKIP() << "no GL window";
        saved_readback = flare_readback;
        flare_readback = {fake_colour, fake_depth};
        colour_reads = depth_reads = out_of_window = 0;
        render_window_size[0] = 640;
        render_window_size[1] = 480;
        view_tangents = {0.8f, 0.6f};
        menu_option.lens_flare.index = 1;
        menu_option.model_detail.value = 50;
        util_array_free(&track_lighting.flares);
        util_array_init(&track_lighting.flares, (int)sizeof(lens_flare));
        frame_rgb[0] = frame_rgb[1] = frame_rgb[2] = 255;
        frame_depth = 1;
        track_free_scenery();
        mesh = model_new_mesh("@cube.qd", 3, 1, 0);
        const float tri[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        memcpy(mesh->positions, tri, sizeof tri);
        model_cache.lod_scale = 1;
        model_cache.lod_bias = 0;
    }
    void TearDown() override
    {
        flare_readback = saved_readback;
        util_array_free(&track_lighting.flares);
        util_array_init(&track_lighting.flares, (int)sizeof(lens_flare));
        track_free_scenery();
        model_free(mesh);
        menu_option.lens_flare.index = 1;
        menu_option.model_detail.value = 50;
    }
    lens_flare* add_flare(int kind, float x, float y, float z)
    {
        lens_flare f = {};
        f.kind = kind;
        f.anchor[0] = x, f.anchor[1] = y, f.anchor[2] = z;
        f.element_count = 1;
        f.placement[0][1] = 1;
        f.colour[0][0] = f.colour[0][1] = f.colour[0][2] = 1;
        f.size[0] = 0.1f;
        util_array_append(&track_lighting.flares, &f);
        return (lens_flare*)util_array_at(&track_lighting.flares, track_lighting.flares.count - 1);
    }
    statue* add_statue(float x, float z, float facing)
    {
        int i = track_add_statue(x, 0, z, 0, nullptr, nullptr, nullptr);
        statue* s = track_statue(i);
        s->mesh = mesh;
        s->x = x, s->y = 0, s->z = z;
        s->facing = facing;
        return s;
    }
    flare_readback_hooks saved_readback;
    model* mesh;
};
volp_test_gl* TrackObjects::gl;

}  // namespace

TEST_F(TrackObjects, DepthToDistance)
{
    EXPECT_NEAR(render_depth_to_distance(0), 0, 1e-6);
    EXPECT_NEAR(render_depth_to_distance(1), 1, 1e-3);
    EXPECT_LT(render_depth_to_distance(0.5f), 0.001f);  // half the depth range is very near
}

TEST_F(TrackObjects, SunVisibleOccludedAndDark)
{
    lens_flare* f = add_flare(FLARE_VECTOR, 0, 0, -1);
    render_lens_flare(origin, ahead_axes);
    EXPECT_FLOAT_EQ(f->intensity, 1);
    EXPECT_EQ(colour_reads, 1);
    EXPECT_EQ(depth_reads, 1);
    // Something near in front: the depth fails.
    frame_depth = 0.9f;
    render_lens_flare(origin, ahead_axes);
    EXPECT_EQ(f->intensity, 0);
    // A dark statue in front: no depth read needed.
    frame_depth = 1;
    frame_rgb[1] = 223;
    depth_reads = 0;
    render_lens_flare(origin, ahead_axes);
    EXPECT_EQ(f->intensity, 0);
    EXPECT_EQ(depth_reads, 0);
    // Behind the eye: never read.
    frame_rgb[1] = 255;
    colour_reads = 0;
    f->anchor[2] = 1;
    render_lens_flare(origin, ahead_axes);
    EXPECT_EQ(f->intensity, 0);
    EXPECT_EQ(colour_reads, 0);
}

TEST_F(TrackObjects, PointSourceAgainstItsOwnDistance)
{
    lens_flare* f = add_flare(FLARE_POINT, 0, 0, -1000);
    frame_depth = 0.9995f;  // the ground at about 0.09 of the range, nearer than the point
    const float d = render_depth_to_distance(frame_depth);
    ASSERT_LT(d, (1000 - 0.25f) * 0.00020001f);
    render_lens_flare(origin, ahead_axes);
    EXPECT_EQ(f->intensity, 0);
    frame_depth = 1;
    render_lens_flare(origin, ahead_axes);
    EXPECT_FLOAT_EQ(f->intensity, 1);
}

TEST_F(TrackObjects, EdgeFadeHalfWayAtAQuarterOfTheBand)
{
    // ty is the smaller: k = ty / 32, so ty / 64 inside the top edge is half.
    const float ty = view_tangents.y;
    EXPECT_NEAR(render_flare_edge_fade(0, ty - ty / 64, view_tangents.x, ty), 0.5f, 1e-4);
    EXPECT_FLOAT_EQ(render_flare_edge_fade(0, 0, view_tangents.x, ty), 1);
    EXPECT_FLOAT_EQ(render_flare_edge_fade(view_tangents.x, 0, view_tangents.x, ty), 0);
    lens_flare* f = add_flare(FLARE_VECTOR, 0, ty - ty / 64, -1);
    render_lens_flare(origin, ahead_axes);
    EXPECT_NEAR(f->intensity, 0.5f, 1e-3);
}

TEST_F(TrackObjects, TheRightEdgeIsNotReadPastTheWindow)
{
    lens_flare* f = add_flare(FLARE_VECTOR, view_tangents.x, 0, -1);
    render_lens_flare(origin, ahead_axes);
    EXPECT_EQ(out_of_window, 0);
    EXPECT_EQ(f->intensity, 0);
}

TEST_F(TrackObjects, FlaresOffReadNothing)
{
    add_flare(FLARE_VECTOR, 0, 0, -1);
    menu_option.lens_flare.index = 0;
    render_lens_flare(origin, ahead_axes);
    EXPECT_EQ(colour_reads + depth_reads, 0);
}

TEST_F(TrackObjects, DistanceCutByModelDetail)
{
    statue* near = add_statue(0, 0, 0);
    statue* mid = add_statue(400, 0, 0);
    statue* far = add_statue(3000, 0, 0);
    const float eye[3] = {0, 0, 0};
    struct row {
        float m;
        int near, mid, far;
    } rows[] = {{0, 1, 0, 0}, {5, 1, 1, 0}, {10, 1, 1, 0}, {11, 1, 1, 1}, {100, 1, 1, 1}};
    for (const row& r : rows) {
        menu_option.model_detail.value = r.m;
        EXPECT_EQ(render_track_object(near, eye, 0), r.near) << r.m;
        EXPECT_EQ(render_track_object(mid, eye, 0), r.mid) << r.m;
        EXPECT_EQ(render_track_object(far, eye, 0), r.far) << r.m;
    }
}

TEST_F(TrackObjects, FacingTurnsFarKeepsNearAndSurvivesTheEyeAbove)
{
    statue* s = add_statue(0, 0, 8);
    const float far_east[3] = {100, 0, 0};
    render_track_object(s, far_east, 0);
    // Its back column points at the eye.
    EXPECT_NEAR(s->orientation[0][2], 1, 1e-5);
    EXPECT_NEAR(s->orientation[2][2], 0, 1e-5);
    // Closer than its facing distance: the last orientation stays.
    const float near_north[3] = {0, 0, -4};
    render_track_object(s, near_north, 0);
    EXPECT_NEAR(s->orientation[0][2], 1, 1e-5);
    // Straight above and far: no heading to turn to, nothing becomes NaN.
    const float above[3] = {0, 500, 0};
    EXPECT_EQ(render_track_object(s, above, 0), 1);
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            EXPECT_TRUE(std::isfinite(s->orientation[r][c]));
    EXPECT_NEAR(s->orientation[0][2], 1, 1e-5);
}

TEST_F(TrackObjects, StatuesBindOnChangeAndOneWithoutTextureIsSkipped)
{
    statue* a = add_statue(0, -10, 0);
    statue* b = add_statue(1, -10, 0);
    statue* c = add_statue(2, -10, 0);
    GLuint tex[2];
    glGenTextures(2, tex);
    a->texture = tex[0];
    b->texture = tex[0];
    c->texture = 0;
    render_stats = {};
    const int v0 = model_cache.vertices_drawn;
    const float eye[3] = {0, 2, 0};
    render_track_objects(eye);
    EXPECT_EQ(model_cache.vertices_drawn - v0, 6);  // a and b; c has no diffuse texture
    // One bind for a and b, one for the environment texture.
    EXPECT_EQ(render_stats.texture_binds, 2);
    glDeleteTextures(2, tex);
}

TEST(TrackObjectSlots, TheSpecularMapAloneTakesTheNormalSpecularProgram)
{
    struct Case {
        unsigned normal, specular;
        int slot;
    };
    const Case cases[] = {
        {0, 0, SHADER_LIT}, {7, 0, SHADER_NORM_LIT}, {0, 9, SHADER_NORM_SPEC_LIT}, {7, 9, SHADER_NORM_SPEC_LIT},
    };
    for (const Case& c : cases)
        EXPECT_EQ(render_statue_lit_slot(c.normal, c.specular), c.slot) << c.normal << " " << c.specular;
}
