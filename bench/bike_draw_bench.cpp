// Frame time of the race view with bikes on screen: the chase camera behind
// a field of 20 bikes and riders (models, skinned riders, plates,
// reflections) moving round hollowcrest, their rear wheels throwing roost,
// the statues and the sun flare, at 1280x720 (SDL's offscreen driver on
// Mesa when no display is set; glFinish ends each frame). Every frame is
// drawn twice, in turns, so that one run shows both under the same load:
// "before", every part of every rider sent and the frame rasterised at its
// end, as it was; and "now", the riders' parts out of view left out and the
// frame handed to the rasteriser in pieces. Then the CPU cost of one rider's
// pose and skinning. NO_RIDERS, NO_STATUES, NO_FLARE, NO_ROOST and
// NO_SHADERS in the environment leave that part out; ONLY=before or
// ONLY=now draws one way alone (for a profiler); PICTURES=prefix writes
// every 40th frame of each way as prefix_before_NNN.png and
// prefix_now_NNN.png.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ode/ode.h>
#include <vector>

#include "bench/bench_clock.h"
#include "bench/bench_course.h"
#include "bike/bike.h"
#include "bike/physics_world.h"
#include "bike/rider_skin.h"
#include "bike/roost.h"
#include "foundation/font.h"
#include "foundation/gl_ext.h"
#include "foundation/image.h"
#include "foundation/model.h"
#include "foundation/shader.h"
#include "platform/volp_test_window.h"
#include "presentation/bike_draw.h"
#include "presentation/render_world.h"
#include "presentation/settings_options.h"
#include "track/ground.h"
#include "track/terrain_mesh.h"
#include "track/timing_gates.h"
#include "track/track_load.h"

namespace {

// The bike at its rest pose turned to the heading, tyres just in the
// ground, moving at 30 ft/s with the rear wheel spinning.
void place(bike* b, const float p[3], const float d[3])
{
    const float yaw = atan2f(-d[0], -d[2]);
    const float c = cosf(yaw), s = sinf(yaw);
    const float ground = terrain_height_at(current_ground, p[0], p[2]) -
                         (b->info.front_wheel_pos[1] - b->info.front_ring_radius - b->info.front_tyre_radius) - 0.05f;
    dMatrix3 R;
    dRFromAxisAndAngle(R, 0, 1, 0, yaw);
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        const float* q = bike_rest_position(&b->info, i);
        dBodySetPosition(b->bodies[i], p[0] + c * q[0] + s * q[2], ground + q[1], p[2] - s * q[0] + c * q[2]);
        dBodySetRotation(b->bodies[i], R);
        dBodySetLinearVel(b->bodies[i], d[0] * 30, 0, d[2] * 30);
    }
    const dReal* ax = dBodyGetRotation(b->bodies[BIKE_REAR_WHEEL]);
    dBodySetAngularVel(b->bodies[BIKE_REAR_WHEEL], -ax[0] * 45, -ax[4] * 45, -ax[8] * 45);
}

// 0: the drawing as it was (every part of every rider sent to GL, the frame
// rasterised only at its end); 1: as it is now.
void set_path(int now)
{
    bikedraw_culling = now;
    render_rasterise_early = now;
}

}  // namespace

int main()
{
    setenv("SDL_VIDEODRIVER", getenv("SDL_VIDEODRIVER") ? getenv("SDL_VIDEODRIVER") : "offscreen", 1);
    const int width = 1280, height = 720;
    volp_window* w = volp_test_window_open(width, height);
    if (!w) {
        printf("bike_draw_bench: no GL window\n");
        return 0;
    }
    glx_load_extensions();
    if (!getenv("NO_SHADERS"))
        shader_build_all();
    font_load_all();
    track_loader.render_method = RENDER_METHOD_SOFTWARE;
    if (!track_load("hollowcrest")) {
        fprintf(stderr, "bike_draw_bench: the default track does not load\n");
        return 1;
    }
    physics_world_create();
    bikedraw_wire_hooks();
    if (getenv("NO_RIDERS")) render_hooks.draw_rider = nullptr;
    if (getenv("NO_STATUES")) render_hooks.draw_track_objects = nullptr;
    if (getenv("NO_FLARE")) render_hooks.draw_flare = nullptr;
    menu_option.lens_flare.index = 1;
    model_cache.lod_scale = getenv("NO_LOD") ? 0.0f : 1.0f;  // "Model Geometric Detail" 50
    const char* only = getenv("ONLY");
    const int only_path = !only ? -1 : (strcmp(only, "now") == 0 ? 1 : 0);
    const char* picture_prefix = getenv("PICTURES");
    render_window_size[0] = width;
    render_window_size[1] = height;
    render_input = {};
    render_input.tick_length = 1.0f / 128;
    render_input.start_ticks = 640;
    render_input.leader_gates_passed = -1;

    enum { RIDERS = 20, FRAMES = 120 };
    bike* slots[VIEW_SLOTS] = {};
    int modes[VIEW_SLOTS] = {};
    for (int i = 0; i < RIDERS; i++) {
        slots[i] = bike_create(bike_info_list[i % BIKE_INFO_COUNT].name, i, "23", nullptr, nullptr, nullptr, nullptr);
        modes[i] = 2;
    }
    render_input.bikes = slots;
    render_input.rider_modes = modes;
    roost_clear();
    roost_settings = {100, 0};

    // Each frame is drawn twice, by the earlier drawing (every part sent
    // to GL) and by the current one, in turns, so that both see the same
    // riders, roost and machine load.
    struct path_figures {
        std::vector<double> ms;
        long tris = 0, sprites = 0, binds = 0, vertices = 0;
    } paths[2];
    // The first frames settle the ground's detail at the first view and load
    // what is drawn first; they are drawn (without roost) but not counted.
    enum { WARM_UP = 8 };
    for (int frame = -WARM_UP; frame < FRAMES; frame++) {
        const int at = frame < 0 ? 0 : frame;
        render_input.tick = 640 + at * 4;
        for (int i = 0; i < RIDERS; i++) {
            float p[3], d[3];
            bench_course_point((float)at * 0.01f + (float)(i / 2) * 0.03f + 0.2f, p, d);
            // Two abreast.
            p[0] += d[2] * ((i % 2) ? 3.0f : -3.0f);
            p[2] -= d[0] * ((i % 2) ? 3.0f : -3.0f);
            place(slots[i], p, d);
        }
        // Four ticks of roost per frame, as at 32 frames per second.
        for (int t = 0; t < (getenv("NO_ROOST") || frame < 0 ? 0 : 4); t++) {
            for (int i = 0; i < RIDERS; i++)
                roost_emit_bike(slots[i], 0);
            roost_update();
        }
        terrain_refresh_step(current_ground);
        for (int turn = 0; turn < 2; turn++) {
            const int path = (frame + turn) % 2;
            if (only_path >= 0 && path != only_path)
                continue;
            set_path(path);
            path_figures& f = paths[path];
            const double f0 = bench_now();
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            render_chase_view(slots[RIDERS - 2], 0, 0, 12, 5);
            glFinish();
            if (frame < 0)
                continue;
            f.ms.push_back((bench_now() - f0) * 1000);
            f.tris += render_stats.triangles;
            f.sprites += render_stats.billboards;
            f.binds += render_stats.texture_binds;
            f.vertices += model_cache.vertices_drawn;  // the frame's own count
            if (picture_prefix && frame % 40 == 0) {
                std::vector<unsigned char> px((size_t)width * height * 3);
                glPixelStorei(GL_PACK_ALIGNMENT, 1);
                glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, px.data());
                char name[512];
                snprintf(name, sizeof name, "%s_%s_%03d.png", picture_prefix, path ? "now" : "before", frame);
                img_write_png_rgb(name, px.data(), width, height);
            }
        }
    }
    printf("%dx%d chase camera behind %d bikes and riders, roost, statues and flare, %d frames each, "
           "drawn in turns:\n",
           width, height, RIDERS, FRAMES);
    for (int path = 1; path >= 0; path--) {
        path_figures& f = paths[path];
        if (f.ms.empty())
            continue;
        double sum = 0, worst = 0;
        for (double m : f.ms)
            sum += m, worst = fmax(worst, m);
        const double mean = sum / (double)f.ms.size();
        std::vector<double> sorted = f.ms;
        std::sort(sorted.begin(), sorted.end());
        const double median = sorted[sorted.size() / 2];
        const long n = (long)f.ms.size();
        printf("  %-7s %.2f ms per frame (%.0f fps), median %.2f ms, worst %.2f ms; per frame %ld ground "
               "triangles, %ld model vertices, %ld sprites, %ld texture binds\n",
               path ? "now:" : "before:", mean, 1000 / mean, median, worst, f.tris / n, f.vertices / n,
               f.sprites / n, f.binds / n);
    }
    printf("  (%d roost particles flying at the end)\n", roost_active_count());

    // One rider's drawn pose and skinning on the CPU.
    enum { REPS = 2000 };
    bike* b = slots[0];
    model* body = b->parts.rider_body_model;
    static rider_drawn_pose pose;
    float pivots[27], translations[27], matrices[81];
    const double s0 = bench_now();
    for (int r = 0; r < REPS; r++) {
        rider_drawn_pose_of(b, &pose);
        rider_skin_arrays(&pose.bones, rider_rest_bones(&b->info), pose.pos, pose.rot, pivots, translations,
                          matrices);
        for (model* mesh = body; mesh; mesh = mesh->next)
            model_skin(mesh, pivots, translations, matrices, RIDER_BONE_COUNT);
    }
    const double us = (bench_now() - s0) * 1e6 / (double)REPS;
    printf("rider pose and skinning on the CPU: %.1f us per rider (%d vertices)\n", us, body ? body->vertex_count : 0);

    for (int i = 0; i < RIDERS; i++)
        bike_free(slots[i]);
    track_free();
    volp_test_window_close(w);
    return 0;
}
