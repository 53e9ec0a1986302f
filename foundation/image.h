#pragma once
#include <cstddef>
#include "foundation/data_file.h"
// Image files and pixel blocks.
//
// A pixel block holds 8-bit samples, rows top to bottom, channels interleaved
// (1 grey, 3 RGB, 4 RGBA). Readers that build a MIP chain put the smaller
// levels right after the base level in the same allocation: level k+1 is
// max(1, w/2) by max(1, h/2) when level k is w by h, down to 1 by 1.
// Every block comes from util_xmalloc and is owned by the caller (free()).
//
// Every reader returns 1 with the block, or 0 with nothing allocated. Sides
// of 0 or above IMG_MAX_SIDE are refused before anything is allocated.

enum { IMG_MAX_SIDE = 16384 };

// Flags of img_mip_halve / img_mip_chain.
enum { IMG_MIP_MAX_ALPHA = 1 };

// Bytes of a block of that size with its whole MIP chain.
size_t img_chain_bytes(int width, int height, int channels);
// Bytes of the base level alone.
size_t img_level_bytes(int width, int height, int channels);
// 1 when both sides are in 1..IMG_MAX_SIDE.
int img_size_ok(int width, int height);

// Writes level k+1 right after level k (w by h) in the same block.
void img_mip_halve(unsigned char* level, int width, int height, int channels, int flags);
// Writes every smaller level after the base level, down to 1 by 1.
void img_mip_chain(unsigned char* base, int width, int height, int channels, int flags);
void img_mip_chain_rgb(unsigned char* base, int width, int height);
void img_mip_chain_rgba(unsigned char* base, int width, int height);

// --- Readers -----------------------------------------------------------------

// PPM "P6"/"P3" after its magic word was read: RGB block with MIP chain.
// A maximum value above 255 means two bytes per P6 sample (big-endian).
int img_read_ppm(const char* magic, data_file* f, unsigned char** pixels, int* width, int* height);
// PGM "P5"/"P2" including its magic word: grey samples, one level.
int img_read_pgm(data_file* f, unsigned char** pixels, int* width, int* height);
// "Q6"/"Q7" after its magic word: block of `channels` (3 or 4) with MIP chain.
// Bytes missing at the end of the file decode as the byte 255.
int img_read_q67(const char* magic, data_file* f, int channels, unsigned char** pixels, int* width,
                 int* height);
// Reads the magic word and hands P3/P6 to img_read_ppm, Q6/Q7 to
// img_read_q67 with 3 channels.
int img_read_rgb(data_file* f, unsigned char** pixels, int* width, int* height);
// PNG as a texture: 3 or 4 channels with MIP chain (or the custom levels of a
// "[mip_custom]" atlas). *info receives the information text (PNG text
// chunks, then the name's ".info" side file), or null when there is none;
// info may be null when the caller does not want it.
int img_read_png_texture(const char* name, unsigned char** pixels, int* width, int* height,
                         int* channels, char** info);
// PNG as 16-bit grey in host byte order (8-bit samples widened as v * 257).
int img_read_png_grey16(const char* name, unsigned short** samples, int* width, int* height);
// PNG, else Q6/Q7: 4-channel block with MIP chain (alpha 255 added to RGB).
int img_read_rgba(const char* name, unsigned char** pixels, int* width, int* height);

// Returns the information text's hint flags: IMG_MIP_MAX_ALPHA for
// "[mip_max_alpha]"; *custom set to 1 for "[mip_custom]".
int img_info_flags(const char* info, int* custom);

// --- Writers -----------------------------------------------------------------
// Each writer is the exact inverse of its reader. Names go through fs_open
// ("@" data names land in the user's data folder). 1 when written, else 0
// (a partial file may be left behind).

struct img_png_text {
    const char* keyword; // 1 to 79 Latin-1 characters
    const char* text;
};

// General PNG writer, rows top to bottom, not interlaced.
// channels: 1 grey, 2 grey + alpha, 3 RGB, 4 RGBA. depth 8: samples are bytes;
// depth 16: samples are unsigned short in host order. texts may be null.
int img_write_png(const char* name, const void* samples, int width, int height, int channels,
                  int depth, const img_png_text* texts, int text_count);
// 16-bit grey, rows top to bottom, samples in host order.
int img_write_png_grey16(const char* name, const unsigned short* samples, int width, int height);
// The same into a stream opened for writing (left open; 1 when every byte
// reached it).
int img_write_png_grey16_into(data_file* f, const unsigned short* samples, int width, int height);
// 8-bit RGB whose rows are given bottom-up (as glReadPixels returns a frame).
int img_write_png_rgb(const char* name, const unsigned char* pixels, int width, int height);
// The same into a file opened for writing (a replacement's temporary),
// which stays open; 0 when a byte did not go through.
int img_write_png_rgb_to(data_file* f, const unsigned char* pixels, int width, int height);

// Binary PPM (P6) from 8-bit RGB, PGM (P5) from 8-bit grey. max_value 1..255:
// each sample v is stored as round(v * max_value / 255), so reading it back
// gives v again whenever v is a multiple of 255 / max_value (any v at 255).
int img_write_ppm(const char* name, const unsigned char* rgb, int width, int height, int max_value);
int img_write_pgm(const char* name, const unsigned char* grey, int width, int height, int max_value);
// "Q6" (channels 3) or "Q7" (channels 4), rows top to bottom.
int img_write_q67(const char* name, const unsigned char* pixels, int width, int height, int channels);
