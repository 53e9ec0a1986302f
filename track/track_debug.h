#pragma once
// The debug level of the track code ("--debug" 1, "--super-debug" 2): more
// lines in the log. The game sets it from its command line.
extern int track_debug_level;
