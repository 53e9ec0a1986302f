// Cost of the terrain contact tests: nanoseconds per wheel-terrain and per
// sphere-terrain test, per tyre contact (the test plus its ODE joint and
// rolling resistance) and per frame shape on the ground, over poses spread
// across the default track (or a bump field when the track is not there).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "bike/bike.h"
#include "bike/collision_shape.h"
#include "bike/physics_world.h"
#include "bike/tcol.h"
#include "bike/tcol_geom.h"
#include "track/ground.h"
#include "track/ground_fixture.h"

namespace {

struct pose {
    float C[3], A[3];
};

double now_ns()
{
    return (double)std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

volatile float sink;

} // namespace

int main()
{
    ground* g = new ground();
    ground_reset(g);
    const char* where = "the default track \"hollowcrest\"";
    if (!ground_load(g, "@hollowcrest", RENDER_METHOD_SOFTWARE)) {
        ground_fixture_bumps(g, 8, 2.0f, 1.5f, 10.0f, 1);
        where = "a bump field (n = 8, amplitude 1.5 ft; the default track did not load)";
    }
    printf("contact tests on %s, %d x %d vertices, cell %.1f ft\n", where, g->N, g->N,
           (double)g->cell_size);
    physics_world_create();

    const float R = 0.8333333f, r = 0.3333333f;
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> U(0, 1);
    const int P = 4096;
    std::vector<pose> poses(P);
    float lo = 0.1f * g->extent, span = 0.8f * g->extent;
    for (pose& p : poses) {
        float x = lo + span * U(rng), z = lo + span * U(rng);
        float yaw = 6.2831853f * U(rng), lean = (U(rng) - 0.5f) * 1.2f;
        p.A[0] = cosf(lean) * cosf(yaw);
        p.A[1] = sinf(lean);
        p.A[2] = -cosf(lean) * sinf(yaw);
        // The tyre sunk by up to 0.2 ft, as a riding wheel is.
        p.C[0] = x;
        p.C[1] = terrain_height_at(g, x, z) + (R + r) * cosf(lean) - 0.2f * U(rng);
        p.C[2] = z;
    }

    const int N = 1 << 20;
    int hits = 0;
    float P3[3], n3[3], d;

    double t0 = now_ns();
    for (int i = 0; i < N; i++) {
        const pose& p = poses[i & (P - 1)];
        hits += tcol_wheel_terrain_at(g, p.C, p.A, R, r, P3, n3, &d);
    }
    double wheel_ns = (now_ns() - t0) / N;
    printf("wheel-terrain test (tcol_wheel_terrain):    %7.1f ns  (%.0f%% touching)\n", wheel_ns,
           100.0 * hits / N);

    hits = 0;
    t0 = now_ns();
    for (int i = 0; i < N; i++) {
        const pose& p = poses[i & (P - 1)];
        hits += tcol_wheel_terrain_b_at(g, p.C, p.A, R, r, P3, n3, &d);
    }
    printf("roost's middle-out wheel test:              %7.1f ns  (%.0f%% touching)\n",
           (now_ns() - t0) / N, 100.0 * hits / N);

    hits = 0;
    t0 = now_ns();
    for (int i = 0; i < N; i++) {
        const pose& p = poses[i & (P - 1)];
        float c[3] = {p.C[0], p.C[1] - 0.6f, p.C[2]};
        hits += tcol_sphere_terrain(g, c, 0.4f, P3, n3, &d);
    }
    double sphere_ns = (now_ns() - t0) / N;
    printf("sphere-terrain test (r 0.4 ft):             %7.1f ns  (%.0f%% touching)\n", sphere_ns,
           100.0 * hits / N);

    // The full tyre contact: the test, the tile lookups, one ODE contact
    // joint and the rolling-resistance force.
    dBodyID wheel = dBodyCreate(physics.world);
    bike_wheel_mass(wheel, R, r, 0.40625f, 0.5f, 0.15625f);
    wheel_contact wc = {};
    wc.body = wheel;
    wc.axle[0] = 1;
    wc.ring_radius = R;
    wc.tube_radius = r;
    const int M = 1 << 18;
    hits = 0;
    double in_test = 0;
    for (int i = 0; i < M; i++) {
        const pose& p = poses[i & (P - 1)];
        dBodySetPosition(wheel, p.C[0], p.C[1], p.C[2]);
        dBodySetLinearVel(wheel, 10, 0, 3);
        double a = now_ns();
        hits += tcol_wheel_contact(g, &wc, 1);
        in_test += now_ns() - a;
        if ((i & 63) == 63)
            dJointGroupEmpty(physics.contact_group);
    }
    dJointGroupEmpty(physics.contact_group);
    printf("tyre contact (tcol_wheel_contact):          %7.1f ns  (%.0f%% touching; incl. clock "
           "reads)\n",
           in_test / M, 100.0 * hits / M);

    // The bike's frame shape against the ground (no body: detection only),
    // riding upright (its centre at the rest height above the ground) and
    // lying on its side.
    collision_shape* frame = shape_instance("@generic_frame.shp");
    if (frame) {
        const float upright[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        const float on_side[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
        struct {
            const char* what;
            const float* rot;
            float height;
        } cases[] = {{"upright", upright, 1.98f}, {"lying", on_side, 0.7f}};
        for (auto& c : cases) {
            hits = 0;
            t0 = now_ns();
            for (int i = 0; i < M; i++) {
                const pose& p = poses[i & (P - 1)];
                float pos[3] = {p.C[0], terrain_height_at(g, p.C[0], p.C[2]) + c.height, p.C[2]};
                hits += tcol_shape_vs_terrain(frame, nullptr, pos, c.rot, g);
            }
            printf("frame shape (%d spheres), %-8s          %7.1f ns  (%.0f%% touching)\n",
                   frame->sphere_count, c.what, (now_ns() - t0) / M, 100.0 * hits / M);
        }
        shape_free(frame);
    } else {
        printf("frame shape: \"@generic_frame.shp\" not found\n");
    }
    sink = d;
    dBodyDestroy(wheel);
    physics_world_close();
    ground_free(g);
    delete g;
    return 0;
}
