#pragma once
// The message ring: every game message goes to the log and to one of 1000
// lines here; the newest few (at most 5) stay on screen for a while.

enum { MSG_RING_LINES = 1000, MSG_LINE_BYTES = 128, MSG_RECENT_MAX = 5 };

struct msg_ring {
    char lines[MSG_RING_LINES][MSG_LINE_BYTES];
    int write_index;      // the line the next message overwrites
    int recent_count;     // newest lines shown on screen, 0..5
    double show_deadline; // game-clock seconds until the recent lines stay as they are
};

// The one ring of the program.
msg_ring* msg_ring_get(void);

// Empties every line (start-up).
void msg_ring_clear(void);

// Logs the text (adding a line feed when it has none) and stores its first
// 127 characters in the ring.
void msg_print(const char* text);
// msg_print of a formatted text.
void msg_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Also hands every message, whole, to a listener (none by default);
// returns the listener it replaces, which a listener may pass messages on
// to. Tools print what the game says; a loader keeps why it failed.
typedef void (*msg_listener)(const char* text);
msg_listener msg_set_listener(msg_listener listener);

// Line that is `back` messages old: 1 is the newest, 2 the one before...
const char* msg_ring_line(int back);

// Frame loop: once the game clock is past the deadline one recent line
// leaves the screen and the next one stays 5 s more.
void msg_ring_expire(double game_clock);

// The game clock lives above this layer; the game sets how to read it
// (none: the clock reads 0).
void msg_set_clock_hook(double (*clock)(void));
