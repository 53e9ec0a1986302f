#pragma once
// Track design files (data/tracks/*.design): the text a track is made from.
//
// One record per line: a keyword, then words; a word "key=value" is a named
// value, any other word a positional one; "#" starts a comment; a value in
// double quotes may hold blanks. Blocks "material NAME" ... "end" hold the
// tileinfo lines of one material. Every record is kept in `records`, so
// tools that add their own keywords (gates, objects, lighting) read the same
// file; a tool ignores keywords it does not know.
//
// Keywords read here:
//   title TEXT                      first line of "desc"
//   desc TEXT                       further "desc" lines
//   grid n=N cell=C                 exponent and cell size (feet)
//   seed S                          every random choice of the tools
//   light sun=X,Y,Z color=R,G,B ambient=R,G,B [shadows=no]
//                                   the sun of the shading (and of "lighting");
//                                   shadows=no writes no "shadows.pgm"
//   valley centre=X,Z floor=H rim=H inner=R outer=R stretch=SX,SZ noise=A noise_scale=L
//   course shoulder=F
//   point X Z WIDTH                 centreline control points, riding order, closed loop
//   start before=F after=F width=F taper=F     the wide start area around s = 0
//   jump at=S up=F height=H back=F gap=F face=F land=F land_height=H
//   tabletop at=S up=F height=H top=F down=F
//   rhythm from=S to=S spacing=F height=H
//   berm from=S to=S height=H
//   mud from=S to=S
//   zone KIND x0=X z0=Z x1=X z1=Z ...  shapes over rectangles (test grounds):
//        flat height=H | slope base=H angle=DEG from=X to=X |
//        ramp base=H from=X to=X rise=H plateau=F down=F | step base=H at=X rise=H
//        (heights vary along x; tile=NAME paints the zone's tiles)
//   base H                          ground height where nothing else applies
//   tiles size=PIXELS alt=SHARE     tile texture size; share of course tiles
//                                   that take the "dirt-alt1" variant
// Arc lengths S are feet along the centreline from point 0, or "pK.F" for
// the spline parameter K.F (between points K and K+1).
#include <map>
#include <string>
#include <vector>

struct design_record {
    std::string keyword;
    std::vector<std::string> args;            // positional words
    std::map<std::string, std::string> named; // key=value words
    int line = 0;
};

struct design_material {
    std::string name;
    std::vector<std::string> lines;  // tileinfo lines (friction, roll_resist, roost)
    int colour[3] = {128, 128, 128};
};

// One point of the centreline, every half foot.
struct design_sample {
    float x, z;     // feet
    float s;        // arc length from point 0
    float u;        // spline parameter
    float width;    // full width of the course here
    float tx, tz;   // unit tangent (riding direction)
    float curvature;  // signed: > 0 turning left (toward +tangent x normal)
};

struct track_design {
    std::string title;
    std::vector<std::string> desc;
    int n = 8;
    float cell = 2.0f;
    unsigned seed = 1;
    float sun[3] = {1, 1, 1};
    float sun_color[3] = {1, 1, 1};
    float ambient[3] = {0.5f, 0.5f, 0.5f};
    float base = 0;
    float shoulder = 12;
    struct {
        bool on = false;
        float cx = 0, cz = 0, floor = 0, rim = 0, inner = 0, outer = 1, sx = 1, sz = 1;
        float noise = 0, noise_scale = 100;
    } valley;
    struct point {
        float x, z, width;
    };
    std::vector<point> points;
    std::vector<design_sample> centreline;  // empty without points
    float length = 0;                      // of the closed loop
    std::vector<design_material> materials;
    std::vector<design_record> records;    // every record, in file order
};

// Reads a design file; false with a message in *error.
bool design_load(const char* path, track_design* d, std::string* error);
// The centreline through d->points (at least 3), made again from them.
void design_build_centreline(track_design* d);
// Arc length of a position word ("420" or "p7.5"); false when unreadable.
bool design_position(const track_design& d, const std::string& text, float* s);
// A named number of a record, or the fallback.
float design_number(const design_record& r, const char* key, float fallback);
// A named list "a,b,c" of numbers into out (count values); false when absent.
bool design_numbers(const design_record& r, const char* key, float* out, int count);
// The full course width at every centreline sample, with the wide start
// area of the "start" records laid over it.
std::vector<float> design_course_widths(const track_design& d);
// The centreline sample nearest to arc length s (wrapping around the loop).
const design_sample& design_sample_at(const track_design& d, float s);
const design_material* design_find_material(const track_design& d, const std::string& name);
