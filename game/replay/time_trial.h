#pragma once
// The time trial's lap bookkeeping around each race step: the completed
// laps of the player (slot 0) and the ghost (slot 1) before the step, then
// the ghost's lap time and the player's lap step after it (best lap, last
// lap, the lastlap recording kept as the fastlap ghost when it beat it).
// The race values live in race_state (time_trial, best_lap_ticks,
// last_lap_ticks).

void time_trial_before_tick(void);
void time_trial_after_tick(void);
// A new attempt: the lap being recorded, if any, can no longer become the
// ghost.
void time_trial_attempt_reset(void);
// The lastlap file copied over the fastlap file (it becomes the ghost)
// through a temporary: a write or a read that fails keeps the old ghost
// with one message. 1 when the copy is in place.
int time_trial_keep_lap(void);
