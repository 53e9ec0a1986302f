/*
 * Drives scan_format, a scanf-like reader over a byte source, and checks its result, the values it
 * stores and the byte it leaves behind. A table runs one format and input per row against marked
 * zones, so that stray writes show as well as wrong values. The other tests carry a pushed-back
 * byte from scan to scan, feed in random bytes, and compare real numbers with strtof, strtod and
 * strtold. The position and the pushed-back byte live in the source, which is what links one scan
 * to the next.
 */
#include "foundation/byte_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Places the scan writes into: four zones of 64 bytes, filled with a marker
// so that a place the scan must not touch can be checked.
const unsigned char kUntouched = 0xab;
struct places {
    // 64 bytes just hold the widest text in the table, %63s with its terminator.
    unsigned char zone[4][64];
    places() { memset(zone, kUntouched, sizeof zone); }
};

// The byte the next read would give (-1 at the end).
int next_byte(memory_source* m)
{
    // A pushed-back byte is looked at and stays where it is, but without one the read consumes a
    // byte. The call therefore comes after all other checks on a source.
    if (m->src.pushed >= 0)
        return m->src.pushed;
    return m->src.read(&m->src);
}

// Checks one place against its expectation: a tag and a value. Tags: i
// int32, h int16, f float, d double, L long double, s zero-terminated text,
// c bytes without a terminator (the place after them untouched), - untouched.
::testing::AssertionResult place_is(const unsigned char* z, const std::string& want)
{
    // "i-7" splits into the tag i and the value -7. For s and c the rest is taken as it stands, so
    // "c " expects one blank. The tag must be one of those listed, because the cases are what fill
    // got.
    char tag = want[0];
    std::string v = want.substr(1);
    char got[160];
    switch (tag) {
    case 'i': {
        int32_t x;
        memcpy(&x, z, 4);
        // The i tag also serves the %ld and %lld rows, so it compares the first four bytes and
        // makes no claim about those after them.
        if (x == (int32_t)strtoll(v.c_str(), nullptr, 10))
            return ::testing::AssertionSuccess();
        snprintf(got, sizeof got, "int %d", x);
        break;
    }
    case 'h': {
        int16_t x;
        memcpy(&x, z, 2);
        // The marker in byte 2 shows that %hd stored two bytes and not a whole int. The row with
        // 70000 expects 70000 - 65536 = 4464.
        if (x == (int16_t)strtol(v.c_str(), nullptr, 10) && z[2] == kUntouched)
            return ::testing::AssertionSuccess();
        snprintf(got, sizeof got, "short %d", x);
        break;
    }
    case 'f': {
        float x;
        memcpy(&x, z, 4);
        // A double stored by mistake would overwrite byte 4.
        if (x == strtof(v.c_str(), nullptr) && z[4] == kUntouched)
            return ::testing::AssertionSuccess();
        snprintf(got, sizeof got, "float %.9g", x);
        break;
    }
    case 'd': {
        double x;
        memcpy(&x, z, 8);
        double w = strtod(v.c_str(), nullptr);
        // -0.0 == 0.0 is true, so the sign is compared separately. The row expecting "d-0" depends
        // on it.
        if (x == w && std::signbit(x) == std::signbit(w))
            return ::testing::AssertionSuccess();
        snprintf(got, sizeof got, "double %.17g", x);
        break;
    }
    case 'L': {
        long double x;
        // Ten bytes make up the x87 extended format. The rest of a long double is padding without
        // defined contents, so it is not copied.
        memcpy(&x, z, 10);
        if (x == strtold(v.c_str(), nullptr))
            return ::testing::AssertionSuccess();
        snprintf(got, sizeof got, "long double %.21Lg", x);
        break;
    }
    case 's':
        // The extra byte in the comparison is the terminator.
        if (strlen((const char*)z) == v.size() && memcmp(z, v.data(), v.size() + 1) == 0)
            return ::testing::AssertionSuccess();
        snprintf(got, sizeof got, "text \"%.60s\"", (const char*)z);
        break;
    case 'c':
        // The marker right after the bytes proves that %c wrote no terminator.
        if (memcmp(z, v.data(), v.size()) == 0 && z[v.size()] == kUntouched)
            return ::testing::AssertionSuccess();
        snprintf(got, sizeof got, "bytes \"%.*s\" then %02x", (int)v.size(), (const char*)z, z[v.size()]);
        break;
    case '-':
        for (int i = 0; i < 64; i++)
            if (z[i] != kUntouched) {
                snprintf(got, sizeof got, "written (byte %d is %02x)", i, z[i]);
                return ::testing::AssertionFailure() << "wanted untouched, got " << got;
            }
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "wanted " << want << ", got " << got;
}

// One row of the table. The result counts assignments, leaving out %n and suppressed conversions.
// It is -1 when the input ends before anything is assigned, and also on a literal mismatch, even
// after an assignment.
struct scan_case {
    const char* format;
    std::string input;
    int result;
    std::vector<std::string> stored; // per place; the places after them stay untouched
    int next;                        // byte left for the next read, -1 the end
};

// Suppressed conversions take no place: "%*d %d" on "3 4" stores 4 in place 0.
TEST(Scanner, TableOfCases)
{
    std::string letters20 = "abcdefghijklmnopqrst";
    // Some rows traced. "%3d" on "-12345" counts the sign in the width, giving -12. "%2i" on
    // "0x1A" spends its width on the prefix and finds no digit. 4294967297 is 2^32 + 1 and wraps
    // to 1. "%2f" on "1e5" consumes the e, stores 1 and leaves the 5. A one with 5000 zeros and
    // e-5000 must give 1, though 1e5000 alone is beyond even extended range. In a set, a ] placed
    // first and a - placed last are ordinary members. "%*s %n" on "abc def" counts three letters
    // and a blank: 4.
    const scan_case cases[] = {
        // Whitespace, counting and failures.
        {" %d %d", "12 -7", 2, {"i12", "i-7"}, -1},
        {" %d %d", "12 x", 1, {"i12"}, 'x'},
        {"%d", "", -1, {}, -1},
        {"%d", "   \n", -1, {}, -1},
        {"%d %d", "5", 1, {"i5"}, -1},
        {"%d", "x5", 0, {}, 'x'},
        {"%d", "-", 0, {}, -1},
        {"%d", "+ 5", 0, {}, ' '},
        {"%d%d", "1", 1, {"i1"}, -1},
        {"%*d %d", "3 4", 1, {"i4"}, -1},
        {"%d,%d", "1;2", -1, {"i1"}, ';'},   // literal mismatch after an assignment
        {"%d,%d", "1", -1, {"i1"}, -1},      // input ends at a literal
        {"[%d]", "(5)", -1, {}, '('},
        {"[%d]", "[5]", 1, {"i5"}, -1},
        {"%d%%", "5%x", 1, {"i5"}, 'x'},
        {"%d%%", "5 %", -1, {"i5"}, ' '},
        {"%d%e", "5 6", 1, {"i5"}, ' '},     // unknown conversion ends the scan
        {"%d%", "5 6", 1, {"i5"}, ' '},
        {" ", "  \t x", 0, {}, 'x'},
        // Integers: bases, widths, sizes, wrapping.
        {"%i", "0x1A", 1, {"i26"}, -1},
        {"%i", "0X1a", 1, {"i26"}, -1},
        {"%i", "017", 1, {"i15"}, -1},
        {"%i", "0", 1, {"i0"}, -1},
        {"%i", "-0x10", 1, {"i-16"}, -1},
        {"%i", "089", 1, {"i0"}, '8'},
        {"%i", "0xg", 0, {}, 'g'},           // "0x" without a hex digit reads no digit
        {"%i", "x1", 0, {}, 'x'},
        {"%2i", "0x1A", 0, {}, '1'},
        {"%1i", "0x1", 1, {"i0"}, 'x'},
        {"%x", "0x1A", 1, {"i0"}, 'x'},
        {"%x", "ff", 1, {"i255"}, -1},
        {"%X", "-FFg", 1, {"i-255"}, 'g'},
        {"%o", "777", 1, {"i511"}, -1},
        {"%o", "8", 0, {}, '8'},
        {"%3d", "-12345", 1, {"i-12"}, '3'},
        {"%5d", "123456", 1, {"i12345"}, '6'},
        {"%1d", "-5", 0, {}, '5'},
        {"%d", "4294967297", 1, {"i1"}, -1},
        {"%d", "-2147483648", 1, {"i-2147483648"}, -1},
        {"%hd", "70000", 1, {"h4464"}, -1},
        {"%ld", "-5", 1, {"i-5"}, -1},
        {"%lld %qd %Ld", "1 2 3", 3, {"i1", "i2", "i3"}, -1},
        // Real numbers.
        {"%f", "-1.5e2", 1, {"f-150"}, -1},
        {"%f", ".5", 1, {"f0.5"}, -1},
        {"%f", "3.", 1, {"f3"}, -1},
        {"%f", "2e", 1, {"f2"}, -1},
        {"%f", "2ex", 1, {"f2"}, 'x'},
        {"%f", "e5 7", 0, {}, ' '},          // the e and its digits are consumed
        {"%f", ".", 1, {"f0"}, -1},
        {"%f", "-", 0, {}, -1},
        {"%f", "1..5", 1, {"f1"}, '.'},
        {"%f", "+2.5E+1", 1, {"f25"}, -1},
        {"%f", "1e-2", 1, {"f0.01"}, -1},
        {"%3f", "1.2345", 1, {"f1.2"}, '3'},
        {"%2f", "-1.5", 1, {"f-1"}, '.'},
        {"%3f", "1e5x", 1, {"f100000"}, 'x'},
        {"%2f", "1e5", 1, {"f1"}, '5'},
        {"%lf", "0.1", 1, {"d0.1"}, -1},
        {"%Lf", "0.1", 1, {"L0.1"}, -1},
        {"%llf %qf", "0.25 -8", 2, {"L0.25", "L-8"}, -1},
        {"%lf", "1e99999999999999999999", 1, {"dinf"}, -1},
        {"%lf", "-1e-99999999999999999999", 1, {"d-0"}, -1},
        {"%lf", "0e5000", 1, {"d0"}, -1},
        {"%lf", "1" + std::string(5000, '0') + "e-5000", 1, {"d1"}, -1},
        {"%lf", "1e400", 1, {"dinf"}, -1},
        {"%lf", "1e-400", 1, {"d0"}, -1},
        // Texts and characters.
        {"%15s", letters20, 1, {"s" + letters20.substr(0, 15)}, 'p'},
        {" %63s ", "  word \t\n next", 1, {"sword"}, 'n'},
        {"%9s", "", -1, {}, -1},
        {"%9s", "   ", -1, {}, -1},
        {"%*s %9s", "skip keep", 1, {"skeep"}, -1},
        {"%s", "word", 0, {}, 'w'},          // no width: refused
        {"%c", " x", 1, {"c "}, 'x'},
        {"%3c", "abcd", 1, {"cabc"}, 'd'},
        {"%c", "", -1, {}, -1},
        {"%3c", "ab", -1, {"cab"}, -1},     // input failure: not counted
        {"%d%3c", "5ab", 1, {"i5", "cab"}, -1},
        {"%*c%c", "xy", 1, {"cy"}, -1},
        // Sets.
        {" %1[#]%*[^\n]", "  # a comment\nnext", 1, {"s#"}, '\n'},
        {" %1[#]%*[^\n]", "abc\n", 0, {}, 'a'},
        {"%9[]a]", "]a]b", 1, {"s]a]"}, 'b'},
        {"%9[^]]", "ab]c", 1, {"sab"}, ']'},
        {"%9[^]a]", "xyaz", 1, {"sxy"}, 'a'},
        {"%9[a-c]", "abcd", 1, {"sabc"}, 'd'},
        {"%9[a-]", "a-b", 1, {"sa-"}, 'b'},
        {"%9[-a]", "-a-b", 1, {"s-a-"}, 'b'},
        {"%9[0-9-]", "1-2x", 1, {"s1-2"}, 'x'},
        {"%9[^a-c ]", "xyz b", 1, {"sxyz"}, ' '},
        {"%2[a-z]", "abc", 1, {"sab"}, 'c'},
        {"%9[a]", "", -1, {}, -1},
        {"%9[a]", "b", 0, {}, 'b'},
        {"%*[a]%d", "aa5", 1, {"i5"}, -1},
        {"%*[a]%d", "5", 0, {}, '5'},
        {"%d%9[a", "5abc", 1, {"i5"}, 'a'}, // the format ends inside the set
        {"%[a]", "a", 0, {}, 'a'},          // no width: refused
        // Consumed-byte count.
        {"%*s %n", "abc def", 0, {"i4"}, 'd'},
        {"%3s%n", "abcdef", 1, {"sabc", "i3"}, 'd'},
        {"%*d%hn", "12345", 0, {"h5"}, -1},
        {"%*n%d", "7", 1, {"i7"}, -1},
    };
    for (const scan_case& c : cases) {
        // The input is cut to 40 characters because one row is over 5000 long.
        SCOPED_TRACE(std::string("format \"") + c.format + "\" on \"" + c.input.substr(0, 40) + "\"");
        memory_source m;
        memory_source_init(&m, c.input.data(), (int)c.input.size());
        places p;
        // Four places are passed whatever the format takes, so a store that should not happen
        // lands in a marked zone and is noticed.
        int r = scan_format(&m.src, c.format, p.zone[0], p.zone[1], p.zone[2], p.zone[3]);
        EXPECT_EQ(r, c.result);
        for (size_t i = 0; i < 4; i++)
            EXPECT_TRUE(place_is(p.zone[i], i < c.stored.size() ? c.stored[i] : "-")) << "place " << i;
        EXPECT_EQ(next_byte(&m), c.next);
    }
}

TEST(Scanner, PushedBackByteCarriesToTheNextScan)
{
    const char text[] = "12 34\n# note\n56";
    memory_source m;
    memory_source_init(&m, text, (int)strlen(text));
    int a = 0, n = 0;
    ASSERT_EQ(scan_format(&m.src, "%d", &a), 1);
    EXPECT_EQ(a, 12);
    // The scan had to read the blank to learn that the number was over. It is kept in the source,
    // not lost.
    EXPECT_EQ(m.src.pushed, ' ');
    // The count of %n starts at the pushed-back byte.
    ASSERT_EQ(scan_format(&m.src, " %d%n", &a, &n), 1);
    EXPECT_EQ(a, 34);
    // Three bytes: the blank, 3 and 4. The newline that ended the number was read but pushed back,
    // so it does not count.
    EXPECT_EQ(n, 3);
    // One character and the terminator.
    char mark[2];
    // The leading blank in the format skips the newline, the set takes the #, and the suppressed
    // set swallows the rest of the line up to its newline.
    ASSERT_EQ(scan_format(&m.src, " %1[#]%*[^\n]", mark), 1);
    // This call skips that newline and meets the 5, which is not in the set. The 5 must stay
    // unread, or the next %d would give 6 and not 56.
    ASSERT_EQ(scan_format(&m.src, " %1[#]%*[^\n]", mark), 0);
    ASSERT_EQ(scan_format(&m.src, "%d", &a), 1);
    EXPECT_EQ(a, 56);
    EXPECT_EQ(scan_format(&m.src, "%d", &a), -1);
}

TEST(Scanner, GarbageStaysInsideThePlaces)
{
    // A fixed seed makes a failure repeatable.
    std::mt19937 gen(99);
    // Four places each.
    const char* formats[] = {" %d %f %15s %*3c %9[^\n] %*n", "%i%x%*o%lf%*[^0-9]%5s", "%hd%Lf%2[-+.e0-9]%*c%7s"};
    for (int round = 0; round < 3000; round++) {
        std::string bytes(gen() % 64, '\0');
        // Odd rounds use arbitrary bytes. Even rounds draw from 19 characters, mostly those that
        // numbers are made of, so that the conversions get further before they fail.
        for (char& b : bytes)
            b = (char)(round % 2 ? gen() : " \t\n0123456789.eE+-x"[gen() % 19]);
        for (const char* f : formats) {
            memory_source m;
            memory_source_init(&m, bytes.data(), (int)bytes.size());
            places p;
            int r = scan_format(&m.src, f, p.zone[0], p.zone[1], p.zone[2], p.zone[3]);
            ASSERT_GE(r, -1);
            ASSERT_LE(r, 4);
            ASSERT_LE(m.src.position, (int)bytes.size());
            // The longest text here is %15s, 16 bytes with its terminator, so the last byte of a
            // zone must keep its marker.
            for (int z = 0; z < 4; z++)
                ASSERT_EQ(p.zone[z][63], kUntouched);
        }
    }
}

// ULPs between two values of one type.
template <typename T> long long ulps(T a, T b)
{
    long long n = 0;
    // Steps from a towards b one representable value at a time. The cap ends the walk for values
    // far apart, and for a NaN, which never equals anything; the answer is then 100.
    while (a != b && n < 100) {
        a = std::nextafter(a, b);
        n++;
    }
    return n;
}

TEST(Scanner, RealsAgainstTheLibrary)
{
    // Simple cases come out exact in every width.
    const char* exact[] = {"0",    "1",    "-150", "0.5",     "1.25",   "100",      "3.0",
                           "1e3",  "0.125", "-2.75", "65536", "1e22", "123456789", "0.0625"};
    for (const char* t : exact) {
        memory_source m;
        float f = 0;
        double d = 0;
        long double l = 0;
        // The same text three times, one copy for each width, read in a single scan.
        std::string three = std::string(t) + " " + t + " " + t;
        memory_source_init(&m, three.data(), (int)three.size());
        ASSERT_EQ(scan_format(&m.src, "%f %lf %Lf", &f, &d, &l), 3) << t;
        EXPECT_EQ(f, strtof(t, nullptr)) << t;
        EXPECT_EQ(d, strtod(t, nullptr)) << t;
        // Through the reciprocal of the power of ten: within one unit.
        EXPECT_LE(ulps(l, strtold(t, nullptr)), 1) << t;
    }

    std::mt19937 gen(2024);
    int off_double = 0, off_float = 0;
    long long max_long = 0;
    for (int i = 0; i < 20000; i++) {
        std::string t;
        if (gen() & 1)
            t += '-';
        int digits = 1 + (int)(gen() % 20);
        // The point may come first, as in ".123". When point equals digits the loop never reaches
        // it and the number has none.
        int point = (int)(gen() % (digits + 1));
        for (int k = 0; k < digits; k++) {
            if (k == point)
                t += '.';
            t += (char)('0' + gen() % 10);
        }
        // Exponents run from -300 to 300 in odd rounds and from -30 to 30 in even ones. The float
        // comparison uses the even ones, as the wider range would mostly give zero or infinity.
        int range = i % 2 ? 300 : 30;
        t += "e" + std::to_string((int)(gen() % (2 * range + 1)) - range);
        memory_source m;
        memory_source_init(&m, t.data(), (int)t.size());
        double d = 0;
        ASSERT_EQ(scan_format(&m.src, "%lf", &d), 1) << t;
        long long u = ulps(d, strtod(t.c_str(), nullptr));
        ASSERT_LE(u, 1) << t << " gives " << d;
        // One unit off is tolerated here but counted, so that the limits after the loop can tell
        // rare misses from frequent ones.
        off_double += u != 0;
        if (range == 30) {
            // Setting the source up again starts the same text from its beginning for the next
            // width.
            memory_source_init(&m, t.data(), (int)t.size());
            float f = 0;
            ASSERT_EQ(scan_format(&m.src, "%f", &f), 1);
            long long uf = ulps(f, strtof(t.c_str(), nullptr));
            ASSERT_LE(uf, 1) << t << " gives " << f;
            off_float += uf != 0;
            memory_source_init(&m, t.data(), (int)t.size());
            long double l = 0;
            ASSERT_EQ(scan_format(&m.src, "%Lf", &l), 1);
            long long ul = ulps(l, strtold(t.c_str(), nullptr));
            max_long = std::max(max_long, ul);
        }
    }
    // Rounding through extended precision is right nearly always.
    EXPECT_LT(off_double, 200);
    EXPECT_LT(off_float, 100);
    // Extended results carry the rounding of the power of ten and of its
    // reciprocal: a unit or two, which the narrower types round away.
    EXPECT_LE(max_long, 2);
}

} // namespace
