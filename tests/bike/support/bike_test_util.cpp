#include "bike/support/bike_test_util.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "bike/physics_world.h"
#include "foundation/data_file.h"
#include "foundation/msg_ring.h"

namespace bike_test {

namespace fs = std::filesystem;

void ground_deleter::operator()(ground* g) const
{
    ground_free(g);
    delete g;
}

ground_ptr make_ground()
{
    ground* g = new ground();
    ground_reset(g);
    return ground_ptr(g);
}

void use_stage_data()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    char tmpl[] = "/tmp/rv_bike_test_XXXXXX";
    const char* dir = mkdtemp(tmpl);
    std::string root = dir ? dir : "/tmp/rv_bike_test";
    setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
    setenv("RV_HOME", RV_BINARY_DIR "/stage", 1);
    fs_reset_for_test();
}

void world_ready()
{
    ASSERT_EQ(physics_world_create(), 1);
    dJointGroupEmpty(physics.contact_group);
}

void world_clear_contacts()
{
    dJointGroupEmpty(physics.contact_group);
}

void world_step()
{
    dWorldStep(physics.world, sim_tick_length);
    dJointGroupEmpty(physics.contact_group);
}

message_log::message_log()
{
    start_ = msg_ring_get()->write_index;
}

std::vector<std::string> message_log::take()
{
    std::vector<std::string> out;
    int now = msg_ring_get()->write_index;
    int n = (now - start_ + MSG_RING_LINES) % MSG_RING_LINES;
    for (int back = n; back >= 1; back--) {
        std::string line = msg_ring_line(back);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        out.push_back(line);
    }
    start_ = now;
    return out;
}

bool message_log::contains(const std::string& text)
{
    for (const std::string& line : take())
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

dBodyID make_body(const dMass& m, double x, double y, double z)
{
    dBodyID b = dBodyCreate(physics.world);
    dBodySetMass(b, &m);
    dBodySetPosition(b, x, y, z);
    return b;
}

void body_pose(dBodyID b, float pos[3], float rot[9])
{
    const dReal* p = dBodyGetPosition(b);
    const dReal* R = dBodyGetRotation(b); // 3 rows of 4
    for (int k = 0; k < 3; k++)
        pos[k] = (float)p[k];
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            rot[r * 3 + c] = (float)R[r * 4 + c];
}

bool body_finite(dBodyID b)
{
    const dReal* vals[4] = {dBodyGetPosition(b), dBodyGetLinearVel(b), dBodyGetAngularVel(b),
                            dBodyGetQuaternion(b)};
    for (int i = 0; i < 4; i++)
        for (int k = 0; k < (i == 3 ? 4 : 3); k++)
            if (!std::isfinite(vals[i][k]))
                return false;
    return true;
}

temp_dir::temp_dir()
{
    char tmpl[] = "/tmp/rv_bike_files_XXXXXX";
    const char* dir = mkdtemp(tmpl);
    path_ = dir ? dir : "/tmp/rv_bike_files";
}

temp_dir::~temp_dir()
{
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::string temp_dir::write(const std::string& name, const std::string& text) const
{
    std::string p = path_ + "/" + name;
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
    return p;
}

} // namespace bike_test
