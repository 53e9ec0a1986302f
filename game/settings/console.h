#pragma once
// The console's input line: editing keys, a history of the lines run, the
// message view's scroll, and running a finished line. A line that begins
// with "/" or "\" is a command; any other line is chat to the race server.
// "forcereload" sets race_hooks.reload_requested, which the next race
// restart takes.
// The console screen draws the field and the message ring.
#include "presentation/widget_types.h"

struct bike;

enum {
    CONSOLE_LINE_CHARS = 119,
    CONSOLE_HISTORY = 100,
    CONSOLE_SCROLL_MAX = 950,
    CONSOLE_DEMO_NAME_MAX = 1023,
    CONSOLE_CHAT_MAX = 466, // characters of a chat line the server takes
};

// What the console reaches in the subsystems that own it; a null hook
// stands for "none" (no bike, not recording, not connected...).
struct console_hook_table {
    // The watched slot's bike, and the same bike only when it is the local
    // rider's (rider_mode 0).
    bike* (*watched_bike)(void);
    bike* (*local_bike)(void);
    // The watched slot's engine sound pipe.
    void (*set_pipe)(float length, float a, float b, int c, int d);
    // 1 while a replay is being recorded, and while a time trial runs.
    int (*recording)(void);
    int (*time_trial)(void);
    // The recording takes the name given with "namedemo" when it closes.
    void (*name_demo)(const char* name);
    // Chat to the server: -1 no socket, 0 the connection is not up yet (the
    // line is refused), 1 queued.
    int (*send_chat)(const char* text);
    // The rider description may have changed (the client sends it again).
    void (*description_changed)(void);
    // The server's rule against arcade physics.
    int (*no_arcade)(void);
    // The camera's fixed angles in radians; its turning rates become 0.
    void (*aim_camera)(float yaw, float pitch);
    // Render statistics on (their maxima kept).
    void (*render_stats_on)(void);
};
extern console_hook_table console_hooks;

// The input line (label "> ", insert mode).
extern menu_text_storage<CONSOLE_LINE_CHARS> console_field;

struct console_state {
    char history[CONSOLE_HISTORY][CONSOLE_LINE_CHARS + 1]; // 0: the line being edited, then newest first
    int history_count;     // entries in use, entry 0 included: 1..100
    int browse;            // 0..history_count - 1
    int scroll;            // lines the message view is scrolled back, 0..950
    double last_chat;      // game-clock seconds of the last chat line taken
    int chat_taken;        // 0 until a chat line was taken
    char demo_name[CONSOLE_DEMO_NAME_MAX + 1]; // "" for none
};
extern console_state console;

// Back to the start: empty history and field, no scroll or demo name.
void console_reset(void);

// One key event while the console has the input focus (menu key codes).
void console_input_key(unsigned int code, int pressed);

// Runs a line: 1 when it was taken (it goes to the history), 0 when it
// stays in the field.
int console_execute(const char* line);

// Writes "@<track dir>.trackinfo" for the loaded track and says so; 1 when
// it was written.
int console_save_trackinfo(void);
