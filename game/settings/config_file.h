#pragma once
// The settings file "@config" in the user's data folder, and the bike setup
// block that it shares with the setup files "@setups/<name>": lines of
// "key=value", numbers in "%d" or "%f", choices by their text, text fields
// as they stand. Read once at start-up, written once at exit.
struct data_file;

// Plain settings without a menu record. The window size of the Windowed
// video mode is app_window_settings.xres/yres (game/app/app_window.h).
struct config_plain_settings {
    int draw_fps;   // HUD switches
    int draw_time;
    int draw_ping;
    int spy;        // the console's "togglespy"
    int billboard_optimize_lookahead;
};
extern config_plain_settings config_plain;

enum {
    CONFIG_SERVER_HISTORY = 16,
    CONFIG_HISTORY_CHARS = 127, // as many as the "Server" field holds
    CONFIG_LINE_CHARS = 1023,   // longer lines are skipped whole
};
// The Multiplayer screen's recent servers, newest first; "" for none.
extern char config_server_history[CONFIG_SERVER_HISTORY][CONFIG_HISTORY_CHARS + 1];
void config_clear_server_history(void);

// The track directory the settings file names (interned); start-up points
// the "Track" setting at it. "hollowcrest" until a file says otherwise.
extern const char* config_track_dir;

// Everything above back to its defaults (tests).
void config_reset_plain(void);

// Reads "@config" into the settings; a missing file changes nothing.
void config_read(void);
// Writes "@config" through a temporary file that replaces it only when
// every byte was written; 1 on success.
int config_write(void);

// One line of a settings or setup file: the key before the first "=" and
// the value after it without its line ends. 0 at the end of the file. A line
// of more than CONFIG_LINE_CHARS characters, or one without "=", is passed
// over (*key stays null for it).
int config_next_line(data_file* f, char* buffer, int capacity, char** key, char** value);

// The bike setup block, in its fixed order; 1 when every line was written.
int setup_write(data_file* f);
// Applies one bike setup line; 1 when the key is a bike setup key.
int setup_set_key(const char* key, const char* value);
// The twelve handling settings from the stability table at 0..100.
void setup_apply_stability(int stability);
