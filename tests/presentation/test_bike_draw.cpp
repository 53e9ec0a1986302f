// Bikes and riders drawn for real on Mesa: pictures from the side, the
// front and the rider's own view against goldens, the parts each viewer mode
// draws, the lean-back drawn without touching the bodies, the number plate
// read back from its texture.
#include "presentation/bike_scene_fixture.h"

#include <string>

#include "bike/rider_skin.h"
#include "bike/roost.h"
#include "foundation/rng.h"
#include "foundation/shader.h"
#include "foundation/texture.h"
#include "presentation/settings_options.h"
#include "track/lighting.h"

namespace {

enum { W = 320, H = 240 };

bike_scene::scene* sc;

class BikeDraw : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sc = new bike_scene::scene(W, H); }
    static void TearDownTestSuite()
    {
        delete sc;
        sc = nullptr;
    }
    void SetUp() override
    {
        if (!sc->gl.window)
            GTEST_SKIP() << "no GL window";
        ASSERT_TRUE(sc->loaded);
        memset(slots, 0, sizeof slots);
        render_input = {};
        render_input.bikes = slots;
        render_input.tick_length = 1.0f / 128;
        render_input.start_ticks = 5 * 128;
        render_input.leader_gates_passed = -1;
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    void TearDown() override
    {
        for (bike*& b : slots)
            if (b) {
                bike_free(b);
                b = nullptr;
            }
        render_input = {};
    }
    bike* add(int slot, const char* type, const char* number, float x, float z, float yaw,
              const char* skin = nullptr)
    {
        bike* b = bike_create(type, slot, number, nullptr, nullptr, skin, nullptr);
        bike_scene::place(b, x, z, yaw);
        slots[slot] = b;
        return b;
    }
    void look(const float eye[3], const float target[3], int viewer_slot = -1)
    {
        float axes[9];
        render_look_at(eye, target, axes);
        render_world(eye, axes, viewer_slot);
    }
    bike* slots[VIEW_SLOTS];
};

// Shares of the picture in a colour family.
float share(const std::vector<unsigned char>& px, bool (*pick)(int r, int g, int b))
{
    int n = 0;
    for (int i = 0; i < W * H; i++)
        n += pick(px[i * 3], px[i * 3 + 1], px[i * 3 + 2]);
    return (float)n / (W * H);
}

bool honda_red(int r, int g, int b) { return r > 120 && g < 70 && b < 70; }

}  // namespace

TEST_F(BikeDraw, FromTheSide)
{
    bike* b = add(0, "crf450(2011)", "42", 300, 296, 1.5707963f);
    const dReal* p = dBodyGetPosition(b->bodies[BIKE_FRAME]);
    const float target[3] = {(float)p[0], (float)p[1] + 0.6f, (float)p[2]};
    const float eye[3] = {target[0], target[1] + 0.5f, target[2] + 7};
    look(eye, target);
    std::vector<unsigned char> px = bike_scene::read_rgb(W, H);
    EXPECT_GT(share(px, honda_red), 0.01f);
    EXPECT_EQ(bikedraw_trace.drawn[BIKEDRAW_RIDER_BODY], 1);
    EXPECT_EQ(bikedraw_trace.drawn[BIKEDRAW_HEAD], 1);
    bike_scene::compare_golden(px, W, H, "bike_side");
}

TEST_F(BikeDraw, FromTheFront)
{
    bike* b = add(0, "kx450f(2011)", "7", 300, 296, 1.5707963f);
    const dReal* p = dBodyGetPosition(b->bodies[BIKE_FRAME]);
    const float target[3] = {(float)p[0], (float)p[1] + 1, (float)p[2]};
    const float eye[3] = {target[0] - 7, target[1] + 1.5f, target[2] + 2};
    look(eye, target);
    bike_scene::compare_golden(bike_scene::read_rgb(W, H), W, H, "bike_front");
}

TEST_F(BikeDraw, FirstPerson)
{
    render_settings.hide_rider = 0;
    bike* b = add(0, "yz250f(2009)", "12", 300, 296, 1.5707963f);
    render_view(b->bodies[BIKE_RIDER], 0);
    EXPECT_EQ(bikedraw_trace.drawn[BIKEDRAW_HEAD], 0);
    EXPECT_EQ(bikedraw_trace.drawn[BIKEDRAW_RIDER_PLATE], 0);
    EXPECT_EQ(bikedraw_trace.drawn[BIKEDRAW_RIDER_BODY_FP], 1);
    bike_scene::compare_golden(bike_scene::read_rgb(W, H), W, H, "bike_first_person");
}

TEST_F(BikeDraw, TenRidersAtTheStartThrowRoost)
{
    roost_clear();
    roost_settings = {300, 0};
    rng_seed(5);
    for (int i = 0; i < 10; i++) {
        bike* b = add(i, bike_info_list[(i * 3) % BIKE_INFO_COUNT].name, std::to_string(10 + i).c_str(),
                      287 - 6.0f * (i % 2), 276 + 2.4f * (float)i, -1.5707963f);
        // Sunk a little so the tyres touch, the rear wheel spun up.
        for (int k = 0; k < BIKE_BODY_COUNT; k++) {
            const dReal* p = dBodyGetPosition(b->bodies[k]);
            dBodySetPosition(b->bodies[k], p[0], p[1] - 0.06, p[2]);
            dBodySetLinearVel(b->bodies[k], 4, 0, 0);
        }
        dBodySetAngularVel(b->bodies[BIKE_REAR_WHEEL], 0, 0, -40);
    }
    for (int t = 0; t < 24; t++) {
        for (int i = 0; i < 10; i++)
            roost_emit_bike(slots[i], 0);
        roost_update();
    }
    EXPECT_GT(roost_active_count(), 200);
    render_chase_view(slots[4], 0, 0, 14, 5);
    std::vector<unsigned char> px = bike_scene::read_rgb(W, H);
    roost_clear();
    roost_settings = {100, 0};
    bike_scene::compare_golden(px, W, H, "start_ten_riders");
}

TEST_F(BikeDraw, StatuesAlongTheStraightWithTheSunFlare)
{
    menu_option.lens_flare.index = 1;
    const float eye[3] = {300, terrain_height_at(current_ground, 300, 400) + 5, 398};
    const float target[3] = {eye[0] + 0.795f, eye[1] + 0.45f, eye[2] + 0.607f};
    look(eye, target);
    const lens_flare* f = (const lens_flare*)util_array_at(&track_lighting.flares, 0);
    EXPECT_GT(f->intensity, 0.5f);
    EXPECT_GT(render_stats.texture_binds, 10);
    bike_scene::compare_golden(bike_scene::read_rgb(W, H), W, H, "statues_flare");
}

TEST_F(BikeDraw, ViewerModesAndCrashesChooseTheParts)
{
    bike* b = add(0, "crf450(2011)", "42", 300, 296, 1.5707963f);
    const float eye[3] = {300, 40, 310};
    enum { LIT = 1, ENV = 2 };
    struct row {
        int mode, crashed;
        int swingarm, rear_wheel, body, body_fp, head, rider_plate, fork_upper;
    } rows[] = {
        {VIEWER_MODE_OUTSIDE, 0, LIT, ENV, LIT, 0, LIT, LIT, ENV},
        {VIEWER_MODE_HIDDEN, 0, 0, 0, 0, 0, 0, 0, ENV},
        {VIEWER_MODE_HIDDEN, 1, LIT, ENV, 0, 0, 0, 0, ENV},
        {VIEWER_MODE_INSIDE, 0, 0, 0, 0, LIT, 0, 0, ENV},
        {VIEWER_MODE_INSIDE, 1, LIT, ENV, 0, LIT, 0, 0, ENV},
    };
    for (const row& r : rows) {
        b->crash_timer = r.crashed ? 512 : 0;
        bikedraw_bike(b, r.mode, eye);
        const int* d = bikedraw_trace.drawn;
        EXPECT_EQ(d[BIKEDRAW_SWINGARM], r.swingarm) << r.mode << r.crashed;
        EXPECT_EQ(d[BIKEDRAW_REAR_WHEEL], r.rear_wheel) << r.mode << r.crashed;
        EXPECT_EQ(d[BIKEDRAW_RIDER_BODY], r.body) << r.mode << r.crashed;
        EXPECT_EQ(d[BIKEDRAW_RIDER_BODY_FP], r.body_fp) << r.mode << r.crashed;
        EXPECT_EQ(d[BIKEDRAW_HEAD], r.head) << r.mode << r.crashed;
        EXPECT_EQ(d[BIKEDRAW_RIDER_PLATE], r.rider_plate) << r.mode << r.crashed;
        EXPECT_EQ(d[BIKEDRAW_FORK_UPPER], r.fork_upper) << r.mode << r.crashed;
        EXPECT_EQ(d[BIKEDRAW_FRAME], LIT);
        EXPECT_EQ(d[BIKEDRAW_FRONT_WHEEL], r.mode != VIEWER_MODE_OUTSIDE && !r.crashed ? LIT : ENV);
        EXPECT_EQ(d[BIKEDRAW_FRONT_PLATE], LIT);
    }
    b->crash_timer = 0;
    // A draw alpha of 0 still goes through every part.
    rider_draw_alpha = 0;
    bikedraw_bike(b, VIEWER_MODE_OUTSIDE, eye);
    rider_draw_alpha = 1;
    EXPECT_EQ(bikedraw_trace.drawn[BIKEDRAW_HEAD], LIT);
    EXPECT_EQ(bikedraw_trace.drawn[BIKEDRAW_RIDER_PLATE], LIT);
}

TEST_F(BikeDraw, MapsChooseTheShaderSlots)
{
    if (!gl_caps.fragment_shader)
        GTEST_SKIP() << "no shader programs";
    const float eye[3] = {300, 40, 310};
    bike* plain = add(0, "kx125", "1", 300, 296, 0);
    bikedraw_bike(plain, VIEWER_MODE_OUTSIDE, eye);
    EXPECT_EQ(bikedraw_trace.lit_slots[BIKEDRAW_FRAME], SHADER_LIT);
    EXPECT_EQ(bikedraw_trace.lit_slots[BIKEDRAW_FRONT_PLATE], SHADER_LIT);
    bike* mapped = add(1, "crf450(2011)", "2", 300, 300, 0);
    ASSERT_NE(mapped->parts.bike_normal_map, 0u);
    bikedraw_bike(mapped, VIEWER_MODE_OUTSIDE, eye);
    EXPECT_EQ(bikedraw_trace.lit_slots[BIKEDRAW_FRAME],
              mapped->parts.bike_specular_map ? SHADER_NORM_SPEC_LIT : SHADER_NORM_LIT);
    // The plates are lit from the number texture alone.
    EXPECT_EQ(bikedraw_trace.lit_slots[BIKEDRAW_FRONT_PLATE], SHADER_LIT);
    EXPECT_EQ(shader_slots.current, SHADER_FIXED);
}

namespace {

// Every number of every body, as bytes.
std::vector<unsigned char> body_bytes(const bike* b)
{
    std::vector<unsigned char> out;
    for (int i = 0; i < BIKE_BODY_COUNT; i++)
        for (const dReal* v : {dBodyGetPosition(b->bodies[i]), dBodyGetRotation(b->bodies[i]),
                               dBodyGetLinearVel(b->bodies[i]), dBodyGetAngularVel(b->bodies[i])}) {
            const size_t n = v == dBodyGetRotation(b->bodies[i]) ? 12 : 3;
            out.insert(out.end(), (const unsigned char*)v, (const unsigned char*)(v + n));
        }
    return out;
}

}  // namespace

TEST_F(BikeDraw, RiderLeansBackNearTheBarWithoutMovingTheBodies)
{
    bike* b = add(0, "crf450(2011)", "42", 300, 296, 1.5707963f);
    const bike_info& t = b->info;
    dBodyID rider = b->bodies[BIKE_RIDER];
    // Shoulder point 0.25 ft behind the bar point.
    dVector3 A, B;
    dBodyGetRelPointPos(rider, 0, t.hand_points[0][1], t.hand_points[0][2], A);
    dBodyGetRelPointPos(b->bodies[BIKE_STEERING], 0, t.grip_points[0][1], t.grip_points[0][2], B);
    const dReal* q = dBodyGetPosition(rider);
    dBodySetPosition(rider, q[0] + B[0] - A[0], q[1] + B[1] - A[1] + 0.25, q[2] + B[2] - A[2]);
    EXPECT_FLOAT_EQ(rider_bar_lean(b), 1);
    const std::vector<unsigned char> before = body_bytes(b);
    rider_drawn_pose pose;
    rider_drawn_pose_of(b, &pose);
    EXPECT_EQ(pose.lean, 1);
    // Up tilted toward the back by 0.375, hip point 1 where it was.
    dVector3 hip;
    dBodyGetRelPointPos(rider, t.hip_points[0][0], t.hip_points[0][1], t.hip_points[0][2], hip);
    for (int r = 0; r < 3; r++) {
        const float* h = t.hip_points[0];
        const float drawn = pose.pos[r] + pose.rot[3 * r] * h[0] + pose.rot[3 * r + 1] * h[1] + pose.rot[3 * r + 2] * h[2];
        EXPECT_NEAR(drawn, hip[r], 1e-4);
    }
    const dReal* R = dBodyGetRotation(rider);
    const float up[3] = {(float)(R[1] + 0.375 * R[2]), (float)(R[5] + 0.375 * R[6]), (float)(R[9] + 0.375 * R[10])};
    const float l = sqrtf(up[0] * up[0] + up[1] * up[1] + up[2] * up[2]);
    for (int r = 0; r < 3; r++)
        EXPECT_NEAR(pose.rot[3 * r + 1], up[r] / l, 1e-5);
    const float eye[3] = {300, 40, 310};
    bikedraw_bike(b, VIEWER_MODE_OUTSIDE, eye);
    EXPECT_EQ(bikedraw_trace.lean, 1);
    EXPECT_EQ(body_bytes(b), before);
}
