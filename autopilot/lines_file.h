#pragma once
// Lines files: "ct03 <segments>", then per segment row its line count and
// each line's nine numbers with its samples "[x y z] speed lean".
struct data_file;
struct autopilot_line;

// Reads one line record into the slot, or reads and drops it without one.
// 1 when the record's nine numbers were read (its samples may still have
// failed, leaving the slot empty), 0 when the file holds no more records.
int lines_read_line(data_file* f, autopilot_line* slot);

// What a whole-file read found.
enum lines_read_result {
    LINES_READ_OK,        // the header matched; rows read up to any damage
    LINES_READ_NO_HEADER, // not a lines file
    LINES_READ_WRONG_SEGMENTS,
};
// Reads a file into the table (which must be empty); rows after damage
// stay empty.
lines_read_result lines_read_table(data_file* f);
// Writes the table; 1 when every write reached the file.
int lines_write_table(data_file* f);

// Writes the table to "@" + track folder + "/" + name through a temporary
// file and a rename; nothing unless learning is on. 1 when written.
int lines_write_file(const char* name);
