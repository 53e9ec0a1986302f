// The HUD drawn for real: the needle at 8000 rpm, the shifter's cell from a
// coloured 3 x 3 picture, a slot without a bike, and a golden of the HUD
// over a race on hollowcrest with its map.
#include "presentation/support/overlay_test.h"

#include <ode/ode.h>

#include <cmath>
#include <cstring>

#include "bike/bike.h"
#include "bike/engine.h"
#include "foundation/msg_ring.h"
#include "foundation/texture.h"
#include "platform/volp_gl.h"
#include "presentation/hud.h"
#include "presentation/render_world.h"
#include "track/ground.h"
#include "track/scenery.h"
#include "track/timing_gates.h"
#include "track/track_folder.h"
#include "track/track_load.h"

namespace {

// The hud_input callbacks capture nothing, so they find their data in these file-wide arrays.
// SetUp clears slots only; a test that depends on gate times fills gate_ticks and gates_of itself.
bike* slots[HUD_SLOTS];
hud_standing live[4];
int gate_ticks[HUD_SLOTS][16];
int gates_of[HUD_SLOTS];

// Finds a bike by its pointer, with -1 for one in no slot. Only the gate_tick callback checks for
// that; gates_passed uses the result as an index, so its bike must be in slots.
int slot_of(const bike* b)
{
    for (int s = 0; s < HUD_SLOTS; s++)
        if (slots[s] == b)
            return s;
    return -1;
}

// Draws the HUD from hand-made bikes and race data, then reads the pixels back. One ODE world
// serves the whole suite and is never stepped by these tests; it only holds a frame body for each
// bike, for its position and heading.
class HudDraw : public OverlayTest {
protected:
    static dWorldID world;
    static void SetUpTestSuite()
    {
        // These static functions hide those of the base class, so the base versions are called by
        // hand, first here and last on the way out.
        OverlayTest::SetUpTestSuite();
        world = dWorldCreate();
    }
    static void TearDownTestSuite()
    {
        dWorldDestroy(world);
        OverlayTest::TearDownTestSuite();
    }
    void SetUp() override
    {
        OverlayTest::SetUp();
        memset(slots, 0, sizeof slots);
        hud_input = {};
        hud_input.bikes = slots;
        hud_input.live = live;
        // 128 ticks make a second throughout these tests.
        hud_input.tick_length = 1.0f / 128;
        hud_input.tick = 60 * 128;  // past the start text
        hud_input.laps = 5;
        hud_input.watched_slot = 0;
        // One past the last slot, so no rider counts as the local one.
        hud_input.local_slot = HUD_SLOTS;
        // Gives -1 for a gate that the rider has not passed yet, for a negative gate number and
        // for an unknown bike.
        hud_input.gate_tick = [](const bike* b, int n) {
            const int s = slot_of(b);
            return s >= 0 && n >= 0 && n < gates_of[s] ? gate_ticks[s][n] : -1;
        };
        hud_input.gates_passed = [](const bike* b) { return gates_of[slot_of(b)]; };
        hud_input.laps_completed = [](const bike* b) { return gates_of[slot_of(b)] >= 4 ? 1 : 0; };
        hud_input.lap_time = [](const bike*, int) { return 0.0f; };
        // The time is optional: callers may pass null when they want only the lap number.
        hud_input.best_lap = [](const bike*, int* t) {
            if (t)
                *t = 0;
            return 0;
        };
        hud_input.is_finished = [](const bike*) { return 0; };
        // Texture names are plain numbers that outlive a test's textures, so they are cleared both
        // before and after each test.
        hud_textures[0] = hud_textures[1] = hud_textures[2] = 0;
    }
    void TearDown() override
    {
        for (bike*& b : bikes_made) {
            // These bikes come from make_bike and own a single body, so they are taken apart by
            // hand and not with bike_free.
            dBodyDestroy(b->bodies[BIKE_FRAME]);
            delete b;
        }
        bikes_made.clear();
        hud_input = {};
        hud_textures[0] = hud_textures[1] = hud_textures[2] = 0;
    }
    // A bike of the slot at (x, z) heading along (hx, hz), with rpm and gear.
    bike* make_bike(int slot, float x, float y, float z, float hx, float hz, float rpm, int gear, const char* number)
    {
        // Value-initialised: whatever is not filled in below is zero or null, including the other
        // bodies.
        bike* b = new bike{};
        dBodyID body = dBodyCreate(world);
        // The heading is scaled to length 1, so (hx, hz) must not be (0, 0).
        const float l = sqrtf(hx * hx + hz * hz);
        hx /= l, hz /= l;
        // ODE matrices have three rows of four, the fourth number being padding. The columns send
        // the bike's -z axis to the heading and its +x axis to the rider's right: heading (1, 0)
        // puts the right side at +z.
        dMatrix3 R = {-hz, 0, -hx, 0, 0, 1, 0, 0, hx, 0, -hz, 0};
        dBodySetRotation(body, R);
        dBodySetPosition(body, x, y, z);
        b->bodies[BIKE_FRAME] = body;
        b->engine_speed = rpm / bike_rad_to_rpm;
        b->inputs.gear = gear;
        // A number too long for the field is cut, and always terminated.
        snprintf(b->number, sizeof b->number, "%s", number);
        slots[slot] = b;
        bikes_made.push_back(b);
        return b;
    }
    std::vector<bike*> bikes_made;
};
dWorldID HudDraw::world;

// The dial's centre: one tachometer unit left of and above the corner.
int tach_unit_px()
{
    // The factor applies to half the screen height, so the dial keeps its proportions at another
    // overlay size.
    return (int)lroundf(0.23340251273656992f * (float)OVERLAY_H / 2);
}

// A 3 x 3 picture, one colour per cell, read without filtering.
unsigned grid_texture(const unsigned char colours[9][3])
{
    unsigned char px[9 * 4];
    for (int i = 0; i < 9; i++) {
        memcpy(px + i * 4, colours[i], 3);
        px[i * 4 + 3] = 255;
    }
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    // Without this the texture could not be sampled, because the default minifying filter expects
    // mipmaps and only level 0 is uploaded. Nearest filtering also keeps neighbouring cells from
    // blending, so a probe reads one pure colour. The caller deletes the texture.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 3, 3, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
    return t;
}

}  // namespace

TEST_F(HudDraw, NeedleStraightUpAt8000Rpm)
{
    hud_input.lean_indicator = 0;
    const int a = tach_unit_px();
    const int cx = OVERLAY_W - a, cy = OVERLAY_H - a;
    // Half-way up the needle, above the shifter's cell.
    const int probe_y = cy - (int)(0.55f * a);
    make_bike(0, 0, 0, 0, 1, 0, 8000, 1, "7");
    hud_draw(0);
    std::vector<unsigned char> px = overlay_read();
    const overlay_rgb up = overlay_pixel(px, cx, probe_y);
    EXPECT_NEAR(up.r, 191, 3);
    EXPECT_LT(up.g, 5);
    EXPECT_LT(up.b, 5);
    // At 0 rpm the needle points 135 degrees to the left: not up there.
    overlay_begin_frame();
    // The same bike is drawn again in a new frame, so that the needle from 8000 rpm is no longer
    // in the picture.
    slots[0]->engine_speed = 0;
    hud_draw(0);
    px = overlay_read();
    const overlay_rgb idle = overlay_pixel(px, cx, probe_y);
    EXPECT_FALSE(idle.r > 150 && idle.g < 5 && idle.b < 5);
    // ... but down and to the left of the centre.
    const overlay_rgb low = overlay_pixel(px, cx - (int)(0.39f * a), cy + (int)(0.39f * a));
    EXPECT_NEAR(low.r, 191, 3);
    EXPECT_LT(low.g, 5);
}

TEST_F(HudDraw, ShifterShowsTheGearsCellOfTheGrid)
{
    const unsigned char colours[9][3] = {
        {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {0, 255, 255},
        {255, 0, 255}, {128, 64, 0}, {0, 128, 64}, {64, 0, 128},
    };
    hud_textures[1] = grid_texture(colours);
    hud_input.lean_indicator = 0;
    const int a = tach_unit_px();
    const int cx = OVERLAY_W - a, cy = OVERLAY_H - a;
    make_bike(0, 0, 0, 0, 1, 0, 0, 0, "7");
    // Gear g: column g mod 3, row (g div 3) mod 3; gear 4 the centre picture.
    for (int gear : {0, 1, 4, 5, 8}) {
        overlay_begin_frame();
        slots[0]->inputs.gear = gear;
        hud_draw(0);
        std::vector<unsigned char> px = overlay_read();
        // The current gear's cell is centred on the dial, so the centre pixel lies well inside it.
        const overlay_rgb p = overlay_pixel(px, cx, cy);
        // Gear 5 is row 1, column 2, so entry 1 x 3 + 2 = 5. For gears 0 to 8 the index is simply
        // the gear.
        const unsigned char* want = colours[(gear / 3 % 3) * 3 + gear % 3];
        EXPECT_NEAR(p.r, want[0], 2) << "gear " << gear;
        EXPECT_NEAR(p.g, want[1], 2) << "gear " << gear;
        EXPECT_NEAR(p.b, want[2], 2) << "gear " << gear;
    }
    GLuint t = hud_textures[1];
    glDeleteTextures(1, &t);
}

TEST_F(HudDraw, SlotWithoutABikeDrawsNoTachometerOrPitBoard)
{
    const unsigned char white[9][3] = {{255, 255, 255}, {255, 255, 255}, {255, 255, 255},
                                       {255, 255, 255}, {255, 255, 255}, {255, 255, 255},
                                       {255, 255, 255}, {255, 255, 255}, {255, 255, 255}};
    // All white, so whatever is drawn would brighten the black background; a sum of 0 below means
    // that nothing was.
    hud_textures[0] = hud_textures[1] = hud_textures[2] = grid_texture(white);
    // The bike sits in slot 1 while slot 0, drawn first, stays empty.
    make_bike(1, 0, 0, 0, 1, 0, 8000, 1, "7");
    hud_draw(0);
    std::vector<unsigned char> px = overlay_read();
    const int a = tach_unit_px();
    const overlay_rgb dial = overlay_pixel(px, OVERLAY_W - a, OVERLAY_H - a);
    const overlay_rgb board = overlay_pixel(px, 10, OVERLAY_H - 20);
    EXPECT_EQ(dial.r + dial.g + dial.b, 0);
    EXPECT_EQ(board.r + board.g + board.b, 0);
    // With the bike in the slot both show.
    overlay_begin_frame();
    hud_draw(1);
    px = overlay_read();
    EXPECT_GT(overlay_pixel(px, 10, OVERLAY_H - 20).r, 200);
    GLuint t = hud_textures[0];
    glDeleteTextures(1, &t);
}

TEST_F(HudDraw, OverARaceOnHollowcrestWithTheMap)
{
    track_loader.render_method = RENDER_METHOD_SOFTWARE;
    ASSERT_EQ(track_load("hollowcrest"), 1);
    ASSERT_NE(track_scenery.map_texture, 0u);
    const checkpoint& c = track_gates.checkpoints[5];
    // The watched rider is put 25 feet before checkpoint 5, against its riding direction and
    // facing it.
    const float x = c.centre[0] - c.direction[0] * 25, z = c.centre[2] - c.direction[2] * 25;
    auto ground_y = [](float px, float pz) { return terrain_height_at(current_ground, px, pz); };
    bike* me = make_bike(0, x, ground_y(x, z) + 3.5f, z, c.direction[0], c.direction[2], 9500, 3, "42");
    const checkpoint& c2 = track_gates.checkpoints[9];
    make_bike(1, c2.centre[0], ground_y(c2.centre[0], c2.centre[2]) + 1, c2.centre[2], c2.direction[0],
              c2.direction[2], 7000, 2, "7");
    const checkpoint& c3 = track_gates.checkpoints[2];
    make_bike(2, c3.centre[0], ground_y(c3.centre[0], c3.centre[2]) + 1, c3.centre[2], c3.direction[0],
              c3.direction[2], 5000, 2, "118");
    // Slot 1 leads, the watched rider (slot 0) is second, 1.5 s behind.
    const int t1[] = {300, 500, 700, 900, 1100, 1300, 1500, 1700, 1900, 2100};
    const int t0[] = {310, 510, 710, 910, 1110, 1310, 1510, 1892};
    const int t2[] = {330, 530, 730};
    // gates_of must equal the number of ticks copied, since the gate_tick callback uses it as its
    // limit.
    memcpy(gate_ticks[1], t1, sizeof t1), gates_of[1] = 10;
    memcpy(gate_ticks[0], t0, sizeof t0), gates_of[0] = 8;
    memcpy(gate_ticks[2], t2, sizeof t2), gates_of[2] = 3;
    // Each entry holds the slot, the gates passed and the tick of the last one, with the leader
    // first. They have to agree with the gate ticks above.
    live[0] = {1, 10, 2100};
    live[1] = {0, 8, 1892};
    live[2] = {2, 3, 730};
    hud_input.live_count = 3;
    hud_input.first_lap_gates = track_gates.first_count;
    hud_input.lap_gates = track_gates.lap_count;
    hud_input.map_texture = track_scenery.map_texture;
    hud_input.extent = current_ground->extent;
    hud_input.track_title = track_title;
    hud_input.lean_indicator = 1;
    hud_input.tick = 128;  // one second in: the start text at full strength
    hud_input.laps = 3;

    render_input = {};
    render_input.tick_length = 1.0f / 128;
    render_input.start_ticks = 5 * 128;
    render_input.leader_gates_passed = -1;
    render_input.tick = 128;
    // The world is rendered first, because the HUD goes on top of it.
    render_view(me->bodies[BIKE_FRAME], -1);
    hud_draw(0);
    std::vector<unsigned char> px = overlay_read();
    // The map in the top-right corner: its side m = 0.4668 hy, the whole
    // ground; the watched rider's arrow is red inside it.
    const int m = (int)(0.46680502547313985f * (float)OVERLAY_H / 2);
    // World x and z from 0 to the extent map straight onto the square, with z = 0 at the top edge
    // of the screen.
    const int ax = OVERLAY_W - m + (int)(x / current_ground->extent * m);
    const int ay = (int)(z / current_ground->extent * m);
    int red = 0;
    // A window of 7 x 7 pixels allows for rounding and for the shape of the arrow; a single red
    // pixel is enough.
    for (int dy = -3; dy <= 3; dy++)
        for (int dx = -3; dx <= 3; dx++) {
            const overlay_rgb p = overlay_pixel(px, ax + dx, ay + dy);
            red += p.r > 200 && p.g < 60 && p.b < 60;
        }
    EXPECT_GT(red, 0);
    overlay_compare_golden(px, "hud_race");
    track_free();
}

TEST_F(HudDraw, FinalResultsWithAPenaltyAndTheTextLines)
{
    make_bike(0, 0, 0, 0, 1, 0, 0, 1, "42");
    make_bike(1, 0, 0, 0, 1, 0, 0, 1, "7");
    make_bike(2, 0, 0, 0, 1, 0, 0, 1, "118");
    // Three finished riders over 4 + 3 + 3 gates (three laps).
    const int t1[] = {300, 500, 700, 900, 1100, 1300, 1500, 1700, 1900, 2100};
    const int t0[] = {310, 510, 710, 910, 1110, 1310, 1510, 1710, 1910, 2292};
    const int t2[] = {330, 530, 730, 930, 1130, 1330, 1530, 1730, 1930, 2200};
    memcpy(gate_ticks[1], t1, sizeof t1), gates_of[1] = 10;
    memcpy(gate_ticks[0], t0, sizeof t0), gates_of[0] = 10;
    memcpy(gate_ticks[2], t2, sizeof t2), gates_of[2] = 10;
    // Static because hud_input keeps a pointer to it until TearDown, which runs after the test's
    // own locals are gone.
    static hud_standing final_standings[3];
    final_standings[0] = {1, 10, 2100};
    // A standing's tick is the last gate's tick plus the penalty, so 2200 + 256 ranks as 2456. The
    // list is in the order of these sums: 2100, 2456, 2804.
    final_standings[1] = {2, 10, 2200 + 256};  // 2 s for cutting the track
    final_standings[2] = {0, 10, 2292 + 512};  // 4 s
    hud_input.final_standings = final_standings;
    hud_input.final_count = 3;
    hud_input.results_final = 1;
    hud_input.first_lap_gates = 4;
    hud_input.lap_gates = 3;
    hud_input.start_tick = 0;
    hud_input.tick = 2400;
    hud_input.is_finished = [](const bike*) { return 1; };
    hud_input.laps_completed = [](const bike*) { return 3; };
    // Each rider's best is lap 2, with a different time per slot (400, 410 and 420 ticks), so a
    // mixed-up row would change the picture.
    hud_input.best_lap = [](const bike* b, int* t) {
        if (t)
            *t = 400 + 10 * slot_of(b);
        return 2;
    };
    hud_input.draw_fps = 1;
    hud_input.draw_time = 1;
    double max_frame = 1.0 / 62.5, min_frame = 0.001;
    hud_input.frame_max = &max_frame;
    hud_input.frame_min = &min_frame;
    // The recent messages, oldest on top, below the text lines.
    msg_ring_clear();
    msg_print("Kim Roostwell finished 3rd");
    msg_print("Race over");
    // A green background, so that it cannot pass the test for red pixels below.
    overlay_begin_frame(0.2f, 0.35f, 0.2f);
    hud_draw_results(0);
    msg_ring_clear();
    // Drawing the frame times also restarts their measurement: a maximum of 0 and a minimum of 1 s
    // give way to the next ordinary frame.
    EXPECT_EQ(max_frame, 0);
    EXPECT_EQ(min_frame, 1);
    std::vector<unsigned char> px = overlay_read();
    // The penalty lines are red.
    int red = 0;
    // Only the upper left quarter is searched. Red has to lead green and blue by more than 30,
    // which also admits the softened edges of letters.
    for (int y = 0; y < OVERLAY_H / 2; y++)
        for (int x = 0; x < OVERLAY_W / 2; x++) {
            const overlay_rgb p = overlay_pixel(px, x, y);
            red += p.r > p.g + 30 && p.r > p.b + 30;
        }
    EXPECT_GT(red, 10);
    overlay_compare_golden(px, "hud_final_results");
}
