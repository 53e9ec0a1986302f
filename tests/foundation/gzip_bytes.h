/*
 * Wraps a raw deflate stream by hand in a fixed gzip header and a CRC-32 plus length trailer.
 */
#pragma once
// Compressed data for tests and fuzz seeds.
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

// One gzip member made with zlib, no optional header fields.
inline std::string gzip_bytes(const std::string& raw)
{
    // The explicit length keeps the zero bytes, which would otherwise end the string.
    std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
    z_stream zs;
    memset(&zs, 0, sizeof zs);
    // Negative window bits make zlib omit its own header and checksum.
    deflateInit2(&zs, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // Sized for the worst case, since deflate is called just once.
    std::vector<unsigned char> buf(compressBound((uLong)raw.size()) + 64);
    zs.next_in = (Bytef*)raw.data();
    zs.avail_in = (uInt)raw.size();
    zs.next_out = buf.data();
    zs.avail_out = (uInt)buf.size();
    deflate(&zs, Z_FINISH);
    out.append((const char*)buf.data(), buf.size() - zs.avail_out);
    deflateEnd(&zs);
    uLong crc = crc32(0, (const Bytef*)raw.data(), (uInt)raw.size());
    // Low byte first: 0x11223344 is appended as 44 33 22 11.
    for (int i = 0; i < 4; ++i)
        out += (char)(crc >> (8 * i));
    for (int i = 0; i < 4; ++i)
        out += (char)(raw.size() >> (8 * i));
    return out;
}
