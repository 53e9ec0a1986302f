#pragma once
#include <cstddef>
#include "foundation/data_file.h"
// Helpers shared by the image readers and the texture manager (not part
// of the image interface).

// A file that ends before its pixel data does is decoded with the rest filled
// in as the format says only while the declared base level is at most this
// many bytes; a short file that declares more is refused, so a few bytes
// claiming a huge image cost neither the memory nor the time of one.
enum { IMG_SHORT_FILL_LIMIT = 16 << 20 };

// Skips comment lines (a "#" after optional white space, to the end of the
// line) and reads one decimal number; 1 when read.
int img_read_header_number(data_file* f, int* value);

// Reads count bytes into buffer; bytes past the end of the file become fill.
// Returns 0 when the file was short and count exceeds IMG_SHORT_FILL_LIMIT.
int img_read_block(data_file* f, unsigned char* buffer, size_t count, unsigned char fill);

// Widens `pixels` RGB pixels to RGBA with alpha 255, in place: the block must
// hold 4 bytes per pixel.
void img_rgb_to_rgba(unsigned char* block, size_t pixels);
// An RGB block with its MIP chain as RGBA (the block is reallocated).
unsigned char* img_chain_to_rgba(unsigned char* block, int width, int height);
