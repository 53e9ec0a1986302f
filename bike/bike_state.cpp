/*
 * Converts a live bike and its rider to a compact byte record and back. Packing reads body poses,
 * joint positions and inputs into fixed-width codes. Unpacking decodes them and rebuilds the
 * bodies outward from the frame, because steering, swingarm, fork and wheels are stored only as
 * joint positions. The code ranges come from current_ground and the bike's own info, so both
 * directions need the same ground and bike type. Unpacking can also derive velocities, for which
 * it keeps prev_pos between calls and reads race_clock.
 */
#include "bike/bike_state.h"

#include <cmath>

#include "bike/bike.h"
#include "bike/bike_bodies.h"
#include "bike/bike_step.h"
#include "bike/physics_world.h"
#include "bike/sim_clock.h"
#include "track/ground.h"

namespace {

const double pi = 3.14159265358979323846;
// Highest codes of one, two and three byte fields; a field must be decoded with the same maximum
// it was packed with.
const uint32_t M8 = 255, M16 = 65535, M24 = 16777215;

// The ground square the frame position is quantised over. Without a ground
// a unit square keeps the arithmetic finite.
void ground_range(double* extent, double* min_height)
{
    const ground* g = current_ground;
    *extent = g->heights && g->extent > 0 ? g->extent : 1.0;
    *min_height = g->heights ? g->min_height : 0.0;
}

// A zero component packs as floor(0.5 * 65535) = 32767 and comes back as about -0.000015, so a
// decoded quaternion is only nearly of unit length.
void put_quat(uint8_t* p, int offset, const dReal* q)
{
    for (int k = 0; k < 4; k++)
        bikestate_put(p, offset + 2 * k, 2, bikestate_quantise(q[k], -1, 1, M16));
}

// The result is not normalised here; dBodySetQuaternion does that when the pose is applied.
void get_quat(const uint8_t* p, int offset, dQuaternion q)
{
    for (int k = 0; k < 4; k++)
        q[k] = bikestate_get(p, offset + 2 * k, 2) / 65535.0 * 2 - 1;
}

// A body point (body coordinates) in world coordinates.
void rel_point(dBodyID body, const double local[3], dVector3 out)
{
    dBodyGetRelPointPos(body, local[0], local[1], local[2], out);
}

void set_pose(dBodyID body, const dVector3 pos, const dMatrix3 R)
{
    dBodySetPosition(body, pos[0], pos[1], pos[2]);
    dBodySetRotation(body, R);
}

// out = A * Rot(axis, angle), the axis in A's coordinates.
void rotate_in(dMatrix3 out, const dReal* A, double ax, double ay, double az, double angle)
{
    // ODE normalises the axis, so callers may pass any non-zero vector. out must not be the matrix
    // A points to, because the product is written while A is still being read.
    dMatrix3 R;
    dRFromAxisAndAngle(R, ax, ay, az, angle);
    dMultiply0_333(out, A, R);
}

// Rotation vector (unit axis times angle 0..pi) of the turn from q0 to q1.
void rotation_vector(const dQuaternion q0, const dQuaternion q1, double out[3])
{
    // q = q1 * conj(q0)
    double w0 = q0[0], x0 = -q0[1], y0 = -q0[2], z0 = -q0[3];
    // This order of factors gives the turn in world axes, as dBodySetAngularVel expects. From
    // identity to 0.2 rad about y, w = cos 0.1 and y = sin 0.1, so the result is (0, 0.2, 0).
    double w = q1[0] * w0 - q1[1] * x0 - q1[2] * y0 - q1[3] * z0;
    double x = q1[0] * x0 + q1[1] * w0 + q1[2] * z0 - q1[3] * y0;
    double y = q1[0] * y0 - q1[1] * z0 + q1[2] * w0 + q1[3] * x0;
    double z = q1[0] * z0 + q1[1] * y0 - q1[2] * x0 + q1[3] * w0;
    // q and -q are the same rotation; making w non-negative picks the shorter way round. Three
    // quarters of a turn one way comes out as a quarter turn the other way.
    if (w < 0) {
        w = -w;
        x = -x;
        y = -y;
        z = -z;
    }
    double s = sqrt(x * x + y * y + z * z);
    // A vanishing turn has no usable axis to divide out; the negated test also catches NaN.
    if (!(s > 1e-12)) {
        out[0] = out[1] = out[2] = 0;
        return;
    }
    double angle = 2 * atan2(s, w);
    out[0] = x / s * angle;
    out[1] = y / s * angle;
    out[2] = z / s * angle;
}

void diff(const float* a, const float* b, double out[3])
{
    for (int k = 0; k < 3; k++)
        out[k] = (double)a[k] - b[k];
}

} // namespace

// hi must be greater than lo. Rounding is downward, so only q = hi reaches max and a decoded value
// lies up to one step below the original: a steering angle of 0 over -pi/4..pi/4 gives 127.5,
// stored as 127 and read back as about -0.003 rad.
uint32_t bikestate_quantise(double q, double lo, double hi, uint32_t max)
{
    if (!(q >= lo)) // NaN packs as lo
        q = lo;
    if (q > hi)
        q = hi;
    return (uint32_t)floor((q - lo) / (hi - lo) * max);
}

double bikestate_dequantise(uint32_t v, double lo, double hi, uint32_t max)
{
    return lo + (double)v / max * (hi - lo);
}

// Lowest byte first, whatever the byte order of the machine; at most four bytes fit the result.
uint32_t bikestate_get(const uint8_t* p, int offset, int bytes)
{
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; i--)
        v = v << 8 | p[offset + i];
    return v;
}

// Writes the low byte first and drops any bits of v above the given width.
void bikestate_put(uint8_t* p, int offset, int bytes, uint32_t v)
{
    for (int i = 0; i < bytes; i++)
        p[offset + i] = (uint8_t)(v >> (8 * i));
}

int bikestate_record_size(int format)
{
    return format == 5 ? BIKESTATE_BYTES : format == 4 ? BIKESTATE_V4_BYTES : 0;
}

void bikestate_pack(const bike* b, uint8_t out[BIKESTATE_BYTES])
{
    const bike_info* t = &b->info;
    double E, H0;
    ground_range(&E, &H0);
    const dReal* fp = dBodyGetPosition(b->bodies[BIKE_FRAME]);
    bikestate_put(out, 0, 3, bikestate_quantise(fp[0], 0, E, M24));
    bikestate_put(out, 3, 3, bikestate_quantise(fp[1], H0, H0 + E, M24));
    bikestate_put(out, 6, 3, bikestate_quantise(fp[2], 0, E, M24));
    put_quat(out, 9, dBodyGetQuaternion(b->bodies[BIKE_FRAME]));
    out[17] = (uint8_t)bikestate_quantise(dJointGetHingeAngle(b->joints[BIKE_JOINT_STEERING_HEAD]),
                                          -pi / 4, pi / 4, M8);
    out[18] = (uint8_t)bikestate_quantise(
        dJointGetHingeAngle(b->joints[BIKE_JOINT_SWINGARM_PIVOT]), -t->swingarm_travel, 0, M8);
    out[19] = (uint8_t)bikestate_quantise(dJointGetSliderPosition(b->joints[BIKE_JOINT_FORK]),
                                          -t->fork_travel, 0, M8);
    const dReal* rp = dBodyGetPosition(b->bodies[BIKE_RIDER]);
    // The offset is along world axes and relative to the frame, with steps of about 0.0005 ft. A
    // rider thrown more than 16 ft away on an axis is clamped to that distance.
    for (int k = 0; k < 3; k++)
        bikestate_put(out, 20 + 2 * k, 2, bikestate_quantise(rp[k] - fp[k], -16, 16, M16));
    put_quat(out, 26, dBodyGetQuaternion(b->bodies[BIKE_RIDER]));
    out[34] = (uint8_t)bikestate_quantise(dJointGetHingeAngle(b->joints[BIKE_JOINT_FRONT_AXLE]),
                                          -pi, pi, M8);
    out[35] = (uint8_t)bikestate_quantise(dJointGetHingeAngle(b->joints[BIKE_JOINT_REAR_AXLE]),
                                          -pi, pi, M8);
    uint8_t flags;
    // Low bits 7 mark a crash, a value no gear uses. The timer is scaled to 0..15 and rounds down:
    // 128 gives 15 and returns as 128, while 64 gives 7 and returns as 60. A running timer never
    // decodes to 0, so the crash state survives.
    if (b->crash_timer > 0) {
        int n = (15 * b->crash_timer - 15) / 127;
        if (n > 15)
            n = 15;
        if (n < 0)
            n = 0;
        flags = (uint8_t)(n * 16 + 7);
    } else {
        // Gear takes bits 0 to 2, the dab bit 3 and throttle bits 4 to 7. Throttle is truncated to
        // fifteenths: 0.5 becomes 7 and reads back as 0.467.
        int gear = b->inputs.gear < 0 ? 0 : (b->inputs.gear > 6 ? 6 : b->inputs.gear);
        float th = b->inputs.throttle * 15;
        int throttle = th > 0 ? (th < 15 ? (int)th : 15) : 0;
        flags = (uint8_t)(gear | (b->inputs.dab_amount > 0 ? 8 : 0) | throttle << 4);
    }
    out[36] = flags;
    double rpm = b->engine_speed * (60.0 / (2 * pi));
    bikestate_put(out, 37, 2, bikestate_quantise(rpm, 0, 32768, M16));
}

void bikestate_unpack(bike* b, const uint8_t* p, int format, int ticks)
{
    if (format != 4 && format != 5)
        return;
    const bike_info* t = &b->info;
    dBodyID* bd = b->bodies;
    bool timed = race_clock.tick > 0;
    dQuaternion old_q[BIKE_BODY_COUNT];
    if (timed)
        for (int i = 0; i < BIKE_BODY_COUNT; i++) {
            // Copied now because ODE returns a pointer into the body, whose orientation is
            // overwritten below.
            const dReal* q = dBodyGetQuaternion(bd[i]);
            for (int k = 0; k < 4; k++)
                old_q[i][k] = q[k];
        }

    // Frame.
    double E, H0;
    ground_range(&E, &H0);
    dQuaternion q;
    dBodySetPosition(bd[BIKE_FRAME], bikestate_dequantise(bikestate_get(p, 0, 3), 0, E, M24),
                     bikestate_dequantise(bikestate_get(p, 3, 3), H0, H0 + E, M24),
                     bikestate_dequantise(bikestate_get(p, 6, 3), 0, E, M24));
    get_quat(p, 9, q);
    dBodySetQuaternion(bd[BIKE_FRAME], q);
    const dReal* Rf = dBodyGetRotation(bd[BIKE_FRAME]);

    // Steering about the steering axis of the frame.
    dVector3 pos;
    dMatrix3 R;
    double a = bikestate_dequantise(p[17], -pi / 4, pi / 4, M8);
    double k_axis[3];
    // The steering centre is also the hinge anchor, so the turn changes the body's rotation but
    // not its position.
    diff(t->steering_pos, t->fork_lower_pos, k_axis);
    double local[3];
    diff(t->steering_pos, t->frame_pos, local);
    rel_point(bd[BIKE_FRAME], local, pos);
    rotate_in(R, Rf, k_axis[0], k_axis[1], k_axis[2], a);
    set_pose(bd[BIKE_STEERING], pos, R);

    // Swingarm about its pivot.
    double sb = bikestate_dequantise(p[18], -t->swingarm_travel, 0, M8);
    dMatrix3 Rx;
    dRFromAxisAndAngle(Rx, 1, 0, 0, sb);
    double arm[3];
    diff(t->swingarm_pos, t->swingarm_pivot, arm);
    // The arm's centre swings about the pivot, then moves into frame coordinates. Rx has rows of
    // four, hence the 4 * k. An arm of (0, 0, 2) at -0.1 rad becomes about (0, 0.2, 1.99):
    // negative angles raise the rear end.
    for (int k = 0; k < 3; k++)
        local[k] = (double)t->swingarm_pivot[k] + Rx[4 * k] * arm[0] + Rx[4 * k + 1] * arm[1] +
                   Rx[4 * k + 2] * arm[2] - t->frame_pos[k];
    rel_point(bd[BIKE_FRAME], local, pos);
    rotate_in(R, Rf, 1, 0, 0, sb);
    set_pose(bd[BIKE_SWINGARM], pos, R);

    // Fork lower along the fork, from the steering body.
    double s = bikestate_dequantise(p[19], -t->fork_travel, 0, M8);
    double u[3];
    diff(t->fork_lower_pos, t->steering_pos, u);
    double ul = sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    // s is zero or negative, so the lower slides from its rest place toward the steering body as
    // the fork compresses.
    for (int k = 0; k < 3; k++)
        local[k] = (double)t->fork_lower_pos[k] + s * (ul > 0 ? u[k] / ul : 0) - t->steering_pos[k];
    rel_point(bd[BIKE_STEERING], local, pos);
    dBodySetPosition(bd[BIKE_FORK_LOWER], pos[0], pos[1], pos[2]);
    dBodySetRotation(bd[BIKE_FORK_LOWER], dBodyGetRotation(bd[BIKE_STEERING]));

    // Rider.
    dVector3 rider_pos;
    dQuaternion rider_q;
    // Both formats end with the same five bytes: two wheel angles, flags and a two byte engine
    // speed. Only their start differs.
    const int wheel_at = format == 5 ? 34 : 21;
    if (format == 5) {
        const dReal* fp = dBodyGetPosition(bd[BIKE_FRAME]);
        for (int k = 0; k < 3; k++)
            rider_pos[k] = fp[k] + bikestate_get(p, 20 + 2 * k, 2) / 65535.0 * 32 - 16;
        get_quat(p, 26, rider_q);
    } else {
        // Format 4 holds just one byte for the rider, his place along the slide direction, and he
        // takes the frame's orientation.
        double dir[3] = {t->rider_slide_dir[0], t->rider_slide_dir[1], t->rider_slide_dir[2]};
        double dl = sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
        double lo = t->rider_slide_range[0], hi = t->rider_slide_range[1];
        double slide = lo + (hi - lo) * p[20] / 255.0;
        for (int k = 0; k < 3; k++)
            local[k] = (dl > 0 ? dir[k] / dl : 0) * slide + t->rider_pos[k] - t->frame_pos[k];
        rel_point(bd[BIKE_FRAME], local, rider_pos);
        dBodyCopyQuaternion(bd[BIKE_FRAME], rider_q);
    }
    dBodySetPosition(bd[BIKE_RIDER], rider_pos[0], rider_pos[1], rider_pos[2]);
    dBodySetQuaternion(bd[BIKE_RIDER], rider_q);

    // Wheels on their axles.
    double c = p[wheel_at] / 255.0 * 2 * pi - pi;
    diff(t->front_wheel_pos, t->fork_lower_pos, local);
    rel_point(bd[BIKE_FORK_LOWER], local, pos);
    rotate_in(R, dBodyGetRotation(bd[BIKE_FORK_LOWER]), -1, 0, 0, c);
    set_pose(bd[BIKE_FRONT_WHEEL], pos, R);
    c = p[wheel_at + 1] / 255.0 * 2 * pi - pi;
    diff(t->rear_wheel_pos, t->swingarm_pos, local);
    rel_point(bd[BIKE_SWINGARM], local, pos);
    rotate_in(R, dBodyGetRotation(bd[BIKE_SWINGARM]), -1, 0, 0, c);
    set_pose(bd[BIKE_REAR_WHEEL], pos, R);

    // Flags: crash or riding state, gear, throttle.
    unsigned f = p[wheel_at + 2];
    if ((f & 7) == 7) {
        // Only the change from riding to crashed starts a crash; later packets just refresh the
        // timer. The bodies must already be posed here.
        if (b->crash_timer == 0)
            bike_crash_start(b); // feet at the pose's targets, moving with the rider
        // With no bodies attached the rider joint no longer acts, leaving the rider free of the
        // frame.
        dJointAttach(b->joints[BIKE_JOINT_RIDER], nullptr, nullptr);
        b->inputs.throttle = 0;
        b->crash_timer = (int)(f >> 4) * 127 / 15 + 1;
    } else {
        if (b->crash_timer > 0) {
            bike_attach_rider(b);
            // Sets the packet's rider pose again, so that it holds whatever reattaching did to the
            // body.
            dBodySetPosition(bd[BIKE_RIDER], rider_pos[0], rider_pos[1], rider_pos[2]);
            dBodySetQuaternion(bd[BIKE_RIDER], rider_q);
        }
        b->crash_timer = 0;
        // gear indexes gear_ratios, whose last entry is 5. If the type lacks that gear, the loop
        // steps down to the nearest one it has, stopping at 0.
        int gear = (int)(f & 7) < 5 ? (int)(f & 7) : 5;
        while (gear > 0 && !(t->gear_ratios[gear] > 0))
            gear--;
        b->inputs.gear = gear;
        float th = (float)(f >> 4) / 15;
        b->inputs.throttle = th < 0 ? 0 : (th > 1 ? 1 : th);
    }
    if (bike_crash.feet_step)
        bike_crash.feet_step(b);
    // The packet has only a dab bit, so the amount is built up over calls, reaching 1 after an
    // eighth of a second's worth of ticks. Crash flags leave that bit clear, hence the separate
    // timer test.
    if (b->crash_timer > 0 || (f & 8)) {
        float dab = b->inputs.dab_amount + 8 * (float)sim_tick_length;
        b->inputs.dab_amount = dab < 1 ? dab : 1;
    }

    // Engine speed, rpm to rad/s.
    double rpm = bikestate_get(p, wheel_at + 3, 2) / 65535.0 * 32768;
    b->engine_speed = (float)(rpm * (2 * pi / 60));

    // Velocities from the change since the previous positions.
    if (ticks > 0 && timed) {
        // ticks must span the time since prev_pos was saved. A body that moved 0.5 ft in 0.02 s
        // gets 25 ft/s.
        double dt = ticks * sim_tick_length;
        for (int i = 0; i < BIKE_BODY_COUNT; i++) {
            const dReal* now = dBodyGetPosition(bd[i]);
            dBodySetLinearVel(bd[i], (now[0] - b->prev_pos[i][0]) / dt,
                              (now[1] - b->prev_pos[i][1]) / dt, (now[2] - b->prev_pos[i][2]) / dt);
            double w[3];
            rotation_vector(old_q[i], dBodyGetQuaternion(bd[i]), w);
            dBodySetAngularVel(bd[i], w[0] / dt, w[1] / dt, w[2] / dt);
        }
    }
    // Saved even when no velocities were set, so the next call has a starting point.
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        const dReal* now = dBodyGetPosition(bd[i]);
        for (int k = 0; k < 3; k++)
            b->prev_pos[i][k] = (float)now[k];
    }
}
