/*
 * Moves input events in and out of a window's ring, taking the queue mutex around each access. A
 * read pumps the window, tries the ring, and if that yields nothing polls the devices and tries
 * once more. The read variants differ only in the take function they pass in.
 */
#include "platform/volp_events.h"

#include "platform/volp_time.h"
#include "platform/volp_window_state.h"

namespace {

// Take under the queue mutex; when nothing is queued, let the devices poll
// (they may queue button events) and try once more.
template <class Take>
int take_event(volp_window* w, Take take)
{
    if (!w)
        return 0;
    volp_pump(w);
    volp_mutex_lock(w->queue_mutex);
    int r = take(&w->ring);
    volp_mutex_unlock(w->queue_mutex);
    // The mutex is already released here because a device poll may call volp_event_push, which
    // locks it again.
    if (r || !w->poll_devices)
        return r;
    w->poll_devices(w);
    volp_mutex_lock(w->queue_mutex);
    r = take(&w->ring);
    volp_mutex_unlock(w->queue_mutex);
    return r;
}

} // namespace

void volp_event_push(volp_window* w, uint32_t code, int pressed, int seconds, int microseconds)
{
    volp_mutex_lock(w->queue_mutex);
    // The result is dropped: with a full ring the new event is lost silently.
    volp_ring_push(&w->ring, code, pressed, seconds, microseconds);
    volp_mutex_unlock(w->queue_mutex);
}

void volp_event_push_now(volp_window* w, volp_event_code code, int pressed)
{
    int s, us;
    volp_time(&s, &us);
    volp_event_push(w, code, pressed, s, us);
}

int volp_next_event_timed(volp_window* w, volp_event_code* code, int* pressed, int* seconds, int* microseconds)
{
    return take_event(w, [&](volp_event_ring* r) { return volp_ring_take(r, code, pressed, seconds, microseconds); });
}

int volp_next_event(volp_window* w, volp_event_code* code, int* pressed)
{
    return volp_next_event_timed(w, code, pressed, nullptr, nullptr);
}

int volp_next_event_until(volp_window* w, volp_event_code* code, int* pressed, int seconds, int microseconds)
{
    return take_event(w, [&](volp_event_ring* r) {
        // An oldest event past the limit counts as nothing taken, so the devices are polled then
        // too.
        return volp_ring_take_until(r, code, pressed, nullptr, nullptr, seconds, microseconds);
    });
}
