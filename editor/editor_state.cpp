// The editor's state: set-up and release, the view, commit and undo.
#include "editor/editor.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "foundation/util_alloc.h"
#include "track/ground.h"
#include "track/scenery.h"

// Keeps the one editor state that the tools share and moves heights between three places: the live
// ground, the working copy and a ring of undo snapshots. Edits change the ground and leave
// edits_pending set; ed_commit_edits then refreshes the working copy and pushes a snapshot. The
// newest snapshot is thus the present state, and undo restores the one before it. ed_init must run
// first, since it sizes the buffers for the ground's N by N vertices.
editor_state ed;
editor_view_input ed_view = {640, 480};
editor_object_hooks ed_object_hooks = {};

namespace {

size_t vertex_count(const ground* g)
{
    return (size_t)g->N * (size_t)g->N;
}

// Leading tile types whose two materials are their own index: the plain
// materials the tile tool paints.
int plain_material_count(const ground* g)
{
    // With tile_match values 0x000000, 0x010100, 0x020200 and 0x010200 the loop stops at the
    // fourth, giving 3.
    int k = 0;
    while (k < g->tile_type_count) {
        const int m = g->tile_match[k];
        if (((m >> 16) & 0xff) != k || ((m >> 8) & 0xff) != k)
            break;
        k++;
    }
    return k;
}

} // namespace

float ed_view_scale(void)
{
    return std::exp2((float)editor_widgets.zoom.value);
}

// Both axes divide by the view's height, which keeps pixels square. With a 640 by 480 view, extent
// 512 and scale 2, the height shows 256 units, so x = 560 lies 128 right of the centre.
void ed_screen_to_world(float px, float py, float out[2])
{
    const float E = ed.g ? ed.g->extent : 0;
    const float H = (float)(ed_view.height > 0 ? ed_view.height : 1);
    const float s = ed_view_scale();
    out[0] = (px - (float)(ed_view.width / 2)) * (1.0f / H) * (E / s) + ed.centre[0];
    out[1] = (py - (float)(ed_view.height / 2)) * (1.0f / H) * (E / s) + ed.centre[1];
}

float ed_pick_radius(void)
{
    const float E = ed.g ? ed.g->extent : 0;
    return 0.5f * std::fmax(1.0f, 0.01f * E / ed_view_scale());
}

// The live surface, as the riders meet it.
float ed_height_at(const ground* g, float x, float z)
{
    return terrain_height_at(g, x, z);
}

void ed_init(ground* g)
{
    // Releases the buffers of an earlier ground, which may have had another size.
    ed_free();
    ed.g = g;
    ed.tick_counter = 0;
    ed.pan_active = 0;
    ed.press = 0;
    ed.tool = ED_TOOL_RAISE;
    ed.selected_gate = -1;
    ed.selected_gradient = -1;
    ed.selected_point = -1;
    ed.last_placed_billboard = -1;
    // The first billboard of the track's own file, not one of the roost
    // pool or the marshals before it.
    ed.selected_billboard = track_scenery.first_file_billboard;
    ed.selected_statue = 0;
    ed.selected_decal = 0;
    ed.drag_mode = 0;
    ed.hovered = -1;
    ed.hit_x = ed.hit_y = -1000000;
    ed.centre[0] = ed.centre[1] = g->extent / 2;
    util_array_init(&ed.gradients, sizeof(gradient));

    const size_t NN = vertex_count(g);
    for (editor_undo_slot& s : ed.undo) {
        s.shading = (unsigned char*)util_xmalloc(NN * 3);
        s.heights = (float*)util_xmalloc(NN * sizeof(float));
    }
    ed.undo_head = 0;
    ed.undo_depth = 0;
    ed.working = (float*)util_xmalloc(NN * sizeof(float));

    // Forces a first snapshot of the untouched ground, the state undo finally returns to.
    ed.edits_pending = 1;
    ed_commit_edits();

    const int k = plain_material_count(g);
    editor_widgets.tile.max = k - 1 < 0 ? 0 : k - 1;
    if (editor_widgets.tile.value > editor_widgets.tile.max)
        editor_widgets.tile.value = editor_widgets.tile.max;

    ed_edinfo_read();
    ed.status = "OK";
}

// Can be called twice, as freed pointers are cleared. The ground itself is not freed here.
void ed_free(void)
{
    free(ed.working);
    ed.working = nullptr;
    for (editor_undo_slot& s : ed.undo) {
        free(s.shading);
        free(s.heights);
        s.shading = nullptr;
        s.heights = nullptr;
    }
    ed_grads_free();
    ed.undo_depth = 0;
    ed.undo_head = 0;
    ed.g = nullptr;
}

// undo_head is the slot to write next; once the ring is full, the oldest snapshot is overwritten.
void ed_undo_push(void)
{
    const ground* g = ed.g;
    const size_t NN = vertex_count(g);
    editor_undo_slot& s = ed.undo[ed.undo_head];
    memcpy(s.heights, g->heights, NN * sizeof(float));
    if (g->shading)
        memcpy(s.shading, g->shading, NN * 3);
    else
        memset(s.shading, 0, NN * 3);
    ed.undo_head = (ed.undo_head + 1) % ED_UNDO_SLOTS;
    if (ed.undo_depth < ED_UNDO_SLOTS)
        ed.undo_depth++;
}

void ed_commit_edits(void)
{
    ed.status = "OK";
    if (!ed.g || !ed.working || !ed.edits_pending)
        return;
    ed.edits_pending = 0;
    memcpy(ed.working, ed.g->heights, vertex_count(ed.g) * sizeof(float));
    ed_undo_push();
}

void ed_undo(void)
{
    if (!ed.g || !ed.working)
        return;
    ed_commit_edits();
    // One snapshot alone is the present state, so going back takes two.
    if (ed.undo_depth < 2) {
        ed.status = "No more undo levels!";
        return;
    }
    ed.undo_depth--;
    ed.undo_head = (ed.undo_head + ED_UNDO_SLOTS - 1) % ED_UNDO_SLOTS;
    ed.edits_pending = 0;
    ground* g = ed.g;
    const size_t NN = vertex_count(g);
    // The newest remaining snapshot sits just before the head; adding ED_UNDO_SLOTS keeps the
    // index from going negative when the head is 0.
    const editor_undo_slot& s = ed.undo[(ed.undo_head + ED_UNDO_SLOTS - 1) % ED_UNDO_SLOTS];
    memcpy(ed.working, s.heights, NN * sizeof(float));
    memcpy(g->heights, s.heights, NN * sizeof(float));
    if (g->shading)
        memcpy(g->shading, s.shading, NN * 3);
    // The height range, level of detail and ground texture all derive from the restored data and
    // must follow it.
    ground_update_height_range(g);
    g->lod_requested_gen++;
    if (groundtex_hooks.mark_dirty)
        groundtex_hooks.mark_dirty(g, 0, 0, g->N, g->N);
    ed.status = "Undo!";
}

void ed_set_tool(int tool)
{
    // Closes the old tool's edits as their own undo step.
    if (tool != ed.tool)
        ed_commit_edits();
    ed.tool = tool;
}
