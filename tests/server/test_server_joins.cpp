// Who hears that a rider joined: every rider already identified, and a
// rider still identifying hears of those who came in meanwhile.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "server/support/server_harness.h"

namespace {

int heard(const proto_client* c, const std::string& text)
{
    return (int)std::count(c->texts.begin(), c->texts.end(), text);
}

TEST(ServerJoins, RidersIdentifiedTogetherHearOfEachOtherAndALaterOneOfNobody)
{
    server_harness h;
    ASSERT_TRUE(h.open({"alpha"}, 3, 2));
    // Both connect and identify in the same ticks.
    proto_client* a = h.add("kx125\n1\nAnn");
    proto_client* b = h.add("kx125\n2\nBo");
    ASSERT_TRUE(h.run_until([&] { return a->state == 11 && b->state == 11; }, 128 * 4));
    proto_client* c = h.add("kx125\n3\nCy");
    ASSERT_TRUE(h.run_until([&] { return c->state == 11 && heard(a, "Cy joined") && heard(b, "Cy joined"); },
                            128 * 4));
    h.run_until([] { return false; }, 128);
    EXPECT_EQ(heard(a, "Bo joined"), 1);
    EXPECT_EQ(heard(b, "Ann joined"), 1);
    EXPECT_EQ(heard(a, "Ann joined") + heard(b, "Bo joined"), 0);
    EXPECT_EQ(heard(a, "Cy joined"), 1);
    EXPECT_EQ(heard(b, "Cy joined"), 1);
    // Cy came when both were known: the rider table tells him of them.
    EXPECT_EQ(heard(c, "Ann joined") + heard(c, "Bo joined") + heard(c, "Cy joined"), 0);
}

} // namespace
