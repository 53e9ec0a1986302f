// The tileinfo reader: curves, roost keys, warnings, match codes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/data_file.h"
#include "track/ground.h"
#include "track/support/track_test_util.h"
#include "track/tileinfo.h"

using namespace track_test;

namespace {

// Parses tileinfo text through a real data file.
struct parsed {
    // The ground is owned here, so the parsed tables stay readable after the data file is closed
    // and the result is returned by value.
    ground_ptr g = make_ground();
    std::vector<std::string> messages;
};

// Puts the text into the test's data folders, opens it by its "@" name and lets the reader fill a
// fresh ground. The default render method is software, so a test that names a texture gets an
// image in memory and needs no GL context.
parsed parse(data_folders& d, const std::string& text, int method = RENDER_METHOD_SOFTWARE)
{
    // The counter gives every call its own file name, so a test that parses twice cannot get its
    // first text back under the same name.
    static int serial;
    std::string name = "ti/tileinfo" + std::to_string(serial++);
    d.put(name, text);
    parsed p;
    // Must be set before the reader runs, because the textures are loaded during the parse.
    p.g->render_method = method;
    data_file* f = fs_open(("@" + name).c_str(), "rb");
    EXPECT_NE(f, nullptr);
    // Created after the file is open, so messages from the lookup of the name don't mix with those
    // of the reader.
    message_log log;
    tileinfo_parse(p.g.get(), f);
    fs_close(f);
    p.messages = log.take();
    return p;
}

bool has(const std::vector<std::string>& lines, const std::string& text)
{
    // Compares whole lines: a warning with other words before or after the text doesn't count as
    // found.
    for (const std::string& l : lines)
        if (l == text)
            return true;
    return false;
}

// Texture names the GL loader was asked for.
std::vector<std::string> asked;
// Stands in for the GL texture loader. The name is stored before the size is read, so the first
// call returns 1001 and the n-th 1000 + n; a test can tell from the number which request a texture
// came from.
unsigned record_texture(const char* name)
{
    asked.push_back(name);
    return 1000 + (unsigned)asked.size();
}

}  // namespace

TEST(Tileinfo, FrictionAndRollingResistancePointsAreSorted)
{
    data_folders d;
    // The points are given out of order, with leading blanks and a tab. Friction lines hold the
    // value, then the speed; roll_resist lines hold two values, then the speed. "roll_resist -1 6
    // 2" is thus the pair (-1, 6) at speed 2 and sorts before the one at 40.
    parsed p = parse(d,
                     "  friction 0.9 20\n\tfriction 1.4 0\nfriction 1.1 5\n"
                     "roll_resist 3 9 40\nroll_resist -1 6 2\n"
                     "addtile\n");
    ASSERT_EQ(p.g->tile_type_count, 1);
    // 2 to the power of -20. A friction point given at speed 0 is stored at this small positive
    // speed, while 0 itself marks the slots after the last point.
    const float tiny = 9.5367431640625e-07f;
    EXPECT_EQ(p.g->friction_speed[0][0], tiny);
    EXPECT_EQ(p.g->friction_value[0][0], 1.4f);
    EXPECT_EQ(p.g->friction_speed[0][1], 5.0f);
    EXPECT_EQ(p.g->friction_value[0][1], 1.1f);
    EXPECT_EQ(p.g->friction_speed[0][2], 20.0f);
    EXPECT_EQ(p.g->friction_value[0][2], 0.9f);
    // Three of the eight slots are filled; the rest keep speed 0 and friction 1.
    for (int i = 3; i < 8; i++) {
        EXPECT_EQ(p.g->friction_speed[0][i], 0.0f);
        EXPECT_EQ(p.g->friction_value[0][i], 1.0f);
    }
    EXPECT_EQ(p.g->roll_speed[0][0], 2.0f);
    EXPECT_EQ(p.g->roll_resist[0][0][0], 0.0f);  // -1 raised to 0
    EXPECT_EQ(p.g->roll_resist[0][0][1], 6.0f);
    EXPECT_EQ(p.g->roll_speed[0][1], 40.0f);
    EXPECT_EQ(p.g->roll_resist[0][1][1], 9.0f);
    EXPECT_EQ(p.g->roll_resist[0][2][0], 5.0f);  // the defaults after the given points
    EXPECT_EQ(p.g->roll_speed[0][2], 0.0f);
    // A type without any points: friction 1 and (5, 15), one point each.
    parsed q = parse(d, "addtile\n");
    // The first slot has speed 1 here, not the 0 of an unused slot, so even a type without
    // friction lines has one point to look up.
    EXPECT_EQ(q.g->friction_speed[0][0], 1.0f);
    EXPECT_EQ(q.g->friction_value[0][0], 1.0f);
    EXPECT_EQ(q.g->roll_resist[0][0][1], 15.0f);
    EXPECT_EQ(q.g->roost[0][0].mode, 0);
}

TEST(Tileinfo, BadLinesWarnAndAreSkipped)
{
    data_folders d;
    std::string text;
    // Nine points for eight slots. The speeds run from 1 to 9, so the last slot shows which points
    // were kept: speed 8 in it means that the ninth was dropped and no earlier one was pushed out.
    for (int i = 0; i < 9; i++)
        text += "friction 1 " + std::to_string(i + 1) + "\n";
    for (int i = 0; i < 9; i++)
        text += "roll_resist 1 2 " + std::to_string(i + 1) + "\n";
    // One roost line with a key and four bare ones make five, one more than a type's roosts can
    // hold.
    text += "friction 1\nfriction 1 nan\nroll_resist 1 2\nroost count=1\nroost\nroost\nroost\nroost\nwibble 3\naddtile\n";
    parsed p = parse(d, text);
    EXPECT_TRUE(has(p.messages, "tileinfo warning: too many friction points"));
    EXPECT_TRUE(has(p.messages, "tileinfo warning: too many roll_resist points"));
    // Beyond 8 points the bad-number lines count as "too many" too.
    parsed r = parse(d, "friction 1\nfriction x y\nfriction 2 nan\nroll_resist 1 2\naddtile\n");
    // A missing speed, two words and a nan give one warning per line, so exactly three.
    EXPECT_EQ(std::count(r.messages.begin(), r.messages.end(), "tileinfo warning: bad friction parameters"), 3);
    EXPECT_TRUE(has(r.messages, "tileinfo warning: bad roll_resist parameters"));
    EXPECT_EQ(r.g->friction_speed[0][0], 1.0f);  // nothing appended
    EXPECT_TRUE(has(p.messages, "tileinfo warning: too many roost types"));
    EXPECT_TRUE(has(p.messages, "tileinfo warning: Unknown identifier 'wibble'"));
    // The faulty lines don't spoil the type: the addtile after them still closes it.
    EXPECT_EQ(p.g->tile_type_count, 1);
    EXPECT_EQ(p.g->friction_speed[0][7], 8.0f);
}

TEST(Tileinfo, RoostKeys)
{
    data_folders d;
    // The loaders are a global table shared with the other tests, so the old one is kept to be put
    // back.
    tileinfo_loaders saved = tileinfo_texture_loaders;
    tileinfo_texture_loaders.texture = record_texture;
    asked.clear();
    parsed p = parse(d,
                     "roost count=abc dig=2.5 r=300 g=-1 fade_a=-256 fade_r=64 slow_angle=0.25 bogus=1\n"
                     "roost splash=1 texture=\"@ti/my roost.png\" size=0.5\n"
                     "roost splash=0 a=7.9\n"
                     "addtile\n");
    // Put back before the first ASSERT, which leaves the test at once when it fails and would
    // otherwise leave the recorder installed.
    tileinfo_texture_loaders = saved;
    ASSERT_EQ(p.g->tile_type_count, 1);
    const roost_params* r = p.g->roost[0];
    // Mode 1 is a roost without splash, 2 one with splash=1, and 0 a slot no line filled. The
    // third line's splash=0 gives 1 again, the same as leaving the key out.
    EXPECT_EQ(r[0].mode, 1);
    // A count that can't be read becomes 0 and does not fall back to the default of 10, which the
    // unused slot r[3] still shows.
    EXPECT_EQ(r[0].count, 0.0f);
    EXPECT_TRUE(has(p.messages, "tileinfo warning: bad count"));
    EXPECT_TRUE(has(p.messages, "tileinfo warning: unknown roost parameter 'bogus=1'"));
    EXPECT_EQ(r[0].dig, 2.5f);
    EXPECT_EQ(r[0].r, 44);   // low 8 bits of 300
    EXPECT_EQ(r[0].g, 255);  // -1 truncated, low 8 bits
    // The fades are stored per tick, as the given number over 128: -256 / 128 = -2, while 64 / 128
    // = 0.5 loses its fraction.
    EXPECT_EQ(r[0].fade_a, -2);
    EXPECT_EQ(r[0].fade_r, 0);  // 0.5 per tick truncates to 0
    EXPECT_EQ(r[0].slow_angle, 0.25f);
    EXPECT_EQ(r[0].fast_angle, 0.19634955f);  // untouched default
    EXPECT_EQ(r[1].mode, 2);
    EXPECT_EQ(r[1].size, 0.5f);
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front(), "@roost.png");  // the default roost texture
    EXPECT_EQ(asked.back(), "@ti/my roost.png");
    // The texture number is that of the last request, so the named texture has replaced the
    // default one that was asked for earlier.
    EXPECT_EQ(r[1].texture, 1000 + (unsigned)asked.size());
    EXPECT_EQ(r[2].mode, 1);
    EXPECT_EQ(r[2].a, 7);
    EXPECT_EQ(r[3].mode, 0);
    EXPECT_EQ(r[3].count, 10.0f);
}

// A code packs the index of the first material shifted by 16, that of the second shifted by 8, and
// the four mask digits read as binary: dirt (0), grass (1) and 0110 give 256 + 6 = 262. A variant
// carries its own material twice. An unknown second material is index -1, and -1 * 256 is the -256
// in the table.
TEST(Tileinfo, MatchNameCodes)
{
    const char* names[] = {"dirt.png", "grass.png", "dirt-grass-0110.png", "dirt-alt2.png",
                           "dirt-rock-1111.png", "grass-dirt-10x1.png", "sand.png", "dirt-grass"};
    const int count = 8;
    struct {
        const char* name;
        int code;
    } cases[] = {
        {"dirt.png", -1},                                  // plain: own index later
        {"dirt-alt2.png", 0},                              // variant of dirt
        {"dirt-alt7-worn.png", 0},
        {"grass-alt1.png", (1 << 16) | (1 << 8)},
        {"dirt-grass-0110.png", (0 << 16) | (1 << 8) | 6},
        {"dirt-grass-1001-b.png", (0 << 16) | (1 << 8) | 9},
        {"grass-dirt-10x1.png", (1 << 16) | (0 << 8)},     // not a binary mask: 0
        {"dirt-rock-1111.png", -256},                      // second material unknown
        {"mud-grass-0001.png", -1},                        // first material unknown
        {"dirtgrass.png", -1},
        {"dirt-altx.png", -256},
    };
    for (auto& c : cases)
        EXPECT_EQ(tileinfo_match_name(c.name, names, count), c.code) << c.name;
    // Names that end before the four mask characters: read on the heap at
    // their exact size, so a read past the end is caught.
    for (const char* shorter : {"dirt-grass-", "dirt-grass-01", "dirt-grass-011"}) {
        // The test owns this copy and frees it after the call; strdup allocates just the text and
        // its terminator.
        char* heap = strdup(shorter);
        // A mask cut short counts as 0 as a whole. The "01" of the second name does not become 1.
        EXPECT_EQ(tileinfo_match_name(heap, names, count), (0 << 16) | (1 << 8)) << shorter;
        free(heap);
    }
}

TEST(Tileinfo, FullDetailMarkOnATextureName)
{
    data_folders d;
    d.put("ti/tex/grass.png", rv_read_file(test_data_dir() + "/testtrack7/grass.png"));
    // The "!" stands before the data name and is not part of it. The second type shows that the
    // mark does not let a name outside the data folders through.
    parsed p = parse(d, "texture !@ti/tex/grass.png\naddtile\ntexture !/etc/hostname\naddtile\n");
    // A refused texture costs the type its image but not its place in the list.
    ASSERT_EQ(p.g->tile_type_count, 2);
    EXPECT_NE(p.g->tile_image[0], nullptr);
    EXPECT_FALSE(has(p.messages, "tileinfo warning: texture name '!@ti/tex/grass.png' is not a data name"));
    EXPECT_EQ(p.g->tile_image[1], nullptr);
}

TEST(Tileinfo, MatchCodesOfAFileAndTexturesAsImages)
{
    data_folders d;
    const std::string t7 = test_data_dir() + "/testtrack7/";
    d.put("ti/tex/dirt.png", rv_read_file(t7 + "dirt.png"));
    d.put("ti/tex/grass.png", rv_read_file(t7 + "grass.png"));
    d.put("ti/tex/dirt-grass-0110.png", rv_read_file(t7 + "dirt-grass-0110.png"));
    // The bytes are those of another variant under a new name. The match code comes from the name,
    // so the picture doesn't matter here.
    d.put("ti/tex/dirt-alt2.png", rv_read_file(t7 + "dirt-alt1.png"));
    parsed p = parse(d,
                     "texture @ti/tex/dirt.png\naddtile\n"
                     "texture @ti/tex/grass.png\naddtile\n"
                     "texture @ti/tex/dirt-grass-0110.png\naddtile\n"
                     "texture @ti/tex/missing.png\ntexture @ti/tex/dirt-alt2.png\naddtile\n"
                     "texture /etc/hostname\naddtile\n"
                     "texture @ti/tex/grass.png\nfriction 2 2\n");  // no addtile: dropped
    ASSERT_EQ(p.g->tile_type_count, 5);
    // A plain texture gets its own index in both fields, 0 for type 0 and 65536 + 256 for type 1.
    // Type 3 also has 0, but as a variant of dirt; its earlier line with the missing file was
    // replaced by the second texture line.
    EXPECT_EQ(p.g->tile_match[0], 0);
    EXPECT_EQ(p.g->tile_match[1], (1 << 16) | (1 << 8));
    EXPECT_EQ(p.g->tile_match[2], (0 << 16) | (1 << 8) | 6);
    EXPECT_EQ(p.g->tile_match[3], 0);
    // The type whose texture was refused still gets a code, made from its own index like that of a
    // plain one.
    EXPECT_EQ(p.g->tile_match[4], (4 << 16) | (4 << 8));
    // In the software method the pixels are kept in memory and no GL texture is made, hence the
    // image beside a texture number of 0.
    for (int t = 0; t < 4; t++) {
        EXPECT_NE(p.g->tile_image[t], nullptr) << t;
        EXPECT_EQ(p.g->tile_image_w[t], 32);
        EXPECT_EQ(p.g->tile_texture[t], 0u);
    }
    // A name that is not a data name is refused, not opened.
    EXPECT_EQ(p.g->tile_image[4], nullptr);
    bool refused = false;
    for (const std::string& m : p.messages)
        refused |= m.find("'/etc/hostname' is not a data name") != std::string::npos;
    EXPECT_TRUE(refused);
}

TEST(Tileinfo, StopsAfter256Types)
{
    data_folders d;
    std::string text;
    // The friction value is the type's number, so the value read from slot 255 proves that the
    // first 256 types were kept and the later 44 dropped.
    for (int i = 0; i < 300; i++)
        text += "friction " + std::to_string(i) + " 1\naddtile\n";
    parsed p = parse(d, text);
    EXPECT_EQ(p.g->tile_type_count, 256);
    EXPECT_EQ(p.g->friction_value[255][0], 255.0f);
    // Comments and blank lines alone make no type, and the empty result is not an error.
    parsed none = parse(d, "# nothing\n\n   \n");
    EXPECT_EQ(none.g->tile_type_count, 0);
}
