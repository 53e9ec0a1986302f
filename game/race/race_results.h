#pragma once
#include <ctime>
#include <string>
// The results file "@results.txt": the race line, a table of the finished
// riders (number, bike, laps, total time, best lap) and each finished
// rider's gate times, one lap per line; every line ends in CR LF.

// The file's text for the final standings, dated `date`.
std::string race_results_text(long date);
// Rewrites "@results.txt"; 0 when it cannot be opened or written (the race
// ends normally without it).
int race_results_write(void);
// Rewrites "@results.txt" with a given text (a race server's results).
int race_results_write_text(const std::string& text);
