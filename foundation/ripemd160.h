#pragma once
#include <cstdint>
// RIPEMD-160 digests: the track hash, the password proof, the data check.
struct ripemd160_ctx {
    uint32_t h[5];
    uint64_t byte_count;
    uint32_t block_used;
    uint8_t block[64];
    uint8_t digest[20];
};

void ripemd160_init(ripemd160_ctx* ctx);
void ripemd160_update(ripemd160_ctx* ctx, const void* bytes, int count);
// Pads, compresses the last block and writes the digest into ctx->digest.
void ripemd160_final(ripemd160_ctx* ctx);
// 1 when the text is exactly 40 hexadecimal digits (either case) spelling the digest.
int ripemd160_equals_hex(const char* hex, const uint8_t digest[20]);

// The digest as 40 lower-case hexadecimal digits ("%02x" per byte) and a zero.
void ripemd160_to_hex(const uint8_t digest[20], char out[41]);
// init, one update and final in one call.
void ripemd160_digest(const void* bytes, int count, uint8_t out[20]);
