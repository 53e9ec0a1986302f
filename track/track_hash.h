#pragma once
#include <cstdint>
#include "foundation/ripemd160.h"
// The track hash: a RIPEMD-160 digest over the files that decide how a
// race on the track goes (ground, materials, gates, statues and their
// shapes), so a client can show a server that it has the same track.
// Billboards, marshals and lighting do not count.

extern uint8_t track_hash[20];

// Adds the bytes of a data file, read in blocks of `block` bytes (a gzip
// file adds its plain form); a file that cannot be opened adds nothing.
void track_hash_file(ripemd160_ctx* ctx, const char* path, int block);
// Adds one of the track folder's files.
void track_hash_track_file(ripemd160_ctx* ctx, const char* file, int block);
// Adds each distinct shape file of the statues, in statue order.
void track_hash_statue_shapes(ripemd160_ctx* ctx);
