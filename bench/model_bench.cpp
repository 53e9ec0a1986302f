// Model costs: software skinning of a rider-sized mesh, and drawing a field
// of statues offscreen through each drawing path.
//
// usage: bench_model_bench [frames]   (run from the build folder, so the base
// archive with the default models is found)
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "foundation/gl_ext.h"
#include "foundation/model.h"
#include "foundation/shader.h"
#include "foundation/texture.h"
#include "platform/volp_test_window.h"

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point t0)
{
    return std::chrono::duration<double>(clock_type::now() - t0).count();
}

// 5000 vertices, 9 bones; each vertex weighted on two or three bones, as a
// rider's skin is (the others 0), or on all nine.
void bench_skinning(bool all_bones)
{
    const int n = 5000, bones = 9;
    model* m = model_new_mesh("bench", n, 0, bones);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> any(-1, 1);
    for (int i = 0; i < n; i++) {
        for (int k = 0; k < 3; k++) {
            // The offset 3 * n places the data in the second block of n vertices, so vertex 0
            // starts at float 15000.
            m->positions[3 * n + 3 * i + k] = any(rng);
            m->normals[3 * n + 3 * i + k] = k == 1 ? 1.0f : 0.0f;
            m->tangents[3 * n + 3 * i + k] = k == 0 ? 1.0f : 0.0f;
        }
        float* w = m->weights + bones * i;
        int first = (int)(rng() % bones);
        for (int j = 0; j < bones; j++)
            w[j] = all_bones ? 1.0f / bones : 0.0f;
        // Offsets 0, 1 and 4 modulo 9 never meet, so three different bones get weights that sum to
        // 1. With first = 7 they are bones 7, 8 and 2.
        if (!all_bones) {
            w[first] = 0.6f;
            w[(first + 1) % bones] = 0.3f;
            w[(first + 4) % bones] = 0.1f;
        }
    }
    float pivots[3 * bones], moves[3 * bones], mats[9 * bones];
    for (int j = 0; j < bones; j++) {
        float a = 0.1f * (float)j, c = cosf(a), s = sinf(a);
        const float r[9] = {c, s, 0, -s, c, 0, 0, 0, 1};
        for (int k = 0; k < 9; k++)
            mats[9 * j + k] = r[k];
        for (int k = 0; k < 3; k++) {
            pivots[3 * j + k] = any(rng);
            moves[3 * j + k] = any(rng);
        }
    }
    int rounds = 0;
    auto t0 = clock_type::now();
    // Fifty skins run between two looks at the clock, so reading it adds next to nothing to the
    // figure; rounds ends as a multiple of 50 and is at least 50.
    while (seconds_since(t0) < 1.0) {
        for (int i = 0; i < 50; i++)
            model_skin(m, pivots, moves, mats, bones);
        rounds += 50;
    }
    double us = seconds_since(t0) / rounds * 1e6;
    printf("skin 5000 vertices, 9 bones (%s): %.1f us per skin, %.1f ns per vertex\n",
           all_bones ? "all nine weighted" : "three weighted", us, us * 1000 / n);
    model_free(m);
}

// The model is shared, not owned: the field repeats four of them. yaw is in degrees, as glRotatef
// takes it.
struct placed {
    model* m;
    unsigned tex;
    float x, z, yaw;
};

// 100 statues on a 10 by 10 grid 12 ft apart, seen from above one corner.
void draw_field(const std::vector<placed>& field, unsigned env, bool shaders)
{
    glClearColor(0.4f, 0.6f, 0.8f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-0.25, 0.25, -0.1875, 0.1875, 0.25, 1000);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotatef(25, 1, 0, 0);
    glRotatef(-45, 0, 1, 0);
    const float eye[3] = {-30, 40, -30};
    glTranslatef(-eye[0], -eye[1], -eye[2]);
    model_set_camera(eye);
    const float sun[4] = {0.4f, 1, 0.3f, 0}, white[4] = {1, 1, 1, 1};
    glEnable(GL_DEPTH_TEST);
    // The environment pass draws the same surfaces again at equal depth; GL_LESS would throw them
    // away.
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_CULL_FACE);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    // GL transforms a light position by the modelview matrix of the moment, so this must come
    // after the camera is set and before a statue's own matrix. The fourth value 0 makes it a
    // direction, like the sun.
    glLightfv(GL_LIGHT0, GL_POSITION, sun);
    glMaterialfv(GL_FRONT, GL_AMBIENT, white);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, white);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    if (shaders)
        shader_use(SHADER_LIT);
    unsigned bound = 0;
    for (const placed& p : field) {
        if (p.tex != bound)
            glBindTexture(GL_TEXTURE_2D, bound = p.tex);
        glPushMatrix();
        glTranslatef(p.x, 0, p.z);
        glRotatef(p.yaw, 0, 1, 0);
        const float at[3] = {p.x, 0, p.z};
        model_draw_lit_simple(p.m, at);
        glPopMatrix();
    }
    // The environment pass over the reflective meshes.
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    glBindTexture(GL_TEXTURE_2D, env);
    if (shaders)
        shader_use(SHADER_ENV);
    for (const placed& p : field) {
        if (!model_has_reflection(p.m))
            continue;
        // The same turn as the glRotatef below, as a row-by-row matrix. With yaw = 90, c is 0 and
        // s is 1, so the model's x axis points along -z.
        float c = cosf(p.yaw * 0.0174532925f), s = sinf(p.yaw * 0.0174532925f);
        const float rot[9] = {c, 0, s, 0, 1, 0, -s, 0, c};
        const float at[3] = {p.x, 0, p.z};
        glPushMatrix();
        glTranslatef(p.x, 0, p.z);
        glRotatef(p.yaw, 0, 1, 0);
        model_draw_reflection_simple(p.m, eye, at, rot);
        glPopMatrix();
    }
    glDisable(GL_BLEND);
    // Needed for the next frame: draw_field chooses a program when shaders is set but doesn't ask
    // for the fixed path at its start.
    shader_use(SHADER_FIXED);
}

void bench_drawing(int frames)
{
    volp_window* w = volp_test_window_open(640, 480);
    if (!w) {
        printf("draw 100 statues: no GL window\n");
        return;
    }
    glx_load_extensions();
    shader_build_all();
    const char* names[4][2] = {{"@haybale.qd", "@haybale.png"},
                               {"@tyrestack.qd", "@tyrestack.png"},
                               {"@tree.qd", "@tree.png"},
                               {"@startgate.qd", "@startgate.ppm"}};
    model* models[4];
    unsigned textures[4];
    for (int i = 0; i < 4; i++) {
        models[i] = model_get(names[i][0]);
        textures[i] = tex_get(names[i][1]);
        if (!models[i]) {
            printf("draw 100 statues: %s missing (run from the build folder)\n", names[i][0]);
            volp_test_window_close(w);
            return;
        }
    }
    unsigned env = textures[3];
    std::vector<placed> field;
    // Column i % 10, row i / 10: statue 37 stands at x = 84, z = 36 with model 1. Yaw goes past
    // 360 degrees, which simply wraps.
    for (int i = 0; i < 100; i++)
        field.push_back({models[i % 4], textures[i % 4], 12.0f * (float)(i % 10), 12.0f * (float)(i / 10),
                         37.0f * (float)i});
    struct variant {
        const char* name;
        bool shaders, immediate, lists;
    } variants[] = {
        {"display lists, fixed function", false, false, true},
        {"display lists, GLSL", true, false, true},
        {"vertex arrays, fixed function", false, false, false},
        {"immediate mode, fixed function", false, true, false},
    };
    // Display lists are set aside for the paths that draw without them.
    std::vector<std::pair<model*, unsigned>> lists;
    // Walks the meshes of each detail level, since drawing may pick another level than the first.
    // The list ids are saved because setting display_list to 0 would lose them; they go back for
    // the list variants and at the end.
    for (model* m : models)
        for (model* l = m; l; l = l->next_lod)
            for (model* mesh = l; mesh; mesh = mesh->next)
                lists.push_back({mesh, mesh->display_list});
    for (const variant& v : variants) {
        for (auto& [mesh, list] : lists)
            mesh->display_list = v.lists ? list : 0;
        model_cache.no_vertex_arrays = v.immediate;
        int saved = gl_caps.fragment_shader;
        // Without programs the reflection pass computes its coordinates.
        gl_caps.fragment_shader = v.shaders ? saved : 0;
        draw_field(field, env, v.shaders); // warm-up
        // Waits for the warm-up to finish, so that its work doesn't run into the timed frames. The
        // counters are cleared after it for the same reason, as they are divided by frames below.
        glFinish();
        model_cache.vertices_drawn = model_cache.triangles_drawn = 0;
        auto t0 = clock_type::now();
        for (int f = 0; f < frames; f++)
            draw_field(field, env, v.shaders);
        glFinish();
        double ms = seconds_since(t0) / frames * 1000;
        gl_caps.fragment_shader = saved;
        printf("draw 100 statues, %s: %.2f ms per frame (%d vertices, %d triangles)\n", v.name, ms,
               model_cache.vertices_drawn / frames, model_cache.triangles_drawn / frames);
    }
    for (auto& [mesh, list] : lists)
        mesh->display_list = list;
    model_cache.no_vertex_arrays = 0;
    shader_release_all();
    volp_test_window_close(w);
}

} // namespace

int main(int argc, char** argv)
{
    int frames = argc > 1 ? atoi(argv[1]) : 30;
    // atoi gives 0 for text that isn't a number; the lower bound of 1 keeps the later divisions by
    // frames from dividing by zero.
    if (frames < 1)
        frames = 1;
    // The build folder holds the base archive; a fresh user folder keeps
    // the user's own files out of the figures.
    if (!getenv("RV_HOME"))
        setenv("RV_HOME", ".", 1);
    // It is static so that the exit handler, which captures nothing, can still name it; mkdtemp
    // writes the real folder name into it. rmdir removes the folder only if it is empty.
    static char tmpl[] = "/tmp/rv_model_bench_XXXXXX";
    if (const char* user = mkdtemp(tmpl)) {
        setenv("XDG_DATA_HOME", user, 1);
        atexit([] { rmdir(tmpl); });
    }
    // The last argument 0 keeps a driver the user has already set.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    // Skinning needs no window, so its figures appear even where GL can't start.
    bench_skinning(false);
    bench_skinning(true);
    bench_drawing(frames);
    return 0;
}
