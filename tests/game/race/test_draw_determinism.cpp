// Drawing never changes the race: ten scripted riders race 30 s on
// hollowcrest with roost, once with no window (headless bikes) and once in
// an offscreen window where every eighth tick is drawn from the chase camera
// with the bikes' models, riders, statues and the flare; every body ends
// bit for bit the same.
#include "presentation/bike_scene_fixture.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "bike/bike_control.h"
#include "bike/roost.h"
#include "game/race/race.h"
#include "game/race/race_hooks.h"
#include "game/race/race_roles.h"

namespace {

double start[2];
int most_triangles; // the most ground triangles of one drawn frame

// Throttle, steering and the clutch of each rider from the tick and its slot.
void script(bike* b)
{
    const int t = race_clock.tick, s = b->slot;
    bike_set_clutch(b, 1);
    // Feet down until the gate drops.
    bike_set_sit_dab(b, t > race_clock.start_tick + 64 ? 0 : 1);
    bike_set_throttle(b, t > race_clock.start_tick ? 0.4f + 0.3f * (float)((t / 97 + s) % 3) / 2 : 0);
    bike_set_steer(b, t > race_clock.start_tick + 256 ? 0.15f * sinf((float)t * 0.011f + (float)s) : 0);
}

std::vector<double> run(bool draw)
{
    race_hooks.follow_line = script;
    race_hooks.roost_emit = [](bike* b, int simulated) { roost_emit_bike(b, simulated); };
    race_hooks.roost_update = roost_update;
    race_hooks.roost_clear = roost_clear;
    roost_settings = {200, 0};
    int roles[RACE_SLOTS] = {};
    for (int i = 0; i < 10; i++)
        roles[i] = ROLE_ROBOT;
    race_restart(roles, 0, 0, 0, 1, 1);
    const dReal* p0 = dBodyGetPosition(riders.bikes[0]->bodies[BIKE_FRAME]);
    start[0] = p0[0], start[1] = p0[2];
    for (int t = 0; t < 30 * 128; t++) {
        race_step();
        if (draw && t % 8 == 0) {
            render_input.bikes = riders.bikes;
            render_input.rider_modes = riders.mode;
            render_input.tick = race_clock.tick;
            render_chase_view(riders.bikes[0], 0, 0, 10, 5);
            most_triangles = std::max(most_triangles, (int)render_stats.triangles);
        }
    }
    std::vector<double> out;
    for (int s = 0; s < RACE_SLOTS; s++) {
        const bike* b = riders.bikes[s];
        if (!b)
            continue;
        for (int i = 0; i < BIKE_BODY_COUNT; i++) {
            const dReal* p = dBodyGetPosition(b->bodies[i]);
            const dReal* R = dBodyGetRotation(b->bodies[i]);
            const dReal* v = dBodyGetLinearVel(b->bodies[i]);
            const dReal* w = dBodyGetAngularVel(b->bodies[i]);
            out.insert(out.end(), p, p + 3);
            out.insert(out.end(), R, R + 12);
            out.insert(out.end(), v, v + 3);
            out.insert(out.end(), w, w + 3);
        }
        out.push_back(b->crash_timer);
    }
    int none[RACE_SLOTS] = {};
    race_restart(none, 0, 0, 0, 1, 1);
    race_hooks = {};
    roost_settings = {100, 0};
    return out;
}

}  // namespace

TEST(DrawDeterminism, TenRidersRaceTheSameWithAndWithoutDrawing)
{
    std::vector<double> headless, drawn;
    {
        bike_scene::archive_only folders;
        track_loader.render_method = RENDER_METHOD_SOFTWARE;
        ASSERT_EQ(track_load("hollowcrest"), 1);
        physics_world_create();
        headless = run(false);
        track_free();
    }
    {
        bike_scene::scene sc(160, 120);
        if (!sc.gl.window)
            GTEST_SKIP() << "no GL window";
        ASSERT_TRUE(sc.loaded);
        most_triangles = 0;
        drawn = run(true);
        EXPECT_GT(most_triangles, 1000);
    }
    ASSERT_EQ(headless.size(), (size_t)10 * (BIKE_BODY_COUNT * 21 + 1));
    // The riders got going.
    // The first rider got going.
    EXPECT_GT(std::hypot(headless[0] - start[0], headless[2] - start[1]), 100);
    ASSERT_EQ(drawn.size(), headless.size());
    for (size_t i = 0; i < headless.size(); i++)
        ASSERT_EQ(memcmp(&headless[i], &drawn[i], sizeof(double)), 0) << "value " << i;
}
