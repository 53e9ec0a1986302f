// Bikes and riders drawn for real on Mesa: pictures from the side, the
// front and the rider's own view against goldens, the parts each viewer mode
// draws, the lean-back drawn without touching the bodies, the number plate
// read back from its texture.
#include "presentation/bike_scene_fixture.h"

#include <random>
#include <string>

#include "bike/rider_skin.h"
#include "bike/roost.h"
#include "foundation/model.h"
#include "foundation/rng.h"
#include "foundation/shader.h"
#include "foundation/texture.h"
#include "presentation/hud.h"
#include "presentation/settings_options.h"
#include "track/lighting.h"

namespace {

enum { W = 320, H = 240 };

bike_scene::scene* sc;

// Each test puts bikes into slots with add, draws them through the global render_input, and then
// checks bikedraw_trace or the pixels. The window and the track are loaded once for the suite,
// while the bikes and render_input are set up afresh for each test.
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
        // 640 ticks at 1/128 s each, so five seconds.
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
        // render_input.bikes points into this fixture object, which dies after the test, so the
        // global must not keep it.
        render_input = {};
    }
    // Makes a bike, stands it on the ground and enters it in the slot table that render_world
    // reads through render_input. TearDown frees it, so a test must not free it itself, and a slot
    // should be used once per test or the earlier bike is lost.
    bike* add(int slot, const char* type, const char* number, float x, float z, float yaw,
              const char* skin = nullptr)
    {
        bike* b = bike_create(type, slot, number, nullptr, nullptr, skin, nullptr);
        bike_scene::place(b, x, z, yaw);
        slots[slot] = b;
        return b;
    }
    // Draws the world from eye toward target. The default viewer_slot of -1 matches no slot, so no
    // bike is treated as the viewer's own.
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
    // A quarter turn swings the bike from facing -z to facing -x, so an eye 7 feet off along +z
    // looks at its side.
    bike* b = add(0, "crf450(2011)", "42", 300, 296, 1.5707963f);
    const dReal* p = dBodyGetPosition(b->bodies[BIKE_FRAME]);
    const float target[3] = {(float)p[0], (float)p[1] + 0.6f, (float)p[2]};
    const float eye[3] = {target[0], target[1] + 0.5f, target[2] + 7};
    look(eye, target);
    std::vector<unsigned char> px = bike_scene::read_rgb(W, H);
    // One hundredth of 320x240 is 768 pixels, so a missing or wrongly coloured bike fails here
    // even while the golden is being rewritten.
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
    // The bike faces -x, so 7 feet toward -x is ahead of it; the 2 feet in z turn the view
    // slightly off centre.
    const float eye[3] = {target[0] - 7, target[1] + 1.5f, target[2] + 2};
    look(eye, target);
    bike_scene::compare_golden(bike_scene::read_rgb(W, H), W, H, "bike_front");
}

TEST_F(BikeDraw, FirstPerson)
{
    render_settings.hide_rider = 0;
    bike* b = add(0, "yz250f(2009)", "12", 300, 296, 1.5707963f);
    // The view is taken from the rider's own body with slot 0 as the viewer, which swaps the full
    // rider for the first-person body and drops the head and the rider's plate.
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
    // A fixed seed keeps the random draws the same on each run, which a golden picture needs.
    rng_seed(5);
    for (int i = 0; i < 10; i++) {
        // Two staggered columns facing +x: even riders stand at x 287 and odd ones at 281, each
        // 2.4 feet further along z. Rider 3, for example, has number 13 and stands at (281,
        // 283.2). Stepping the type by three mixes the bikes in the row.
        bike* b = add(i, bike_info_list[(i * 3) % BIKE_INFO_COUNT].name, std::to_string(10 + i).c_str(),
                      287 - 6.0f * (i % 2), 276 + 2.4f * (float)i, -1.5707963f);
        // Sunk a little so the tyres touch, the rear wheel spun up.
        for (int k = 0; k < BIKE_BODY_COUNT; k++) {
            const dReal* p = dBodyGetPosition(b->bodies[k]);
            dBodySetPosition(b->bodies[k], p[0], p[1] - 0.06, p[2]);
            dBodySetLinearVel(b->bodies[k], 4, 0, 0);
        }
        // Set after the loop, which leaves the spin alone. Turning about -z runs the bottom of the
        // tyre toward -x, backwards under a bike that faces +x.
        dBodySetAngularVel(b->bodies[BIKE_REAR_WHEEL], 0, 0, -40);
    }
    // No physics step is run in this loop, so the bikes hold their pose and speed while 24 rounds
    // of roost are thrown and moved on.
    for (int t = 0; t < 24; t++) {
        for (int i = 0; i < 10; i++)
            roost_emit_bike(slots[i], 0);
        roost_update();
    }
    EXPECT_GT(roost_active_count(), 200);
    render_chase_view(slots[4], 0, 0, 14, 5);
    std::vector<unsigned char> px = bike_scene::read_rgb(W, H);
    // The picture is already read back, so the roost can go now; it and its settings are global
    // and would carry over into later tests.
    roost_clear();
    roost_settings = {100, 0};
    bike_scene::compare_golden(px, W, H, "start_ten_riders");
}

TEST_F(BikeDraw, StatuesAlongTheStraightWithTheSunFlare)
{
    menu_option.lens_flare.index = 1;
    const float eye[3] = {300, terrain_height_at(current_ground, 300, 400) + 5, 398};
    // Only the direction matters: a rise of 0.45 over a level distance of about 1 looks up at
    // roughly 24 degrees.
    const float target[3] = {eye[0] + 0.795f, eye[1] + 0.45f, eye[2] + 0.607f};
    look(eye, target);
    const lens_flare* f = (const lens_flare*)util_array_at(&track_lighting.flares, 0);
    EXPECT_GT(f->intensity, 0.5f);
    EXPECT_GT(render_stats.texture_binds, 10);
    bike_scene::compare_golden(bike_scene::read_rgb(W, H), W, H, "statues_flare");
}

// The render statistics of a still view: every frame shows the same model
// polygons, the frame's own, not a total that grows with each frame.
TEST_F(BikeDraw, ModelPolygonsAreTheFramesOwn)
{
    bike* b = add(0, "crf450(2011)", "42", 300, 296, 1.5707963f);
    const float eye[3] = {300, terrain_height_at(current_ground, 300, 400) + 5, 398};
    const float target[3] = {eye[0] + 0.795f, eye[1] + 0.45f, eye[2] + 0.607f};
    const dReal* p = dBodyGetPosition(b->bodies[BIKE_FRAME]);
    const float bike_at[3] = {(float)p[0], (float)p[1] + 0.6f, (float)p[2]};
    const float near_eye[3] = {bike_at[0], bike_at[1] + 0.5f, bike_at[2] + 7};
    // hud_render_max keeps the largest value seen, so it has to start from zero or an earlier
    // test's frame could hide the ones drawn here.
    std::fill(std::begin(hud_render_max), std::end(hud_render_max), 0);
    const int was_on = hud_render_stats_on;
    hud_render_stats_on = 1;
    int shown[2][3];
    for (int view = 0; view < 2; view++)
        for (int frame = 0; frame < 3; frame++) {
            if (view == 0)
                look(eye, target);  // statues along the straight
            else
                look(near_eye, bike_at);  // the bike close up
            hud_draw_results(0);
            // This is the running maximum after each frame, not the frame's own count. A counter
            // that was never reset between frames would push it up on the second frame, which the
            // equalities below would catch.
            shown[view][frame] = hud_render_max[1];
        }
    hud_render_stats_on = was_on;
    EXPECT_GT(shown[0][0], 0);
    EXPECT_EQ(shown[0][1], shown[0][0]);
    EXPECT_EQ(shown[0][2], shown[0][0]);
    // The maximum is the largest single frame's count.
    const int close_up = model_cache.triangles_drawn;
    EXPECT_GT(close_up, 0);
    // The maximum carries over from the first view. If the statues gave 900 and the close-up 400
    // it must stay 900, and if the close-up gave 1200 it must become 1200; a sum of frames would
    // match neither.
    EXPECT_EQ(shown[1][2], std::max(shown[0][0], close_up));
}

TEST_F(BikeDraw, ViewerModesAndCrashesChooseTheParts)
{
    bike* b = add(0, "crf450(2011)", "42", 300, 296, 1.5707963f);
    const float eye[3] = {300, 40, 310};
    enum { LIT = 1, ENV = 2 };
    // Each row gives the trace value expected per part, with 0 for a part left out. A crash brings
    // the swingarm and rear wheel back in the hidden and inside modes, but not the head or the
    // rider's plate.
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
        // The timer is set by hand, so only the choice of parts changes between rows and the
        // bike's pose stays the same.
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
        // The front wheel is plain lit only for an uncrashed bike in the hidden or inside mode.
        // Inside and uncrashed gives LIT, while inside and crashed gives ENV, as every outside
        // view does.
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
    // Without a normal map on this bike the check below would not exercise the mapped slots, so
    // the test stops here.
    ASSERT_NE(mapped->parts.bike_normal_map, 0u);
    bikedraw_bike(mapped, VIEWER_MODE_OUTSIDE, eye);
    EXPECT_EQ(bikedraw_trace.lit_slots[BIKEDRAW_FRAME],
              mapped->parts.bike_specular_map ? SHADER_NORM_SPEC_LIT : SHADER_NORM_LIT);
    // The plates are lit from the number texture alone.
    EXPECT_EQ(bikedraw_trace.lit_slots[BIKEDRAW_FRONT_PLATE], SHADER_LIT);
    // Drawing a bike has to leave the fixed slot current, or whatever is drawn next would run
    // under the bike's shader.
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
            // ODE stores a rotation as three rows of four, so 12 numbers, and a vector as three
            // numbers plus padding, which is left out. That makes 21 numbers for each body.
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
    // Moving by B - A lays the rider's hand point on the grip point, both taken at x 0 in their
    // bodies, and the extra 0.25 in y then leaves it that much higher.
    dBodySetPosition(rider, q[0] + B[0] - A[0], q[1] + B[1] - A[1] + 0.25, q[2] + B[2] - A[2]);
    EXPECT_FLOAT_EQ(rider_bar_lean(b), 1);
    // Taken after the rider has been moved, so the final comparison covers only working out the
    // pose and drawing it.
    const std::vector<unsigned char> before = body_bytes(b);
    rider_drawn_pose pose;
    rider_drawn_pose_of(b, &pose);
    EXPECT_EQ(pose.lean, 1);
    // Up tilted toward the back by 0.375, hip point 1 where it was.
    dVector3 hip;
    dBodyGetRelPointPos(rider, t.hip_points[0][0], t.hip_points[0][1], t.hip_points[0][2], hip);
    for (int r = 0; r < 3; r++) {
        // The body's own transform gives where the hip is, and the drawn pose must put the same
        // local point there: the lean turns about the hip instead of sliding the rider.
        const float* h = t.hip_points[0];
        const float drawn = pose.pos[r] + pose.rot[3 * r] * h[0] + pose.rot[3 * r + 1] * h[1] + pose.rot[3 * r + 2] * h[2];
        EXPECT_NEAR(drawn, hip[r], 1e-4);
    }
    // ODE's rows are four wide, so elements 1, 5 and 9 are the rider's up axis and 2, 6 and 10 its
    // back axis, while pose.rot has rows of three. Adding 0.375 of back to up gives a length of
    // about 1.068, hence the division by l, and a tilt of about 20.6 degrees.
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

namespace {

// Pixels that differ at all between two pictures.
int pixels_apart(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b)
{
    int n = 0;
    for (size_t i = 0; i + 2 < a.size() && i + 2 < b.size(); i += 3)
        n += a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2];
    return n;
}

}  // namespace

// Parts wholly out of view send nothing to GL, and the picture is the one
// sending every part (and the frame in one piece) gives: bikes in the middle, behind the eye, close at
// the bottom, and swept out past both side edges in small steps, every other
// one crashed with its rider tumbling further out.
TEST_F(BikeDraw, PartsOutOfViewAreLeftOutWithoutChangingThePicture)
{
    const float eye[3] = {300, terrain_height_at(current_ground, 300, 330) + 5, 330};
    const float target[3] = {300, eye[1] - 2.5f, 310};
    float axes[9];
    render_look_at(eye, target, axes);
    // Has to come before view_tangents is read, since the edge positions below depend on this
    // window's projection.
    render_set_projection((float)W, (float)H);
    const float tx = view_tangents.x;
    // The columns of axes are the camera's directions in the world: R points right and B points
    // back toward the viewer, so subtracting B goes forward.
    const float R[3] = {axes[0], axes[3], axes[6]}, B[3] = {axes[2], axes[5], axes[8]};
    // A ground point at depth D in front of the eye and `side` feet to the
    // right.
    auto at = [&](float D, float side, float out[3]) {
        for (int k = 0; k < 3; k++)
            out[k] = eye[k] - B[k] * D + R[k] * side;
    };
    int slot = 0;
    // Fills the next slot with a bike at the given depth and side offset, turned a little further
    // each time. Only x and z of the point are used, as the bike is set on the ground. out_dir is
    // -1 for the left and 1 for the right, and matters only for a crashed bike.
    auto put = [&](float D, float side, bool crashed, float out_dir) {
        float p[3];
        at(D, side, p);
        bike* b = add(slot, bike_info_list[(slot * 5) % BIKE_INFO_COUNT].name, "7", p[0], p[2],
                      0.7f * (float)slot);
        if (crashed) {
            // Thrown further out, tumbling, the feet apart.
            b->crash_timer = 300;
            const dReal* q = dBodyGetPosition(b->bodies[BIKE_RIDER]);
            // Copied out before the body is moved, because q points at the body's live position
            // and the feet are placed from the same spot.
            const float r[3] = {(float)q[0] + R[0] * out_dir * 1.5f, (float)q[1] + 0.5f,
                                (float)q[2] + R[2] * out_dir * 1.5f};
            dMatrix3 tumble;
            dRFromEulerAngles(tumble, 0.3 * slot, 1.1, -0.5);
            dBodySetPosition(b->bodies[BIKE_RIDER], r[0], r[1], r[2]);
            dBodySetRotation(b->bodies[BIKE_RIDER], tumble);
            for (int k = 0; k < 3; k++) {
                // One foot goes 2 feet further out and the other 2.5 feet away from the eye, about
                // 3.2 feet apart, so the legs reach well beyond the rider's body.
                b->left_foot[k] = r[k] + R[k] * out_dir * 2.0f;
                b->right_foot[k] = r[k] - B[k] * 2.5f;
            }
        }
        slot++;
    };
    put(14, 0, false, 0);    // in the middle
    put(-10, 0, false, 0);   // behind the eye
    put(4, -2.5f, false, 0); // close, across the bottom
    for (int k = 0; k < 7; k++) {
        // The view is D * tx wide on each side at depth D, so beyond is how far past the edge the
        // bike's middle lies: 0.4 feet at depth 8 for k = 0, growing to 4 feet at depth 20 for k =
        // 6. Near the edge some parts still show, further out few or none do.
        const float D = 8 + 2.0f * (float)k, beyond = 0.4f + 0.6f * (float)k;
        put(D, -(D * tx + beyond), k % 2 == 1, -1);
        put(D + 1, (D + 1) * tx + beyond, k % 2 == 0, 1);
    }

    // Draws one whole frame with culling and early rasterising both on or both off, and returns
    // its pixels. Both switches are global and are put back to 1 before returning, so later tests
    // draw as usual.
    auto frame = [&](int now, int* sent) {
        bikedraw_culling = now;
        render_rasterise_early = now;
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        render_world(eye, axes, -1);
        *sent = model_cache.vertices_drawn;  // the frame's own count
        bikedraw_culling = 1;
        render_rasterise_early = 1;
        return bike_scene::read_rgb(W, H);
    };
    // The ground settles its detail and textures over the first frames:
    // until three in a row are the same.
    int all = 0, fewer = 0;
    std::vector<unsigned char> every = frame(0, &all), last;
    int same = 0;
    for (int i = 0; i < 80 && same < 3; i++) {
        last = every;
        every = frame(0, &all);
        // One differing frame sets the count back to 0, and three matches in a row mean four equal
        // frames. After 80 tries without that, the assertion below ends the test.
        same = pixels_apart(every, last) == 0 ? same + 1 : 0;
    }
    ASSERT_EQ(same, 3) << "the ground did not settle";
    // Drawn only once the ground is steady, so a differing pixel can be put down to the switches
    // and not to ground detail still changing.
    const std::vector<unsigned char> culled = frame(1, &fewer);
    EXPECT_EQ(pixels_apart(culled, every), 0);
    EXPECT_LT(fewer, all);

    // Each bike alone under the scene's matrices: the one behind the eye
    // sends nothing though its parts are chosen and traced, the one in the
    // middle sends everything, and several along the edges are cut.
    render_set_projection((float)W, (float)H);
    float view[16] = {};
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            view[c * 4 + r] = axes[3 * c + r];
    view[15] = 1;
    glLoadMatrixf(view);
    glTranslatef(-eye[0], -eye[1], -eye[2]);
    int cut = 0;
    for (int s = 0; s < slot; s++) {
        // Outside render_world the vertex count keeps adding up from bike to bike, so each bike's
        // share is the difference.
        const int v0 = model_cache.vertices_drawn;
        bikedraw_bike(slots[s], VIEWER_MODE_OUTSIDE, eye);
        const int sent = model_cache.vertices_drawn - v0;
        if (s == 0) {
            EXPECT_EQ(bikedraw_trace.culled, 0);
        }
        if (s == 1) {
            EXPECT_EQ(sent, 0);
            EXPECT_EQ(bikedraw_trace.drawn[BIKEDRAW_RIDER_BODY], 1);
            EXPECT_EQ(bikedraw_trace.drawn[BIKEDRAW_HEAD], 1);
            EXPECT_GT(bikedraw_trace.culled, 8);
        }
        // Counts edge bikes that were partly cut, with some vertices sent and some parts culled;
        // one wholly in view or wholly out does not count.
        cut += s >= 3 && sent > 0 && bikedraw_trace.culled > 0;
    }
    glLoadIdentity();
    EXPECT_GE(cut, 4);
}

// The sphere the culling takes for the skinned rider holds every vertex the
// skinning gives, over poses the simulation can leave: crashed and tumbling,
// thrown off the bike, dabbing, leaning back near the bar, at every level.
TEST_F(BikeDraw, SkinnedRiderStaysInsideItsSphere)
{
    bike* b = add(0, "crf450(2011)", "42", 300, 296, 0.3f);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-1, 1);
    static rider_drawn_pose pose;
    float pivots[27], translations[27], matrices[81];
    int checked = 0;
    for (int round = 0; round < 60; round++) {
        // Starting again from the rest pose keeps each round's offsets from piling up on those of
        // the round before.
        bike_scene::place(b, 300, 296, 0.3f);
        static const int crash_timers[] = {0, 1, 200, 400, 512};
        // Five timer values against a dab on every third round give 15 combinations, each met four
        // times in 60 rounds.
        b->crash_timer = crash_timers[round % 5];
        b->inputs.sit_dab = round % 3 == 0 ? 1.0f : 0.0f;
        b->inputs.throttle = 0.5f + 0.5f * u(rng);
        const float scale = round < 20 ? 0.5f : 4.0f;  // near the seat, then thrown clear
        const dReal* q = dBodyGetPosition(b->bodies[BIKE_RIDER]);
        dBodySetPosition(b->bodies[BIKE_RIDER], q[0] + scale * u(rng), q[1] + scale * u(rng),
                         q[2] + scale * u(rng));
        dMatrix3 turn;
        dRFromEulerAngles(turn, 3.0 * u(rng), 3.0 * u(rng), 3.0 * u(rng));
        dBodySetRotation(b->bodies[BIKE_RIDER], turn);
        for (int k = 0; k < 3; k++) {
            // q points at the body's live position, so here it already reads the moved rider, and
            // each foot lands within 5 feet of it along each axis.
            b->left_foot[k] = (float)q[k] + 5 * u(rng);
            b->right_foot[k] = (float)q[k] + 5 * u(rng);
        }
        rider_drawn_pose_of(b, &pose);
        const rider_bones& rest = *rider_rest_bones(&b->info);
        rider_skin_arrays(&pose.bones, &rest, pose.pos, pose.rot, pivots, translations, matrices);
        for (model* m : {b->parts.rider_body_model, b->parts.rider_body_fp_model, b->parts.rider_plate_model}) {
            float c[3], radius;
            // A model that is missing or yields no sphere is passed over; the count at the end
            // keeps the test from passing with nothing checked.
            if (!m || !bikedraw_skinned_sphere(m, pose, rest, c, &radius))
                continue;
            // A huge sphere would hold every vertex and cull nothing, so its size is bounded as
            // well.
            EXPECT_LT(radius, 30.0f);
            // The sphere comes from the first model alone but must hold every detail level, and
            // each level can be a chain of several meshes.
            for (model* level = m; level; level = level->next_lod)
                for (model* mesh = level; mesh; mesh = mesh->next) {
                    model_skin(mesh, pivots, translations, matrices, RIDER_BONE_COUNT);
                    float worst = 0;
                    for (int i = 0; i < mesh->vertex_count; i++) {
                        const float* v = mesh->positions + 3 * i;
                        float d2 = 0;
                        for (int r = 0; r < 3; r++) {
                            // The skinned positions are relative to the rider, while the sphere's
                            // centre is in the world, so each vertex goes through the drawn pose
                            // before its distance is taken.
                            const float w = pose.pos[r] + pose.rot[3 * r] * v[0] + pose.rot[3 * r + 1] * v[1] +
                                            pose.rot[3 * r + 2] * v[2];
                            d2 += (w - c[r]) * (w - c[r]);
                        }
                        worst = fmaxf(worst, sqrtf(d2));
                    }
                    EXPECT_LE(worst, radius) << model_name(m) << " round " << round;
                    checked++;
                }
        }
    }
    EXPECT_GE(checked, 60);
}
