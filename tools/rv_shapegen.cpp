// rv_shapegen: writes the bike's seven collision shapes (".shp") into a
// folder. Each shape is a list of spheres in its body's own coordinates (the
// body's centre at the origin, the bike upright facing -z, x to the rider's
// right, feet). The frame, fork, swingarm and rider shapes stay clear of
// flat ground while the bike stands on its wheels; the rider's shape reaches
// the ground only once the bike is down. The wheel shapes follow the tyre
// itself: they meet other bikes, never the ground (the tyre model does that).
//
// usage: rv_shapegen <output folder>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct sphere {
    double x, y, z, radius;
};

struct surface {
    double friction, spring, damper;
};

struct shape {
    const char* file;
    surface surf;
    std::vector<sphere> spheres;
};

// Rest positions of the bodies (world feet) the shapes are laid out around.
const double frame_pos[3] = {0, 1.98, 3.6};
const double steering_pos[3] = {0, 2.9, 2.16};
const double fork_lower_pos[3] = {0, 1.77, 1.59};
const double front_wheel_pos[3] = {0, 1.09, 1.11};
const double swingarm_pos[3] = {0, 1.34, 4.99};
const double swingarm_pivot[3] = {0, 1.58, 4.17};
const double rear_wheel_pos[3] = {0, 1.04, 6};
const double leg_spacing = 0.8333333; // fork legs and swingarm arms

// A sphere placed in world coordinates of the rest pose, stored relative to
// its body.
sphere at_world(const double body[3], double x, double y, double z, double r)
{
    return {x - body[0], y - body[1], z - body[2], r};
}

// Spheres along a segment (body coordinates), both ends included.
void along(std::vector<sphere>& out, const double a[3], const double b[3], int count, double r)
{
    for (int i = 0; i < count; i++) {
        double t = count == 1 ? 0.5 : (double)i / (count - 1);
        out.push_back({a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t,
                       a[2] + (b[2] - a[2]) * t, r});
    }
}

shape frame_shape()
{
    shape s{"generic_frame.shp", {0.6, 20000, 2000}, {}};
    const double* F = frame_pos;
    auto& v = s.spheres;
    v.push_back(at_world(F, 0, 2.72, 2.35, 0.3));   // steering head
    v.push_back(at_world(F, 0, 2.7, 3.0, 0.4));     // tank
    v.push_back(at_world(F, 0, 2.75, 3.8, 0.35));   // seat
    v.push_back(at_world(F, 0, 2.8, 4.7, 0.3));     // seat tail
    v.push_back(at_world(F, 0, 2.85, 5.5, 0.25));   // rear fender
    v.push_back(at_world(F, 0, 1.55, 3.25, 0.5));   // engine
    v.push_back(at_world(F, 0, 1.4, 2.7, 0.35));    // engine front, frame cradle
    v.push_back(at_world(F, 0, 2.05, 2.55, 0.35));  // frame down tube
    for (int side = -1; side <= 1; side += 2) {
        v.push_back(at_world(F, side * 0.45, 2.35, 2.75, 0.3)); // radiator shroud
        v.push_back(at_world(F, side * 0.42, 2.3, 4.3, 0.28));  // side panel
        v.push_back(at_world(F, side * 0.6, 1.42, 4.18, 0.2));  // foot peg
    }
    return s;
}

shape fork_upper_shape()
{
    shape s{"generic_fork_upper.shp", {0.6, 20000, 2000}, {}};
    const double* S = steering_pos;
    auto& v = s.spheres;
    // Handlebar from grip to grip, behind and above the steering head.
    for (int i = -2; i <= 2; i++)
        v.push_back({i * 0.45, 1.1 + std::fabs(i) * 0.02, 0.72, 0.18});
    v.push_back({0, 0.85, 0.4, 0.25}); // bar clamp
    v.push_back({0, 0.35, -0.35, 0.3}); // number plate
    // Upper fork tubes, from the clamps toward the fork lower body.
    double dy = fork_lower_pos[1] - S[1], dz = fork_lower_pos[2] - S[2];
    for (int side = -1; side <= 1; side += 2) {
        double a[3] = {side * leg_spacing / 2, 0.1, 0.05};
        double b[3] = {side * leg_spacing / 2, dy * 0.6, dz * 0.6};
        along(v, a, b, 3, 0.16);
    }
    return s;
}

shape fork_lower_shape()
{
    shape s{"generic_fork_lower.shp", {0.6, 20000, 2000}, {}};
    const double* L = fork_lower_pos;
    auto& v = s.spheres;
    double ay = front_wheel_pos[1] - L[1], az = front_wheel_pos[2] - L[2];
    for (int side = -1; side <= 1; side += 2) {
        double a[3] = {side * leg_spacing / 2, 0.05, 0.035};
        double b[3] = {side * leg_spacing / 2, ay * 0.88, az * 0.88};
        along(v, a, b, 4, 0.14);
    }
    v.push_back(at_world(L, 0, 2.38, 1.0, 0.25)); // front fender over the tyre
    return s;
}

shape swingarm_shape()
{
    shape s{"generic_swingarm.shp", {0.6, 20000, 2000}, {}};
    const double* W = swingarm_pos;
    auto& v = s.spheres;
    for (int side = -1; side <= 1; side += 2) {
        double a[3] = {side * leg_spacing / 2, swingarm_pivot[1] - W[1], swingarm_pivot[2] - W[2]};
        double b[3] = {side * leg_spacing / 2, rear_wheel_pos[1] - W[1], rear_wheel_pos[2] - W[2]};
        along(v, a, b, 5, 0.15);
    }
    return s;
}

// The tyre as a ring of spheres of the tube radius around the axle (x).
shape wheel_shape(const char* file, double ring_radius)
{
    shape s{file, {1.0, 25000, 2500}, {}};
    const double tube = 0.3333333;
    const int count = 16;
    for (int i = 0; i < count; i++) {
        double a = i * 2 * M_PI / count;
        s.spheres.push_back({0, ring_radius * std::cos(a), ring_radius * std::sin(a), tube});
    }
    return s;
}

shape rider_shape()
{
    // Rider body coordinates: the head point is (0, 0.808, -0.943), the
    // shoulders (-+0.556, 0.580, -0.655), the hips (-+0.269, -0.571, 0.671).
    shape s{"generic_rider.shp", {0.8, 10000, 1000}, {}};
    auto& v = s.spheres;
    v.push_back({0, 0.85, -0.95, 0.45});  // helmet
    v.push_back({0, 0.15, -0.2, 0.55});   // chest
    v.push_back({0, -0.3, 0.3, 0.5});     // belly
    v.push_back({0, -0.5, 0.62, 0.45});   // seat of the pants
    for (int side = -1; side <= 1; side += 2) {
        v.push_back({side * 0.65, 0.55, -0.6, 0.35}); // shoulder
        v.push_back({side * 0.95, 0.2, -1.1, 0.3});   // elbow
        v.push_back({side * 0.5, -0.75, 0.2, 0.32});  // thigh
    }
    return s;
}

bool write_shape(const std::string& folder, const shape& s)
{
    std::string path = folder + "/" + s.file;
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) {
        fprintf(stderr, "rv_shapegen: cannot write %s\n", path.c_str());
        return false;
    }
    fprintf(f, "%d\n", (int)s.spheres.size());
    for (const sphere& p : s.spheres)
        fprintf(f, "%.6f %.6f %.6f   %.6f %.4f %.1f %.1f\n", p.x, p.y, p.z, p.radius,
                s.surf.friction, s.surf.spring, s.surf.damper);
    bool ok = fclose(f) == 0;
    if (!ok)
        fprintf(stderr, "rv_shapegen: cannot write %s\n", path.c_str());
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: rv_shapegen <output folder>\n");
        return 2;
    }
    const shape shapes[] = {
        frame_shape(),
        fork_upper_shape(),
        fork_lower_shape(),
        swingarm_shape(),
        wheel_shape("front_wheel.shp", 0.8333333),
        wheel_shape("rear_wheel.shp", 0.75),
        rider_shape(),
    };
    for (const shape& s : shapes)
        if (!write_shape(argv[1], s))
            return 1;
    return 0;
}
