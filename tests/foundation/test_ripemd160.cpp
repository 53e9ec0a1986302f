/*
 * Checks RIPEMD-160 three ways: published digests through the one-shot call, messages fed in
 * pieces through init, update and final, and a digest compared with hexadecimal text. The
 * piecewise test takes its expected value from the one-shot call, so a mistake common to both
 * shows up in the table of published digests instead. After final, the digest is read from the
 * context itself.
 */
#include "foundation/ripemd160.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string hex_of(const std::string& message)
{
    uint8_t d[20];
    ripemd160_digest(message.data(), (int)message.size(), d);
    // 40 digits for 20 bytes, plus the terminator that the conversion to std::string on return
    // relies on.
    char hex[41];
    ripemd160_to_hex(d, hex);
    return hex;
}

TEST(Ripemd160, PublishedVectors)
{
    // 80 bytes fill one 64-byte block and leave 16 over, so with padding the message takes two
    // blocks.
    std::string digits80;
    for (int i = 0; i < 8; i++)
        digits80 += "1234567890";
    struct {
        std::string message;
        const char* digest;
    } vectors[] = {
        {"", "9c1185a5c5e9fc54612808977ee8f548b2258d31"},
        {"a", "0bdc9d2d256b3ee9daae347be6f4dc835a467ffe"},
        {"abc", "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
        {"message digest", "5d0689ef49d2fae572b881b123a85ffa21595f36"},
        {"abcdefghijklmnopqrstuvwxyz", "f71c27109c692c1b56bbdceb5b9d2865b3708dbc"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "12a053384a9c0c88e405a06c27dcf49ada62eb2b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "b0e20b6e3116640286ed3a87a5713079b21f5189"},
        {digits80, "9b752e45573d4b39f4dbd3323cab82bf63326bfb"},
        {std::string(1000000, 'a'), "52783243c1697bdbe16d37f97f68f08325dc1528"},
    };
    // The left side is a std::string, so the texts are compared and not the pointers. A failure
    // prints the length, as one message is a million bytes long.
    for (const auto& v : vectors)
        EXPECT_EQ(hex_of(v.message), v.digest) << v.message.size() << " bytes";
}

TEST(Ripemd160, AnySplitGivesTheSameDigest)
{
    // Lengths around the padding edges: 55 pads into one block, 56 and 64
    // into two; the rest cross block boundaries inside updates.
    for (int length : {55, 56, 63, 64, 65, 119, 120, 1000}) {
        std::string m;
        // 37 is odd, so 256 bytes pass before the pattern repeats, and a piece that is lost,
        // doubled or misplaced changes the input.
        for (int i = 0; i < length; i++)
            m += (char)(i * 37 + 11);
        std::string whole = hex_of(m);
        for (int piece : {1, 55, 56, 63, 64, 65}) {
            ripemd160_ctx ctx;
            ripemd160_init(&ctx);
            // Length 120 in pieces of 55 gives updates of 55, 55 and 10 bytes; min cuts the last
            // one.
            for (int at = 0; at < length; at += piece)
                ripemd160_update(&ctx, m.data() + at, std::min(piece, length - at));
            // An empty update must change nothing, even with a partly filled block waiting.
            ripemd160_update(&ctx, m.data(), 0);
            ripemd160_final(&ctx);
            char hex[41];
            ripemd160_to_hex(ctx.digest, hex);
            ASSERT_EQ(hex, whole) << "length " << length << " piece " << piece;
        }
    }
}

TEST(Ripemd160, EqualsHexNeedsExactlyFortyDigits)
{
    uint8_t d[20];
    ripemd160_digest("abc", 3, d);
    EXPECT_EQ(ripemd160_equals_hex("8eb208f7e05d987a9b044a8e98c6b087f15a0bfc", d), 1);
    EXPECT_EQ(ripemd160_equals_hex("8EB208F7E05D987A9B044A8E98C6B087F15A0BFC", d), 1);
    EXPECT_EQ(ripemd160_equals_hex("8eB208f7E05d987a9b044a8e98c6b087f15a0bfC", d), 1);
    const char* wrong[] = {
        "9eb208f7e05d987a9b044a8e98c6b087f15a0bfc",  // first byte differs
        "8eb208f7e05d987a9b044a8e98c6b087f15a0bfd",  // last byte differs
        "8eb208f7e05d987a9b044a8e98c6b087f15a0bf",   // 39 digits
        "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc0", // 41 digits
        "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc ", // trailing blank
        "8eb208f7e05d987a9b044a8e98c6b087f15a0b",    // 38 digits
        "8eb208f7e05d987a9b044a8e98c6b087f15a0bgc",  // not a digit
        "",
    };
    for (const char* w : wrong)
        EXPECT_EQ(ripemd160_equals_hex(w, d), 0) << w;
    // A null text counts as not equal.
    EXPECT_EQ(ripemd160_equals_hex(nullptr, d), 0);
}

} // namespace
