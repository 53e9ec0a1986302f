#pragma once
// Helpers shared by the bike tests: the physics world, grounds on the heap,
// the game data of the build's stage, messages caught from the ring.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <ode/ode.h>

#include "track/ground.h"

namespace bike_test {

struct ground_deleter {
    void operator()(ground* g) const;
};
using ground_ptr = std::unique_ptr<ground, ground_deleter>;

// An empty ground record on the heap (the record is large).
ground_ptr make_ground();

// Makes the build's staged game data the data folder (once per process,
// before the first data file opens) and a private, empty user folder.
void use_stage_data();

// The physics world exists; the contact group is empty.
void world_ready();
// Empties the contact group (what the race step does after each step).
void world_clear_contacts();
// One tick of the world.
void world_step();

// The messages printed since the last take (oldest first).
class message_log {
public:
    message_log();
    std::vector<std::string> take();
    bool contains(const std::string& text);

private:
    int start_;
};

// A free body of the given mass model at a position with the identity
// rotation.
dBodyID make_body(const dMass& m, double x, double y, double z);

// Pose of a body as the contact tests take it: single-precision position and
// row-major rotation.
void body_pose(dBodyID b, float pos[3], float rot[9]);

bool body_finite(dBodyID b);

// A temporary folder removed with the object.
class temp_dir {
public:
    temp_dir();
    ~temp_dir();
    const std::string& path() const { return path_; }
    std::string write(const std::string& name, const std::string& text) const;

private:
    std::string path_;
};

} // namespace bike_test
