/*
 * Places bikes on the current ground, sets them rolling, steps them and reads back their motion.
 * ride_begin comes first, as it sets up the data folder, the world and the race clock that
 * ride_run advances. ride_bike creates a bike and hands it to ride_place, which turns it and
 * settles its wheels; ride_launch then relies on that pose for the forward direction and the wheel
 * heights. The frame's forward axis is its body -z throughout, so the launch, the heading and the
 * placement agree on signs.
 */
#include "bike/support/ride_harness.h"

#include <cmath>
#include <cstdio>

#include "bike/bike_step.h"
#include "bike/physics_runner.h"
#include "bike/physics_world.h"
#include "bike/sim_clock.h"
#include "bike/steering.h"
#include "bike/support/bike_test_util.h"
#include "bike/tcol.h"
#include "track/ground.h"

namespace bike_test {

void ride_begin()
{
    use_stage_data();
    world_ready();
    race_clock.tick = 0;
    race_clock.start_tick = 0;
}

namespace {

// 3x3 row-major products on ODE's 3x4 rows.
void mat_mul(dMatrix3 out, const dMatrix3 a, const dMatrix3 b)
{
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++)
            out[4 * r + c] = a[4 * r] * b[c] + a[4 * r + 1] * b[4 + c] + a[4 * r + 2] * b[8 + c];
        // The fourth element of each row is ODE's padding, not part of the rotation.
        out[4 * r + 3] = 0;
    }
}

// Deepest wheel penetration of the current pose (negative: clearance).
double wheel_depth(const bike* b)
{
    // Starts far below any real depth, so the first wheel always replaces it.
    double deepest = -1e9;
    const wheel_contact* w[2] = {&b->front_contact, &b->rear_contact};
    for (const wheel_contact* wc : w) {
        float P[3], n[3], d;
        if (tcol_wheel_terrain(current_ground, wc, P, n, &d)) {
            if (d > deepest)
                deepest = d;
        } else {
            // Clearance below the wheel centre, roughly.
            const dReal* c = dBodyGetPosition(wc->body);
            // Height of the tyre's lowest point over the terrain straight below the centre, as if
            // the wheel stood upright. On a slope this is only an estimate, which is why the
            // caller repeats its correction.
            double gap = c[1] - (wc->ring_radius + wc->tube_radius) -
                         terrain_height_at(current_ground, (float)c[0], (float)c[2]);
            if (-gap > deepest)
                deepest = -gap;
        }
    }
    return deepest;
}

void shift_bodies(bike* b, double dy)
{
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        const dReal* p = dBodyGetPosition(b->bodies[i]);
        dBodySetPosition(b->bodies[i], p[0], p[1] + dy, p[2]);
    }
}

} // namespace

// Rotates and moves the bodies from where they are now, so the bike must still be in its creation
// pose; a second call would add to the first. Pitch is applied before yaw, which keeps it about
// the bike's own side axis whatever the heading.
void ride_place(bike* b, float x, float z, float yaw, float pitch)
{
    dMatrix3 Ry, Rx, R;
    dRFromAxisAndAngle(Ry, 0, 1, 0, yaw);
    dRFromAxisAndAngle(Rx, 1, 0, 0, pitch);
    mat_mul(R, Ry, Rx);
    // Turn about the point between the wheels at ground level.
    const bike_info* t = &b->info;
    double cz = (t->front_wheel_pos[2] + t->rear_wheel_pos[2]) / 2;
    double y0 = terrain_height_at(current_ground, x, z);
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        dBodyID body = b->bodies[i];
        const dReal* p = dBodyGetPosition(body);
        // Copied out before the body moves, because ODE returns a pointer to its live position.
        double q[3] = {p[0], p[1], p[2] - cz};
        double w[3];
        for (int k = 0; k < 3; k++)
            w[k] = R[4 * k] * q[0] + R[4 * k + 1] * q[1] + R[4 * k + 2] * q[2];
        dBodySetPosition(body, w[0] + x, w[1] + y0, w[2] + z);
        dMatrix3 out;
        mat_mul(out, R, dBodyGetRotation(body));
        dBodySetRotation(body, out);
    }
    // Down or up until the deeper wheel just touches.
    for (int i = 0; i < 8; i++) {
        // Aims for a penetration of 0.01, so that the wheels have contact at the first step. A
        // depth of 0.05 lifts the bike by 0.04; a clearance of 0.3 (depth -0.3) lowers it by 0.31.
        double d = wheel_depth(b);
        if (std::fabs(d - 0.01) < 1e-4)
            break;
        shift_bodies(b, d - 0.01);
    }
    // Without this the previous positions would still be those from before the move.
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        const dReal* p = dBodyGetPosition(b->bodies[i]);
        for (int k = 0; k < 3; k++)
            b->prev_pos[i][k] = (float)p[k];
    }
}

bike* ride_bike(const char* type, float x, float z, float yaw, float pitch, uint8_t assists)
{
    bike* b = bike_create(type, 0, "1", nullptr, nullptr, nullptr, nullptr);
    b->assist_flags = assists;
    ride_place(b, x, z, yaw, pitch);
    return b;
}

void ride_launch(bike* b, float speed)
{
    v3 f = frame_forward(b);
    for (int i = 0; i < BIKE_BODY_COUNT; i++)
        dBodySetLinearVel(b->bodies[i], f.x * speed, f.y * speed, f.z * speed);
    dBodyID wheels[2] = {b->bodies[BIKE_FRONT_WHEEL], b->bodies[BIKE_REAR_WHEEL]};
    for (dBodyID w : wheels) {
        const dReal* c = dBodyGetPosition(w);
        // The centre's actual height over the ground, so the tyre's contact point stands still at
        // launch. At speed 20 and height 1 the wheel spins at 20 rad/s; heading -z, that is about
        // -x.
        double radius = c[1] - terrain_height_at(current_ground, (float)c[0], (float)c[2]);
        // up x forward, per unit radius
        v3 axis = cross(v3{0, 1, 0}, f) * (float)(speed / radius);
        dBodySetAngularVel(w, axis.x, axis.y, axis.z);
    }
    // The rider has been moving like this for a while: no jolt from rest
    // shows in his last four ticks.
    for (auto& v : b->rider_vel_ring)
        v3_store(v, f * speed);
}

// Inputs go to every bike before the shared step, so no bike sees another's new state. The clock
// advances on the failing tick too, which keeps it in step with res.ticks.
ride_result ride_run(const std::vector<bike*>& bikes, int n, const ride_script& script,
                     const std::function<void(int tick)>& after)
{
    ride_result res;
    for (int i = 0; i < n; i++) {
        if (script)
            for (bike* b : bikes)
                script(b, race_clock.tick);
        physics_runner_tick(bikes.data(), (int)bikes.size());
        res.ticks++;
        for (size_t k = 0; k < bikes.size(); k++) {
            for (int j = 0; j < BIKE_BODY_COUNT; j++) {
                if (!body_finite(bikes[k]->bodies[j])) {
                    char text[96];
                    snprintf(text, sizeof text, "bike %d body %d not finite at tick %d", (int)k, j,
                             race_clock.tick);
                    res.finite = false;
                    res.failure = text;
                    race_clock.tick++;
                    return res;
                }
            }
        }
        if (after)
            after(race_clock.tick);
        race_clock.tick++;
    }
    return res;
}

void ride_free(std::vector<bike*>& bikes)
{
    for (bike* b : bikes)
        bike_free(b);
    bikes.clear();
    world_clear_contacts();
}

v3 frame_pos(const bike* b)
{
    const dReal* p = dBodyGetPosition(b->bodies[BIKE_FRAME]);
    return {(float)p[0], (float)p[1], (float)p[2]};
}

v3 frame_vel(const bike* b)
{
    const dReal* p = dBodyGetLinearVel(b->bodies[BIKE_FRAME]);
    return {(float)p[0], (float)p[1], (float)p[2]};
}

float frame_speed(const bike* b) { return len(frame_vel(b)); }

v3 frame_forward(const bike* b)
{
    const dReal* R = dBodyGetRotation(b->bodies[BIKE_FRAME]);
    // The rotation's third column is the body's z axis in world coordinates; its negative is
    // forward.
    return {(float)-R[2], (float)-R[6], (float)-R[10]};
}

float frame_heading(const bike* b)
{
    v3 f = frame_forward(b);
    // Forward (0, 0, -1) gives 0 and (-1, 0, 0) gives pi/2, matching the yaw that ride_place
    // takes.
    return atan2f(-f.x, -f.z);
}

float frame_lean(const bike* b) { return bike_lean_angle(b->bodies[BIKE_FRAME]); }

float fork_position(const bike* b)
{
    return (float)dJointGetSliderPosition(b->joints[BIKE_JOINT_FORK]);
}

float swingarm_angle(const bike* b)
{
    return (float)dJointGetHingeAngle(b->joints[BIKE_JOINT_SWINGARM_PIVOT]);
}

bool bike_finite(const bike* b)
{
    for (int j = 0; j < BIKE_BODY_COUNT; j++)
        if (!body_finite(b->bodies[j]))
            return false;
    return true;
}

void measure(const char* name, double value, const char* unit)
{
    std::printf("[measure] %s = %.4f %s\n", name, value, unit);
    ::testing::Test::RecordProperty(name, std::to_string(value));
}

} // namespace bike_test
