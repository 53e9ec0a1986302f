// What a track maker is told about a damaged copy of the default track, through
// the real track loader: each message names the file (and the line or the
// gate) that is wrong; a failed load keeps why; rv_trackview prints the same.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "foundation/msg_ring.h"
#include "track/ground.h"
#include "game/support/game_process.h"
#include "track/support/track_test_util.h"
#include "track/track_load.h"

using namespace track_test;

namespace {

const char* const defining_files[] = {"terrain.hf", "terrain.png", "shadingx2.ppm", "shadows.pgm", "tileinfo",
                                      "tilemap", "timing_gates", "statues", "billboards", "flaggers",
                                      "lighting", "decals", "desc"};

std::string shipped(const std::string& file)
{
    return rv_read_file(std::string(RV_BINARY_DIR) + "/stage/hollowcrest/" + file);
}

// The 1-based line of the first occurrence of `text` in `s`.
int line_of(const std::string& s, const std::string& text)
{
    const size_t at = s.find(text);
    EXPECT_NE(at, std::string::npos) << text;
    int line = 1;
    for (size_t i = 0; i < at && i < s.size(); i++)
        line += s[i] == '\n';
    return line;
}

std::string replaced(std::string s, const std::string& from, const std::string& to)
{
    const size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        s.replace(at, from.size(), to);
    return s;
}

// A copy of the default track as "dmg" in RV_HOME, with the base archive
// beside it for the textures its files name; `edit` changes the copy
// (a file set to "" is left out).
struct damaged_track {
    data_folders d;
    explicit damaged_track(const std::function<void(std::map<std::string, std::string>&)>& edit)
    {
        std::map<std::string, std::string> files;
        for (const char* f : defining_files)
            files[f] = shipped(f);
        edit(files);
        for (const auto& [name, bytes] : files)
            if (!bytes.empty())
                rv_write_file(d.home + "/dmg/" + name, bytes);
        fs::create_symlink(std::string(RV_BINARY_DIR) + "/zzzz.saf", d.home + "/zzzz.saf");
        d.rescan();
    }
};

// Every message said while it lives, whole (the ring keeps only the first
// 127 characters), but the render method's.
std::vector<std::string>* heard = nullptr;
void hear(const char* text)
{
    std::string m = text;
    while (!m.empty() && m.back() == '\n')
        m.pop_back();
    if (heard && m.rfind("Terrain texture rendering", 0) != 0)
        heard->push_back(m);
}
struct message_capture {
    std::vector<std::string> said;
    msg_listener before;
    message_capture() : before(msg_set_listener(hear)) { heard = &said; }
    ~message_capture()
    {
        msg_set_listener(before);
        heard = nullptr;
    }
};

std::string ppm(int w, int h)
{
    return "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n" + std::string((size_t)w * h * 3, '\x80');
}

}  // namespace

TEST(TrackMessages, EachNamesTheFileAndWhatIsWrongThere)
{
    const std::string gates = shipped("timing_gates");
    const std::string lighting = shipped("lighting");
    int lighting_lines = 0;
    for (char c : lighting)
        lighting_lines += c == '\n';
    const std::string first_checkpoint = "78.000000 [262.101715";
    const std::string thirty_line = std::to_string(line_of(gates, first_checkpoint));

    struct row {
        const char* what;
        std::function<void(std::map<std::string, std::string>&)> edit;
        int loads;
        std::vector<std::string> said;  // each the start of one message
    } rows[] = {
        {"no tileinfo", [](auto& f) { f["tileinfo"] = ""; }, 0,
         {"Can't open '@dmg/tileinfo' (nor '@dmg/texturelist')"}},
        {"no shading", [](auto& f) { f["shadingx2.ppm"] = ""; }, 0,
         {"Can't open '@dmg/shadingx2.ppm' (nor '@dmg/shading.ppm')"}},
        {"shading of another size", [](auto& f) { f["shadingx2.ppm"] = ppm(200, 200); }, 0,
         {"Bad shading dimensions (200x200) in '@dmg/shadingx2.ppm', the ground needs 513x513"}},
        {"a height field the ground cannot take", [](auto& f) { f["terrain.hf"] = "6 2 0 100\n"; }, 0,
         {"Bad height field parameters (n 6, cell size 2, heights 0 to 100) in '@dmg/terrain.hf'",
          "Error reading heights in '@dmg/terrain.hf'"}},
        {"an unknown lighting line",
         [](auto& f) { f["lighting"] = replaced(f["lighting"], "ambient [", "clouds on\nambient ["); }, 1,
         {"Error reading lighting: Unknown identifier 'clouds' in '@dmg/lighting' line 3; " +
          std::to_string(lighting_lines - 2) + " later lines are not read"}},
        {"a word for a radius",
         [&](auto& f) { f["timing_gates"] = replaced(f["timing_gates"], first_checkpoint, "thirty [262.101715"); }, 1,
         {"@dmg/timing_gates warning: line " + thirty_line +
              ": 'thirty' where checkpoint 0 or 'firstlap:' belongs; the rest of the file is not read",
          "@dmg/timing_gates warning: no whole course (checkpoints, a first lap and a normal lap) was read: the "
          "track has no timing gates"}},
        {"a checkpoint beyond the ground",
         [](auto& f) {
             f["timing_gates"] = replaced(f["timing_gates"], "[441.969604 34.106476", "[1500 34.106476");
         },
         1, {"@dmg/timing_gates warning: checkpoint 1 at (1500, 339) lies outside the ground (0 to 1024 ft)"}},
        {"a start position before the ground",
         [](auto& f) { f["timing_gates"] = replaced(f["timing_gates"], "[292.442139 0.000000", "[-40 0"); }, 1,
         {"@dmg/timing_gates warning: start position 0 at (-40, 276) lies outside the ground (0 to 1024 ft)"}},
        {"a lap naming a checkpoint that is not there",
         [](auto& f) { f["timing_gates"] = replaced(f["timing_gates"], "firstlap:\n100001 2 ", "firstlap:\n100001 77 "); },
         1,
         {"@dmg/timing_gates warning: firstlap entry 1 names checkpoint 77, which does not exist (checkpoints 0 to "}},
    };
    track_loader.render_method = RENDER_METHOD_SOFTWARE;
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        damaged_track t(r.edit);
        message_capture log;
        EXPECT_EQ(track_load("dmg"), r.loads);
        const std::vector<std::string>& said = log.said;
        for (const std::string& want : r.said) {
            bool found = false;
            for (const std::string& m : said)
                found = found || m.rfind(want, 0) == 0;
            EXPECT_TRUE(found) << "wanted: " << want << "\nsaid:\n" << ::testing::PrintToString(said);
        }
        // A failed load keeps why, for the start-up's log.
        if (!r.loads)
            EXPECT_EQ(std::string(track_load_failure()).rfind(r.said[0], 0), 0u) << track_load_failure();
        else
            EXPECT_STREQ(track_load_failure(), "");
        track_free();
    }
    track_loader.render_method = RENDER_METHOD_FRAMEBUFFER;
}

// The copy as shipped says nothing: none of the checks above fires on a
// sound track.
TEST(TrackMessages, TheShippedTrackSaysNothing)
{
    damaged_track t([](auto&) {});
    track_loader.render_method = RENDER_METHOD_SOFTWARE;
    message_capture log;
    ASSERT_EQ(track_load("dmg"), 1);
    EXPECT_TRUE(log.said.empty()) << ::testing::PrintToString(log.said);
    track_free();
    track_loader.render_method = RENDER_METHOD_FRAMEBUFFER;
}

// The track viewer, run as the track maker runs it, prints every warning of
// the game's track load, and says why a track does not load.
TEST(TrackMessages, TheTrackViewerPrintsWhatTheGameSays)
{
    damaged_track t([](auto& f) {
        f["lighting"] = replaced(f["lighting"], "ambient [", "clouds on\nambient [");
        f["timing_gates"] = replaced(f["timing_gates"], "[441.969604 34.106476", "[1500 34.106476");
        f["timing_gates"] = replaced(f["timing_gates"], "firstlap:\n100001 2 ", "firstlap:\n100001 77 ");
        f["statues"] += "[300 0 300] 0 null null @nosuch.shp\n";
    });
    track_loader.render_method = RENDER_METHOD_SOFTWARE;
    std::vector<std::string> game;
    {
        message_capture log;
        ASSERT_EQ(track_load("dmg"), 1);
        game = log.said;
    }
    track_free();
    track_loader.render_method = RENDER_METHOD_FRAMEBUFFER;
    ASSERT_GE(game.size(), 3u);

    // RV_HOME and the user's folder as the data folders put them, the base
    // archive in RV_HOME.
    const std::string err = t.d.home + "/err.txt";
    const std::string cmd = std::string(RV_BINARY_DIR) + "/rv_trackview dmg " + t.d.home + "/view > /dev/null 2> " + err;
    ASSERT_EQ(system(cmd.c_str()), 0) << rv_read_file(err);
    const std::string printed = rv_read_file(err);
    for (const std::string& m : game)
        EXPECT_NE(printed.find("rv_trackview: " + m + "\n"), std::string::npos) << m << "\n" << printed;
    // With the game's shapes the viewer also finds the shape file that is not there.
    EXPECT_NE(printed.find("rv_trackview: Warning: missing shape file @nosuch.shp"), std::string::npos) << printed;

    damaged_track broken([](auto& f) { f["tileinfo"] = ""; });
    const std::string cmd2 = std::string(RV_BINARY_DIR) + "/rv_trackview dmg " + broken.d.home + "/view > /dev/null 2> " +
                             err;
    EXPECT_NE(system(cmd2.c_str()), 0);
    EXPECT_NE(rv_read_file(err).find("rv_trackview: Can't open '@dmg/tileinfo' (nor '@dmg/texturelist')\n"),
              std::string::npos)
        << rv_read_file(err);
}

namespace {

// What a track's load says in the game's log: the lines from the loading
// screen's "Loading track..." to its next step, without their times.
std::vector<std::string> game_track_messages(const std::string& log)
{
    std::vector<std::string> out;
    bool in = false;
    for (size_t at = 0; at < log.size();) {
        size_t end = log.find('\n', at);
        if (end == std::string::npos)
            end = log.size();
        std::string line = log.substr(at, end - at);
        at = end + 1;
        const size_t stamp = line.find("] ");
        if (line.rfind("[", 0) == 0 && stamp != std::string::npos)
            line = line.substr(stamp + 2);
        if (line == "Loading track...") {
            in = true;
            continue;
        }
        if (in && line == "Analyzing lines...")
            break;
        if (in && line.rfind("Terrain texture rendering", 0) != 0)
            out.push_back(line);
    }
    EXPECT_TRUE(in) << log;
    return out;
}

// The track viewer's warnings, each without its "rv_trackview: ".
std::vector<std::string> viewer_messages(const std::string& err)
{
    std::vector<std::string> out;
    for (size_t at = 0; at < err.size();) {
        size_t end = err.find('\n', at);
        if (end == std::string::npos)
            end = err.size();
        const std::string line = err.substr(at, end - at);
        at = end + 1;
        EXPECT_EQ(line.rfind("rv_trackview: ", 0), 0u) << line;
        out.push_back(line.substr(std::min(line.size(), sizeof "rv_trackview: " - 1)));
    }
    return out;
}

}  // namespace

// The game and the track viewer find their data the same way (the user's
// data folder, then the program's folder with the base archive beside the
// programs): a copy of the shipped track in the user's folder says nothing
// in either, a damaged copy the same lines in both.
TEST(TrackMessages, TheTrackViewerAndTheGameSayTheSame)
{
    const struct {
        const char* what;
        std::function<void(std::map<std::string, std::string>&)> edit;
    } rows[] = {
        {"the shipped track", [](auto&) {}},
        {"a damaged copy",
         [](auto& f) {
             f["lighting"] = replaced(f["lighting"], "ambient [", "clouds on\nambient [");
             f["timing_gates"] = replaced(f["timing_gates"], "[441.969604 34.106476", "[1500 34.106476");
             f["statues"] += "[300 0 300] 0 null null @nosuch.shp\n";
         }},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        rv_temp_folder root;
        const std::string user = root.path() + "/Rutvane";
        std::map<std::string, std::string> files;
        for (const char* f : defining_files)
            files[f] = shipped(f);
        r.edit(files);
        for (const auto& [name, bytes] : files)
            rv_write_file(user + "/dmg/" + name, bytes);
        const std::string script = root.path() + "/script.txt";
        rv_write_file(script, "1.0 close\n");
        ASSERT_EQ(game_process::run_game(root.path(), script,
                                         {"rutvane", "--nosound", "--track", "dmg", "--width", "320", "--height", "240"}),
                  0);
        const std::vector<std::string> game = game_track_messages(rv_read_file(user + "/lastlog.txt"));

        const std::string err = root.path() + "/err.txt";
        const std::string cmd = "env -u RV_HOME XDG_DATA_HOME=" + root.path() + " " RV_BINARY_DIR "/rv_trackview dmg " +
                                root.path() + "/view > /dev/null 2> " + err;
        ASSERT_EQ(system(cmd.c_str()), 0) << rv_read_file(err);
        EXPECT_EQ(viewer_messages(rv_read_file(err)), game);
        if (files["statues"] == shipped("statues"))
            EXPECT_TRUE(game.empty()) << ::testing::PrintToString(game);
        else
            EXPECT_EQ(game.size(), 3u) << ::testing::PrintToString(game);
    }
}
