/*
 * Reads tile types from text into the ground's per-type arrays, in two formats. tileinfo_parse
 * gathers keyword lines in a builder and stores a type at each "addtile"; texturelist_parse makes
 * one type of each line that isn't blank. Both append at tile_type_count up to TILE_TYPE_MAX and
 * keep the types' match names until the end, when finish_match_codes turns them into codes, since
 * a name may refer to a type read later. Bad values give a warning or fall back to defaults, and
 * reading goes on.
 */
#include "track/tileinfo.h"
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "foundation/data_file.h"
#include "foundation/texture.h"
#include "foundation/msg_ring.h"
#include "track/ground.h"
#include "track/track_file_util.h"

// Floor for the speeds of curve points, so that a stored point read from a file has a speed above
// zero.
static const float MIN_SPEED = 9.5367431640625e-07f;  // 2^-20
// Scales the fade values of a roost line before they are cut to a signed byte.
static const float TICK = 1.0f / 128.0f;

// Mode 0 is the state of a slot no line has filled: a "roost" line sets 1, and a nonzero "splash="
// then makes it 2.
void roost_params_defaults(roost_params* r)
{
    r->mode = 0;
    r->texture = 0;
    r->count = 10;
    r->dig = 1;
    r->slip_threshold = 4;
    r->slow_angle = 1.5707964f;
    r->fast_angle = 0.19634955f;
    r->slow_speed = 0;
    r->fast_speed = 64;
    r->size = 0.25f;
    r->grow = 4;
    r->drag = 0.5f;
    r->vscale = 1;
    r->randomize = 15;
    r->r = r->g = r->b = r->a = 255;
    r->fade_r = r->fade_g = r->fade_b = 0;
    r->fade_a = -2;
}

// The curve values are the same as in builder_reset; change both together, or the two file formats
// start from different defaults. The roost texture is left 0 here, so the caller fills it in
// afterwards.
void tile_type_set_defaults(ground* g, int index)
{
    for (int p = 0; p < TILE_CURVE_POINTS; p++) {
        g->friction_value[index][p] = 1.0f;
        g->friction_speed[index][p] = p == 0 ? 1.0f : 0.0f;
        g->roll_resist[index][p][0] = 5.0f;
        g->roll_resist[index][p][1] = 15.0f;
        g->roll_speed[index][p] = p == 0 ? 1.0f : 0.0f;
    }
    for (int s = 0; s < TILE_ROOST_SLOTS; s++)
        roost_params_defaults(&g->roost[index][s]);
    g->tile_texture[index] = 0;
    g->tile_image[index] = nullptr;
    g->tile_image_w[index] = g->tile_image_h[index] = 0;
    g->tile_match[index] = 0;
}

// Fits tex_image_get to the loader's signature: it writes through a pointer to non-const pixels,
// so a local takes the result, and the caller's pointer changes only on success.
static int manager_image(const char* name, const unsigned char** pixels, int* w, int* h)
{
    unsigned char* p = nullptr;
    if (!tex_image_get(name, &p, w, h))
        return 0;
    *pixels = p;
    return 1;
}

// The parsers reach textures only through these two pointers, so they can be replaced, and either
// may be null: the callers test it first.
tileinfo_loaders tileinfo_texture_loaders = {track_manager_texture, manager_image};

static void warn(const char* format, ...) __attribute__((format(printf, 1, 2)));
static void warn(const char* format, ...)
{
    // Longer text is cut by vsnprintf. The precisions in the formats, such as %.900s, keep the end
    // of the message and its line feed inside the buffer.
    char text[1100];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    msg_print(text);
}

// Names from track files must stay inside the data folders.
static int name_usable(const char* name)
{
    // A leading "!" keeps the texture at full detail; the data name follows it.
    if (fs_data_name_is_safe(name[0] == '!' ? name + 1 : name))
        return 1;
    warn("tileinfo warning: texture name '%.900s' is not a data name\n", name);
    return 0;
}

// Gives 0 for a refused name or when there is no loader; the roost textures come through here.
static unsigned load_texture(const char* name)
{
    if (!name_usable(name) || !tileinfo_texture_loaders.texture)
        return 0;
    return tileinfo_texture_loaders.texture(name);
}

// The type's own texture: a GL texture, or under software composition an
// image in memory.
struct tile_texture {
    unsigned texture;
    const unsigned char* image;
    int w, h;
};

static void load_tile_texture(const ground* g, const char* name, tile_texture* t)
{
    // Cleared before any test, so a refused name or a missing loader leaves no texture and no
    // image rather than stale values.
    t->texture = 0;
    t->image = nullptr;
    t->w = t->h = 0;
    if (!name_usable(name))
        return;
    // The texture manager and the image loader stand in grey for a file
    // they cannot find: say which one.
    if (data_file* f = fs_open(name, "rb"))
        fs_close(f);
    else
        warn("tileinfo warning: tile texture '%.900s' not found; the tile shows grey\n", name);
    // Only one of the two results is filled: an image under software composition, a texture
    // otherwise. The open above serves the warning alone; the loader is called even for a file
    // that wasn't found.
    if (g->render_method == RENDER_METHOD_SOFTWARE) {
        if (tileinfo_texture_loaders.image &&
            !tileinfo_texture_loaders.image(name, &t->image, &t->w, &t->h)) {
            t->image = nullptr;
            t->w = t->h = 0;
        }
    } else if (tileinfo_texture_loaders.texture) {
        t->texture = tileinfo_texture_loaders.texture(name);
    }
}

// The match name: after the last "/", or the whole name less a leading "@".
static char* match_name_of(const char* texture_name)
{
    // "@ground/dirt.png" and "@dirt.png" both give "dirt.png". The copy belongs to the caller, and
    // is null when memory runs out.
    const char* slash = strrchr(texture_name, '/');
    const char* m = slash ? slash + 1 : (texture_name[0] == '@' ? texture_name + 1 : texture_name);
    size_t len = strlen(m);
    char* out = (char*)malloc(len + 1);
    if (out)
        memcpy(out, m, len + 1);
    return out;
}

// The type being described. Nothing reaches the ground until "addtile", so lines after the last
// "addtile" are dropped. The counts tell how many points and slots the file has filled; the rest
// hold defaults.
struct tile_builder {
    tile_texture tex;
    char name[1024];
    float friction[TILE_CURVE_POINTS][2];   // value, speed
    float roll[TILE_CURVE_POINTS][3];       // a, b, speed
    roost_params roost[TILE_ROOST_SLOTS];
    int friction_count, roll_count, roost_count;
};

static void builder_reset(tile_builder* b, unsigned roost_texture)
{
    b->tex.texture = 0;
    b->tex.image = nullptr;
    b->tex.w = b->tex.h = 0;
    b->name[0] = 0;
    for (int p = 0; p < TILE_CURVE_POINTS; p++) {
        b->friction[p][0] = 1.0f;
        b->friction[p][1] = p == 0 ? 1.0f : 0.0f;
        b->roll[p][0] = 5.0f;
        b->roll[p][1] = 15.0f;
        b->roll[p][2] = p == 0 ? 1.0f : 0.0f;
    }
    for (int s = 0; s < TILE_ROOST_SLOTS; s++) {
        roost_params_defaults(&b->roost[s]);
        // Each slot starts with the shared roost texture, which a "texture=" in the roost line may
        // replace.
        b->roost[s].texture = roost_texture;
    }
    b->friction_count = b->roll_count = b->roost_count = 0;
}

// Sorts the first `count` points by their speed (column `key`) by exchange.
template <int W>
static void sort_points(float (*pts)[W], int count, int key)
{
    for (int i = 0; i < count; i++)
        for (int j = i + 1; j < count; j++)
            if (pts[j][key] < pts[i][key])
                for (int c = 0; c < W; c++) {
                    // Whole rows change places, so the values stay with their speed. Speeds 30,
                    // 10, 20 become 10, 30, 20 in the first pass and 10, 20, 30 in the second.
                    float t = pts[i][c];
                    pts[i][c] = pts[j][c];
                    pts[j][c] = t;
                }
}

static void builder_commit(ground* g, tile_builder* b, char** names)
{
    // Needs a free type; the reading loop tests this before each line, and a line commits one type
    // at most.
    int t = g->tile_type_count;
    g->tile_texture[t] = b->tex.texture;
    g->tile_image[t] = b->tex.image;
    g->tile_image_w[t] = b->tex.w;
    g->tile_image_h[t] = b->tex.h;
    // Only the points read are sorted. The unfilled ones after the first have speed 0 and would
    // otherwise move to the front.
    sort_points(b->friction, b->friction_count, 1);
    sort_points(b->roll, b->roll_count, 2);
    for (int p = 0; p < TILE_CURVE_POINTS; p++) {
        g->friction_value[t][p] = b->friction[p][0];
        g->friction_speed[t][p] = b->friction[p][1];
        g->roll_resist[t][p][0] = b->roll[p][0];
        g->roll_resist[t][p][1] = b->roll[p][1];
        g->roll_speed[t][p] = b->roll[p][2];
    }
    for (int s = 0; s < TILE_ROOST_SLOTS; s++)
        g->roost[t][s] = b->roost[s];
    names[t] = match_name_of(b->name);
    g->tile_type_count = t + 1;
}

// Splits a roost value into tokens; a double quote runs to the next one
// and may hold blanks. Returns the next position, or null at the end.
static const char* next_token(const char* p, char* out, int cap)
{
    // Quotes are dropped and may start in mid-token: texture="my dust.png" gives the token
    // texture=my dust.png. An unclosed quote runs to the end of the text. A token too long for the
    // buffer is cut but still consumed whole, so the next call starts at the right place.
    while (*p == ' ' || *p == '\t')
        p++;
    if (!*p)
        return nullptr;
    int n = 0;
    while (*p && *p != ' ' && *p != '\t') {
        if (*p == '"') {
            p++;
            while (*p && *p != '"') {
                if (n < cap - 1)
                    out[n++] = *p;
                p++;
            }
            if (*p == '"')
                p++;
        } else {
            if (n < cap - 1)
                out[n++] = *p;
            p++;
        }
    }
    out[n] = 0;
    return p;
}

// The kind decides the type parse_roost writes through: float, unsigned byte, signed byte or
// texture number. It has to agree with the field at the offset, as the cast hides a mismatch from
// the compiler.
enum roost_field_kind { RF_SPLASH, RF_FLOAT, RF_BYTE, RF_FADE, RF_TEXTURE };

struct roost_key {
    const char* key;
    roost_field_kind kind;
    size_t offset;
};

#define RK(k, kind, field) {k, kind, offsetof(roost_params, field)}
// The "=" is part of each key, so "r=" can't match "randomize=" and the order of the entries
// doesn't matter.
static const roost_key roost_keys[] = {
    RK("splash=", RF_SPLASH, mode),
    RK("count=", RF_FLOAT, count),
    RK("dig=", RF_FLOAT, dig),
    RK("slip_threshold=", RF_FLOAT, slip_threshold),
    RK("slow_angle=", RF_FLOAT, slow_angle),
    RK("fast_angle=", RF_FLOAT, fast_angle),
    RK("slow_speed=", RF_FLOAT, slow_speed),
    RK("fast_speed=", RF_FLOAT, fast_speed),
    RK("size=", RF_FLOAT, size),
    RK("grow=", RF_FLOAT, grow),
    RK("drag=", RF_FLOAT, drag),
    RK("vscale=", RF_FLOAT, vscale),
    RK("randomize=", RF_FLOAT, randomize),
    RK("r=", RF_BYTE, r),
    RK("g=", RF_BYTE, g),
    RK("b=", RF_BYTE, b),
    RK("a=", RF_BYTE, a),
    RK("fade_r=", RF_FADE, fade_r),
    RK("fade_g=", RF_FADE, fade_g),
    RK("fade_b=", RF_FADE, fade_b),
    RK("fade_a=", RF_FADE, fade_a),
    RK("texture=", RF_TEXTURE, texture),
};
#undef RK

// The low 8 bits of a value truncated toward zero; clamped first so the
// conversion is defined for any float.
static int low_byte_of(float v)
{
    // Only NaN differs from itself; it becomes 0.
    if (!(v == v))
        return 0;
    // The largest float below 2^31; the next one up wouldn't fit in an int.
    if (v > 2147483520.0f)
        v = 2147483520.0f;
    if (v < -2147483520.0f)
        v = -2147483520.0f;
    // Values wrap rather than saturate: 300 gives 44, and -2 gives 254, which is -2 again as a
    // signed byte.
    return (int)v & 0xff;
}

static void parse_roost(roost_params* r, const char* value)
{
    char tok[1024];
    const char* p = value;
    while ((p = next_token(p, tok, sizeof tok)) != nullptr) {
        const roost_key* k = nullptr;
        for (const roost_key& c : roost_keys)
            if (strncmp(tok, c.key, strlen(c.key)) == 0) {
                k = &c;
                break;
            }
        if (!k) {
            warn("tileinfo warning: unknown roost parameter '%.40s'\n", tok);
            continue;
        }
        const char* arg = tok + strlen(k->key);
        char* field = (char*)r + k->offset;
        // Handled before the number scan, because the argument is a name.
        if (k->kind == RF_TEXTURE) {
            *(unsigned*)field = load_texture(arg);
            continue;
        }
        float v = 0;
        int ok = track_scan_text(arg, "%f", &v) == 1;
        // A bad number stores 0 and not the field's default.
        if (!ok)
            v = 0;
        // "bad count" and so on: the key without its "=".
        if (!ok && k->kind != RF_SPLASH)
            warn("tileinfo warning: bad %.*s\n", (int)strlen(k->key) - 1, k->key);
        switch (k->kind) {
        case RF_SPLASH:
            // "splash=0" leaves the mode 1 set by the caller.
            if (v != 0)
                r->mode = 2;
            break;
        case RF_FLOAT:
            *(float*)field = v;
            break;
        case RF_BYTE:
            *(uint8_t*)field = (uint8_t)low_byte_of(v);
            break;
        // A fade of -256 becomes -2 after the scaling; anything between -128 and 128 is truncated
        // to 0.
        case RF_FADE:
            *(int8_t*)field = (int8_t)(uint8_t)low_byte_of(v * TICK);
            break;
        case RF_TEXTURE:
            break;
        }
    }
}

static int is_line_break(char c) { return c == '\n' || c == '\r'; }

// Every type's match code from the match names of all of them (a type
// whose name names no other matches only itself); the names are freed.
static void finish_match_codes(ground* g, char** names)
{
    const int count = g->tile_type_count;
    for (int t = 0; t < count; t++) {
        int code = names[t] ? tileinfo_match_name(names[t], names, count) : -1;
        // A type without a match gets its own index in both places with mask 0: type 3 gives
        // 0x030300.
        g->tile_match[t] = code == -1 ? (t << 16) | (t << 8) : code;
    }
    for (int t = 0; t < count; t++)
        free(names[t]);
}

void tileinfo_parse(ground* g, data_file* f)
{
    char* names[TILE_TYPE_MAX] = {};
    tile_builder b;
    // Loaded once and shared by all the types of the file.
    unsigned roost_texture = load_texture("@roost.png");
    builder_reset(&b, roost_texture);
    char line[1024];
    // The count is tested first, so no line is read once the table is full.
    while (g->tile_type_count < TILE_TYPE_MAX && fs_gets(f, line, sizeof line)) {
        char* value;
        const char* kw = track_split_line(line, &value);
        if (!kw)
            continue;
        if (strcmp(kw, "texture") == 0) {
            load_tile_texture(g, value, &b.tex);
            snprintf(b.name, sizeof b.name, "%s", value);
        } else if (strcmp(kw, "friction") == 0) {
            float v, s;
            if (b.friction_count >= TILE_CURVE_POINTS) {
                warn("tileinfo warning: too many friction points\n");
            } else if (track_scan_text(value, "%f %f", &v, &s) < 2 || !std::isfinite(v) || !std::isfinite(s)) {
                warn("tileinfo warning: bad friction parameters\n");
            } else {
                // Negative friction becomes 0 and the speed is raised to the floor: "-0.5 0" is
                // stored as 0 at 2^-20. NaN was refused above, which the sort's comparisons rely
                // on.
                b.friction[b.friction_count][0] = v < 0 ? 0 : v;
                b.friction[b.friction_count][1] = s > MIN_SPEED ? s : MIN_SPEED;
                b.friction_count++;
            }
        } else if (strcmp(kw, "roll_resist") == 0) {
            float ra, rb, s;
            if (b.roll_count >= TILE_CURVE_POINTS) {
                warn("tileinfo warning: too many roll_resist points\n");
            } else if (track_scan_text(value, "%f %f %f", &ra, &rb, &s) < 3 || !std::isfinite(ra) ||
                       !std::isfinite(rb) || !std::isfinite(s)) {
                warn("tileinfo warning: bad roll_resist parameters\n");
            } else {
                b.roll[b.roll_count][0] = ra < 0 ? 0 : ra;
                b.roll[b.roll_count][1] = rb < 0 ? 0 : rb;
                b.roll[b.roll_count][2] = s > MIN_SPEED ? s : MIN_SPEED;
                b.roll_count++;
            }
        } else if (strcmp(kw, "roost") == 0) {
            if (b.roost_count >= TILE_ROOST_SLOTS) {
                warn("tileinfo warning: too many roost types\n");
            } else {
                // The slot is taken before its parameters are read, so a line with bad parameters
                // still counts.
                roost_params* r = &b.roost[b.roost_count++];
                r->mode = 1;
                parse_roost(r, value);
            }
        } else if (strcmp(kw, "addtile") == 0) {
            builder_commit(g, &b, names);
            // Back to defaults, so a type inherits nothing from the one before it.
            builder_reset(&b, roost_texture);
        } else {
            warn("tileinfo warning: Unknown identifier '%.950s'\n", kw);
        }
    }
    finish_match_codes(g, names);
}

void texturelist_parse(ground* g, data_file* f)
{
    char* names[TILE_TYPE_MAX] = {};
    unsigned roost_texture = load_texture("@roost.png");
    char line[1024];
    while (g->tile_type_count < TILE_TYPE_MAX && fs_gets(f, line, sizeof line)) {
        char* p = line;
        while (*p == ' ' || *p == '\t' || is_line_break(*p))
            p++;
        if (!*p)
            continue;
        // Strip the line's end: LF, and the CR of CRLF files.
        size_t len = strlen(p);
        while (len > 0 && is_line_break(p[len - 1]))
            p[--len] = 0;
        float fr = 1.0f, ra = 5.0f, rb = 15.0f;
        int used = 0;
        const char* path = p;
        // The optional form is three numbers and then the path: "0.8 5 15 dirt.png" gives friction
        // 0.8, resistance 5 and 15, and "dirt.png". %n stores how far the scan got, and stays 0 if
        // it stopped earlier.
        if (track_scan_text(p, "%f %f %f %n", &fr, &ra, &rb, &used) >= 3 && used > 0 && std::isfinite(fr) &&
            std::isfinite(ra) && std::isfinite(rb)) {
            path = p + used;
        } else {
            // The scan may have stored some numbers before failing. "1 2 dirt.png" goes back to
            // the defaults and is taken whole as the path.
            fr = 1.0f;
            ra = 5.0f;
            rb = 15.0f;
        }
        char name[1100];
        snprintf(name, sizeof name, "@%s", path);
        int t = g->tile_type_count;
        tile_type_set_defaults(g, t);
        // The same values at each point make flat curves, so friction and resistance don't change
        // with speed.
        for (int q = 0; q < TILE_CURVE_POINTS; q++) {
            g->friction_value[t][q] = fr;
            g->roll_resist[t][q][0] = ra;
            g->roll_resist[t][q][1] = rb;
        }
        for (int s = 0; s < TILE_ROOST_SLOTS; s++)
            g->roost[t][s].texture = roost_texture;
        // The first slot is switched on with default parameters; the others stay at mode 0.
        g->roost[t][0].mode = 1;
        tile_texture tex;
        load_tile_texture(g, name, &tex);
        g->tile_texture[t] = tex.texture;
        g->tile_image[t] = tex.image;
        g->tile_image_w[t] = tex.w;
        g->tile_image_h[t] = tex.h;
        names[t] = match_name_of(name);
        g->tile_type_count = t + 1;
    }
    finish_match_codes(g, names);
}

// Index of the first type whose base name (text up to its first ".")
// equals the given text of length len; -1 when none.
static int find_base(const char* text, size_t len, const char* const* names, int count)
{
    for (int t = 0; t < count; t++) {
        const char* n = names[t];
        if (!n)
            continue;
        const char* dot = strchr(n, '.');
        size_t blen = dot ? (size_t)(dot - n) : strlen(n);
        // The lengths must agree too, or "dirt" would match "dirt2.png". With duplicates the
        // lowest index wins.
        if (blen == len && strncmp(n, text, len) == 0)
            return t;
    }
    return -1;
}

// Reads names of the form first-second-mask. With "dirt.png" as type 0 and "grass.png" as type 1,
// "dirt-grass-0110.png" gives i = 0, j = 1, mask 6 and the code 0x000106. The result is -1 when
// there is no dash or the first part names no type.
int tileinfo_match_name(const char* name, const char* const* names, int count)
{
    const char* dash = strchr(name, '-');
    if (!dash)
        return -1;
    int i = find_base(name, (size_t)(dash - name), names, count);
    if (i < 0)
        return -1;
    const char* rest = dash + 1;
    // "dirt-alt2.png" gets the code "dirt.png" has for itself. rest[3] is read only after three
    // characters matched, so at worst it is the terminator.
    if (strncmp(rest, "alt", 3) == 0 && rest[3] >= '0' && rest[3] <= '9')
        return (i << 16) | (i << 8);
    const char* dash2 = strchr(rest, '-');
    size_t blen = dash2 ? (size_t)(dash2 - rest) : strlen(rest);
    int j = find_base(rest, blen, names, count);
    if (j < 0)
        return (int)((unsigned)i << 16 | 0xffffff00u);
    int mask = 0;
    if (dash2) {
        const char* d = dash2 + 1;
        int ok = 1;
        // Stops at the end of a short name ("dirt-grass-" or "-01").
        for (int q = 0; q < 4 && ok; q++)
            if (d[q] != '0' && d[q] != '1')
                ok = 0;
        // The first digit is the highest bit. If the four characters aren't all 0 or 1, the mask
        // stays 0 and the pair of types still counts.
        if (ok)
            mask = (d[0] - '0') << 3 | (d[1] - '0') << 2 | (d[2] - '0') << 1 | (d[3] - '0');
    }
    return (int)((unsigned)i << 16 | (unsigned)j << 8 | (unsigned)mask);
}
