#pragma once
#include <string>
// The POV-Ray export of the loaded track ('p' in the editor).

struct data_file;

// The identifier of a file name: a leading "@" skipped, the text from the
// last "/" (included) to before the last ".", "_" first when it begins
// with a digit, every character but letters and digits as "_".
std::string ed_pov_ident_text(const char* name);
void ed_pov_ident(data_file* f, const char* name);
// Writes "track.pov" and the height field's "track-terrain.png" into the
// user's copy of the track folder (never the program's), both or neither;
// 1 when written, else 0 with the status saying so and the reason logged.
int ed_export_pov(void);
