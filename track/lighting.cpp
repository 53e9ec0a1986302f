/*
 * Turns a track's lighting text file into the track_lighting state, then passes the sun to the
 * ground shading and the fog to GL. Control starts in track_read_lighting: values go back to
 * defaults, each line is split and dispatched by its identifier, and sky textures still at 0 are
 * filled in afterwards, so a missing file gives the default light. Flares are built up over
 * several lines in one scratch lens_flare until a closing line adds it to the list. Texture
 * loading and fog go through the lighting_gl hooks.
 */
#include "track/lighting.h"
#include <cmath>
#include <cstdio>
#include <cstring>
#include "foundation/data_file.h"
#include "foundation/gl_ext.h"
#include "foundation/msg_ring.h"
#include "track/shading.h"
#include "track/track_file_util.h"

// The sun starts out already normalised: 0.57735026 is 1 / sqrt(3), what normalise_sun() makes of
// (1, 1, 1).
track_lighting_state track_lighting = {
    {0.57735026f, 0.57735026f, 0.57735026f},
    {1.0f, 1.0f, 1.0f},
    {0.5f, 0.5f, 0.5f},
    {0.2f, 0.2f, 0.2f},
    {0, 0, 0, 0, 0},
    0,
    {nullptr, 0, 0, (int)sizeof(lens_flare)},
    {1.0f, 1.0f, 1.0f, 1.0f},
    0.0f,
};

// GL fog only with a context; headless tools and tests get none.
static void gl_fog(float density, const float colour[4])
{
    if (!gl_caps.context)
        return;
    glFogi(GL_FOG_MODE, GL_EXP);
    glFogf(GL_FOG_DENSITY, density);
    glFogfv(GL_FOG_COLOR, colour);
}

lighting_gl_hooks lighting_gl = {track_manager_texture, gl_fog};

static const char* const sky_defaults[SKY_FACES] = {"@sky-n.ppm", "@sky-e.ppm", "@sky-s.ppm",
                                                   "@sky-w.ppm", "@sky-u.ppm"};
static const char* const sky_keys[SKY_FACES] = {"sky_n", "sky_e", "sky_s", "sky_w", "sky_u"};

// Names from a track file must stay inside the data folders ("!" asks for
// full detail and is not part of the name).
static unsigned load_texture(const char* name)
{
    // Only the check skips the "!": for "!road.ppm" it tests "road.ppm", but the loader still gets
    // the full name with its mark. A refused name yields 0, which counts as no texture.
    const char* data_name = name[0] == '!' ? name + 1 : name;
    if (!fs_data_name_is_safe(data_name)) {
        msg_printf("lighting warning: texture name '%.900s' is not a data name", name);
        return 0;
    }
    return lighting_gl.load_texture ? lighting_gl.load_texture(name) : 0;
}

static void new_flare(lens_flare* f)
{
    memset(f, 0, sizeof *f);
    for (int i = 0; i < FLARE_MAX_ELEMENTS; i++) {
        f->colour[i][0] = f->colour[i][1] = f->colour[i][2] = 1.0f;
        f->size[i] = 1.0f;
    }
    f->kind = FLARE_VECTOR;
}

static void reset(void)
{
    track_lighting_state& L = track_lighting;
    for (int i = 0; i < 3; i++) {
        L.sun_direction[i] = 1.0f;
        L.sun_colour[i] = 1.0f;
        L.ambient[i] = 0.5f;
        L.global_ambient[i] = 0.2f;
    }
    for (int i = 0; i < SKY_FACES; i++)
        L.sky[i] = 0;
    L.sky_env = 0;
    // The previous track's flares go before the array is set up anew, so reading tracks one after
    // another does not pile them up.
    util_array_free(&L.flares);
    util_array_init(&L.flares, (int)sizeof(lens_flare));
    L.fog_density = 0.0f;
}

static void add_element(lens_flare* f, const char* value)
{
    // A ninth element is dropped before its texture is loaded.
    if (f->element_count >= FLARE_MAX_ELEMENTS)
        return;
    float g, h, r, gr, b, size;
    char name[1024];
    // Scanned into locals first: a line with fewer than all seven values leaves the flare and its
    // element_count untouched.
    if (track_scan_text(value, " [ %f %f ] [ %f %f %f ] %f %1023s", &g, &h, &r, &gr, &b, &size, name) < 7)
        return;
    const int i = f->element_count++;
    f->placement[i][0] = g;
    f->placement[i][1] = h;
    f->colour[i][0] = r;
    f->colour[i][1] = gr;
    f->colour[i][2] = b;
    f->size[i] = size;
    f->texture[i] = load_texture(name);
}

// Closes the flare: its elements must stand on earlier lines, since this line supplies the anchor
// and kind, appends the flare and clears the scratch one for the next. Anchor numbers that are not
// read stay 0 from new_flare().
static void finish_flare(lens_flare* f, const char* value, int kind)
{
    track_scan_text(value, " [ %f %f %f ] ", &f->anchor[0], &f->anchor[1], &f->anchor[2]);
    f->kind = kind;
    util_array_append(&track_lighting.flares, f);
    new_flare(f);
}

static void read_fog(const char* value)
{
    float c[3], d;
    if (track_scan_text(value, " [ %f %f %f ] %f ", &c[0], &c[1], &c[2], &d) != 4)
        return;
    // GL refuses a negative density; a wild number would fog every frame.
    if (!std::isfinite(c[0]) || !std::isfinite(c[1]) || !std::isfinite(c[2]) || !std::isfinite(d) ||
        d < 0) {
        msg_print("lighting warning: bad fog parameters");
        return;
    }
    // Three floats only; the fourth, alpha, keeps the 1.0 of the initialiser.
    memcpy(track_lighting.fog_colour, c, sizeof c);
    track_lighting.fog_density = d;
}

// One line's identifier and value; 0 for an unknown identifier.
static int read_line(const char* key, const char* value, lens_flare* building)
{
    track_lighting_state& L = track_lighting;
    const struct {
        const char* key;
        float* field;
    } vectors[] = {
        {"sun_vector", L.sun_direction},
        {"sun_color", L.sun_colour},
        {"ambient", L.ambient},
        {"global_ambient", L.global_ambient},
    };
    for (const auto& v : vectors) {
        if (strcmp(key, v.key) == 0) {
            // The result is not checked: components the scan does not store keep their earlier
            // values, which are the reset() defaults unless a previous line set them.
            track_scan_text(value, " [ %f %f %f ] ", &v.field[0], &v.field[1], &v.field[2]);
            return 1;
        }
    }
    for (int i = 0; i < SKY_FACES; i++) {
        if (strcmp(key, sky_keys[i]) == 0) {
            L.sky[i] = load_texture(value);
            return 1;
        }
    }
    if (strcmp(key, "sky_env") == 0)
        L.sky_env = load_texture(value);
    else if (strcmp(key, "flare_element") == 0)
        add_element(building, value);
    else if (strcmp(key, "flare_point") == 0)
        finish_flare(building, value, FLARE_POINT);
    else if (strcmp(key, "flare_vector") == 0)
        finish_flare(building, value, FLARE_VECTOR);
    else if (strcmp(key, "fog") == 0)
        read_fog(value);
    else
        return 0;
    return 1;
}

static int is_blank(char c) { return c == ' ' || c == '\t'; }

// One line (at most 1023 bytes of it: a longer one's rest is no line of its
// own) into line; 0 at the end of the file.
static int next_line(data_file* f, char (&line)[1024])
{
    if (!fs_gets(f, line, (int)sizeof line))
        return 0;
    const size_t n = strlen(line);
    // A full buffer without a newline means the line goes on, so the rest is discarded. With 1022
    // characters and a newline the buffer is full too, but the line is complete; draining there
    // would swallow the next one.
    if (n == sizeof line - 1 && line[n - 1] != '\n') {
        int c;
        while ((c = fs_getc(f)) >= 0 && c != '\n') {
        }
    }
    return 1;
}

static void read_lines(data_file* f, const char* path)
{
    // Lives across the whole loop because a flare spans several lines; elements with no closing
    // line after them are dropped at the end.
    lens_flare building;
    new_flare(&building);
    char line[1024];
    for (int number = 1; next_line(f, line); number++) {
        size_t n = strlen(line);
        // Trailing blanks are no part of a value.
        while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r' || is_blank(line[n - 1])))
            line[--n] = 0;
        char* value;
        const char* key = track_split_line(line, &value);
        if (!key)
            continue;
        if (!read_line(key, value, &building)) {
            // Reading stops here: the maker hears what is left out.
            char unknown[401];
            // Copied because the key may point into line, which the counting loop below
            // overwrites.
            snprintf(unknown, sizeof unknown, "%s", key);
            int later = 0;
            // Counts only lines that yield a key, so the message leaves out those with nothing to
            // read.
            while (next_line(f, line))
                later += track_split_line(line, &value) != nullptr;
            msg_printf("Error reading lighting: Unknown identifier '%.400s' in '%.400s' line %d; %d later lines "
                       "are not read\n",
                       unknown, path, number, later);
            break;
        }
    }
}

// A sun with no direction lights nothing sensibly: the default takes over.
static void normalise_sun(void)
{
    float* d = track_lighting.sun_direction;
    double len = sqrt((double)d[0] * d[0] + (double)d[1] * d[1] + (double)d[2] * d[2]);
    // Written as a negated comparison so that a NaN length is caught as well as zero.
    if (!(len > 0) || !std::isfinite(len)) {
        msg_print("lighting warning: bad sun_vector, using the default");
        d[0] = d[1] = d[2] = 1.0f;
        len = sqrt(3.0);
    }
    for (int i = 0; i < 3; i++)
        d[i] = (float)(d[i] / len);
}

void track_read_lighting(const char* path)
{
    reset();
    data_file* f = path ? fs_open(path, "rb") : nullptr;
    if (f) {
        read_lines(f, path);
        fs_close(f);
    }
    // The defaults apply with or without a file.
    normalise_sun();
    track_lighting_state& L = track_lighting;
    // Runs after the file is read, so a face whose named texture was refused or came back as 0
    // also gets its default.
    for (int i = 0; i < SKY_FACES; i++)
        if (!L.sky[i])
            L.sky[i] = load_texture(sky_defaults[i]);
    if (!L.sky_env)
        L.sky_env = load_texture("@sky-env.ppm");

    // Must follow normalise_sun(), so that the shading receives a unit direction.
    memcpy(shading_current_sun.direction, L.sun_direction, sizeof L.sun_direction);
    memcpy(shading_current_sun.color, L.sun_colour, sizeof L.sun_colour);
    memcpy(shading_current_sun.ambient, L.ambient, sizeof L.ambient);

    // Called even at density 0, so that a track without fog replaces the density left by the one
    // before.
    if (lighting_gl.set_fog)
        lighting_gl.set_fog(L.fog_density, L.fog_colour);
}

void track_free_lighting(void)
{
    util_array_free(&track_lighting.flares);
}
