// Bike assets: variant tags and variant model names, plate colours from the
// information text, the parts' load order with its warnings and fallbacks
// against a recording cache, map probes by texture units, names from
// outside refused, the number plate read back from GL, and the texture
// memory counter across create and free; then the real staged bikes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bike/bike.h"
#include "bike/bike_assets.h"
#include "bike/bike_control.h"
#include "bike/support/bike_test_util.h"
#include "foundation/font.h"
#include "foundation/gl_ext.h"
#include "foundation/model.h"
#include "foundation/texture.h"
#include "platform/volp_test_window.h"

using namespace bike_test;

namespace {

// Takes ownership of the C string: it is copied and then freed, so a test can compare a returned
// name inline without leaking it. Null becomes "(none)", and free accepts null.
std::string str_or_none(char* s)
{
    std::string out = s ? s : "(none)";
    free(s);
    return out;
}

}  // namespace

// The tag is the text between the first two '-' of the texture's file name, and it goes in front
// of the new extension. "@x/kx-works--2.png" gives "works", so "@crf450_frame.qd" becomes
// "@crf450_frame-works.qd". Without two dashes in the file name, or without an extension on the
// base name, there is no variant and the result is null.
TEST(BikeAssetNames, VariantModelNames)
{
    struct row {
        const char *base, *texture, *ext, *want;
    } rows[] = {
        {"@crf450_frame.qd", "@skins/crf450-team-2011.png", ".qd", "@crf450_frame-team.qd"},
        {"@crf450_frame.qd", "@crf450.png", ".qd", "(none)"},               // no '-'
        {"@crf450_frame.qd", "@crf450-blue.png", ".qd", "(none)"},          // one '-'
        {"@crf450_frame.qd", "@crf450-blue-1.png", ".qd", "@crf450_frame-blue.qd"},
        {"@crf450_frame.qd", "@a-b-c/crf450.png", ".qd", "(none)"},         // tag only in the folder
        {"@crf450_frame.qd", "@x/kx-works--2.png", ".qd", "@crf450_frame-works.qd"},
        {"@crf450_frame.qd", "@kx--2.png", ".qd", "@crf450_frame-.qd"},    // empty tag
        {"@crf450.png", "@crf450-blue-1.png", ".foo", "@crf450-blue.foo"},
        {"@noext", "@crf450-blue-1.png", ".qd", "(none)"},
        {"@dir.v2/frame", "@crf450-blue-1.png", ".qd", "(none)"},           // '.' only in a folder
    };
    for (const row& r : rows)
        EXPECT_EQ(str_or_none(bike_variant_model_name(r.base, r.texture, r.ext)), r.want)
            << r.base << " + " << r.texture;
}

// Each value is expected to be limited to 0..1, scaled by 255 and truncated: 0.5 gives 127, -1
// gives 0, 1.5 gives 255 and nan gives 0. A tag without three readable numbers changes nothing,
// which leaves the white background or the black digits.
TEST(BikeAssetNames, PlateColoursFromTheInformationText)
{
    struct row {
        const char* info;
        unsigned char bg[3], fg[3];
    } rows[] = {
        {nullptr, {255, 255, 255}, {0, 0, 0}},
        {"", {255, 255, 255}, {0, 0, 0}},
        {"[numberbackground:0,0,1.5]", {0, 0, 255}, {0, 0, 0}},
        {"[numberbackground:0,0]", {255, 255, 255}, {0, 0, 0}},         // two numbers: ignored
        {"[numberbackground:0.5,-1,1]\n[numberforeground:1,1,1]", {127, 0, 255}, {255, 255, 255}},
        {"[numberforeground:x,1,1]", {255, 255, 255}, {0, 0, 0}},
        {"[mip_max_alpha][numberforeground:0.2,0.4,0.6]", {255, 255, 255}, {51, 102, 153}},
        {"[numberbackground:nan,1,1]", {0, 255, 255}, {0, 0, 0}},
    };
    for (const row& r : rows) {
        // Left uninitialised on purpose of the check: the function has to write both colours
        // itself, even for null text.
        unsigned char bg[3], fg[3];
        bike_plate_colours(r.info, bg, fg);
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(bg[k], r.bg[k]) << (r.info ? r.info : "(none)") << " " << k;
            EXPECT_EQ(fg[k], r.fg[k]) << (r.info ? r.info : "(none)") << " " << k;
        }
    }
}

// An accepted name comes back unchanged and a refused one as null, so one null test covers
// absolute paths, ".." steps, the empty string and a null name alike.
TEST(BikeAssetNames, NamesFromOutsideMustBeDataNames)
{
    EXPECT_STREQ(bike_safe_asset_name("@crf450-alt1.png"), "@crf450-alt1.png");
    EXPECT_STREQ(bike_safe_asset_name("!@skins/x.png"), "!@skins/x.png");
    EXPECT_EQ(bike_safe_asset_name("/etc/passwd"), nullptr);
    EXPECT_EQ(bike_safe_asset_name("@../../secret.png"), nullptr);
    EXPECT_EQ(bike_safe_asset_name("@skins/../../x.png"), nullptr);
    EXPECT_EQ(bike_safe_asset_name(""), nullptr);
    EXPECT_EQ(bike_safe_asset_name(nullptr), nullptr);
}

namespace {

// A cache that records every request and serves only what it holds.
struct recording_cache {
    // Models and textures share one list, told apart by a "model " or "texture " prefix, so the
    // order between the two kinds is kept as well.
    std::vector<std::string> asked;
    std::set<std::string> models, textures;
    std::map<std::string, model*> made;
    model* get_model(const char* name)
    {
        // Recorded before the lookup, so requests that fail show up too.
        asked.push_back(std::string("model ") + name);
        if (!models.count(name))
            return nullptr;
        // One model per name, made on first request, so a test can compare a bike's part with
        // made[name] by pointer. The check against models comes first, so erasing a name there
        // hides it even after its model was made.
        if (!made.count(name))
            made[name] = model_new_mesh(name, 0, 0, 0);
        return made[name];
    }
    // The cache owns the models it made; bikes only borrow them and must be freed before it.
    ~recording_cache()
    {
        for (auto& m : made)
            model_free(m.second);
    }
};
// The loader hooks are lambdas without captures, so they reach the current test's cache through
// this pointer.
recording_cache* cache;

// One GL window serves the whole suite, while each test gets its own recording cache behind the
// global loader hooks. Tests that need the real loaders put saved back themselves.
class BikeAssets : public ::testing::Test {
protected:
    static volp_test_gl* gl;
    // The staged data folder has to be chosen before the fonts load, as it must be set before the
    // first data file opens. Extensions and fonts are loaded only when a window came up.
    static void SetUpTestSuite()
    {
        use_stage_data();
        gl = new volp_test_gl(64, 64);
        if (gl->window) {
            glx_load_extensions();
            font_load_all();
        }
    }
    static void TearDownTestSuite()
    {
        delete gl;
        gl = nullptr;
    }
    void SetUp() override
    {
        if (!gl->window)
            GTEST_SKIP() << "no GL window";
        world_ready();
        saved = bike_asset_loaders;
        cache = new recording_cache();
        bike_asset_loaders.get_model = [](const char* n) { return cache->get_model(n); };
        // Returns a made-up non-zero number for a held name and 0 for the rest. The number depends
        // only on how many textures are held: with five it is 1005 for each of them. Tests can
        // therefore check that a texture loaded, but not which one.
        bike_asset_loaders.get_texture = [](const char* n) -> unsigned {
            cache->asked.push_back(std::string("texture ") + n);
            return cache->textures.count(n) ? 1000 + (unsigned)cache->textures.size() : 0;
        };
        // Not recorded in asked, so probing for a file leaves no trace in the load order.
        bike_asset_loaders.exists = [](const char* n) -> int {
            return cache->models.count(n) || cache->textures.count(n);
        };
    }
    void TearDown() override
    {
        bike_asset_loaders = saved;
        delete cache;
        cache = nullptr;
    }
    // Fills the cache with the models and textures a type falls back to. The prefix is the type's
    // file name stem, such as "crf450" for "crf450(2011)"; wheels and rider files are shared
    // between types.
    static void hold_type_defaults(const char* prefix)
    {
        for (const char* part : {"_frame", "_side_plates", "_fork_upper", "_front_plate", "_fork_lower",
                                 "_swingarm"})
            cache->models.insert(std::string("@") + prefix + part + ".qd");
        for (const char* m : {"@front_wheel.qd", "@rear_wheel.qd", "@rider_plate.qd", "@rider_body.qd",
                              "@rider_body_fp.qd", "@rider_head.qd"})
            cache->models.insert(m);
        for (const char* t : {"@wheels.png", "@rider_body.png", "@rider_head.png"})
            cache->textures.insert(t);
        cache->textures.insert(std::string("@") + prefix + ".png");
    }
    bike_asset_loader_hooks saved;
};
volp_test_gl* BikeAssets::gl;

// Keeps the model requests in order and strips the six characters of "model ", leaving bare names
// to compare.
std::vector<std::string> only_models(const std::vector<std::string>& v)
{
    std::vector<std::string> out;
    for (const std::string& s : v)
        if (s.rfind("model ", 0) == 0)
            out.push_back(s.substr(6));
    return out;
}

}  // namespace

// The texture is held but none of its "-blue" models are, which separates a missing variant from a
// missing texture.
TEST_F(BikeAssets, PartsLoadInOrderAndAMissingVariantFallsBackWithItsWarning)
{
    hold_type_defaults("crf450");
    cache->textures.insert("@crf450-blue-1.png");
    message_log log;
    // The last four arguments are the riding gear, helmet, bike graphics and wheel textures; null
    // means none was given.
    bike* b = bike_create("crf450(2011)", 0, "5", nullptr, nullptr, "@crf450-blue-1.png", nullptr);
    const std::vector<std::string> models = only_models(cache->asked);
    // The variant frame is missing (no '/' in the name): the bike group goes
    // back to the type's texture and loads the six plain models.
    const std::vector<std::string> want = {
        "@front_wheel.qd", "@rear_wheel.qd", "@rider_plate.qd", "@rider_body.qd", "@rider_body_fp.qd",
        "@rider_head.qd", "@crf450_frame.qd", "@crf450_side_plates.qd", "@crf450_fork_upper.qd",
        "@crf450_front_plate.qd", "@crf450_fork_lower.qd", "@crf450_swingarm.qd",
        // No wheel, riding-gear or helmet texture was given: each group again
        // with the type's own.
        "@front_wheel.qd", "@rear_wheel.qd", "@rider_plate.qd", "@rider_body.qd", "@rider_body_fp.qd",
        "@rider_head.qd"};
    // The list has no "@crf450_frame-blue.qd", so the loader must not be called for a variant that
    // is not there; only the warning names it.
    EXPECT_EQ(models, want);
    EXPECT_TRUE(log.contains("Warning: Can't load @crf450_frame-blue.qd"));
    EXPECT_EQ(b->parts.frame_model, cache->made["@crf450_frame.qd"]);
    EXPECT_NE(b->parts.bike_texture, 0u);
    // Textures: the four given (none given but the bike graphics), then the
    // type's defaults of the groups that had none.
    EXPECT_EQ(cache->asked[0], "texture @crf450-blue-1.png");
    bike_free(b);
}

// The variant models are held only under "@skins/", beside the texture, and not in the top folder.
// Finding them there must not warn about the first place.
TEST_F(BikeAssets, AVariantInASubfolderIsFoundBesideItsTexture)
{
    hold_type_defaults("crf450");
    cache->textures.insert("@skins/crf450-team-2011.png");
    for (const char* part : {"_frame", "_side_plates", "_fork_upper", "_front_plate", "_fork_lower", "_swingarm"})
        cache->models.insert(std::string("@skins/crf450") + part + "-team.qd");
    message_log log;
    bike* b = bike_create("crf450(2011)", 0, "5", nullptr, nullptr, "@skins/crf450-team-2011.png", nullptr);
    EXPECT_EQ(b->parts.frame_model, cache->made["@skins/crf450_frame-team.qd"]);
    EXPECT_EQ(b->parts.swingarm_model, cache->made["@skins/crf450_swingarm-team.qd"]);
    EXPECT_FALSE(log.contains("Warning"));
    bike_free(b);

    // Missing in both places: both names in the warning.
    cache->models.erase("@skins/crf450_side_plates-team.qd");
    // Only the side plates' variant is gone now, so the frame still loads and the bike group keeps
    // its variant texture.
    b = bike_create("crf450(2011)", 0, "5", nullptr, nullptr, "@skins/crf450-team-2011.png", nullptr);
    EXPECT_TRUE(log.contains(
        "Warning: Can't load @crf450_side_plates-team.qd or @skins/crf450_side_plates-team.qd"));
    EXPECT_EQ(b->parts.side_plates_model, nullptr);  // no fall back for parts other than the frame
    EXPECT_NE(b->parts.frame_model, nullptr);
    bike_free(b);
}

// Covers two ways a given name can fail: refused for its form, or well formed but not held. Both
// must end with the type's own textures.
TEST_F(BikeAssets, MissingGroupsFallBackAndRefusedNamesAreNotOpened)
{
    hold_type_defaults("kx125");
    message_log log;
    // Gear and helmet names are refused, one for its ".." steps and one as an absolute path; the
    // graphics and wheel names are merely absent.
    bike* b = bike_create("kx125", 0, "5", "@../../rider.png", "/tmp/helmet.png", "@nope.png",
                          "@wheels-missing.png");
    // Looks at every request, since a refused name must not reach the loaders by way of a derived
    // model name either.
    for (const std::string& s : cache->asked) {
        EXPECT_EQ(s.find(".."), std::string::npos) << s;
        EXPECT_EQ(s.find("/tmp"), std::string::npos) << s;
    }
    EXPECT_TRUE(log.contains("refused texture name"));
    EXPECT_NE(b->parts.gear_texture, 0u);    // the type's rider texture
    EXPECT_NE(b->parts.helmet_texture, 0u);
    EXPECT_NE(b->parts.wheel_texture, 0u);
    EXPECT_NE(b->parts.bike_texture, 0u);
    EXPECT_NE(b->parts.rider_body_model, nullptr);
    // The bike names the textures it uses, as replays record them.
    EXPECT_STREQ(bike_gear_texture_name(b), "@rider_body.png");
    EXPECT_STREQ(bike_helmet_texture_name(b), "@rider_head.png");
    EXPECT_STREQ(bike_graphics_texture_name(b), "@kx125.png");
    EXPECT_STREQ(bike_wheel_texture_name(b), "@wheels.png");
    bike_free(b);

    // A name that loads is the one in use; without a context (nothing
    // loads) refused and absent names still give the type's own.
    cache->textures.insert("@kx125-lime.png");
    b = bike_create("kx125", 0, "5", nullptr, nullptr, "@kx125-lime.png", nullptr);
    EXPECT_STREQ(bike_graphics_texture_name(b), "@kx125-lime.png");
    EXPECT_STREQ(bike_helmet_texture_name(b), "@rider_head.png");
    bike_free(b);
    // The capabilities are global, so they are copied here and put back right after the one
    // bike_create that runs without a context.
    const gl_capabilities caps = gl_caps;
    gl_caps.context = 0;
    b = bike_create("kx125", 0, "5", "@../../rider.png", nullptr, "@kx125-lime.png", "@wheels-missing.png");
    gl_caps = caps;
    EXPECT_STREQ(bike_gear_texture_name(b), "@rider_body.png");
    EXPECT_STREQ(bike_helmet_texture_name(b), "@rider_head.png");
    EXPECT_STREQ(bike_graphics_texture_name(b), "@kx125-lime.png");
    // With nothing loaded there is no failure to fall back from, so a well-formed name stands
    // although the cache does not hold it. Only the refused and null names were replaced.
    EXPECT_STREQ(bike_wheel_texture_name(b), "@wheels-missing.png");
    bike_free(b);
}

// With fragment shaders a map is loaded only if there is a texture unit for it: two units are
// enough for the normal map but not for the specular map, which gets its turn here with four.
// Without shaders the unit count does not matter.
TEST_F(BikeAssets, MapsDependOnTheTextureUnits)
{
    cache->textures = {"@crf450_norm.png", "@crf450_spec.png", "@crf450-works_norm.ppm"};
    const gl_capabilities caps = gl_caps;
    gl_caps.fragment_shader = 1;
    gl_caps.texture_units = 2;
    EXPECT_NE(bike_load_normal_map("@crf450.png", nullptr), 0u);
    EXPECT_EQ(bike_load_specular_map("@crf450.png", nullptr), 0u);
    gl_caps.texture_units = 1;
    EXPECT_EQ(bike_load_normal_map("@crf450.png", nullptr), 0u);
    gl_caps.texture_units = 4;
    EXPECT_NE(bike_load_specular_map("@crf450.png", nullptr), 0u);
    gl_caps.fragment_shader = 0;
    gl_caps.texture_units = 1;
    EXPECT_NE(bike_load_normal_map("@crf450.png", nullptr), 0u);  // the fixed path probes anyway
    // The second name is tried after all three on the first.
    cache->asked.clear();
    // Nothing is held for "@crf450-works-1", so the result comes from the second name: its ".foo"
    // is dropped and "@crf450-works_norm.ppm" is found.
    EXPECT_NE(bike_load_normal_map("@crf450-works-1.png", "@crf450-works.foo"), 0u);
    // The checks above are EXPECT and not ASSERT so that this line is reached; an ASSERT would
    // return early and leave the altered capabilities to later tests.
    gl_caps = caps;
}

// The other textures are the cache's made-up numbers and take no texture memory, so the whole
// change in the counter belongs to the number plate.
TEST_F(BikeAssets, TheNumberPlateIsCutToSevenAndCountedOnceEachWay)
{
    hold_type_defaults("crf450");
    const int before = tex_memory_used();
    bike* b = bike_create("crf450(2011)", 0, "1234567890", nullptr, nullptr, nullptr, nullptr);
    EXPECT_STREQ(b->number, "1234567");
    ASSERT_NE(b->parts.number_texture, 0u);
    EXPECT_EQ(tex_memory_used() - before, bike_plate_memory());
    EXPECT_EQ(bike_plate_memory(), 87380);
    // The plate: digits black on white.
    std::vector<unsigned char> px(BIKE_PLATE_SIZE * BIKE_PLATE_SIZE * 4);
    // Unlike those numbers, the plate is a real GL texture, so its pixels can be read back.
    glBindTexture(GL_TEXTURE_2D, b->parts.number_texture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    int dark = 0, light = 0;
    // Steps through RGBA pixels, four bytes each. Dark needs a low red and a mostly opaque alpha,
    // light needs all three colours high; blended edge pixels count as neither. The limits are
    // loose so that the exact glyph shapes do not matter.
    for (size_t i = 0; i < px.size(); i += 4) {
        dark += px[i] < 64 && px[i + 3] > 128;
        light += px[i] > 230 && px[i + 1] > 230 && px[i + 2] > 230;
    }
    EXPECT_GT(dark, 300);
    EXPECT_GT(light, 3000);
    bike_free(b);
    EXPECT_EQ(tex_memory_used(), before);
}

TEST_F(BikeAssets, TheStagedDataGivesEveryTypeAllItsParts)
{
    // Back to the real loaders, so this test reads the staged files and the recording cache stays
    // unused.
    bike_asset_loaders = saved;
    for (int i = 0; i < BIKE_INFO_COUNT; i++) {
        // A new log for each type, so a warning is reported against the type that caused it.
        message_log log;
        bike* b = bike_create(bike_info_list[i].name, 0, "3", nullptr, nullptr, nullptr, nullptr);
        const bike_parts& p = b->parts;
        for (const model* m : {p.frame_model, p.fork_upper_model, p.fork_lower_model, p.swingarm_model,
                               p.front_wheel_model, p.rear_wheel_model, p.head_model, p.rider_body_model,
                               p.rider_body_fp_model, p.side_plates_model, p.front_plate_model,
                               p.rider_plate_model})
            EXPECT_NE(m, nullptr) << bike_info_list[i].name;
        EXPECT_NE(p.bike_texture, 0u);
        EXPECT_EQ(p.rider_body_model->weights_per_vertex, 9);
        EXPECT_TRUE(model_has_reflection(p.front_wheel_model));
        // Each with its coarser level from 32 ft.
        ASSERT_NE(p.frame_model->next_lod, nullptr) << bike_info_list[i].name;
        EXPECT_EQ(p.frame_model->next_lod->lod_distance, 32.0f);
        EXPECT_LT(p.frame_model->next_lod->vertex_count, p.frame_model->vertex_count);
        ASSERT_NE(p.rider_body_model->next_lod, nullptr);
        EXPECT_EQ(p.rider_body_model->next_lod->weights_per_vertex, 9);
        EXPECT_FALSE(log.contains("Warning")) << bike_info_list[i].name;
        bike_free(b);
    }
    // Plate colours from a text chunk and from a side file; maps for the crf450;
    // the variant's own models.
    bike* b = bike_create("rmz450(2011)", 0, "3", nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(strstr(tex_info(b->parts.bike_texture), "[numberbackground:1,0.9,0.1]"), nullptr);
    bike_free(b);
    b = bike_create("kx450f(2011)", 0, "3", nullptr, nullptr, nullptr, nullptr);
    // strstr must not be given null, so the text's presence is asserted first.
    ASSERT_NE(tex_info(b->parts.bike_texture), nullptr);
    EXPECT_NE(strstr(tex_info(b->parts.bike_texture), "[numberforeground:1,1,1]"), nullptr);
    bike_free(b);
    b = bike_create("crf450(2011)", 0, "3", nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(b->parts.bike_normal_map, 0u);
    // The same condition as in MapsDependOnTheTextureUnits: a shader path with two units or fewer
    // has no room for the specular map.
    if (gl_caps.texture_units > 2 || !gl_caps.fragment_shader) {
        EXPECT_NE(b->parts.bike_specular_map, 0u);
    }
    bike_free(b);
    b = bike_create("crf450(2011)", 0, "3", nullptr, nullptr, "@crf450-works-1.png", nullptr);
    // The model's own name shows that the variant was loaded, which a non-null pointer would not,
    // as the plain frame would pass too.
    EXPECT_STREQ(model_name(b->parts.frame_model), "@crf450_frame-works.qd");
    bike_free(b);
}
