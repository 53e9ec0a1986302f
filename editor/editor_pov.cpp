// The track as a POV-Ray scene: "track.pov" in the track folder declares
// the statue models, a union of the placed statues, a union of billboard
// macro calls (the including scene defines one macro per billboard
// texture) and the ground as a height field. The height field reads
// "track-terrain.png", written beside it from the heights being edited, so
// the scene shows the ground as it is now, saved or not.
#include "editor/editor_pov.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "editor/editor.h"
#include "foundation/data_file.h"
#include "foundation/image.h"
#include "foundation/model.h"
#include "foundation/texture.h"
#include "foundation/util_alloc.h"
#include "track/ground.h"
#include "track/scenery.h"
#include "track/track_folder.h"
#include "track/track_save.h"

namespace {

// POV-Ray 3.7's reserved words: a name that is one of them cannot be
// declared.
const char* const pov_reserved[] = {
    "aa_level", "aa_threshold", "abs", "absorption", "accuracy", "acos", "acosh", "adaptive",
    "adc_bailout", "agate", "agate_turb", "all", "all_intersections", "alpha", "altitude",
    "always_sample", "ambient", "ambient_light", "angle", "aoi", "aperture", "append", "arc_angle",
    "area_illumination", "area_light", "array", "asc", "ascii", "asin", "asinh", "assumed_gamma",
    "atan", "atan2", "atanh", "autostop", "average", "b_spline", "background", "bezier_spline",
    "bicubic_patch", "black_hole", "blob", "blue", "blur_samples", "bounded_by", "box", "boxed",
    "bozo", "break", "brick", "brick_size", "brightness", "brilliance", "bump_map", "bump_size",
    "bumps", "camera", "case", "caustics", "ceil", "cells", "charset", "checker", "chr", "circular",
    "clipped_by", "clock", "clock_delta", "clock_on", "collect", "color", "color_map", "colour",
    "colour_map", "component", "composite", "concat", "cone", "confidence", "conic_sweep",
    "conserve_energy", "contained_by", "control0", "control1", "coords", "cos", "cosh", "count",
    "crackle", "crand", "cube", "cubic", "cubic_spline", "cubic_wave", "cutaway_textures",
    "cylinder", "cylindrical", "datetime", "debug", "declare", "default", "defined", "degrees",
    "density", "density_file", "density_map", "dents", "deprecated", "df3", "difference", "diffuse",
    "dimension_size", "dimensions", "direction", "disc", "dispersion", "dispersion_samples", "dist_exp",
    "distance", "div", "do", "double_illuminate", "eccentricity", "else", "elseif", "emission", "end",
    "error", "error_bound", "evaluate", "exp", "expand_thresholds", "exponent", "exterior",
    "extinction", "face_indices", "facets", "fade_color", "fade_colour", "fade_distance",
    "fade_power", "falloff", "falloff_angle", "false", "fclose", "file_exists", "filter", "final_clock",
    "final_frame", "finish", "fisheye", "flatness", "flip", "floor", "focal_point", "fog",
    "fog_alt", "fog_offset", "fog_type", "fopen", "for", "form", "frame_number", "frequency",
    "fresnel", "function", "gather", "gif", "global_lights", "global_settings", "gradient",
    "granite", "gray", "gray_threshold", "green", "grey", "height_field", "hexagon", "hf_gray_16",
    "hierarchy", "hypercomplex", "hollow", "if", "ifdef", "iff", "ifndef", "image_height",
    "image_map", "image_pattern", "image_width", "importance", "include", "initial_clock",
    "initial_frame", "inside", "inside_vector", "int", "interior", "interior_texture",
    "internal", "interpolate", "intersection", "intervals", "inverse", "ior", "irid",
    "irid_wavelength", "isosurface", "jitter", "jpeg", "julia", "julia_fractal", "lambda",
    "lathe", "leopard", "light_group", "light_source", "linear_spline", "linear_sweep", "ln",
    "load_file", "local", "location", "log", "look_at", "looks_like", "low_error_factor", "macro",
    "magnet", "major_radius", "mandel", "map_type", "marble", "material", "material_map", "matrix",
    "max", "max_extent", "max_gradient", "max_intersections", "max_iteration", "max_sample",
    "max_trace", "max_trace_level", "media", "media_attenuation", "media_interaction", "merge",
    "mesh", "mesh2", "metallic", "method", "metric", "min", "min_extent", "minimum_reuse", "mod",
    "mortar", "natural_spline", "nearest_count", "no", "no_bump_scale", "no_image", "no_radiosity",
    "no_reflection", "no_shadow", "noise_generator", "normal", "normal_indices", "normal_map",
    "normal_vectors", "not", "number_of_waves", "object", "octaves", "off", "offset", "omega",
    "omnimax", "on", "once", "onion", "open", "orient", "orientation", "orthographic", "panoramic",
    "parallel", "parametric", "pass_through", "pattern", "perspective", "pgm", "phase", "phong",
    "phong_size", "photons", "pi", "pigment", "pigment_map", "pigment_pattern", "planar", "plane",
    "png", "point_at", "poly", "poly_wave", "polygon", "pot", "pow", "ppm", "precision", "precompute",
    "pretrace_end", "pretrace_start", "prism", "prod", "projected_through", "pwr", "quadratic_spline",
    "quadric", "quartic", "quaternion", "quick_color", "quick_colour", "quilted", "radial", "radians",
    "radiosity", "radius", "rainbow", "ramp_wave", "rand", "range", "ratio", "read", "reciprocal",
    "recursion_limit", "red", "reflection", "reflection_exponent", "refraction", "render", "repeat",
    "rgb", "rgbf", "rgbft", "rgbt", "right", "ripples", "rotate", "roughness", "samples", "save_file",
    "scale", "scallop_wave", "scattering", "seed", "select", "shadowless", "sin", "sine_wave", "sinh",
    "size", "sky", "sky_sphere", "slice", "slope", "slope_map", "smooth", "smooth_triangle", "solid",
    "sor", "spacing", "specular", "sphere", "sphere_sweep", "spherical", "spiral1", "spiral2",
    "spline", "split_union", "spotlight", "spotted", "sqr", "sqrt", "statistics", "str", "strcmp",
    "strength", "strlen", "strlwr", "strupr", "sturm", "substr", "sum", "superellipsoid", "switch",
    "sys", "t", "tan", "tanh", "target", "text", "texture", "texture_list", "texture_map", "tga",
    "thickness", "threshold", "tiff", "tightness", "tile2", "tiles", "tolerance", "toroidal", "torus",
    "trace", "transform", "translate", "transmit", "triangle", "triangle_wave", "true", "ttf",
    "turb_depth", "turbulence", "type", "u", "u_steps", "ultra_wide_angle", "undef", "union", "up",
    "use_alpha", "use_color", "use_colour", "use_index", "utf8", "uv_indices", "uv_mapping",
    "uv_vectors", "v", "v_steps", "val", "variance", "vaxis_rotate", "vcross", "vdot", "version",
    "vertex_vectors", "vlength", "vnormalize", "vrotate", "vstr", "vturbulence", "warning", "warp",
    "water_level", "waves", "while", "width", "wood", "wrinkles", "write", "x", "y", "yes", "z",
    // The scene's own names.
    "statues", "billboards", "ground",
};

// An exact, case-sensitive match, as POV-Ray tells case apart: "box" is reserved, "Box" is not.
bool reserved(const std::string& s)
{
    for (const char* w : pov_reserved)
        if (s == w)
            return true;
    return false;
}

// Used both to write the image and to name it inside the scene, so the two cannot drift apart.
const char* const terrain_file = "track-terrain.png";

// Distinct legal identifiers for the names of one export.
struct ident_table {
    // From the name as given to the identifier it received, so that a later use of a model finds
    // the one it was declared under.
    std::map<std::string, std::string> by_name;
    // The identifiers already handed out, whichever name they came from.
    std::set<std::string> used;

    // Gives the same identifier each time a name comes back, and different ones to names whose
    // text collides. "a-b.png" and "a_b.png" both reduce to "a_b"; the first to ask gets it and
    // the second gets "a_b_2". The reference stays valid while the table lives, since adding to a
    // std::map doesn't move its entries.
    const std::string& get(const char* name)
    {
        auto it = by_name.find(name);
        if (it != by_name.end())
            return it->second;
        const std::string base = ed_pov_ident_text(name);
        std::string id = base;
        // The plain text is tried first and numbers start at 2: "box.png" reduces to the reserved
        // word "box" and so becomes "box_2".
        for (int k = 2; reserved(id) || used.count(id); k++)
            id = base + "_" + std::to_string(k);
        used.insert(id);
        return by_name.emplace(name, id).first->second;
    }
};

// The texture's name (the one it was made with when it did not load, as
// in tools without GL), without the full-detail mark.
const char* texture_file_name(unsigned texture, const char* made_with)
{
    // Texture 0 has no name to look up, so it goes straight to the name it was made with. The
    // result can still be null or empty, which both callers test for.
    const char* tn = texture ? tex_name(texture) : nullptr;
    if (!tn || !*tn)
        tn = made_with;
    if (tn && *tn == '!')
        tn++;
    return tn;
}

// Needs at least one character before the extension, so a bare ".ppm" doesn't count. The match is
// case-sensitive.
bool ends_with_ppm(const char* name)
{
    const size_t n = strlen(name);
    return n >= 5 && strcmp(name + n - 4, ".ppm") == 0;
}

// The height field's image: the live heights, as Save stores them.
int write_heights_into(ground* g, data_file* f)
{
    return img_write_png_grey16_into(f, ground_height_samples(g).data(), g->N, g->N);
}

// Writes the models first, then the objects that use them, because POV-Ray must meet a declaration
// before its use. One identifier table serves the whole scene, so models and billboard macros
// cannot end up sharing a name by accident: with "tree.a" as a model and "tree.png" as a
// billboard, the macro called is "tree_2". Returns 1 when no checked write failed.
int write_scene(ground* g, data_file* f)
{
    ident_table ids;
    const track_scenery_state& sc = track_scenery;
    const int n = sc.statues.count;
    int ok = 1;
    // One failed write clears ok for good, while the rest of the scene is still attempted.
    auto out = [&](int r) { ok &= r >= 0; };

    // Marks the statues whose model has been declared, so that a model shared by many statues is
    // written once.
    std::vector<char> declared((size_t)n, 0);
    for (int i = 0; i < n; i++) {
        const statue* s = track_statue(i);
        if (!s->mesh || declared[(size_t)i])
            continue;
        const char* name = model_name(s->mesh);
        // Models are compared by name, not by mesh pointer, because the identifier comes from the
        // name: two meshes of one name would otherwise be declared twice. Starting at i is enough,
        // as an earlier statue with this name would have marked i already.
        for (int k = i; k < n; k++) {
            const statue* o = track_statue(k);
            if (o->mesh && strcmp(model_name(o->mesh), name) == 0)
                declared[(size_t)k] = 1;
        }
        // Leaves the declaration open after the "="; the model's own text, written next, is its
        // right-hand side.
        out(fs_printf(f, "#declare %s = ", ids.get(name).c_str()));
        model_export_povray(s->mesh, f);
    }
    // With no statues the name "statues" is not declared at all, whereas "billboards" below is
    // declared even when its union is empty.
    if (n > 0) {
        out(fs_puts(f, "#declare statues = union {\n"));
        for (int i = 0; i < n; i++) {
            const statue* s = track_statue(i);
            if (!s->mesh)
                continue;
            out(fs_printf(f, "\tobject {\n\t\t%s\n", ids.get(model_name(s->mesh)).c_str()));
            const char* tn = texture_file_name(s->texture, s->texture_name);
            if (tn && *tn) {
                // The negative y scale turns the image upside down for the model's texture
                // coordinates. The keyword must tell POV-Ray the file's format, and a name without
                // ".ppm" is taken as png. A leading "@" is not part of the file name.
                out(fs_printf(f, "\t\ttexture { uv_mapping pigment { image_map { %s \"%s\"} } scale <1,-1,1> }\n",
                              ends_with_ppm(tn) ? "ppm" : "png", tn[0] == '@' ? tn + 1 : tn));
            }
            const float(*m)[3] = s->orientation;
            // Written column by column: POV-Ray takes the first three numbers as where the x axis
            // goes, which is the first column of the orientation. The last three are its
            // translation, left at zero because the position follows on its own line.
            out(fs_printf(f, "\t\tmatrix <%f,%f,%f,%f,%f,%f,%f,%f,%f,0,0,0>\n", (double)m[0][0], (double)m[1][0],
                          (double)m[2][0], (double)m[0][1], (double)m[1][1], (double)m[2][1], (double)m[0][2],
                          (double)m[1][2], (double)m[2][2]));
            // Must come after the matrix, so that the statue turns about its own origin and not
            // about the world's.
            out(fs_printf(f, "\t\ttranslate <%f,%f,%f>\n", (double)s->x, (double)s->y, (double)s->z));
            out(fs_puts(f, "\t}\n"));
        }
        out(fs_puts(f, "}\n"));
    }
    out(fs_puts(f, "#declare billboards = union {\n"));
    for (int i = 0; i < sc.billboards.count; i++) {
        const billboard* b = track_billboard(i);
        const char* tn = texture_file_name(b->texture, b->texture_name);
        if (!tn || !*tn)
            continue;
        // A call of the macro named after the texture. The name passes through the identifier
        // table, so the including scene must define the macro under the final identifier, with any
        // number added to it.
        out(fs_printf(f, "object {\n\t%s()\n\ttranslate <%f,%f,%f>\n}\n", ids.get(tn).c_str(), (double)b->x,
                      (double)b->y, (double)b->z));
    }
    out(fs_puts(f, "}\n"));
    out(fs_printf(f, "#declare ground = height_field {\n\tpng \"%s\"\n", terrain_file));
    // A height field starts as a unit cube. Negating z and moving it by 1 mirrors it within 0 to 1
    // (0.25 becomes 0.75), which brings the image's first row to z = 0. The mirroring has to come
    // before the stretch, since the move by 1 is measured in the unit cube.
    out(fs_printf(f, "\tscale <1, 1, -1>\n\ttranslate <0, 0, 1>\n\tscale <%f,%f,%f>\n", (double)g->extent,
                  (double)(g->max_height - g->min_height), (double)g->extent));
    // The scale above made the height range start at 0; this lifts it to the lowest ground. With
    // heights from -5 to 20, y runs 0 to 25 after the scale and -5 to 20 here.
    out(fs_printf(f, "\ttranslate <0,%f,0>\n}\n", (double)g->min_height));
    return ok;
}

} // namespace

// Works on the text in steps, and the name must not be null. "@tex/3-way.png" loses the "@", is
// cut to "/3-way.png", then to "/3-way", and comes out as "_3_way". The result can still be a
// reserved word or equal another name's; ident_table deals with that.
std::string ed_pov_ident_text(const char* name)
{
    if (*name == '@')
        name++;
    const char* slash = strrchr(name, '/');
    std::string text = slash ? slash : name;
    // Searched after the cut at the slash, so a dot in a folder name does no harm: "v1.2/tree"
    // gives "_tree".
    const size_t dot = text.rfind('.');
    if (dot != std::string::npos)
        text.resize(dot);
    std::string id;
    // An identifier cannot begin with a digit. This applies to names without a folder, such as
    // "3way.png", as a kept slash already turns into "_".
    if (!text.empty() && isdigit((unsigned char)text[0]))
        id += '_';
    // The cast matters for bytes above 127: a negative char passed to isalnum is undefined
    // behaviour.
    for (char c : text)
        id += isalnum((unsigned char)c) ? c : '_';
    // Reached by names such as ".png" or "@", which have nothing left once they are cut.
    if (id.empty())
        id = "_";
    return id;
}

// Writes the bare text, without the numbering that ident_table adds for reserved words and
// duplicates.
void ed_pov_ident(data_file* f, const char* name)
{
    fs_puts(f, ed_pov_ident_text(name).c_str());
}

// Needs a loaded ground with heights and a track folder; without them nothing is written and the
// call fails. Each writer's result goes to track_save_close, and the commit at the end decides for
// both files together. A successful export leaves the status line as it was.
int ed_export_pov(void)
{
    int ok = 0;
    track_save_set set;
    // Like Save, into the user's copy of the track folder only, both files
    // or neither.
    if (ed.g && ed.g->heights && track_dir && track_save_begin(&set, track_dir)) {
        data_file* f = track_save_open(&set, terrain_file);
        if (f)
            track_save_close(&set, terrain_file, f, write_heights_into(ed.g, f));
        if ((f = track_save_open(&set, "track.pov")))
            track_save_close(&set, "track.pov", f, write_scene(ed.g, f));
        ok = track_save_commit(&set);
    }
    if (!ok)
        ed.status = "POV-Ray export failed!";
    return ok;
}
