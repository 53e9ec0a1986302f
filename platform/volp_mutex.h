#pragma once
// Recursive mutexes owned by a thread: the thread that locked one unlocks it.
struct volp_mutex;

volp_mutex* volp_mutex_new(void);
void volp_mutex_free(volp_mutex* m);
int volp_mutex_lock(volp_mutex* m);
void volp_mutex_unlock(volp_mutex* m);
