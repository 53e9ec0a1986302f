/*
 * Draws the track's billboards as upright quads that turn about the vertical axis to face the
 * viewer. render_draw_sprites has render_sort_sprites write a key into the billboards and their
 * indices into a shared scratch array, then render_batch_sprites reorders those indices in place
 * before the quads are sent. The next sort refills the same array, so a list in it is good for one
 * view.
 */
#include <climits>
#include <cmath>
#include <cstring>
#include "platform/volp_gl.h"
#include "presentation/render_world.h"
#include "track/scenery.h"

// Sprites back to front: integer keys along the view, a radix sort in the
// billboard list's scratch space, then like textures pulled together where
// that cannot break the order on screen.

namespace {

// Room for the list and the sort's second buffer, count ints each. The extra int gives the -1
// terminator a place even when count is 0. The array is not shrunk here, and a failed append
// returns null.
int* scratch_for(int count)
{
    util_array& a = track_scenery.billboard_scratch;
    const int need = 2 * count + 1;
    while (a.count < need)
        if (!util_array_append(&a, nullptr))
            return nullptr;
    return (int*)a.data;
}

void radix_sort(int* src, int* dst, int n)
{
    // Lowest byte first: each pass is stable, so the order from earlier passes survives among
    // equal bytes. Keys are never negative (render_sprite_key clamps at 0), so the unsigned cast
    // keeps their order.
    for (int pass = 0; pass < 4; pass++) {
        const int shift = pass * 8;
        int start[257] = {};
        // Counts go one place up, so that after the running sum start[b] is the first output place
        // for byte b.
        for (int i = 0; i < n; i++)
            start[((unsigned)track_billboard(src[i])->sort_key >> shift & 255) + 1]++;
        for (int b = 0; b < 256; b++)
            start[b + 1] += start[b];
        for (int i = 0; i < n; i++)
            dst[start[(unsigned)track_billboard(src[i])->sort_key >> shift & 255]++] = src[i];
        int* t = src;
        src = dst;
        dst = t;
    }
    // Four passes end where they began.
}

// The sprite's two lower corners relative to the eye, on x and z.
void lower_corners(const billboard* b, const float eye[3], const float r[2], float a[2], float c[2])
{
    const float hw = b->size * b->second_size / 2;
    a[0] = b->x - r[0] * hw - eye[0], a[1] = b->z - r[1] * hw - eye[2];
    c[0] = b->x + r[0] * hw - eye[0], c[1] = b->z + r[1] * hw - eye[2];
}

// Seen from above, a cross product of 0 or more means that one sprite ends where the other begins,
// or before it. Height is ignored, so sprites one above the other count as overlapping.
bool overlaps(const billboard* moving, const billboard* between, const float eye[3], const float r[2])
{
    float X0[2], X1[2], Y0[2], Y1[2];
    lower_corners(moving, eye, r, X0, X1);
    lower_corners(between, eye, r, Y0, Y1);
    return !(Y1[0] * X0[1] - Y1[1] * X0[0] >= 0 || X1[0] * Y0[1] - X1[1] * Y0[0] >= 0);
}

bool right_vector(const float back[3], float r[2])
{
    const double l = std::sqrt((double)back[0] * back[0] + (double)back[2] * back[2]);
    // Straight up or down (to float precision) sprites have no facing.
    if (!(l > 1e-6))
        return false;
    // A back vector of (0, 0, 1) gives (1, 0): looking along -z, right is +x.
    r[0] = (float)(back[2] / l);
    r[1] = (float)(-back[0] / l);
    return true;
}

}  // namespace

int render_sprite_key(double distance)
{
    // Beyond 16384 ft the scaled value no longer fits: clamp, never wrap.
    const double k = std::floor(distance * 1024.0 + 16777216.0);
    // The negated test sends NaN to 0 too. Distance 0 gives 16777216 and -1 ft gives 16776192.
    if (!(k > 0))
        return 0;
    return k >= (double)INT_MAX ? INT_MAX : (int)k;
}

int render_sort_sprites(const float eye[3], const float d[3])
{
    const int total = track_scenery.billboards.count;
    int* list = scratch_for(total);
    if (!list)
        return 0;
    const int k0 = render_sprite_key((double)eye[0] * d[0] + (double)eye[1] * d[1] + (double)eye[2] * d[2]);
    int n = 0;
    for (int i = 0; i < total; i++) {
        billboard* b = track_billboard(i);
        if (!b->texture || !b->a)
            continue;
        double along = (double)b->x * d[0] + (double)b->y * d[1] + (double)b->z * d[2];
        if (i < TRACK_ROOST_POOL)
            along += (double)b->size * b->second_size;  // particles count from their near edge
        b->sort_key = render_sprite_key(along);
        // Keys grow towards the viewer, so a key below the eye's lies in front and ascending order
        // is farthest first.
        if (b->sort_key < k0)
            list[n++] = i;
    }
    radix_sort(list, list + total, n);
    list[n] = -1;
    return n;
}

void render_batch_sprites(int* list, int count, const float eye[3], const float back[3], int N)
{
    float r[2];
    if (N <= 1 || !right_vector(back, r))
        return;
    for (int i = 0; i < count; i++) {
        const unsigned tex = track_billboard(list[i])->texture;
        int j = 1;
        for (; j < N && i + j < count; j++)
            if (track_billboard(list[i + j])->texture == tex)
                break;
        if (j >= N || i + j >= count || j == 1)
            continue;
        const billboard* moving = track_billboard(list[i + j]);
        bool clear = true;
        for (int k = 1; k < j && clear; k++)
            clear = !overlaps(moving, track_billboard(list[i + k]), eye, r);
        if (!clear)
            continue;
        // With textures A B C A and N = 4, j is 3: if the last A clears B and C, they move up one
        // place and the order becomes A A B C.
        const int m = list[i + j];
        memmove(&list[i + 2], &list[i + 1], sizeof(int) * (size_t)(j - 1));
        list[i + 1] = m;
    }
}

// Draws the sorted sprites (step of render_world).
int render_draw_sprites(const float eye[3], const float back[3])
{
    float r[2];
    if (!right_vector(back, r))
        return 0;  // looking straight up or down
    const int n = render_sort_sprites(eye, back);
    int* list = (int*)track_scenery.billboard_scratch.data;
    if (!n || !list)
        return 0;
    render_batch_sprites(list, n, eye, back, render_settings.billboard_lookahead);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // Sprites are tested against the scene's depth but leave none, so their transparent parts
    // cannot hide what is drawn later.
    glDepthMask(GL_FALSE);
    unsigned bound = 0;
    bool open = false;
    for (int i = 0; i < n; i++) {
        const billboard* b = track_billboard(list[i]);
        // A texture cannot be bound between glBegin and glEnd, so a change of texture ends the
        // batch.
        if (b->texture != bound || !open) {
            if (open)
                glEnd();
            glBindTexture(GL_TEXTURE_2D, b->texture);
            bound = b->texture;
            render_stats.texture_binds++;
            glBegin(GL_QUADS);
            open = true;
        }
        // second_size is the height and size the width as a ratio of it: height 4 and ratio 0.5
        // give a half width of 1.
        const float h = b->second_size, hw = b->size * h / 2;
        const float x0 = b->x - r[0] * hw, z0 = b->z - r[1] * hw;
        const float x1 = b->x + r[0] * hw, z1 = b->z + r[1] * hw;
        glColor4ub(b->r, b->g, b->b, b->a);
        glTexCoord2f(0, 1);
        glVertex3f(x0, b->y, z0);
        glTexCoord2f(1, 1);
        glVertex3f(x1, b->y, z1);
        glTexCoord2f(1, 0);
        glVertex3f(x1, b->y + h, z1);
        glTexCoord2f(0, 0);
        glVertex3f(x0, b->y + h, z0);
    }
    if (open)
        glEnd();
    glColor4f(1, 1, 1, 1);
    render_stats.billboards += n;
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
    return n;
}
