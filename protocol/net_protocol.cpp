/*
 * Packs and unpacks little-endian integers a byte at a time, so host byte order and alignment do
 * not matter, hashes a password together with a packed connection id, and blanks control
 * characters in text.
 */
#include "protocol/net_protocol.h"

#include <cstring>

#include "foundation/ripemd160.h"

void net_put32(uint8_t* p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

uint32_t net_get32(const uint8_t* p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

void net_put16(uint8_t* p, uint16_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

uint16_t net_get16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }

void net_password_proof(const char* password, uint32_t id, uint8_t out[4])
{
    memset(out, 0, 4);
    if (!password || !*password)
        return;
    ripemd160_ctx c;
    ripemd160_init(&c);
    ripemd160_update(&c, password, (int)strlen(password));
    uint8_t idb[4];
    net_put32(idb, id);
    ripemd160_update(&c, idb, 4);
    ripemd160_final(&c);
    for (int i = 0; i < 4; i++)
        out[i] = c.digest[3 - i];
    memset(&c, 0, sizeof c);
}

void net_clean_text(char* t)
{
    // The casts keep bytes from 128 up from counting as negative, and so below 32, where char is
    // signed.
    for (; *t; t++)
        if (((unsigned char)*t < 32 && *t != '\n') || (unsigned char)*t == 127)
            *t = ' ';
}
