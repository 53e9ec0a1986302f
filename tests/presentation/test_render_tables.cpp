// The race view's rules without drawing: projection, camera axes, fades,
// viewer modes, the marshal timeline and the sprite order.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ode/ode.h>
#include <string>
#include <vector>

#include "bike/bike.h"
#include "presentation/render_world.h"
#include "track/scenery.h"

namespace {

float dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The axes' columns are an orthonormal right-handed frame.
void expect_frame(const float axes[9], const char* what)
{
    float c[3][3];
    for (int col = 0; col < 3; col++)
        for (int r = 0; r < 3; r++)
            c[col][r] = axes[r * 3 + col];
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(dot(c[i], c[i]), 1.0f, 1e-4f) << what << " column " << i;
        for (int j = i + 1; j < 3; j++)
            EXPECT_NEAR(dot(c[i], c[j]), 0.0f, 1e-4f) << what << " columns " << i << j;
    }
    // right x up = back
    EXPECT_NEAR(c[0][1] * c[1][2] - c[0][2] * c[1][1], c[2][0], 1e-4f) << what;
}

}  // namespace

TEST(RenderTables, ProjectionFitsTheFieldOfViewToFourByThree)
{
    struct row {
        float w, h, tx, ty;
    } rows[] = {
        // 90 degrees: tan 45 = 1.
        {640, 480, 1.0f, 0.75f},      // 4:3
        {1280, 720, 1.3333333f, 0.75f},  // 16:9 keeps the height of 4:3 and widens
        {480, 640, 1.0f, 1.3333333f},    // 3:4 keeps the width and heightens
        {320, 240, 1.0f, 0.75f},
    };
    for (const row& r : rows) {
        float tx, ty;
        render_projection_tangents(90, r.w, r.h, &tx, &ty);
        EXPECT_NEAR(tx, r.tx, 1e-5f) << r.w << "x" << r.h;
        EXPECT_NEAR(ty, r.ty, 1e-5f) << r.w << "x" << r.h;
    }
    float tx, ty;
    render_projection_tangents(110, 640, 480, &tx, &ty);
    EXPECT_NEAR(tx, tanf(55 * (float)M_PI / 180), 1e-5f);
    // A zero-sized window still gives finite tangents.
    render_projection_tangents(110, 0, 0, &tx, &ty);
    EXPECT_TRUE(std::isfinite(tx) && std::isfinite(ty));
}

TEST(RenderTables, ChaseDirectionBlendsFromHeadingToTravel)
{
    const float F[3] = {0, 0, -1};  // heading north
    struct row {
        float speed;  // travelling east
        float want_x, want_z;
    } rows[] = {
        {0, 0, -1}, {10, 0, -1}, {20, 10.0f, -0.5f}, {29, 0.95f * 29, -0.05f}, {30, 30, 0}, {45, 45, 0},
    };
    for (const row& r : rows) {
        const float v[3] = {r.speed, 0, 0};
        float d[3];
        render_chase_direction(F, v, 0, d);
        EXPECT_NEAR(d[0], r.want_x, 1e-4f) << r.speed;
        EXPECT_NEAR(d[2], r.want_z, 1e-4f) << r.speed;
        EXPECT_EQ(d[1], 0.0f);
        render_chase_direction(F, v, 1, d);  // rigid: always the heading
        EXPECT_EQ(d[0], 0.0f);
        EXPECT_EQ(d[2], -1.0f);
    }
}

TEST(RenderTables, ChaseCameraKeepsItsDirectionWhenTheBikeGivesNone)
{
    const float look[3] = {10, 5, 20};
    float last[3] = {0, 0, 1};
    float eye[3], axes[9];
    const float o[3] = {3, 0, 4};
    render_chase_eye(look, o, 10, 5, nullptr, last, eye, axes);
    EXPECT_NEAR(eye[0], 16, 1e-5);
    EXPECT_NEAR(eye[2], 28, 1e-5);
    EXPECT_NEAR(eye[1], 10, 1e-5);
    // A bike pointing straight up when slow: no horizontal offset at all.
    const float none[3] = {0, 0, 0};
    render_chase_eye(look, none, 10, 5, nullptr, last, eye, axes);
    EXPECT_NEAR(eye[0], 16, 1e-5);
    EXPECT_NEAR(eye[2], 28, 1e-5);
    for (float a : axes)
        EXPECT_TRUE(std::isfinite(a));
    expect_frame(axes, "chase");
    // The floor under the eye lifts it.
    render_chase_eye(look, o, 10, 5, [](float, float) { return 30.0f; }, last, eye, axes);
    EXPECT_NEAR(eye[1], 35, 1e-5);
}

TEST(RenderTables, CameraAxesStayAFrameEvenWithoutADirection)
{
    const float target[3] = {10, 2, 10};
    const float eyes[][3] = {{10, 7, 20}, {0, 3, 10}, {10, 50, 10}, {10, -5, 10}, {10, 2, 10}, {10.0001f, 80, 10}};
    for (const auto& e : eyes) {
        float axes[9];
        render_look_at(e, target, axes);
        for (float a : axes)
            ASSERT_TRUE(std::isfinite(a));
        expect_frame(axes, "look at");
    }
    // Looking from behind: the view direction points at the target.
    float axes[9];
    render_look_at(eyes[0], target, axes);
    const float view[3] = {-axes[2], -axes[5], -axes[8]};
    float to[3] = {target[0] - eyes[0][0], target[1] - eyes[0][1], target[2] - eyes[0][2]};
    const float l = sqrtf(dot(to, to));
    EXPECT_NEAR(dot(view, to) / l, 1.0f, 1e-5f);
    EXPECT_GT(axes[4], 0.0f);  // up has a positive y

    const float yaws[] = {0, 0.7f, -2.5f, 3.1f};
    const float pitches[] = {0, 0.4f, -1.2f, -1.5707964f};
    for (float y : yaws)
        for (float q : pitches) {
            render_free_axes(y, q, axes);
            expect_frame(axes, "free");
            EXPECT_NEAR(-axes[2], sinf(y) * cosf(q), 1e-5f);
            EXPECT_NEAR(-axes[5], sinf(q), 1e-5f);
            EXPECT_NEAR(-axes[8], cosf(y) * cosf(q), 1e-5f);
        }
}

TEST(RenderTables, RiderEyeAndPitch)
{
    const dReal pos[3] = {100, 20, 50};
    // The body turned a quarter turn about y.
    const dReal R[12] = {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0};
    float eye[3], axes[9];
    render_rider_eye(pos, R, 0, eye, axes);
    // Local (0, 0.5, -0.4) turned: x = -0.4, z = 0.
    EXPECT_NEAR(eye[0], 99.6f, 1e-5f);
    EXPECT_NEAR(eye[1], 20.5f, 1e-5f);
    EXPECT_NEAR(eye[2], 50.0f, 1e-5f);
    render_rider_eye(pos, R, 1, eye, axes);
    EXPECT_NEAR(eye[1], 21.058383f, 1e-4f);
    EXPECT_NEAR(eye[0], 100 - 1.1933695f, 1e-4f);
    const float before[3] = {-axes[2], -axes[5], -axes[8]};
    render_pitch_axes(axes, 30);
    expect_frame(axes, "pitched");
    const float after[3] = {-axes[2], -axes[5], -axes[8]};
    EXPECT_NEAR(dot(before, after), cosf(30 * (float)M_PI / 180), 1e-5f);
    EXPECT_NEAR(after[1], -0.5f, 1e-5f);  // tilted 30 degrees down

    char line[512];
    const float e[3] = {1, 2, 3};
    const float a[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    render_orientation_line(line, sizeof line, 1.5f, e, a);
    EXPECT_STREQ(line,
                 "t=1.500000 p0=1.000000 p1=2.000000 p2=3.000000 x0=1.000000 x1=0.000000 x2=0.000000 "
                 "z0=0.000000 z1=0.000000 z2=1.000000\n");
}

TEST(RenderTables, GhostFadesAndViewerModes)
{
    struct row {
        float D, G, want;
    } rows[] = {
        {5, 10, 0}, {7.5f, 10, 0.5f}, {10, 10, 1}, {30, 10, 1}, {0, 10, 0},
        {0, 0, 1}, {3, 0, 1}, {1e30f, 10, 1},
    };
    for (const row& r : rows) {
        const float f = render_ghost_fade(r.D, r.G);
        EXPECT_FALSE(std::isnan(f)) << r.D << " " << r.G;
        EXPECT_NEAR(f, r.want, 1e-6f) << r.D << " " << r.G;
    }
    EXPECT_EQ(render_viewer_mode(3, 3, 1), VIEWER_MODE_HIDDEN);
    EXPECT_EQ(render_viewer_mode(3, 3, 0), VIEWER_MODE_INSIDE);
    EXPECT_EQ(render_viewer_mode(4, 3, 0), VIEWER_MODE_OUTSIDE);
    EXPECT_EQ(render_viewer_mode(0, -1, 1), VIEWER_MODE_OUTSIDE);
}

TEST(RenderTables, RiderFadesOfflineAndOnline)
{
    dWorldID world = dWorldCreate();
    std::vector<bike> store(4);
    bike* bikes[VIEW_SLOTS] = {};
    int modes[VIEW_SLOTS] = {};
    float age[VIEW_SLOTS] = {};
    uint8_t out[VIEW_SLOTS] = {};
    for (int i = 0; i < 4; i++) {
        store[i].bodies[BIKE_FRAME] = dBodyCreate(world);
        bikes[i] = &store[i];
    }
    // Slot 0 the local rider at the origin; ghosts at 5, 7.5 and 20 ft.
    dBodySetPosition(store[0].bodies[BIKE_FRAME], 0, 0, 0);
    dBodySetPosition(store[1].bodies[BIKE_FRAME], 5, 0, 0);
    dBodySetPosition(store[2].bodies[BIKE_FRAME], 0, 0, 7.5);
    dBodySetPosition(store[3].bodies[BIKE_FRAME], 0, 20, 0);
    modes[1] = modes[2] = modes[3] = RIDER_MODE_EXTERNAL;
    const world_view_input saved = render_input;
    const view_settings saved_settings = render_settings;
    render_input = {};
    render_input.bikes = bikes;
    render_input.rider_modes = modes;
    render_input.state_age = age;
    render_input.out_of_race = out;
    render_settings.ghost_fade_distance = 10;
    float f[VIEW_SLOTS];
    render_rider_fades(f);
    EXPECT_EQ(f[0], 1.0f);
    EXPECT_EQ(f[1], 0.0f);
    EXPECT_NEAR(f[2], 0.5f, 1e-6f);
    EXPECT_EQ(f[3], 1.0f);
    EXPECT_EQ(f[100], 1.0f);

    // Watching a replay: no local rider, every rider opaque.
    modes[0] = RIDER_MODE_EXTERNAL;
    render_rider_fades(f);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(f[i], 1.0f) << i;

    // Online, racing in slot 0: remote 1 went quiet, 2 is out of the race.
    modes[0] = RIDER_MODE_LOCAL;
    render_input.online = 1;
    render_input.own_slot = 0;
    age[1] = 1.0f;
    out[2] = 1;
    render_rider_fades(f);
    EXPECT_EQ(f[1], 0.0f);
    EXPECT_EQ(f[2], 0.0f);
    EXPECT_EQ(f[3], 1.0f);
    // Once the player is out too, riders still sending show again.
    out[0] = 1;
    render_rider_fades(f);
    EXPECT_EQ(f[1], 0.0f);
    EXPECT_EQ(f[2], 1.0f);
    // Without a rider in the race every remote rider is opaque.
    render_input.own_slot = VIEW_SLOTS;
    render_rider_fades(f);
    EXPECT_EQ(f[1], 1.0f);
    EXPECT_EQ(f[2], 1.0f);

    render_input = saved;
    render_settings = saved_settings;
    dWorldDestroy(world);
}

TEST(RenderTables, MarshalTimeline)
{
    struct row {
        float t;
        int stage;
        float walk;
    } rows[] = {
        {0, 0, 0}, {5.05f, 0, 0}, {5.1f, 1, 0}, {5.39f, 1, 0}, {5.4f, 2, 0}, {5.99f, 2, 0},
        {6.0f, 3, 0}, {7.0f, 3, 0.5f}, {7.99f, 3, 0.995f}, {8.0f, 4, 1}, {100, 4, 1},
    };
    for (const row& r : rows) {
        float walk;
        EXPECT_EQ(render_start_marshal_stage(r.t, 5, 2, &walk), r.stage) << r.t;
        EXPECT_NEAR(walk, r.walk, 1e-3f) << r.t;
    }
    // No walk time: straight from the board down to aside, never NaN.
    float walk;
    EXPECT_EQ(render_start_marshal_stage(6.0f, 5, 0, &walk), 4);
    EXPECT_EQ(walk, 1.0f);
    EXPECT_EQ(render_start_marshal_stage(5.5f, 5, 0, &walk), 2);
    EXPECT_EQ(walk, 0.0f);

    // Leader's lap with 7 first-lap gates and 6 per lap.
    EXPECT_EQ(render_leader_lap(0, 7, 6), 0);
    EXPECT_EQ(render_leader_lap(5, 7, 6), 0);
    EXPECT_EQ(render_leader_lap(6, 7, 6), 1);
    EXPECT_EQ(render_leader_lap(11, 7, 6), 1);
    EXPECT_EQ(render_leader_lap(12, 7, 6), 2);
    EXPECT_EQ(render_leader_lap(30, 7, 0), 1);  // no normal lap: no division by zero
    // Finish marshal over a 4-lap race, half way at 2.
    const int want[] = {0, 0, 1, 2, 3, 3};
    for (int L = 0; L <= 5; L++)
        EXPECT_EQ(render_finish_marshal_stage(L, 4, 2), want[L]) << L;
    EXPECT_EQ(render_finish_marshal_stage(7, 0, 0), 0);  // open-ended race
}

namespace {

unsigned fake_texture(const char* name)
{
    // "@t1.png" -> 1 ...
    const char* d = strpbrk(name, "0123456789");
    return d ? (unsigned)atoi(d) : 0;
}

struct sprite_scene {
    scenery_loader_hooks saved = scenery_loaders;
    sprite_scene()
    {
        scenery_loaders.load_texture = fake_texture;
        track_free_scenery();
        for (int i = 0; i < TRACK_ROOST_POOL; i++)
            track_add_billboard(0, 0, 0, 1, 1, nullptr);
    }
    ~sprite_scene()
    {
        track_free_scenery();
        scenery_loaders = saved;
    }
    int add(float x, float z, const char* tex, float size = 0.5f, float h = 6)
    {
        return track_add_billboard(x, 0, z, size, h, tex);
    }
};

std::vector<int> sorted(const float eye[3], const float back[3], int lookahead)
{
    const int n = render_sort_sprites(eye, back);
    int* list = (int*)track_scenery.billboard_scratch.data;
    EXPECT_EQ(list[n], -1);
    render_batch_sprites(list, n, eye, back, lookahead);
    return std::vector<int>(list, list + n);
}

}  // namespace

TEST(RenderTables, SpriteKeysClampInsteadOfOverflowing)
{
    EXPECT_EQ(render_sprite_key(0), 1 << 24);
    EXPECT_EQ(render_sprite_key(-16384), 0);
    EXPECT_EQ(render_sprite_key(-1e9), 0);
    EXPECT_EQ(render_sprite_key(1e9), 0x7fffffff);
    EXPECT_EQ(render_sprite_key(NAN), 0);
    EXPECT_LT(render_sprite_key(16000), render_sprite_key(20000));
    EXPECT_LT(render_sprite_key(-20000), render_sprite_key(-10000));
}

TEST(RenderTables, SpritesBackToFrontAndBatchedOnlyWithoutOverlap)
{
    sprite_scene s;
    // Looking north (-z) from the origin: back vector +z.
    const float eye[3] = {0, 3, 0};
    const float back[3] = {0, 0, 1};
    const int a = s.add(0, -50, "@t1.png");
    const int b = s.add(0.5f, -40, "@t2.png");  // overlaps a and c on screen
    const int c = s.add(0, -30, "@t1.png");
    const int behind = s.add(0, 10, "@t1.png");
    const int far_away = s.add(0, -30000, "@t4.png");  // beyond 16384 ft
    (void)behind;
    std::vector<int> order = sorted(eye, back, 1);
    EXPECT_EQ(order, (std::vector<int>{far_away, a, b, c}));
    // b overlaps: c may not jump over it.
    order = sorted(eye, back, 8);
    EXPECT_EQ(order, (std::vector<int>{far_away, a, b, c}));

    // Moved aside, b no longer overlaps and the two t1 sprites join.
    track_billboard(b)->x = 30;
    order = sorted(eye, back, 8);
    EXPECT_EQ(order, (std::vector<int>{far_away, a, c, b}));
    // A lookahead of 2 cannot reach past b.
    track_billboard(b)->z = -45;
    const int d = s.add(-30, -42, "@t3.png");
    order = sorted(eye, back, 2);
    EXPECT_EQ(order, (std::vector<int>{far_away, a, b, d, c}));

    // A roost particle counts from its near edge; one without alpha is skipped.
    billboard* p = track_billboard(0);
    p->texture = 9;
    p->x = 0, p->z = -1000;
    p->size = 1, p->second_size = 2;
    track_billboard(1)->texture = 9;
    track_billboard(1)->a = 0;
    order = sorted(eye, back, 1);
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order[1], 0);
    EXPECT_EQ(track_billboard(0)->sort_key, render_sprite_key(-1000 + 2));
}
