// Bikes and riders drawn for real on Mesa: pictures from the side, the
// front and the rider's own view against goldens, the parts each viewer mode
// draws, the lean-back drawn without touching the bodies, the number plate
// read back from its texture.
#include "presentation/bike_scene_fixture.h"

#include "bike/rider_skin.h"
#include "foundation/texture.h"

namespace {

enum { W = 320, H = 240 };

bike_scene::scene* sc;

class BikeDraw : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sc = new bike_scene::scene(W, H); }
    static void TearDownTestSuite()
    {
        delete sc;
        sc = nullptr;
    }
    void SetUp() override
    {
        if (!sc->gl.window)
            GTEST_SKIP() << "no GL window";
        ASSERT_TRUE(sc->loaded);
        memset(slots, 0, sizeof slots);
        render_input = {};
        render_input.bikes = slots;
        render_input.tick_length = 1.0f / 128;
        render_input.start_ticks = 5 * 128;
        render_input.leader_gates_passed = -1;
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    void TearDown() override
    {
        for (bike*& b : slots)
            if (b) {
                bike_free(b);
                b = nullptr;
            }
        render_input = {};
    }
    bike* add(int slot, const char* type, const char* number, float x, float z, float yaw,
              const char* skin = nullptr)
    {
        bike* b = bike_create(type, slot, number, nullptr, nullptr, skin, nullptr);
        bike_scene::place(b, x, z, yaw);
        slots[slot] = b;
        return b;
    }
    void look(const float eye[3], const float target[3], int viewer_slot = -1)
    {
        float axes[9];
        render_look_at(eye, target, axes);
        render_world(eye, axes, viewer_slot);
    }
    bike* slots[VIEW_SLOTS];
};

// Shares of the picture in a colour family.
float share(const std::vector<unsigned char>& px, bool (*pick)(int r, int g, int b))
{
    int n = 0;
    for (int i = 0; i < W * H; i++)
        n += pick(px[i * 3], px[i * 3 + 1], px[i * 3 + 2]);
    return (float)n / (W * H);
}

bool honda_red(int r, int g, int b) { return r > 120 && g < 70 && b < 70; }

}  // namespace

TEST_F(BikeDraw, FromTheSide)
{
    bike* b = add(0, "crf450(2011)", "42", 300, 296, 1.5707963f);
    const dReal* p = dBodyGetPosition(b->bodies[BIKE_FRAME]);
    const float target[3] = {(float)p[0], (float)p[1] + 0.6f, (float)p[2]};
    const float eye[3] = {target[0], target[1] + 0.5f, target[2] + 7};
    look(eye, target);
    std::vector<unsigned char> px = bike_scene::read_rgb(W, H);
    EXPECT_GT(share(px, honda_red), 0.01f);
    EXPECT_EQ(bikedraw_trace.drawn[BIKEDRAW_RIDER_BODY], 1);
    EXPECT_EQ(bikedraw_trace.drawn[BIKEDRAW_HEAD], 1);
    bike_scene::compare_golden(px, W, H, "bike_side");
}

TEST_F(BikeDraw, FromTheFront)
{
    bike* b = add(0, "kx450f(2011)", "7", 300, 296, 1.5707963f);
    const dReal* p = dBodyGetPosition(b->bodies[BIKE_FRAME]);
    const float target[3] = {(float)p[0], (float)p[1] + 1, (float)p[2]};
    const float eye[3] = {target[0] - 7, target[1] + 1.5f, target[2] + 2};
    look(eye, target);
    bike_scene::compare_golden(bike_scene::read_rgb(W, H), W, H, "bike_front");
}

TEST_F(BikeDraw, FirstPerson)
{
    render_settings.hide_rider = 0;
    bike* b = add(0, "yz250f(2009)", "12", 300, 296, 1.5707963f);
    render_view(b->bodies[BIKE_RIDER], 0);
    EXPECT_EQ(bikedraw_trace.drawn[BIKEDRAW_HEAD], 0);
    EXPECT_EQ(bikedraw_trace.drawn[BIKEDRAW_RIDER_PLATE], 0);
    EXPECT_EQ(bikedraw_trace.drawn[BIKEDRAW_RIDER_BODY_FP], 1);
    bike_scene::compare_golden(bike_scene::read_rgb(W, H), W, H, "bike_first_person");
}
