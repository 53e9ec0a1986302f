// The "lighting" file through the real reader: vectors, sky faces, flares,
// fog, the defaults with and without a file, the sun it hands to the ground
// shading, the shading's paint dither, and real sky textures in a GL
// context.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "foundation/gl_ext.h"
#include "foundation/texture.h"
#include "platform/volp_test_window.h"
#include "track/ground.h"
#include "track/ground_fixture.h"
#include "track/lighting.h"
#include "track/shading.h"
#include "track/support/track_test_util.h"

using track_test::data_folders;
using track_test::message_log;

namespace {

// Texture loads and fog without GL: names are recorded, ids handed out.
std::vector<std::string> loaded;
// Holds -1 until the first fog call. SetUp clears the call count but not this value, so a test
// should look at it only after a read.
float fog_density_set = -1;
float fog_colour_set[4];
int fog_calls = 0;

// Stands in for the texture loader. The id is the position in the list counted from 1, which keeps
// 0 free for failure, and texture_name turns it back into the name. A name containing "missing"
// fails and is not recorded.
unsigned record_texture(const char* name)
{
    if (std::string(name).find("missing") != std::string::npos)
        return 0;
    loaded.push_back(name);
    return (unsigned)loaded.size();
}

void record_fog(float density, const float colour[4])
{
    fog_calls++;
    fog_density_set = density;
    for (int i = 0; i < 4; i++)
        fog_colour_set[i] = colour[i];
}

// Runs the real reader against recording hooks. The reader works on globals, so the hooks and the
// ground's sun are saved before each test and put back after it.
class Lighting : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_hooks = lighting_gl;
        saved_sun = shading_current_sun;
        lighting_gl = {record_texture, record_fog};
        loaded.clear();
        fog_calls = 0;
    }
    void TearDown() override
    {
        track_free_lighting();
        lighting_gl = saved_hooks;
        shading_current_sun = saved_sun;
    }
    void read(const std::string& text)
    {
        std::string path = folders.home + "/t/lighting";
        rv_write_file(path, text);
        // Clearing the list makes the ids of this read start at 1 again. Ids kept from an earlier
        // read would now name the wrong texture.
        loaded.clear();
        track_read_lighting(path.c_str());
    }
    // The index is not checked here, so tests assert the flare count before they call this.
    const lens_flare& flare(int i)
    {
        return *(const lens_flare*)util_array_at(&track_lighting.flares, i);
    }
    std::string texture_name(unsigned id)
    {
        // An id of 0 or one beyond the list gives an empty name, so a wrong id fails a comparison
        // instead of indexing outside the list.
        return id >= 1 && id <= loaded.size() ? loaded[id - 1] : "";
    }

    data_folders folders;
    lighting_gl_hooks saved_hooks;
    shading_sun saved_sun;
};

void expect_vec(const float* v, float x, float y, float z)
{
    EXPECT_NEAR(v[0], x, 1e-6);
    EXPECT_NEAR(v[1], y, 1e-6);
    EXPECT_NEAR(v[2], z, 1e-6);
}

TEST_F(Lighting, VectorsAreReadAndTheSunNormalised)
{
    // The lines mix brackets with and without inner spaces, a leading indent, a tab, a blank line,
    // and trailing blanks before a carriage return. The sun has length 2 and must come out as (0,
    // 1, 0).
    read("sun_vector [ 0 2 0 ]\n"
         "  sun_color\t[0.9 0.8 0.7]\n"
         "\n"
         "ambient [ 0.3 0.4 0.5 ]   \r\n"
         "global_ambient [0.1 0.15 0.25]\n");
    // A reference to the global, so the checks after the second read see its new values.
    const track_lighting_state& L = track_lighting;
    expect_vec(L.sun_direction, 0, 1, 0);
    expect_vec(L.sun_colour, 0.9f, 0.8f, 0.7f);
    expect_vec(L.ambient, 0.3f, 0.4f, 0.5f);
    expect_vec(L.global_ambient, 0.1f, 0.15f, 0.25f);
    // The ground shading lights with the same sun.
    expect_vec(shading_current_sun.direction, 0, 1, 0);
    expect_vec(shading_current_sun.color, 0.9f, 0.8f, 0.7f);
    expect_vec(shading_current_sun.ambient, 0.3f, 0.4f, 0.5f);

    // Fields a short line does not reach keep their values; a new read
    // starts from the defaults.
    read("sun_color [ 0.25 x 3 ]\nsun_vector [ 3 0 4 ]\nambient [ 0.1 0.2");
    // Reading stops at the x, so only red is taken and green and blue keep their default of 1. The
    // sun (3, 0, 4) has length 5, giving (0.6, 0, 0.8). The ambient line ends without bracket or
    // newline and still yields two numbers.
    expect_vec(L.sun_colour, 0.25f, 1, 1);
    expect_vec(L.sun_direction, 0.6f, 0, 0.8f);
    expect_vec(L.ambient, 0.1f, 0.2f, 0.5f);
    expect_vec(L.global_ambient, 0.2f, 0.2f, 0.2f);
}

TEST_F(Lighting, DefaultsApplyWithAndWithoutAFile)
{
    // The default sun is (1, 1, 1) normalised, about 0.577 on each axis.
    const float d = 1 / sqrtf(3);
    for (int with_file = 0; with_file < 2; with_file++) {
        SCOPED_TRACE(with_file);
        fog_calls = 0;
        if (with_file) {
            // The east face names a texture that loads; the up face names one the recorder
            // refuses, which sends it to the default.
            read("sky_e @mine/east.ppm\nsky_u @missing-up.ppm\n");
        } else {
            // The fixture's read clears the list itself; this branch calls the reader directly and
            // has to do it here.
            loaded.clear();
            track_read_lighting((folders.home + "/none/lighting").c_str());
        }
        const track_lighting_state& L = track_lighting;
        expect_vec(L.sun_direction, d, d, d);
        expect_vec(shading_current_sun.direction, d, d, d);
        expect_vec(L.sun_colour, 1, 1, 1);
        expect_vec(L.ambient, 0.5f, 0.5f, 0.5f);
        expect_vec(L.global_ambient, 0.2f, 0.2f, 0.2f);
        EXPECT_EQ(texture_name(L.sky[SKY_NORTH]), "@sky-n.ppm");
        EXPECT_EQ(texture_name(L.sky[SKY_EAST]), with_file ? "@mine/east.ppm" : "@sky-e.ppm");
        EXPECT_EQ(texture_name(L.sky[SKY_SOUTH]), "@sky-s.ppm");
        EXPECT_EQ(texture_name(L.sky[SKY_WEST]), "@sky-w.ppm");
        // A face that does not load falls back to the default as well.
        EXPECT_EQ(texture_name(L.sky[SKY_UP]), "@sky-u.ppm");
        EXPECT_EQ(texture_name(L.sky_env), "@sky-env.ppm");
        EXPECT_EQ(L.flares.count, 0);
        // The fog hook is called once even when there is no fog line. Density 0 then switches off
        // whatever fog an earlier track had set.
        EXPECT_EQ(fog_calls, 1);
        EXPECT_EQ(fog_density_set, 0.0f);
    }
}

TEST_F(Lighting, FlareSequences)
{
    // Element lines collect until a flare_point or flare_vector line closes them into one flare.
    // The first two elements go to the point, the vector right after it gets none, and the nine
    // numbered ones go to the next vector.
    std::string text =
        "flare_element [ 0.5 1 ] [ 1 0.9 0.8 ] 0.25 @flare/ring.png\n"
        "flare_element [-1 -0.5] [0.2 0.3 0.4] 2 @flare/dot.png\n"
        "flare_point [ 10 20 30 ]\n"
        "flare_vector [ 0 1 0 ]\n"
        "flare_element [ 1 2 ] [ 1 1 1 ] 1\n"                 // six fields: ignored
        "flare_element [ 1 2 ] [ 1 1 ] 1 @flare/x.png\n";     // ignored
    // Element i gets placement i and size i + 1, so a lost or shifted element shows up in its
    // numbers as well as in its name.
    for (int i = 0; i < 9; i++)
        text += "flare_element [ " + std::to_string(i) + " 0 ] [ 1 1 1 ] " + std::to_string(i + 1) +
                " @flare/e" + std::to_string(i) + ".png\n";
    text += "flare_vector [ 1 2 3 ]\n"
            "flare_element [ 7 7 ] [ 1 1 1 ] 1 @flare/unfinished.png\n";
    read(text);
    const track_lighting_state& L = track_lighting;
    // Three closing lines, three flares. The count is asserted first because the lookups below
    // depend on it.
    ASSERT_EQ(L.flares.count, 3);

    const lens_flare& a = flare(0);
    EXPECT_EQ(a.kind, FLARE_POINT);
    expect_vec(a.anchor, 10, 20, 30);
    ASSERT_EQ(a.element_count, 2);
    EXPECT_FLOAT_EQ(a.placement[0][0], 0.5f);
    EXPECT_FLOAT_EQ(a.placement[0][1], 1);
    expect_vec(a.colour[0], 1, 0.9f, 0.8f);
    EXPECT_FLOAT_EQ(a.size[0], 0.25f);
    EXPECT_EQ(texture_name(a.texture[0]), "@flare/ring.png");
    EXPECT_FLOAT_EQ(a.placement[1][0], -1);
    expect_vec(a.colour[1], 0.2f, 0.3f, 0.4f);
    EXPECT_EQ(texture_name(a.texture[1]), "@flare/dot.png");
    // Unused elements keep their defaults.
    EXPECT_EQ(a.texture[2], 0u);
    expect_vec(a.colour[2], 1, 1, 1);
    EXPECT_FLOAT_EQ(a.size[2], 1);

    const lens_flare& b = flare(1);
    EXPECT_EQ(b.kind, FLARE_VECTOR);
    expect_vec(b.anchor, 0, 1, 0);
    // Closing a flare starts an empty collection, so the two elements of the point are not carried
    // over.
    EXPECT_EQ(b.element_count, 0);

    const lens_flare& c = flare(2);
    EXPECT_EQ(c.kind, FLARE_VECTOR);
    expect_vec(c.anchor, 1, 2, 3);
    // Nine elements were given and eight are kept. The two faulty lines before them took no place,
    // or element 0 would not be e0.
    ASSERT_EQ(c.element_count, 8);
    for (int i = 0; i < 8; i++) {
        EXPECT_FLOAT_EQ(c.placement[i][0], (float)i);
        EXPECT_FLOAT_EQ(c.size[i], (float)(i + 1));
        EXPECT_EQ(texture_name(c.texture[i]), "@flare/e" + std::to_string(i) + ".png");
    }
    // The ninth element was never loaded; the flare left unfinished at the
    // end of the file is not one.
    for (const std::string& name : loaded) {
        EXPECT_NE(name, "@flare/e8.png");
        EXPECT_NE(name, "@flare/x.png");
    }
}

TEST_F(Lighting, UnknownIdentifierStopsTheRead)
{
    // The log has to exist before the read to catch its message.
    message_log log;
    read("sun_vector [ 0 0 -5 ]\n"
         "clouds [ 1 1 1 ]\n"
         "sun_color [ 0.5 0.5 0.5 ]\n"
         "fog [ 0.5 0.6 0.7 ] 0.01\n");
    EXPECT_TRUE(log.contains("Error reading lighting: Unknown identifier 'clouds'"));
    // Stopping early ends only the reading of lines. The sun already read is normalised from -5 to
    // -1, and the sky faces below still get their defaults.
    expect_vec(track_lighting.sun_direction, 0, 0, -1);  // still normalised
    expect_vec(track_lighting.sun_colour, 1, 1, 1);      // never read
    EXPECT_EQ(track_lighting.fog_density, 0.0f);
    EXPECT_EQ(texture_name(track_lighting.sky[SKY_NORTH]), "@sky-n.ppm");
}

TEST_F(Lighting, FogNeedsAllFourNumbersAndItsColourStays)
{
    read("fog [ 0.5 0.6 0.7 ] 0.002\n");
    EXPECT_FLOAT_EQ(track_lighting.fog_density, 0.002f);
    expect_vec(track_lighting.fog_colour, 0.5f, 0.6f, 0.7f);
    EXPECT_FLOAT_EQ(fog_density_set, 0.002f);
    EXPECT_FLOAT_EQ(fog_colour_set[1], 0.6f);
    // The line gives three colour values; the fourth handed to the hook is 1.
    EXPECT_FLOAT_EQ(fog_colour_set[3], 1.0f);

    // The next track: density back to 0, the colour as the last fog line left it.
    read("fog [ 0.1 0.1 0.1 ]\nfog [ 0 0 0 ] -1\nfog [ 0 0 0 ] 1e999\n");
    // None of the three lines counts: the first has no density, the second a negative one, and
    // 1e999 is too large for a float. The black of the last two must not reach the colour either.
    EXPECT_EQ(track_lighting.fog_density, 0.0f);
    expect_vec(track_lighting.fog_colour, 0.5f, 0.6f, 0.7f);
    EXPECT_EQ(fog_density_set, 0.0f);
}

TEST_F(Lighting, TextureNamesMustBeDataNames)
{
    message_log log;
    read("sky_n /dev/stdin\n"
         "sky_s @../outside.ppm\n"
         "sky_w !@sky/full-detail.ppm\n"
         "flare_element [ 0 0 ] [ 1 1 1 ] 1 /etc/passwd\n"
         "flare_vector [ 0 1 0 ]\n");
    EXPECT_TRUE(log.contains("is not a data name"));
    // The refused names must not reach the loader at all, so the list of loaded names is searched
    // and not just the resulting faces.
    for (const std::string& name : loaded) {
        EXPECT_EQ(name[0] == '@' || name[0] == '!', true) << name;
        EXPECT_EQ(name.find(".."), std::string::npos) << name;
    }
    EXPECT_EQ(texture_name(track_lighting.sky[SKY_NORTH]), "@sky-n.ppm");
    EXPECT_EQ(texture_name(track_lighting.sky[SKY_SOUTH]), "@sky-s.ppm");
    // The "!" prefix before a data name is accepted and passed on as part of the name.
    EXPECT_EQ(texture_name(track_lighting.sky[SKY_WEST]), "!@sky/full-detail.ppm");
    ASSERT_EQ(track_lighting.flares.count, 1);
    EXPECT_EQ(flare(0).element_count, 1);  // the element stays, without texture
    EXPECT_EQ(flare(0).texture[0], 0u);
}

TEST_F(Lighting, ABadSunFallsBackToTheDefault)
{
    message_log log;
    read("sun_vector [ 0 0 0 ]\n");
    const float d = 1 / sqrtf(3);
    // A vector of length 0 has no direction, and dividing by its length would give no usable
    // numbers. The same holds for the infinite component in the second read.
    expect_vec(track_lighting.sun_direction, d, d, d);
    EXPECT_TRUE(log.contains("bad sun_vector"));
    read("sun_vector [ 1e999 1 0 ]\n");
    expect_vec(track_lighting.sun_direction, d, d, d);
}

TEST_F(Lighting, AFlatVertexUnderTheSunShadesTo191)
{
    read("sun_vector [ 0 1 0 ]\nsun_color [ 1 1 1 ]\nambient [ 0.5 0.5 0.5 ]\n");
    track_test::ground_ptr g = track_test::make_ground();
    ground_fixture_flat(g.get(), 1, 2.0f, 7.0f);
    // With the sun straight above flat ground the result is 0.5 * 255 * (1 + 0.5) = 191.25, cut to
    // 191. Running x over the full width includes the vertices on both side edges.
    for (int x = 0; x < g->N; x++) {
        uint8_t rgb[3];
        shading_light_vertex(g.get(), x, x / 2, rgb);
        EXPECT_EQ(rgb[0], 191);
        EXPECT_EQ(rgb[1], 191);
        EXPECT_EQ(rgb[2], 191);
    }
    // A low sun lights the flat ground less: 0.5 * 255 * (0.6 + 0.5).
    read("sun_vector [ 0 3 4 ]\n");
    // The sun (0, 3, 4) has length 5, so its upward part is 0.6 and the result is 140.25, cut to
    // 140. Colour and ambient are not in this text and come from the defaults, 1 and 0.5.
    uint8_t rgb[3];
    shading_light_vertex(g.get(), 2, 2, rgb);
    EXPECT_EQ(rgb[0], 140);
}

unsigned test_tick = 0;
unsigned read_test_tick(void) { return test_tick; }

TEST_F(Lighting, PaintDitherTable)
{
    read("sun_vector [ 0 1 0 ]\n");
    track_test::ground_ptr g = track_test::make_ground();
    ground_fixture_flat(g.get(), 0, 1.0f, 0.0f);  // 3 x 3 vertices, shading 128, lit 191
    // A tick fixed by the test makes the dither repeatable, since the threshold depends on x + z +
    // tick.
    shading_tick_source = read_test_tick;
    // The threshold of s = x + z + tick is ((s * 1103515245 + 12345) >> 16 & 0xfff) / 4095:
    // s = 0: 0, s = 4: 0.4437, s = 5: 0.5546, s = 9: 0.9983.
    struct {
        // The vertex starts at offset 128 - 191 = -63, and painting moves it by amount * (target +
        // 63). In the first row that is 0.5 * 63 = 31.5. The fraction 0.5 exceeds the threshold
        // 0.4437, so the step becomes 32 and 128 turns into 160; over the threshold 0.5546 it
        // stays 31, giving 159.
        int x, z;
        unsigned tick;
        float amount;
        int target;
        int expected;
    } cases[] = {
        {1, 1, 2, 0.5f, 0, 160},      // o = 31.5 > t 0.44: rounded up
        {1, 1, 3, 0.5f, 0, 159},      // t 0.55: down
        {0, 0, 0, 0.5f, 0, 160},      // t 0
        {2, 2, 5, 0.5f, 0, 159},      // t 0.998
        {1, 2, 1, 0.25f, -100, 119},  // o = -9.25: floor -10, +1 over t 0.44
        {2, 2, 5, 0.25f, -100, 118},
        {0, 0, 0, 1.0f, -63, 128},    // its own offset: unchanged
        {0, 0, 0, 0.0f, 50, 128},     // amount 0 changes nothing
        {1, 0, 0, 1.0f, 200, 255},    // clamped
        {5, -3, 2, 0.5f, 0, 160},     // indices clamped to (2, 0): s = 4
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.z << " tick " << c.tick);
        // Painting changes the stored shading, so it is set back to 128 before each case.
        memset(g->shading, 128, (size_t)g->N * g->N * 3);
        test_tick = c.tick;
        const int target[3] = {c.target, c.target, c.target};
        shading_paint_vertex(g.get(), c.x, c.z, c.amount, target);
        // Mirrors the painter's clamping to find the vertex it touched: (5, -3) becomes (2, 0),
        // whose three bytes start at 6.
        int xi = std::clamp(c.x, 0, 2), zi = std::clamp(c.z, 0, 2);
        EXPECT_EQ(g->shading[3 * (xi + 3 * zi)], c.expected);
        EXPECT_EQ(g->shading[3 * (xi + 3 * zi) + 2], c.expected);
    }
    shading_tick_source = nullptr;
}

TEST_F(Lighting, TruncatedAndGarbageFilesDoNotCrash)
{
    const std::string good =
        "sun_vector [ 1 2 3 ]\nsun_color [ 1 0.9 0.8 ]\nambient [ 0.4 0.4 0.4 ]\n"
        "sky_n @sky-n.ppm\nflare_element [ 1 0 ] [ 1 1 1 ] 0.5 @flare.png\n"
        "flare_vector [ 1 2 3 ]\nfog [ 0.7 0.7 0.8 ] 0.001\n";
    // Cuts the text after each possible length, from the empty file to the whole one. The sun must
    // have length 1 even when the cut falls inside its numbers.
    for (size_t n = 0; n <= good.size(); n++) {
        read(good.substr(0, n));
        ASSERT_LE(track_lighting.flares.count, 1);
        const float* d = track_lighting.sun_direction;
        ASSERT_NEAR(d[0] * d[0] + d[1] * d[1] + d[2] * d[2], 1.0f, 1e-5);
    }
    // The fixed seed gives the same texts on each run, so a failure can be repeated.
    std::mt19937 rng(5);
    const char alphabet[] = "[]-0123456789. \n\tsun_vectorflare_elementpoint@fog";
    for (int round = 0; round < 200; round++) {
        std::string text;
        const int len = (int)(rng() % 400);
        // Odd rounds use arbitrary bytes, zero included; even rounds use characters that can form
        // keywords and numbers. Subtracting 1 from the size leaves out the terminating zero of the
        // alphabet.
        for (int i = 0; i < len; i++)
            text += round % 2 ? (char)(rng() & 0xff) : alphabet[rng() % (sizeof alphabet - 1)];
        // Two rounds in three begin with a keyword, so the junk reaches the element parser instead
        // of ending at an unknown identifier.
        read(round % 3 ? text : "flare_element " + text);
        ASSERT_LE(track_lighting.flares.count, 400);
    }
    // A line past the buffer is cut; its tail is not read as a line.
    read("sky_n @" + std::string(3000, 'a') + "sun_color [ 0 0 0 ]\nsun_color [ 0.5 0.5 0.5 ]\n");
    expect_vec(track_lighting.sun_colour, 0.5f, 0.5f, 0.5f);
    // The line is cut to 1023 characters, of which "sky_n " takes 6. The remaining 1017 are the
    // "@" and 1016 letters.
    EXPECT_EQ(texture_name(track_lighting.sky[SKY_NORTH]).size(), 1023u - 6u);
}

// Helpers for the GL test: tiny P6 images in the data folder.
std::string ppm(int r, int g, int b)
{
    std::string s = "P6\n2 2\n255\n";
    // Building from a list of characters keeps zero bytes, which a C string would end at. The
    // first sky face has red 0.
    for (int i = 0; i < 4; i++)
        s += std::string{(char)r, (char)g, (char)b};
    return s;
}

TEST(LightingGL, SkyAndFlareTexturesLoadAndTheFogIsSet)
{
    data_folders folders;
    // Declared after the folders and so destroyed before them; the data files outlast the context.
    volp_test_gl gl(32, 32);
    if (!gl.window)
        GTEST_SKIP() << "no GL context";
    glx_load_extensions();
    const char* faces[] = {"sky-n", "sky-e", "sky-s", "sky-w", "sky-u", "sky-env"};
    for (int i = 0; i < 6; i++)
        folders.put(std::string(faces[i]) + ".ppm", ppm(40 * i, 100, 200));
    folders.put("glt/west.ppm", ppm(1, 2, 3));
    folders.put("glt/flare.ppm", ppm(250, 250, 200));
    folders.put("glt/lighting", "sky_w @glt/west.ppm\n"
                                "flare_element [ 0 1 ] [ 1 1 1 ] 0.1 @glt/flare.ppm\n"
                                "flare_vector [ 0 1 0 ]\n"
                                "fog [ 0.25 0.5 0.75 ] 0.003\n");
    // The file is opened by its data name here, where the fixture passes a full path. No recording
    // hooks are installed, so textures and fog go to real GL.
    track_read_lighting("@glt/lighting");
    const track_lighting_state& L = track_lighting;
    // In the order of the sky indices. Only west has a line in the file; the others must show the
    // default names.
    const char* names[SKY_FACES] = {"@sky-n.ppm", "@sky-e.ppm", "@sky-s.ppm", "@glt/west.ppm",
                                    "@sky-u.ppm"};
    for (int i = 0; i < SKY_FACES; i++) {
        ASSERT_NE(L.sky[i], 0u) << i;
        EXPECT_STREQ(tex_name(L.sky[i]), names[i]);
    }
    ASSERT_NE(L.sky_env, 0u);
    EXPECT_STREQ(tex_name(L.sky_env), "@sky-env.ppm");
    ASSERT_EQ(L.flares.count, 1);
    const lens_flare* f = (const lens_flare*)util_array_at(&L.flares, 0);
    EXPECT_STREQ(tex_name(f->texture[0]), "@glt/flare.ppm");

    GLint mode = 0;
    GLfloat density = 0, colour[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_FOG_MODE, &mode);
    glGetFloatv(GL_FOG_DENSITY, &density);
    glGetFloatv(GL_FOG_COLOR, colour);
    EXPECT_EQ(mode, GL_EXP);
    EXPECT_FLOAT_EQ(density, 0.003f);
    EXPECT_FLOAT_EQ(colour[0], 0.25f);
    EXPECT_FLOAT_EQ(colour[2], 0.75f);
    // The textures are freed while the context still exists; it goes away when gl leaves scope.
    track_free_lighting();
    glx_reset();
}

}  // namespace
