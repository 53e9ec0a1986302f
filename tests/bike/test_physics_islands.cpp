// The world step on the physics threads ends on the one-thread bits: chains
// of bodies of many sizes, hinged with limits and motors driven into them
// (ODE adds those torques to the bodies while it builds an island's rows),
// joined and split every few ticks by contact joints, so the islands change
// in number and size as they would in a pile-up.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "bike/physics_islands.h"
#include "bike/physics_runner.h"
#include "bike/physics_threads.h"
#include "bike/physics_world.h"

namespace {

constexpr int chains = 24;

struct chain_world {
    std::vector<std::vector<dBodyID>> bodies;
    std::vector<dJointID> hinges;
};

chain_world build(void)
{
    chain_world w;
    dMass m;
    dMassSetBox(&m, 1, 1, 0.5, 0.5);
    for (int c = 0; c < chains; c++) {
        const int links = 1 + (c * 7) % 9;
        std::vector<dBodyID> chain;
        for (int k = 0; k < links; k++) {
            dBodyID b = dBodyCreate(physics.world);
            dBodySetMass(b, &m);
            dBodySetPosition(b, 3.0 * c, 10.0 + 0.1 * c, 1.1 * k);
            dBodySetAngularVel(b, 0.3 * k, 0.1 * c, 0);
            if (k > 0) {
                dJointID h = dJointCreateHinge(physics.world, nullptr);
                dJointAttach(h, chain.back(), b);
                dJointSetHingeAnchor(h, 3.0 * c, 10.0 + 0.1 * c, 1.1 * k - 0.55);
                dJointSetHingeAxis(h, 1, 0, 0);
                dJointSetHingeParam(h, dParamLoStop, -0.2);
                dJointSetHingeParam(h, dParamHiStop, 0.2);
                dJointSetHingeParam(h, dParamVel, (k % 2) ? 4.0 : -4.0);
                dJointSetHingeParam(h, dParamFMax, 30.0);
                w.hinges.push_back(h);
            } else {
                // Each chain hangs from the world by its first body.
                dJointID ball = dJointCreateBall(physics.world, nullptr);
                dJointAttach(ball, b, nullptr);
                dJointSetBallAnchor(ball, 3.0 * c, 10.5 + 0.1 * c, 0);
            }
            chain.push_back(b);
        }
        w.bodies.push_back(chain);
    }
    return w;
}

// Neighbouring chains touch for a while and part again.
void join_some(const chain_world& w, int tick)
{
    for (int c = 0; c + 1 < chains; c++) {
        if ((tick / 16 + c) % 3 != 0)
            continue;
        dContact contact;
        memset(&contact, 0, sizeof contact);
        contact.surface.mode = dContactSoftCFM | dContactSoftERP;
        contact.surface.mu = 0.8;
        contact.surface.soft_erp = 0.2;
        contact.surface.soft_cfm = 1e-4;
        const dReal* p = dBodyGetPosition(w.bodies[c].back());
        contact.geom.pos[0] = p[0] + 1.5;
        contact.geom.pos[1] = p[1];
        contact.geom.pos[2] = p[2];
        contact.geom.normal[0] = 1;
        contact.geom.depth = 0.01;
        dJointID j = dJointCreateContact(physics.world, physics.contact_group, &contact);
        dJointAttach(j, w.bodies[c].back(), w.bodies[c + 1].front());
    }
}

// Steps the world; the thread count for each tick comes from the list in
// turn, 50 ticks each. Returns every body's state.
std::vector<dReal> run(std::vector<int> thread_counts, int ticks)
{
    EXPECT_EQ(physics_world_create(), 1);
    const chain_world w = build();
    for (int t = 0; t < ticks; t++) {
        if (t % 50 == 0)
            physics_threads_start(thread_counts[(size_t)(t / 50) % thread_counts.size()]);
        join_some(w, t);
        physics_world_step();
    }
    physics_threads_stop();
    std::vector<dReal> state;
    for (const auto& chain : w.bodies)
        for (dBodyID b : chain) {
            const dReal* parts[4] = {dBodyGetPosition(b), dBodyGetQuaternion(b), dBodyGetLinearVel(b),
                                     dBodyGetAngularVel(b)};
            for (int k = 0; k < 4; k++)
                state.insert(state.end(), parts[k], parts[k] + (k == 1 ? 4 : 3));
        }
    physics_world_destroy();
    return state;
}

TEST(PhysicsIslands, ThreadedStepsGiveTheOneThreadBits)
{
    const int ticks = 600;
    const std::vector<dReal> one = run({1}, ticks);
    // The chains swung and fell into their joints: the step did real work.
    ASSERT_FALSE(one.empty());
    double moved = 0;
    for (size_t i = 0; i + 2 < one.size(); i += 13)
        moved += std::fabs(one[i + 7]) + std::fabs(one[i + 8]) + std::fabs(one[i + 9]);
    EXPECT_GT(moved, 1.0);

    const std::vector<std::vector<int>> cases = {{3}, {6}, {2, 6, 1, 4}};
    for (const auto& counts : cases) {
        const std::vector<dReal> many = run(counts, ticks);
        ASSERT_EQ(many.size(), one.size());
        size_t first = 0;
        while (first < one.size() && memcmp(&one[first], &many[first], sizeof(dReal)) == 0)
            first++;
        EXPECT_EQ(first, one.size()) << "threads " << counts[0] << (counts.size() > 1 ? " and others" : "")
                                     << ": first difference at value " << first;
    }
}

}  // namespace

namespace {

// The world step's own calls are made on the calling thread and end on the
// workers: their records must not pile up there step after step.
TEST(PhysicsIslands, CallRecordsStayBoundedOverALongRun)
{
    ASSERT_EQ(physics_world_create(), 1);
    const chain_world w = build();
    physics_threads_start(6);
    long at[2] = {0, 0};
    for (int t = 0; t < 4000; t++) {
        join_some(w, t);
        physics_world_step();
        if (t == 1999)
            at[0] = physics_islands_call_records();
    }
    at[1] = physics_islands_call_records();
    physics_threads_stop();
    physics_world_destroy();
    EXPECT_GT(at[0], 0);
    // Some six calls a step end on another thread than the one that made
    // them: unbounded, 2000 more steps would leave about 12000 more.
    EXPECT_LE(at[1], at[0] + 64) << "records after 2000 steps " << at[0] << ", after 4000 " << at[1];
}

}  // namespace
