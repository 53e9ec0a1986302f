// The scanner against the C library's sscanf on random formats and inputs,
// drawn from the part of the language where both follow the same rules:
// no "0x" (the library takes it for %x and for hexadecimal reals), no
// exponent letter without digits, no lone point, no widths on %f, integers
// short enough not to saturate in the library, no "%%", "%c" of one byte.
#include "foundation/byte_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

struct piece {
    std::string format;
    char type; // i int, f float, d double, s text, n count
};

std::string pick_number(std::mt19937& g, bool real)
{
    std::string t;
    int sign = (int)(g() % 4);
    if (sign == 1)
        t += '-';
    if (sign == 2)
        t += '+';
    int digits = 1 + (int)(g() % (real ? 12 : 9));
    for (int k = 0; k < digits; k++)
        t += (char)('0' + g() % 10);
    if (real) {
        if (g() % 2) {
            t += '.';
            for (int k = 1 + (int)(g() % 6); k > 0; k--)
                t += (char)('0' + g() % 10);
        }
        if (g() % 3 == 0) {
            t += g() % 2 ? 'e' : 'E';
            int s = (int)(g() % 3);
            if (s == 1)
                t += '-';
            if (s == 2)
                t += '+';
            t += std::to_string(g() % 40);
        }
    }
    return t;
}

// Filler: letters without the exponent and hexadecimal markers, digits,
// signs, punctuation and blanks.
std::string pick_noise(std::mt19937& g)
{
    static const char alphabet[] = "abcdfghijkmoqrstuvwyzABCDFGHJKMQRSTUVWYZ0123456789-+,;:#_ \t\n";
    std::string t;
    for (int k = (int)(g() % 4); k > 0; k--)
        t += alphabet[g() % (sizeof alphabet - 1)];
    return t;
}

piece pick_conversion(std::mt19937& g)
{
    switch (g() % 12) {
    case 0: return {"%d", 'i'};
    case 1: return {"%" + std::to_string(1 + g() % 4) + "d", 'i'};
    case 2: return {"%i", 'i'};
    case 3: return {"%x", 'i'};
    case 4: return {"%o", 'i'};
    case 5: return {"%f", 'f'};
    case 6: return {"%lf", 'd'};
    case 7: return {"%" + std::to_string(1 + g() % 30) + "s", 's'};
    // One byte only: the library counts a %Nc cut short by the end.
    case 8: return {"%c", 'c'};
    case 9: {
        static const char* sets[] = {"[a-z]", "[^ \n]", "[]a-c]", "[^]0-9]", "[0-9-]", "[-+a]", "[^,;]"};
        return {"%" + std::to_string(1 + g() % 20) + sets[g() % 7], 's'};
    }
    case 10: return {"%n", 'n'};
    default: return {"%*d", '-'};
    }
}

TEST(ScannerVsLibrary, RandomFormatsAndInputs)
{
    std::mt19937 g(31337);
    int compared = 0, literal_cases = 0, skipped = 0;
    for (int round = 0; round < 30000; round++) {
        std::vector<piece> conv;
        std::string format, input;
        bool has_literal = false;
        int n = 1 + (int)(g() % 4);
        for (int k = 0; k < n; k++) {
            piece p = pick_conversion(g);
            conv.push_back(p);
            format += p.format;
            // Input text for this conversion: mostly what it wants.
            if (g() % 5 == 0)
                input += pick_noise(g);
            else if (p.type == 'f' || p.type == 'd')
                input += pick_number(g, true);
            else if (p.type == 'i' || p.type == '-')
                input += pick_number(g, false);
            else
                input += pick_noise(g) + pick_noise(g);
            int sep = (int)(g() % 4);
            if (sep == 0) {
                format += ' ';
                input += std::string(g() % 3, ' ');
            } else if (sep == 1) {
                format += ',';
                input += g() % 8 ? "," : ";";
                has_literal = true;
            } else if (sep == 2) {
                input += ' ';
            }
        }
        if (g() % 6 == 0) {
            // Cut short, though not into a lone point, sign or exponent
            // letter, on which the two disagree at the end of the input.
            input = input.substr(0, g() % (input.size() + 1));
            while (!input.empty() && strchr(".eE+-", input.back()))
                input.pop_back();
        }
        // Numbers that run together must stay short of the library's
        // saturation at 64 bits.
        int run = 0, longest = 0;
        for (char ch : input) {
            run = isxdigit((unsigned char)ch) ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        if (longest > 15) {
            skipped++;
            continue;
        }

        // Places, filled the same way for both.
        union slot {
            int i;
            float f;
            double d;
            char s[64];
        };
        slot ours[4], lib[4];
        memset(ours, 0x5a, sizeof ours);
        memset(lib, 0x5a, sizeof lib);
        // Suppressed conversions take no place.
        std::vector<int> place_of;
        for (size_t k = 0; k < conv.size(); k++)
            place_of.push_back(conv[k].type == '-' ? -1 : (int)k);
        std::vector<void*> po, pl;
        for (size_t k = 0; k < conv.size(); k++)
            if (place_of[k] >= 0) {
                po.push_back(&ours[k]);
                pl.push_back(&lib[k]);
            }
        while (po.size() < 4) {
            po.push_back(nullptr);
            pl.push_back(nullptr);
        }
        memory_source m;
        memory_source_init(&m, input.data(), (int)input.size());
        int r_ours = scan_format(&m.src, format.c_str(), po[0], po[1], po[2], po[3]);
        int r_lib = sscanf(input.c_str(), format.c_str(), pl[0], pl[1], pl[2], pl[3]);

        std::string what = "format \"" + format + "\" input \"" + input + "\"";
        if (r_ours != r_lib) {
            // On a literal mismatch the library still counts what it
            // assigned; this scanner answers -1.
            ASSERT_TRUE(has_literal && r_ours == -1) << what << " ours " << r_ours << " library " << r_lib;
            literal_cases++;
        }
        // The places both assigned agree.
        int assigned = 0;
        for (size_t k = 0; k < conv.size() && assigned < (r_lib > 0 ? r_lib : 0); k++) {
            const piece& p = conv[k];
            if (p.type == '-')
                continue;
            const slot& a = ours[k];
            const slot& b = lib[k];
            switch (p.type) {
            case 'i':
            case 'n':
                ASSERT_EQ(a.i, b.i) << what << " place " << k;
                break;
            case 'f':
                if (a.f != b.f) {
                    ASSERT_LE(std::fabs(a.f - b.f), std::fabs(std::nextafter(b.f, 0.0f) - b.f)) << what;
                }
                break;
            case 'd':
                if (a.d != b.d) {
                    ASSERT_LE(std::fabs(a.d - b.d), std::fabs(std::nextafter(b.d, 0.0) - b.d)) << what;
                }
                break;
            case 's':
                ASSERT_STREQ(a.s, b.s) << what << " place " << k;
                break;
            case 'c': {
                ASSERT_EQ(a.s[0], b.s[0]) << what << " place " << k;
                break;
            }
            }
            if (p.type != 'n')
                assigned++;
        }
        compared++;
    }
    EXPECT_EQ(compared + skipped, 30000);
    EXPECT_LT(skipped, 3000);
    // The generator does reach the literal rule now and then.
    EXPECT_GT(literal_cases, 0);
}

} // namespace
