// The race view drawn for real: hollowcrest from the base archive in a
// 320x240 offscreen window on Mesa, compared with goldens made here, plus
// pixel probes of the sky faces, the fog and the loading screen, and the
// ground's two GL paths compared through feedback mode.
//
// RV_UPDATE_GOLDENS=1 rewrites the goldens in the source tree (only on
// purpose, after looking at the pictures in build/render_scene/).
#include <gtest/gtest.h>
#include "presentation/golden_compare.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <ode/ode.h>
#include <string>
#include <vector>

#include "bike/bike.h"
#include "bike/line_sample.h"
#include "foundation/data_file.h"
#include "foundation/font.h"
#include "foundation/gl_ext.h"
#include "foundation/image.h"
#include "foundation/texture.h"
#include "platform/volp_test_window.h"
#include "presentation/render_world.h"
#include "track/ground.h"
#include "track/groundtex.h"
#include "track/lighting.h"
#include "track/scenery.h"
#include "platform/support/test_files.h"
#include "track/terrain_mesh.h"
#include "track/timing_gates.h"
#include "track/track_load.h"

namespace {

enum { W = 320, H = 240 };

struct rgb {
    int r, g, b;
};

// Only the program's folder (with the base archive) and an empty user
// folder: the game's data as shipped.
struct archive_only {
    rv_temp_folder root;
    archive_only()
    {
        std::filesystem::create_directories(root.path() + "/xdg/Rutvane");
        setenv("XDG_DATA_HOME", (root.path() + "/xdg").c_str(), 1);
        unsetenv("RV_HOME");
        fs_reset_for_test();
    }
    ~archive_only() { fs_reset_for_test(); }
};

// One window, one loaded track for the whole file.
class RenderScene : public ::testing::Test {
protected:
    static archive_only* folders;
    static volp_test_gl* gl;
    static bool loaded;
    static dWorldID world;

    static void SetUpTestSuite()
    {
        folders = new archive_only();
        gl = new volp_test_gl(W, H);
        if (!gl->window)
            return;
        glx_load_extensions();
        font_load_all();
        track_loader.render_method = RENDER_METHOD_SOFTWARE;
        loaded = track_load("hollowcrest") == 1;
        world = dWorldCreate();
    }
    static void TearDownTestSuite()
    {
        if (loaded)
            track_free();
        if (world)
            dWorldDestroy(world);
        world = nullptr;
        loaded = false;
        delete gl;
        delete folders;
    }
    void SetUp() override
    {
        if (!gl->window)
            GTEST_SKIP() << "no GL window";
        ASSERT_TRUE(loaded);
        render_window_size[0] = W;
        render_window_size[1] = H;
        saved_settings = render_settings;
        saved_input = render_input;
        render_input = {};
        render_input.tick_length = 1.0f / 128;
        render_input.start_ticks = 5 * 128;
        render_input.leader_gates_passed = -1;
        terrain_no_vertex_arrays = 0;
        // The sky box has no floor: start every picture from black.
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    void TearDown() override
    {
        render_settings = saved_settings;
        render_input = saved_input;
        terrain_no_vertex_arrays = 0;
    }
    view_settings saved_settings;
    world_view_input saved_input;
};
archive_only* RenderScene::folders;
volp_test_gl* RenderScene::gl;
bool RenderScene::loaded;
dWorldID RenderScene::world;

std::vector<unsigned char> read_rgb()
{
    std::vector<unsigned char> px(W * H * 3), flipped(W * H * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, px.data());
    for (int y = 0; y < H; y++)
        memcpy(&flipped[(size_t)y * W * 3], &px[(size_t)(H - 1 - y) * W * 3], W * 3);
    return flipped;  // rows top to bottom
}

rgb pixel(const std::vector<unsigned char>& px, int x, int y)
{
    const unsigned char* p = &px[((size_t)y * W + x) * 3];
    return {p[0], p[1], p[2]};
}

// A body standing on the ground at (x, z), heading along (hx, hz): its
// third axis points backward.
dBodyID body_at(dWorldID world, float x, float lift, float z, float hx, float hz)
{
    dBodyID b = dBodyCreate(world);
    const float l = sqrtf(hx * hx + hz * hz);
    hx /= l, hz /= l;
    dMatrix3 R = {-hz, 0, -hx, 0, 0, 1, 0, 0, hx, 0, -hz, 0};
    dBodySetRotation(b, R);
    dBodySetPosition(b, x, terrain_height_at(current_ground, x, z) + lift, z);
    return b;
}

// Draws the view until the ground texture cache has nothing left to
// render (the far textures come first, then one near texture per frame),
// so a picture shows the ground as a player sees it after a moment.
template <class F>
int settle_ground_textures(F draw)
{
    int renders = 0, frames = 0;
    groundtex_observer = {[](void* user, unsigned, int, int, int) { ++*(int*)user; }, &renders};
    for (; frames < 200; frames++) {
        const int before = renders;
        draw();
        if (renders == before)
            break;
    }
    groundtex_observer = {};
    return frames;
}

void compare_golden(const std::vector<unsigned char>& px, const char* name)
{
    golden_compare(px, W, H, name, "render_scene", 3, 200);
}

// Share of pixels whose colour is like the track's dirt (red above green
// above blue, fairly saturated) and like grass (green dominant).
void ground_shares(const std::vector<unsigned char>& px, float* dirt, float* grass)
{
    int d = 0, g = 0;
    for (int i = 0; i < W * H; i++) {
        const int r = px[i * 3], gr = px[i * 3 + 1], b = px[i * 3 + 2];
        d += r > gr && gr > b && r - b > 30;
        g += gr > r && gr > b && gr - b > 10;
    }
    *dirt = (float)d / (W * H);
    *grass = (float)g / (W * H);
}

}  // namespace

TEST_F(RenderScene, ChaseCameraAtTheStart)
{
    bike b{};
    // Behind the start gate, facing down the first straight (+x).
    b.bodies[BIKE_FRAME] = body_at(world, 284, 0, 290, 1, 0);
    EXPECT_LT(settle_ground_textures([&] { render_chase_view(&b, 0, 0, 10, 5); }), 200);
    std::vector<unsigned char> px = read_rgb();
    // The sky at the top, the ground at the bottom.
    const rgb top = pixel(px, W / 2, 2);
    EXPECT_GT(top.b, top.r);
    float dirt, grass;
    ground_shares(px, &dirt, &grass);
    EXPECT_GT(dirt, 0.05f);
    EXPECT_GT(grass, 0.05f);
    EXPECT_GT(render_stats.triangles, 500);
    EXPECT_GT(render_stats.billboards, 0);  // the start marshal at least
    // The chase camera keeps above the ground behind the bike.
    EXPECT_LT(camera_state.eye[0], 284.0f);
    EXPECT_GT(camera_state.eye[1], terrain_height_at(current_ground, camera_state.eye[0], camera_state.eye[2]));
    compare_golden(px, "chase_start");
    dBodyDestroy(b.bodies[BIKE_FRAME]);
}

TEST_F(RenderScene, RiderCameraMidLap)
{
    const checkpoint& c = track_gates.checkpoints[5];
    const float x = c.centre[0] - c.direction[0] * 25, z = c.centre[2] - c.direction[2] * 25;
    dBodyID body = body_at(world, x, 3.5f, z, c.direction[0], c.direction[2]);
    render_input.tick = 128 * 60;
    EXPECT_LT(settle_ground_textures([&] { render_view(body, -1); }), 200);
    std::vector<unsigned char> px = read_rgb();
    float dirt, grass;
    ground_shares(px, &dirt, &grass);
    EXPECT_GT(dirt, 0.1f);  // riding on the course
    compare_golden(px, "rider_mid_lap");
    dBodyDestroy(body);
}

TEST_F(RenderScene, FreeCameraHighAbove)
{
    const float E = current_ground->extent;
    const float pos[3] = {E / 2, 480, E - 250};
    EXPECT_LT(settle_ground_textures([&] { render_free_view(pos, (float)M_PI, -1.15f); }), 200);
    std::vector<unsigned char> px = read_rgb();
    float dirt, grass;
    ground_shares(px, &dirt, &grass);
    EXPECT_GT(dirt, 0.03f);
    EXPECT_GT(grass, 0.2f);
    compare_golden(px, "free_above");
}

TEST_F(RenderScene, SkyFacesShowTheirOwnTextures)
{
    // A narrow view tilted up from high above the ground sees only sky.
    render_settings.fov = 20;
    struct face {
        int index;
        float yaw, pitch;
    } faces[] = {
        {SKY_NORTH, (float)M_PI, 0.35f}, {SKY_EAST, (float)M_PI / 2, 0.35f}, {SKY_SOUTH, 0, 0.35f},
        {SKY_WEST, -(float)M_PI / 2, 0.35f}, {SKY_UP, 0, 1.5707f},
    };
    const float pos[3] = {512, 400, 512};
    for (const face& f : faces) {
        render_free_view(pos, f.yaw, f.pitch);
        std::vector<unsigned char> px = read_rgb();
        const rgb got = pixel(px, W / 2, H / 2);
        // Where the view's centre meets the face, in its texture.
        unsigned char* img = nullptr;
        int w = 0, h = 0;
        ASSERT_TRUE(tex_image_get(tex_name(track_lighting.sky[f.index]), &img, &w, &h)) << f.index;
        const float t = f.index == SKY_UP ? 0.5f : 0.5f - tanf(f.pitch) * (63.0f / 128.0f);
        const unsigned char* want = &img[((size_t)(int)(t * h) * w + w / 2) * 4];
        EXPECT_NEAR(got.r, want[0], 6) << "face " << f.index;
        EXPECT_NEAR(got.g, want[1], 6) << "face " << f.index;
        EXPECT_NEAR(got.b, want[2], 6) << "face " << f.index;
    }
    // The four sides differ: each face has its own picture.
    render_free_view(pos, (float)M_PI, 0.35f);
    const rgb north = pixel(read_rgb(), W / 2, H / 2);
    render_free_view(pos, 0, 0.35f);
    const rgb south = pixel(read_rgb(), W / 2, H / 2);
    EXPECT_NE(north.r + north.g * 256 + north.b * 65536, south.r + south.g * 256 + south.b * 65536);
}

TEST_F(RenderScene, ThickFogTurnsTheGroundToTheFogColour)
{
    const float saved_density = track_lighting.fog_density;
    track_lighting.fog_density = 1.0f;
    lighting_gl.set_fog(1.0f, track_lighting.fog_colour);
    const float pos[3] = {512, 300, 512};
    render_free_view(pos, 0, -1.5f);
    std::vector<unsigned char> px = read_rgb();
    track_lighting.fog_density = saved_density;
    lighting_gl.set_fog(saved_density, track_lighting.fog_colour);
    for (int y = 10; y < H; y += 57)
        for (int x = 10; x < W; x += 61) {
            const rgb p = pixel(px, x, y);
            EXPECT_NEAR(p.r, track_lighting.fog_colour[0] * 255, 2) << x << "," << y;
            EXPECT_NEAR(p.g, track_lighting.fog_colour[1] * 255, 2) << x << "," << y;
            EXPECT_NEAR(p.b, track_lighting.fog_colour[2] * 255, 2) << x << "," << y;
        }
    // Switched off again after the view.
    EXPECT_FALSE(glIsEnabled(GL_FOG));
}

TEST_F(RenderScene, LookingStraightDownDrawsNoSprites)
{
    const float pos[3] = {300, 80, 290};
    render_free_view(pos, 0, -(float)M_PI / 2);
    EXPECT_EQ(render_stats.billboards, 0);
    render_free_view(pos, (float)M_PI / 2, -0.3f);
    EXPECT_GT(render_stats.billboards, 0);
}

namespace {

std::vector<float> feedback_of_ground(int immediate)
{
    terrain_no_vertex_arrays = immediate;
    std::vector<float> buf(4 << 20);
    glFeedbackBuffer((GLsizei)buf.size(), GL_3D_COLOR_TEXTURE, buf.data());
    glDisable(GL_CULL_FACE);  // the flip below turns the fans away
    glRenderMode(GL_FEEDBACK);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 1024, 0, 1024, -1000, 1000);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotatef(-90, 1, 0, 0);  // x-z plane onto the screen
    ground* g = current_ground;
    g->viewer_pos[0] = 300, g->viewer_pos[1] = 400, g->viewer_pos[2] = 300;
    g->view_dir[0] = 0, g->view_dir[1] = -1, g->view_dir[2] = 0;
    terrain_draw(g);
    const int n = glRenderMode(GL_RENDER);
    terrain_no_vertex_arrays = 0;
    buf.resize(n > 0 ? (size_t)n : 0);
    return buf;
}

}  // namespace

TEST_F(RenderScene, ArraysAndImmediateModeSendTheSameGround)
{
    const std::vector<float> arrays = feedback_of_ground(0);
    const int fans = terrain_counts.fans;
    const std::vector<float> immediate = feedback_of_ground(1);
    ASSERT_GT(arrays.size(), 1000u);
    EXPECT_GT(fans, 100);
    EXPECT_EQ(terrain_counts.fans, fans);
    ASSERT_EQ(arrays.size(), immediate.size());
    size_t first = 0;
    // Colour bytes reach feedback through two conversions that may differ
    // in the last bit of the float: the same byte either way.
    while (first < arrays.size() && fabsf(arrays[first] - immediate[first]) <= 1e-6f)
        first++;
    EXPECT_EQ(first, arrays.size()) << "first difference: " << (first < arrays.size() ? arrays[first] : 0)
                                    << " vs " << (first < arrays.size() ? immediate[first] : 0);
}

TEST_F(RenderScene, LoadingScreenIsBlackWithTheTitleInTheMiddle)
{
    volp_frame frame = {W, H};
    glClearColor(1, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    render_loading_screen_frame(&frame, "Loading track...");
    std::vector<unsigned char> px = read_rgb();
    const rgb corner = pixel(px, 3, H / 2);
    EXPECT_EQ(corner.r + corner.g + corner.b, 0);
    const rgb centre = pixel(px, W / 2, H / 2);
    EXPECT_GT(centre.r + centre.g + centre.b, 0);
    // The message at the top left, the build text at the bottom right.
    int lit_top_left = 0, lit_bottom_right = 0;
    for (int y = 0; y < 12; y++)
        for (int x = 0; x < 80; x++) {
            lit_top_left += pixel(px, x, y).r > 200;
            lit_bottom_right += pixel(px, W - 1 - x, H - 1 - y).r > 100;
        }
    EXPECT_GT(lit_top_left, 5);
    EXPECT_GT(lit_bottom_right, 5);
    compare_golden(px, "loading");
}

TEST_F(RenderScene, MarshalsFollowTheRace)
{
    const start_flagger& sm = track_scenery.start_marshal;
    const finish_flagger& fm = track_scenery.finish_marshal;
    ASSERT_GE(sm.billboard, 0);
    ASSERT_GE(fm.billboard, 0);
    ASSERT_GE(track_scenery.checkpoint_marshals.count, 2);
    const billboard* start = track_billboard(sm.billboard);
    struct row {
        float t;
        int texture;
        float walked;  // share of the way to the second point
    } rows[] = {
        {0, 0, 0}, {5.2f, 1, 0}, {5.5f, 2, 0}, {6.0f + sm.walk_time / 2, 3, 0.5f}, {7 + sm.walk_time, 4, 1},
    };
    for (const row& r : rows) {
        render_input.tick = (int)(r.t * 128);
        render_update_marshals();
        EXPECT_EQ(start->texture, sm.textures[r.texture]) << r.t;
        const float x = sm.position[0] + (sm.walk_to[0] - sm.position[0]) * r.walked;
        const float z = sm.position[2] + (sm.walk_to[2] - sm.position[2]) * r.walked;
        EXPECT_NEAR(start->x, x, 0.05f) << r.t;
        EXPECT_NEAR(start->z, z, 0.05f) << r.t;
        EXPECT_NEAR(start->y, terrain_height_at(current_ground, start->x, start->z), 0.01f) << r.t;
    }

    // Finish marshal over a three-lap race: the leader's lap from his gates.
    const int F = track_gates.first_count, L = track_gates.lap_count;
    render_input.lap_target = 3;
    render_input.half_way_lap = 1;
    const billboard* finish = track_billboard(fm.billboard);
    struct lap_row {
        int gates;
        int texture;
    } laps[] = {{-1, 0}, {0, 0}, {F - 1, 1}, {F - 1 + L, 2}, {F - 1 + 2 * L, 3}};
    for (const lap_row& r : laps) {
        render_input.leader_gates_passed = r.gates;
        render_update_marshals();
        EXPECT_EQ(finish->texture, fm.textures[r.texture]) << r.gates;
    }

    // A rider down before the first marshal's checkpoint brings out his
    // yellow flag; the other marshal stays as he is.
    bike b{};
    bike* bikes[VIEW_SLOTS] = {};
    bikes[7] = &b;
    const int standings[] = {7};
    render_input.bikes = bikes;
    render_input.standings_slots = standings;
    render_input.standings_count = 1;
    const checkpoint_flagger* m0 = (const checkpoint_flagger*)util_array_at(&track_scenery.checkpoint_marshals, 0);
    const checkpoint_flagger* m1 = (const checkpoint_flagger*)util_array_at(&track_scenery.checkpoint_marshals, 1);
    const int watched = m0->checkpoints[0];
    ASSERT_GE(watched, 0);
    for (int k = 0; k < TRACK_FLAGGER_CHECKPOINTS; k++)
        ASSERT_NE(m1->checkpoints[k], watched) << "the two marshals must watch different checkpoints";
    int gate = 0;
    while (gate < F && track_gate_checkpoint(gate) != watched)
        gate++;
    ASSERT_LT(gate, F) << "the first lap passes checkpoint " << watched;
    b.ap.gates_passed = gate;  // the next gate is the watched checkpoint
    render_update_marshals();
    EXPECT_EQ(track_billboard(m0->billboard)->texture, m0->normal_texture);
    b.stall_flag = 1;
    render_update_marshals();
    EXPECT_EQ(track_billboard(m0->billboard)->texture, m0->alternative_texture);
    EXPECT_EQ(track_billboard(m1->billboard)->texture, m1->normal_texture);
    EXPECT_EQ(track_gates.checkpoints[watched].due, 1);
    // Online, a remote rider silent for a second makes nothing due.
    float age[VIEW_SLOTS] = {};
    age[7] = 1.5f;
    render_input.online = 1;
    render_input.own_slot = 0;
    render_input.state_age = age;
    render_update_marshals();
    EXPECT_EQ(track_billboard(m0->billboard)->texture, m0->normal_texture);
    render_input = {};
    render_input.tick_length = 1.0f / 128;
    render_update_marshals();
}

TEST_F(RenderScene, OrientationLineGoesToStandardOutputUnlessTheVideoHasIt)
{
    dBodyID body = body_at(world, 300, 3, 300, 1, 0);
    render_settings.print_orientation = 1;
    render_input.tick = 256;
    testing::internal::CaptureStdout();
    render_view(body, -1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("t=2.000000 p0=", 0), 0u) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
    EXPECT_NE(out.find(" z2="), std::string::npos);
    render_settings.orientation_to_log = 1;
    testing::internal::CaptureStdout();
    render_view(body, -1);
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "");
    dBodyDestroy(body);
}

TEST_F(RenderScene, FuglyClearsInsteadOfTheSkyAndSuperDebugDrawsTheLines)
{
    const float pos[3] = {512, 400, 512};
    glClearColor(1, 0, 0, 1);  // a colour the sky does not have
    render_settings.fugly = 1;
    render_free_view(pos, 0, 0.35f);
    rgb sky = pixel(read_rgb(), W / 2, 5);
    EXPECT_EQ(sky.r, 255);
    EXPECT_EQ(sky.g, 0);
    render_settings.fugly = 0;
    render_free_view(pos, 0, 0.35f);
    sky = pixel(read_rgb(), W / 2, 5);
    EXPECT_LT(sky.r, 250);
    glClearColor(0, 0, 0, 1);

    // One racing line straight across the view at the eye's height.
    ASSERT_NE(track_gates.lines, nullptr);
    autopilot_line& line = track_gates.lines[0];
    ASSERT_EQ(line.sample_count, 0);
    std::vector<line_sample> samples;
    for (int i = -20; i <= 20; i++)
        samples.push_back({512.0f + i, 400.0f, 500.0f, 30.0f, 0.0f});
    line.samples = samples.data();
    line.sample_count = (int)samples.size();
    render_settings.debug_level = 2;
    render_free_view(pos, (float)M_PI, 0);  // looking north, down -z
    const std::vector<unsigned char> with = read_rgb();
    render_settings.debug_level = 0;
    render_free_view(pos, (float)M_PI, 0);
    const std::vector<unsigned char> without = read_rgb();
    line.samples = nullptr;
    line.sample_count = 0;
    int white = 0;
    for (int x = 0; x < W; x++) {
        const rgb a = pixel(with, x, H / 2), b = pixel(without, x, H / 2);
        white += a.r > b.r && a.g > b.g && a.b > b.b;
    }
    EXPECT_GT(white, W / 4);
}

TEST_F(RenderScene, FramebufferGroundTexturesLookLikeTheSoftwareOnes)
{
    ASSERT_TRUE(gl_caps.framebuffer_object);
    const float E = current_ground->extent;
    const float pos[3] = {E / 2, 480, E - 250};
    auto reload = [](int method) {
        track_free();
        track_loader.render_method = method;
        return track_load("hollowcrest") == 1;
    };
    ASSERT_TRUE(reload(RENDER_METHOD_FRAMEBUFFER));
    EXPECT_EQ(current_ground->render_method, RENDER_METHOD_FRAMEBUFFER);
    EXPECT_LT(settle_ground_textures([&] { render_free_view(pos, (float)M_PI, -1.15f); }), 200);
    const std::vector<unsigned char> hw = read_rgb();
    loaded = reload(RENDER_METHOD_SOFTWARE);
    ASSERT_TRUE(loaded);
    settle_ground_textures([&] { render_free_view(pos, (float)M_PI, -1.15f); });
    const std::vector<unsigned char> sw = read_rgb();
    double diff = 0;
    for (size_t i = 0; i < sw.size(); i++)
        diff += abs((int)hw[i] - (int)sw[i]);
    EXPECT_LT(diff / (double)sw.size(), 4.0);
    float dirt_hw, grass_hw, dirt_sw, grass_sw;
    ground_shares(hw, &dirt_hw, &grass_hw);
    ground_shares(sw, &dirt_sw, &grass_sw);
    EXPECT_NEAR(dirt_hw, dirt_sw, 0.02f);
    EXPECT_NEAR(grass_hw, grass_sw, 0.02f);
}
