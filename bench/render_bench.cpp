// Frame time of the race view on the default track: the chase camera
// following a bike round the course, 20 riders on the track each throwing
// roost sprites, the flag marshals and the file's sprites, at 640x480 and
// 1280x720 (SDL's offscreen driver on Mesa when no display is set). Each
// frame ends with glFinish so the time is the GPU's (llvmpipe's) too.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ode/ode.h>
#include <vector>

#include "bench/bench_clock.h"
#include "bench/bench_course.h"
#include "bike/bike.h"
#include "foundation/gl_ext.h"
#include "platform/volp_test_window.h"
#include "presentation/render_world.h"
#include "track/ground.h"
#include "track/scenery.h"
#include "track/terrain_mesh.h"
#include "track/timing_gates.h"
#include "track/track_load.h"

namespace {

// Turns the body so that its local -z axis points along d, which must be horizontal and of unit
// length for R to be a rotation; d = (0, 0, -1) gives the identity. The height comes from the
// terrain and p[1] is ignored. The velocity is 40 units a second along d, but the world is never
// stepped here: bodies move by being placed anew each frame.
void place(dBodyID body, const float p[3], const float d[3])
{
    dMatrix3 R = {-d[2], 0, -d[0], 0, 0, 1, 0, 0, d[0], 0, -d[2], 0};
    dBodySetRotation(body, R);
    dBodySetPosition(body, p[0], terrain_height_at(current_ground, p[0], p[2]), p[2]);
    dBodySetLinearVel(body, d[0] * 40, 0, d[2] * 40);
}

// Returns 1 when the track fails to load. A missing window returns 0, so a machine without GL
// skips the measurement instead of failing it.
int run(int width, int height)
{
    volp_window* w = volp_test_window_open(width, height);
    if (!w) {
        printf("render_bench: no GL window\n");
        return 0;
    }
    // Needs the GL context, so it comes after the window is opened.
    glx_load_extensions();
    track_loader.render_method = RENDER_METHOD_SOFTWARE;
    if (!track_load("hollowcrest")) {
        fprintf(stderr, "render_bench: the default track does not load\n");
        return 1;
    }
    render_window_size[0] = width;
    render_window_size[1] = height;
    render_input = {};
    render_input.tick_length = 1.0f / 128;
    render_input.start_ticks = 640;
    render_input.leader_gates_passed = -1;

    dWorldID world = dWorldCreate();
    enum { RIDERS = 20, ROOST_EACH = 60, FRAMES = 240 };
    // Sized once and never grown, because slots keeps pointers to its elements.
    std::vector<bike> bikes(RIDERS);
    bike* slots[VIEW_SLOTS] = {};
    int modes[VIEW_SLOTS] = {};
    for (int i = 0; i < RIDERS; i++) {
        bikes[i].bodies[BIKE_FRAME] = dBodyCreate(world);
        slots[i] = &bikes[i];
        modes[i] = 2;  // computer riders
    }
    render_input.bikes = slots;
    render_input.rider_modes = modes;
    // The roost sprites take a texture of the track's own sprites.
    const unsigned roost_texture = track_billboard(track_scenery.billboards.count - 1)->texture;

    long fans = 0, calls = 0, tris = 0, sprites = 0, binds = 0;
    const double t0 = bench_now();
    for (int frame = 0; frame < FRAMES; frame++) {
        // Four ticks a frame at 128 a second, so the 240 frames cover 7.5 seconds of race time
        // however long they take to draw.
        render_input.tick = 640 + frame * 4;
        for (int i = 0; i < RIDERS; i++) {
            float p[3], d[3];
            bench_course_point(frame * 0.03f + i * 0.08f, p, d);
            place(bikes[i].bodies[BIKE_FRAME], p, d);
            for (int r = 0; r < ROOST_EACH; r++) {
                // Each rider owns a block of 60 billboards, rewritten every frame: rider 3's
                // sprite 7 is number 187.
                billboard* b = track_billboard(i * ROOST_EACH + r);
                b->texture = roost_texture;
                // Sprites trail from 2 to 19.7 units behind the rider, with a repeatable scatter
                // of up to 0.9 on each axis in place of random numbers. Sprite 10 lies 5 units
                // back, shifted by 0.9 in x and 0.6 in z.
                b->x = p[0] - d[0] * (2 + r * 0.3f) + (float)((r * 37) % 7 - 3) * 0.3f;
                b->z = p[2] - d[2] * (2 + r * 0.3f) + (float)((r * 53) % 7 - 3) * 0.3f;
                b->y = terrain_height_at(current_ground, b->x, b->z) + (r % 5) * 0.2f;
                b->size = 1, b->second_size = 0.8f;
                b->a = 200;
            }
        }
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        terrain_refresh_step(current_ground);
        render_chase_view(&bikes[0], 0, 0, 10, 5);
        glFinish();
        fans += terrain_counts.fans;
        calls += terrain_counts.draw_calls;
        tris += render_stats.triangles;
        sprites += render_stats.billboards;
        binds += render_stats.texture_binds;
    }
    // The span includes placing the riders and sprites as well as drawing.
    const double ms = (bench_now() - t0) * 1000 / (double)FRAMES;
    printf("%dx%d chase camera, %d riders with %d roost sprites each: %.2f ms per frame (%.0f fps)\n", width, height,
           RIDERS, ROOST_EACH, ms, 1000 / ms);
    printf("  per frame: %ld ground fans, %ld ground draw calls, %ld ground triangles, %ld sprites, %ld texture binds\n",
           fans / FRAMES, calls / FRAMES, tris / FRAMES, sprites / FRAMES, binds / FRAMES);
    for (int i = 0; i < RIDERS; i++)
        dBodyDestroy(bikes[i].bodies[BIKE_FRAME]);
    dWorldDestroy(world);
    // Freed while the window and its GL context still exist, because the track holds textures.
    track_free();
    volp_test_window_close(w);
    // The next run opens a new window and loads the extensions again for its context.
    glx_reset();
    return 0;
}

}  // namespace

int main()
{
    // Keeps a driver chosen in the environment and falls back to offscreen; it must be set before
    // the first window opens.
    setenv("SDL_VIDEODRIVER", getenv("SDL_VIDEODRIVER") ? getenv("SDL_VIDEODRIVER") : "offscreen", 1);
    if (run(640, 480) || run(1280, 720))
        return 1;
    return 0;
}
