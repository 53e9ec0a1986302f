// rv_digest: prints the RIPEMD-160 digest of a file as 40 lower-case
// hexadecimal digits. With --first N only the file's first N bytes are
// hashed (all of it when shorter), as the start-up data check does with the
// first MiB of the base archive.
#include "foundation/ripemd160.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int usage(void)
{
    fprintf(stderr, "usage: rv_digest [--first N] FILE\n");
    return 2;
}

// A non-negative decimal count; -1 when the text is not one.
long long parse_count(const char* text)
{
    if (!*text)
        return -1;
    long long n = 0;
    for (const char* p = text; *p; p++) {
        if (*p < '0' || *p > '9' || n > (1LL << 50))
            return -1;
        n = n * 10 + (*p - '0');
    }
    return n;
}

} // namespace

int main(int argc, char** argv)
{
    long long limit = -1; // -1: the whole file
    const char* path = nullptr;
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        if (strcmp(a, "--first") == 0 && i + 1 < argc) {
            limit = parse_count(argv[++i]);
            if (limit < 0)
                return usage();
        } else if (strncmp(a, "--first=", 8) == 0) {
            limit = parse_count(a + 8);
            if (limit < 0)
                return usage();
        } else if (a[0] == '-' && a[1]) {
            return usage();
        } else if (!path) {
            path = a;
        } else {
            return usage();
        }
    }
    if (!path)
        return usage();

    FILE* f = fopen(path, "rb");
    if (!f) {
        fprintf(stderr, "rv_digest: can't open '%s': %s\n", path, strerror(errno));
        return 1;
    }
    ripemd160_ctx ctx;
    ripemd160_init(&ctx);
    static unsigned char buffer[65536];
    long long left = limit;
    for (;;) {
        size_t want = sizeof buffer;
        if (left >= 0 && (long long)want > left)
            want = (size_t)left;
        if (want == 0)
            break;
        size_t got = fread(buffer, 1, want, f);
        ripemd160_update(&ctx, buffer, (int)got);
        if (left >= 0)
            left -= (long long)got;
        if (got < want)
            break;
    }
    bool failed = ferror(f) != 0;
    fclose(f);
    if (failed) {
        fprintf(stderr, "rv_digest: error reading '%s'\n", path);
        return 1;
    }
    ripemd160_final(&ctx);
    char hex[41];
    ripemd160_to_hex(ctx.digest, hex);
    printf("%s\n", hex);
    return 0;
}
