// Animated textures from ".seq" files ("ANIM1"): frames kept in memory with
// their MIP chains, so a frame change is a set of sub-image uploads.
#include <GL/gl.h>
#include <cstdlib>
#include <cstring>
#include "foundation/image.h"
#include "foundation/msg_ring.h"
#include "foundation/texture.h"
#include "foundation/texture_internal.h"
#include "foundation/util_alloc.h"
#include "foundation/util_array.h"

namespace {

// Holds pointers rather than records, so an anim_seq keeps its address when the array block moves.
// Each record owns its sequence and its frames with their pixels; the GL texture behind its id
// belongs to the cache.
util_array anims; // anim_seq*

util_array* anim_list()
{
    if (!anims.data)
        util_array_init(&anims, (int)sizeof(anim_seq*));
    return &anims;
}

anim_seq* anim_at(int i)
{
    return *(anim_seq**)util_array_at(anim_list(), i);
}

// Also takes a half-built record from a failed load: frame_count covers just the frames begun, and
// free accepts the arrays that are still null.
void anim_free(anim_seq* a)
{
    if (!a)
        return;
    if (a->frames)
        for (int i = 0; i < a->frame_count; i++)
            free(a->frames[i].pixels);
    free(a->frames);
    free(a->sequence);
    free(a);
}

// Trims white space at both ends, in place.
char* trim(char* s)
{
    while (*s == ' ' || *s == '\t' || *s == '\r' || *s == '\n' || *s == '\v' || *s == '\f')
        s++;
    size_t n = strlen(s);
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t' || s[n - 1] == '\r' || s[n - 1] == '\n' ||
                     s[n - 1] == '\v' || s[n - 1] == '\f'))
        s[--n] = 0;
    return s;
}

// Reads frame i into a->frames[i]; 0 with its message on failure.
int read_frame(data_file* f, anim_frame* fr, int i)
{
    char word[16];
    if (fs_scanf(f, " %15s", word) != 1) {
        msg_printf("Error reading .seq frame %d", i);
        return 0;
    }
    if (strcmp(word, "Q7") == 0) {
        fr->channels = 4;
        if (!img_read_q67(word, f, 4, &fr->pixels, &fr->width, &fr->height)) {
            msg_printf("Error reading .seq frame %d", i);
            return 0;
        }
        return 1;
    }
    if (strcmp(word, "PNG") != 0) {
        msg_printf("Error reading .seq frame %d", i);
        return 0;
    }
    char line[1024];
    if (!fs_gets(f, line, (int)sizeof line)) {
        msg_printf("EOF while reading .seq");
        return 0;
    }
    char* name = trim(line);
    // Frame names come from a data file: only data names, never a path.
    if (!fs_data_name_is_safe(name)) {
        msg_printf("Bad frame name '%.900s' in .seq", name);
        return 0;
    }
    if (!img_read_png_texture(name, &fr->pixels, &fr->width, &fr->height, &fr->channels, nullptr)) {
        msg_printf("Can't read %.900s", name);
        return 0;
    }
    return 1;
}

// Overwrites the levels of the bound texture in place, so the caller binds it first, and the frame
// must match the size and channels the texture was created with.
void upload_levels(const anim_frame* fr)
{
    const unsigned char* level = fr->pixels;
    const GLenum format = fr->channels == 4 ? GL_RGBA : GL_RGB;
    int w = fr->width, h = fr->height;
    GLint old_align = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &old_align);
    // Rows are packed without padding. A 2-pixel RGB row takes 6 bytes, but at GL's default
    // alignment of 4 it would be read as 8 and the rows after it would shift.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Halves each side down to 1 separately: 64x16 goes through 32x8, 16x4, 8x2, 4x1 and 2x1 to
    // 1x1, seven levels, the same walk tex_upload made when it created them.
    for (int k = 0;; k++) {
        glTexSubImage2D(GL_TEXTURE_2D, k, 0, 0, w, h, format, GL_UNSIGNED_BYTE, level);
        level += img_level_bytes(w, h, fr->channels);
        if (w == 1 && h == 1)
            break;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, old_align);
}

} // namespace

// Grows an array of n elements of `size` bytes to hold element i.
static void* grow(void* data, int* capacity, int i, size_t size)
{
    // i rises by one per call, so a single doubling (16, 32, 64) is enough. The block may move, so
    // the caller must store the result.
    if (i < *capacity)
        return data;
    *capacity = *capacity ? *capacity * 2 : 16;
    return util_xrealloc(data, (size_t)*capacity * size);
}

unsigned tex_anim_load(data_file* f, int hrepeat, int vrepeat)
{
    int length, count, step_time, loop;
    if (fs_scanf(f, "%d %d %d %d", &length, &count, &step_time, &loop) != 4 || length <= 0 ||
        count <= 0)
        return 0;
    // tex_anim_update divides by step_time, so zero must not get into a record.
    if (step_time <= 0) {
        msg_printf("Bad time per step %d reading .seq", step_time);
        return 0;
    }
    anim_seq* a = (anim_seq*)util_xcalloc(1, sizeof *a);
    a->length = length;
    a->step_time = step_time;
    a->loop = loop;
    // The arrays grow as the file delivers, so counts that the file cannot
    // back cost nothing.
    int cap = 0;
    for (int i = 0; i < length; i++) {
        a->sequence = (int*)grow(a->sequence, &cap, i, sizeof(int));
        if (fs_scanf(f, "%d ", &a->sequence[i]) != 1) {
            anim_free(a);
            return 0;
        }
        // Checked against the promised count before the frames are read; the load succeeds only if
        // all of them arrive, so tex_anim_update can index frames without a check.
        if (a->sequence[i] < 0 || a->sequence[i] >= count) {
            msg_printf("Bad frame index %d reading .seq", a->sequence[i]);
            anim_free(a);
            return 0;
        }
    }
    cap = 0;
    for (int i = 0; i < count; i++) {
        a->frames = (anim_frame*)grow(a->frames, &cap, i, sizeof(anim_frame));
        memset(&a->frames[i], 0, sizeof(anim_frame));
        // Counted before reading, with the entry zeroed, so anim_free also releases what a failing
        // read left in this frame.
        a->frame_count = i + 1;
        if (!read_frame(f, &a->frames[i], i)) {
            anim_free(a);
            return 0;
        }
        if (a->frames[i].width != a->frames[0].width || a->frames[i].height != a->frames[0].height) {
            msg_printf("Width/height mismatch reading .seq");
            anim_free(a);
            return 0;
        }
        if (a->frames[i].channels != a->frames[0].channels) {
            msg_printf("Depth mismatch reading .seq");
            anim_free(a);
            return 0;
        }
    }
    a->current = a->sequence[0];
    const anim_frame* fr = &a->frames[a->current];
    // Goes through tex_upload, without the resampling or level dropping of tex_create_reduced, so
    // the levels keep the exact sizes upload_levels writes later.
    a->id = tex_upload(fr->pixels, fr->width, fr->height, fr->channels, hrepeat, vrepeat);
    if (!util_array_append(anim_list(), &a))
        util_out_of_memory();
    return a->id;
}

void tex_anim_update(int time)
{
    if (time < 0)
        return;
    for (int i = 0; i < anim_list()->count; i++) {
        anim_seq* a = anim_at(i);
        if (a->paused)
            continue;
        // With start 1000, step_time 50 and length 4, time 1230 gives step 4: a looping sequence
        // wraps to step 0, the other kind stays on step 3. Times before start count as step 0.
        int step = (time > a->start ? time - a->start : 0) / a->step_time;
        if (a->loop)
            step %= a->length;
        else if (step > a->length - 1)
            step = a->length - 1;
        const int frame = a->sequence[step];
        if (frame == a->current)
            continue;
        glBindTexture(GL_TEXTURE_2D, a->id);
        upload_levels(&a->frames[frame]);
        glBindTexture(GL_TEXTURE_2D, 0);
        a->current = frame;
    }
}

// Restarts from step 0, even after a pause, because elapsed time is measured from the new start.
// The picture changes at the next tex_anim_update.
void tex_anim_start(unsigned id, int time)
{
    for (int i = 0; i < anim_list()->count; i++)
        if (anim_at(i)->id == id) {
            anim_at(i)->start = time;
            anim_at(i)->paused = 0;
        }
}

void tex_anim_pause(unsigned id)
{
    for (int i = 0; i < anim_list()->count; i++)
        if (anim_at(i)->id == id)
            anim_at(i)->paused = 1;
}

void tex_anim_purge(int (*cached)(unsigned id), int verbose)
{
    util_array* l = anim_list();
    // Backwards, so a removal shifts only entries already visited.
    for (int i = l->count - 1; i >= 0; i--) {
        anim_seq* a = anim_at(i);
        if (cached(a->id))
            continue;
        if (verbose)
            msg_printf("deleting anim %d for tid %d", i, (int)a->id);
        anim_free(a);
        util_array_remove(l, i);
    }
}

int tex_anim_count(void)
{
    return anim_list()->count;
}
