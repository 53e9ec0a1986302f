// The track folder's "edinfo" file: the gradients between sessions.
#include "editor/editor.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "foundation/data_file.h"
#include "track/track_file_util.h"
#include "track/track_folder.h"

namespace {

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The rest of the line after the word and its white space, or null when
// the line's first word is not exactly word.
const char* after_word(const char* line, const char* word)
{
    const size_t n = strlen(word);
    if (strncmp(line, word, n) != 0)
        return nullptr;
    if (line[n] && !is_space(line[n]))
        return nullptr;
    const char* p = line + n;
    while (*p && is_space(*p))
        p++;
    return p;
}

bool finite_all(const float* v, int n)
{
    for (int i = 0; i < n; i++)
        if (!std::isfinite(v[i]))
            return false;
    return true;
}

} // namespace

int ed_edinfo_write_into(data_file* f)
{
    int ok = 1;
    for (int i = 0; i < ed.gradients.count && ok; i++) {
        const gradient* gr = (const gradient*)util_array_at(&ed.gradients, i);
        ok = fs_printf(f, "add_gradient %f %f %f %f\n", (double)gr->start[0], (double)gr->start[1],
                       (double)gr->end[0], (double)gr->end[1]) > 0;
        for (int k = 0; k < ed_grad_point_count(gr) && ok; k++) {
            const gradient_point* p = ed_grad_point(gr, k);
            ok = fs_printf(f, "add_point %d %f %f\n", (int)*ed_grad_flag(gr, k), (double)p->distance,
                           (double)p->height) > 0;
        }
    }
    return ok;
}

void ed_edinfo_read_from(const char* path)
{
    data_file* f = path ? fs_open(path, "rb") : nullptr;
    if (!f)
        return;
    char line[1001];
    // A gradient the ground cannot hold is dropped with its points.
    bool dropped = false;
    const float reach = ed_grad_reach();
    while (fs_gets(f, line, (int)sizeof line)) {
        // A line longer than the buffer goes on in the next read: skip the
        // rest of it rather than read it as a line of its own.
        const size_t len = strlen(line);
        const bool whole = len > 0 && line[len - 1] == '\n';
        const char* p = line;
        while (*p && is_space(*p))
            p++;
        if (const char* rest = after_word(p, "add_gradient")) {
            float v[4];
            const bool v_ok =
                track_scan_text(rest, "%f %f %f %f", &v[0], &v[1], &v[2], &v[3]) == 4 && finite_all(v, 4);
            if (v_ok)
                dropped = ed.g && !(ed_grad_end_in_reach(v[0], v[1]) && ed_grad_end_in_reach(v[2], v[3]));
            if (v_ok && !dropped) {
                ed_grad_new();
                gradient* gr = ed_selected_gradient();
                util_array_free(&gr->points);
                util_array_free(&gr->flags);
                util_array_init(&gr->points, sizeof(gradient_point));
                util_array_init(&gr->flags, 1);
                gr->start[0] = v[0];
                gr->start[1] = v[1];
                gr->end[0] = v[2];
                gr->end[1] = v[3];
            }
        } else if (const char* rest2 = after_word(p, "add_point")) {
            int flag = 0;
            float v[2];
            gradient* gr = dropped ? nullptr : ed_selected_gradient();
            if (gr && track_scan_text(rest2, "%d %f %f", &flag, &v[0], &v[1]) == 3 && finite_all(v, 2) &&
                (!ed.g || std::fabs(v[0]) <= reach)) {
                // A profile's distances must increase: a point at or before
                // the previous one would make a segment without length.
                const int n = ed_grad_point_count(gr);
                if (n == 0 || v[0] > ed_grad_point(gr, n - 1)->distance)
                    ed_grad_append_point(gr, v[0], v[1], flag == 1);
            }
        }
        if (!whole) {
            int c;
            while ((c = fs_getc(f)) >= 0 && c != '\n') {
            }
        }
    }
    fs_close(f);
    ed.status = "OK";
}

void ed_edinfo_read(void)
{
    char* path = track_file_path("edinfo");
    ed_edinfo_read_from(path);
    free(path);
}
