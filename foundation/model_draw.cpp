// Drawing models: display lists, client arrays or immediate mode; the lit
// and the reflection passes. Without a GL context (tools, headless tests)
// the passes still choose levels, skin, compute coordinates and count, but
// issue no GL calls.
#include <cstdlib>

#include "foundation/gl_ext.h"
#include "foundation/model_internal.h"

// Draws a model's meshes in two passes, one for ordinary and self-lit meshes and one for
// reflective ones. Both passes choose a level by distance, walk its chain, set the GL colours,
// skin when bones are given, and hand each mesh to one routine that counts and issues it. That
// routine replays the mesh's display list if it has one and otherwise sends the arrays as they
// stand. Because self-lit meshes alter the shared ambient lighting, the lit pass puts it back from
// the stored scene colours.
static int mesh_is_reflective(const model* mesh)
{
    return mesh->kind == (float)MODEL_KIND_REFLECTIVE;
}

// Tangents go to texture coordinate set 1 when the programs can use them.
static int send_tangents(void)
{
    return gl_caps.fragment_shader && gl_caps.texture_units > 1 && gl_ext_procs.glMultiTexCoord3fvARB &&
           gl_ext_procs.glClientActiveTextureARB;
}

static void draw_arrays(const model* mesh)
{
    int tangents = send_tangents();
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, mesh->positions);
    glNormalPointer(GL_FLOAT, 0, mesh->normals);
    glTexCoordPointer(2, GL_FLOAT, 0, mesh->texcoords);
    if (tangents) {
        gl_ext_procs.glClientActiveTextureARB(GL_TEXTURE1_ARB);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(3, GL_FLOAT, 0, mesh->tangents);
    }
    glDrawElements(GL_TRIANGLES, 3 * mesh->triangle_count, GL_UNSIGNED_INT, mesh->triangles);
    // The enable and disable calls act on the selected client unit, so unit 1 is switched off
    // before unit 0 is selected again; otherwise the disable below would miss the unit 0 array.
    if (tangents) {
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        gl_ext_procs.glClientActiveTextureARB(GL_TEXTURE0_ARB);
    }
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

static void draw_immediate(const model* mesh)
{
    int tangents = send_tangents();
    glBegin(GL_TRIANGLES);
    for (int i = 0; i < 3 * mesh->triangle_count; i++) {
        int v = mesh->triangles[i];
        if (tangents)
            gl_ext_procs.glMultiTexCoord3fvARB(GL_TEXTURE1_ARB, mesh->tangents + 3 * v);
        glNormal3fv(mesh->normals + 3 * v);
        glTexCoord2fv(mesh->texcoords + 2 * v);
        // The vertex goes last because it is issued with the normal and coordinates current at
        // that moment.
        glVertex3fv(mesh->positions + 3 * v);
    }
    glEnd();
}

// Compiling copies the array contents into the list, so later changes to the arrays are not drawn.
// That is why weighted meshes, whose positions model_skin rewrites, are turned away unless
// `always` is set.
void model_build_display_list(model* mesh, int always)
{
    if (!gl_caps.context || mesh->display_list)
        return;
    if (!always) {
        if (mesh->weights_per_vertex > 0)
            return;
        // Without shaders the reflection pass rewrites these coordinates
        // every frame.
        if (mesh->kind < 0 && !gl_caps.fragment_shader)
            return;
    }
    GLuint list = glGenLists(1);
    // With no list name to be had, display_list stays 0 and the mesh is drawn from its arrays.
    if (!list)
        return;
    glNewList(list, GL_COMPILE);
    draw_arrays(mesh);
    glEndList();
    mesh->display_list = list;
}

// The record itself is freed too, so a caller walking a chain must read `next` beforehand, as
// model_free does.
void model_free_mesh(model* mesh)
{
    if (!mesh)
        return;
    if (mesh->display_list && gl_caps.context)
        glDeleteLists(mesh->display_list, 1);
    free(mesh->name);
    free(mesh->positions);
    free(mesh->normals);
    free(mesh->tangents);
    free(mesh->texcoords);
    free(mesh->weights);
    free(mesh->triangles);
    free(mesh);
}

void model_draw_mesh(const model* mesh)
{
    model_cache.vertices_drawn += mesh->vertex_count;
    model_cache.triangles_drawn += mesh->triangle_count;
    if (!gl_caps.context)
        return;
    // A list takes precedence, so no_vertex_arrays affects only meshes without one.
    if (mesh->display_list)
        glCallList(mesh->display_list);
    else if (model_cache.no_vertex_arrays)
        draw_immediate(mesh);
    else
        draw_arrays(mesh);
}

// The fixed-function pipeline refuses a shininess above 128.
static float shininess_of(float kind)
{
    // Written as a negated test so that NaN also ends at the lower limit: -5 gives 0.125, 40 stays
    // 40 and 200 gives 128.
    if (!(kind >= 0.125f))
        return 0.125f;
    return kind > 128.0f ? 128.0f : kind;
}

void model_draw_lit(model* m, const float position[3], const float* pivots,
                    const float* translations, const float* matrices, int bone_count)
{
    model* level = (model*)model_choose_lod(m, position);
    for (model* mesh = level; mesh; mesh = mesh->next) {
        if (mesh_is_reflective(mesh))
            break;
        int self_lit = mesh->kind == (float)MODEL_KIND_SELF_LIT;
        if (gl_caps.context) {
            if (!self_lit) {
                glMaterialfv(GL_FRONT, GL_SPECULAR, mesh->colour);
                glMaterialf(GL_FRONT, GL_SHININESS, shininess_of(mesh->kind));
            } else {
                static const float black[4] = {0, 0, 0, 1};
                // The global ambient and the specular go black, so the mesh's own colour, set as
                // light 0's ambient, takes the place of the scene's ambient light.
                glLightModelfv(GL_LIGHT_MODEL_AMBIENT, black);
                glLightfv(GL_LIGHT0, GL_AMBIENT, mesh->colour);
                glMaterialfv(GL_FRONT, GL_SPECULAR, black);
                glMaterialf(GL_FRONT, GL_SHININESS, 1.0f);
            }
        }
        // A mesh whose weights per vertex differ from bone_count is left as it is by model_skin
        // and drawn in its current pose.
        if (bone_count > 0)
            model_skin(mesh, pivots, translations, matrices, bone_count);
        model_draw_mesh(mesh);
        // Light state outlives this mesh, so without the restore whatever is drawn next would be
        // lit with its colour.
        if (self_lit && gl_caps.context) {
            const float* g = model_scene.global_ambient;
            const float* a = model_scene.ambient;
            const float global[4] = {g[0], g[1], g[2], 1};
            const float light[4] = {a[0], a[1], a[2], 1};
            glLightModelfv(GL_LIGHT_MODEL_AMBIENT, global);
            glLightfv(GL_LIGHT0, GL_AMBIENT, light);
        }
    }
}

void model_draw_lit_simple(model* m, const float position[3])
{
    model_draw_lit(m, position, nullptr, nullptr, nullptr, 0);
}

void model_draw_reflection(model* m, const float eye[3], const float position[3],
                           const float rotation[9], const float* pivots,
                           const float* translations, const float* matrices, int bone_count)
{
    model* level = (model*)model_choose_lod(m, position);
    for (model* mesh = level; mesh; mesh = mesh->next) {
        if (!mesh_is_reflective(mesh))
            continue;
        if (!gl_caps.fragment_shader)
            model_env_texcoords(mesh, eye, position, rotation);
        if (gl_caps.context) {
            // The strength scales the colour and not the alpha: colour (1, 0.5, 0.25) at strength
            // 0.5 is sent as (0.5, 0.25, 0.125, 1).
            float s = mesh->colour[3];
            glColor4f(s * mesh->colour[0], s * mesh->colour[1], s * mesh->colour[2], 1.0f);
        }
        if (bone_count > 0)
            model_skin(mesh, pivots, translations, matrices, bone_count);
        model_draw_mesh(mesh);
    }
}

void model_draw_reflection_simple(model* m, const float eye[3], const float position[3],
                                  const float rotation[9])
{
    model_draw_reflection(m, eye, position, rotation, nullptr, nullptr, nullptr, 0);
}

void model_draw_wire(const model* mesh)
{
    if (!mesh || !gl_caps.context)
        return;
    for (int i = 0; i < mesh->triangle_count; i++) {
        const int* t = mesh->triangles + 3 * i;
        glBegin(GL_LINE_LOOP);
        glVertex3fv(mesh->positions + 3 * t[0]);
        glVertex3fv(mesh->positions + 3 * t[1]);
        glVertex3fv(mesh->positions + 3 * t[2]);
        glEnd();
    }
}
