/*
 * Exercises the foundation helpers against fixed expectations: allocation, the growable array, the
 * message ring with its log file, string interning, heapsort, option matching, suffix replacement
 * and the random generator. Where a trusted counterpart exists, results are compared with it, as
 * with std::sort and std::mt19937; elsewhere the expected values are worked out by hand. The
 * message ring, the log, the string pool and the seeded generator are shared by the whole process,
 * so the ring tests reset ring, log and clock around each case, while the pool test tolerates
 * names interned elsewhere. The allocation failure runs in a child process because it ends the
 * program.
 */
#include "foundation/args.h"
#include "foundation/msg_ring.h"
#include "foundation/rng.h"
#include "foundation/str_util.h"
#include "foundation/strpool.h"
#include "foundation/util_alloc.h"
#include "foundation/util_array.h"
#include "foundation/util_sort.h"
#include "platform/volp_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// The out-of-memory test needs malloc to answer null, not to abort.
extern "C" __attribute__((used, visibility("default"))) const char* __asan_default_options()
{
    return "allocator_may_return_null=1";
}
#endif

namespace {

// ---- allocation -----------------------------------------------------------

void close_audio_for_test(void)
{
    // The text goes to stderr because a death test matches its pattern against the child's stderr;
    // the order of the two marks there proves the order of the hooks.
    fputs("[audio closed]", stderr);
}

void close_window_for_test(void)
{
    fputs("[window closed]", stderr);
}

TEST(UtilAlloc, ZeroBytesGivesARealBlock)
{
    void* a = util_xmalloc(0);
    void* b = util_xmalloc(0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Both blocks are still live here, so two zero-size requests must yield different addresses
    // and not one shared placeholder.
    EXPECT_NE(a, b);
    // The C library may free the block and return null for a resize to zero; the wrapper must
    // still hand back a block. From here on a is spent and only c may be freed.
    void* c = util_xrealloc(a, 0);
    ASSERT_NE(c, nullptr);
    free(c);
    free(b);
    char* s = util_xstrdup("track");
    EXPECT_STREQ(s, "track");
    free(s);
}

TEST(UtilAllocDeathTest, ExhaustionClosesAudioThenWindowShowsBoxAndExits1)
{
    // The threadsafe style starts the test program afresh for the child and runs this test from
    // the top, so the environment variable below is set in the child as well.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    // Being volatile, the size stays unknown to the compiler, which could otherwise warn about the
    // impossible request or drop the unused allocation.
    volatile size_t huge = SIZE_MAX - 4096;
    // The hooks are installed inside the statement, so they exist only in the child. The parent
    // keeps none, and the realloc case below therefore runs without them.
    EXPECT_EXIT(
        {
            util_set_close_audio_hook(close_audio_for_test);
            util_set_close_window_hook(close_window_for_test);
            util_xmalloc(huge);
        },
        testing::ExitedWithCode(1), "\\[audio closed\\]\\[window closed\\]Error: Out of virtual memory");
    EXPECT_EXIT(util_xrealloc(nullptr, huge), testing::ExitedWithCode(1), "Error: Out of virtual memory");
}

// ---- growable array -------------------------------------------------------

TEST(UtilArray, StartsAt16DoublesAndRestartsAfterFree)
{
    util_array a;
    util_array_init(&a, (int)sizeof(int));
    EXPECT_EQ(a.capacity, 16);
    EXPECT_EQ(a.count, 0);
    for (int i = 0; i < 40; i++) {
        ASSERT_EQ(util_array_append(&a, &i), 1);
        // Growth happens only when a full array receives one more: i = 15 fills the 16th slot, i =
        // 16 forces 32, and i = 32 forces 64.
        int want = i < 16 ? 16 : i < 32 ? 32 : 64;
        ASSERT_EQ(a.capacity, want) << i;
    }
    // A null source appends a zeroed element; it is the 41st, hence index 40.
    ASSERT_EQ(util_array_append(&a, nullptr), 1);
    EXPECT_EQ(*(int*)util_array_at(&a, 40), 0);
    for (int i = 0; i < 40; i++)
        ASSERT_EQ(*(int*)util_array_at(&a, i), i);

    // An element taken from the array itself, at the moment it must move.
    util_array b;
    util_array_init(&b, (int)sizeof(int));
    for (int i = 0; i < 16; i++)
        util_array_append(&b, &i);
    // All 16 slots are taken, so this append has to move the storage while its source points into
    // the old block. The 5 must survive the move.
    ASSERT_EQ(util_array_append(&b, util_array_at(&b, 5)), 1);
    EXPECT_EQ(*(int*)util_array_at(&b, 16), 5);
    util_array_free(&b);

    util_array_free(&a);
    EXPECT_EQ(a.data, nullptr);
    int v = 7;
    // No second util_array_init comes first, so the element size has to survive util_array_free,
    // and growth starts again at 16.
    ASSERT_EQ(util_array_append(&a, &v), 1);
    EXPECT_EQ(a.capacity, 16);
    EXPECT_EQ(*(int*)util_array_at(&a, 0), 7);
    util_array_free(&a);
}

// ---- message ring ---------------------------------------------------------

class MsgRing : public testing::Test {
protected:
    // SetUp points the log here, logged() reads it back and TearDown deletes it.
    std::string path;
    void SetUp() override
    {
        // Own file per process: ctest runs the cases side by side.
        path = std::string(RV_BINARY_DIR) + "/test_util_msg_" + std::to_string(getpid()) + ".log";
        remove(path.c_str());
        // Set before the reset, so that the log opened afterwards goes to this path.
        setenv("VOLP_LOGFILE", path.c_str(), 1);
        volp_log_reset_for_test();
        // The ring outlives a test; clearing it makes the next message land in lines[0], which the
        // cases index directly.
        msg_ring_clear();
        msg_set_clock_hook(nullptr);
    }
    void TearDown() override
    {
        volp_log_reset_for_test();
        unsetenv("VOLP_LOGFILE");
        msg_set_clock_hook(nullptr);
        remove(path.c_str());
    }
    // The log's entries without their time prefix, joined.
    std::string logged()
    {
        // Closing first gets buffered text into the file before it is read.
        volp_log_close();
        std::ifstream in(path);
        std::stringstream all;
        all << in.rdbuf();
        std::string text = all.str(), out;
        size_t at = 0;
        // An entry's text runs from its first "] " to the line feed before the next "[". For "[t]
        // first\n[t] second\n", at is 2 and end is 10, so six characters, "first\n", are kept.
        // Continuing from end means a "] " inside a message is not taken for a prefix, but a
        // message containing "\n[" would be split.
        while ((at = text.find("] ", at)) != std::string::npos) {
            size_t next = text.find("\n[", at);
            size_t end = next == std::string::npos ? text.size() : next + 1;
            out += text.substr(at + 2, end - at - 2);
            at = end;
        }
        return out;
    }
};

// Read by test_clock and not reset by the fixture, so a test that installs the hook sets it first.
double clock_value = 0.0;
double test_clock(void)
{
    return clock_value;
}

TEST_F(MsgRing, LineFeedAndCutAt127)
{
    std::string long_text(300, 'x');
    long_text[0] = 'L';
    std::string long_lf(200, 'y');
    long_lf += '\n';
    msg_print("first\n");
    msg_print("second");
    msg_print(long_text.c_str());
    msg_print(long_lf.c_str());
    msg_printf("%s=%d", "fourth", 4);

    const msg_ring* r = msg_ring_get();
    EXPECT_STREQ(r->lines[0], "first\n");
    EXPECT_STREQ(r->lines[1], "second");
    EXPECT_EQ(std::string(r->lines[2]), long_text.substr(0, 127));
    // The line feed of a long text falls beyond the cut.
    EXPECT_EQ(std::string(r->lines[3]), std::string(127, 'y'));
    EXPECT_STREQ(r->lines[4], "fourth=4");
    // msg_ring_line counts back from the newest message, so 1 is the last one and 5 the first of
    // these five.
    EXPECT_STREQ(msg_ring_line(1), "fourth=4");
    EXPECT_STREQ(msg_ring_line(5), "first\n");

    std::string log = logged();
    // The log gets the full text, unlike the ring, and a line feed is added only where the message
    // lacks one.
    std::string want = std::string("Logfile \"") + path + "\" opened\nVOLP 0.31\nfirst\nsecond\n" + long_text +
                       "\n" + long_lf + "fourth=4\n";
    EXPECT_EQ(log, want);
}

TEST_F(MsgRing, WrapsAt1000KeepsFiveRecentAndExpires)
{
    msg_set_clock_hook(test_clock);
    clock_value = 10.0;
    char text[32];
    for (int i = 0; i < 1000; i++) {
        snprintf(text, sizeof text, "m%d", i);
        msg_print(text);
        ASSERT_LE(msg_ring_get()->recent_count, 5);
    }
    // Fetched once and read again after later calls, so this must be the live ring and not a
    // snapshot.
    const msg_ring* r = msg_ring_get();
    EXPECT_EQ(r->write_index, 0);
    EXPECT_EQ(r->recent_count, 5);
    EXPECT_STREQ(r->lines[999], "m999");
    // Index 1000 wraps to slot 0 and overwrites m0 alone; slot 1 still holds m1.
    msg_print("m1000");
    EXPECT_STREQ(r->lines[0], "m1000");
    EXPECT_STREQ(r->lines[1], "m1");
    EXPECT_EQ(r->write_index, 1);
    // The clock stands at 10.0, and a new message sets the deadline 2 s ahead.
    EXPECT_DOUBLE_EQ(r->show_deadline, 12.0);

    // One line leaves at a time, the next one 5 s after.
    msg_ring_expire(12.0);
    EXPECT_EQ(r->recent_count, 5);
    // The deadline itself is not enough, as the call at 12.0 showed; 12.5 is past it, drops one
    // line and moves the deadline to 12.5 + 5 = 17.5.
    msg_ring_expire(12.5);
    EXPECT_EQ(r->recent_count, 4);
    EXPECT_DOUBLE_EQ(r->show_deadline, 17.5);
    msg_ring_expire(13.0);
    EXPECT_EQ(r->recent_count, 4);
    // Steps of 5.5 s each pass the 5 s deadline: the calls at 18.0, 23.5, 29.0 and 34.5 take the
    // count from 4 to 0, and the remaining ones must leave an empty list at 0.
    for (double t = 18.0; t < 60.0; t += 5.5)
        msg_ring_expire(t);
    EXPECT_EQ(r->recent_count, 0);
    msg_ring_clear();
    EXPECT_EQ(r->write_index, 0);
    EXPECT_STREQ(r->lines[0], "");
}

// ---- string pool ----------------------------------------------------------

TEST(StrPool, EqualTextsOnePointerCaseMatters)
{
    const char* a = strpool_intern("@tracks/hollowcrest");
    std::string copy = "@tracks/hollowcrest";
    EXPECT_EQ(strpool_intern(copy.c_str()), a);
    // The pool keeps its own copy, so the pointer stays usable after the caller's buffer changes;
    // the loop below relies on that by reusing name.
    EXPECT_NE(a, copy.c_str());
    const char* upper = strpool_intern("@TRACKS/hollowcrest");
    EXPECT_NE(upper, a);
    EXPECT_STREQ(upper, "@TRACKS/hollowcrest");
    EXPECT_EQ(strpool_intern(""), strpool_intern(""));

    // Enough names to grow both the list and the hash set several times;
    // the set must answer with the pointers the list holds.
    std::vector<const char*> first;
    char name[32];
    for (int i = 0; i < 5000; i++) {
        snprintf(name, sizeof name, "name%d", i);
        first.push_back(strpool_intern(name));
    }
    for (int i = 4999; i >= 0; i--) {
        snprintf(name, sizeof name, "name%d", i);
        ASSERT_EQ(strpool_intern(name), first[i]) << name;
    }
    const util_array* list = strpool_list();
    int found = 0;
    for (int i = 0; i < list->count; i++) {
        // The elements are themselves pointers, so util_array_at gives the address of one.
        // Filtering by prefix skips strings interned by others, and comparing with first[found]
        // also proves that the list keeps insertion order.
        const char* p = *(const char**)util_array_at(list, i);
        if (strncmp(p, "name", 4) == 0) {
            ASSERT_EQ(p, first[found]);
            found++;
        }
    }
    EXPECT_EQ(found, 5000);
}

// ---- heapsort -------------------------------------------------------------

struct rec {
    int key;
    // Not seen by the comparison; it tells records with equal keys apart.
    char tag;
};

int comparisons = 0;
int by_key(const void* a, const void* b)
{
    comparisons++;
    // Subtraction cannot overflow for the small keys used here; keys of large opposite sign would
    // need a real comparison.
    return ((const rec*)a)->key - ((const rec*)b)->key;
}

std::string tags(const std::vector<rec>& v)
{
    std::string s;
    for (const rec& r : v)
        s += std::to_string(r.key) + r.tag;
    return s;
}

TEST(UtilHeapsort, ZeroOrOneRecordMakesNoComparison)
{
    rec one{3, 'a'};
    comparisons = 0;
    util_heapsort(nullptr, 0, (int)sizeof(rec), by_key);
    util_heapsort(&one, 1, (int)sizeof(rec), by_key);
    EXPECT_EQ(comparisons, 0);
    EXPECT_EQ(one.key, 3);
    EXPECT_EQ(one.tag, 'a');
}

TEST(UtilHeapsort, EqualKeysInTheOrderTheSiftGives)
{
    // Worked by hand through build and sort with the left child kept on a
    // tie and a child equal to its parent left below it.
    std::vector<rec> three = {{1, 'a'}, {1, 'b'}, {1, 'c'}};
    util_heapsort(three.data(), 3, (int)sizeof(rec), by_key);
    // The build leaves a, b, c alone, since all are equal. Swapping the ends gives c, b, a;
    // swapping the first two then gives b, c, a.
    EXPECT_EQ(tags(three), "1b1c1a");

    std::vector<rec> five = {{1, 'a'}, {2, 'b'}, {1, 'c'}, {2, 'd'}, {1, 'e'}};
    util_heapsort(five.data(), 5, (int)sizeof(rec), by_key);
    // The build gives 2b 2d 1c 1a 1e. Moving 2b to the end and sifting leaves 2d 1e 1c 1a, then 2d
    // goes before it, and the three ones come out as e, c, a.
    EXPECT_EQ(tags(five), "1e1c1a2d2b");
}

TEST(UtilHeapsort, AgreesWithStdSortOnManyDuplicates)
{
    std::mt19937 gen(77);
    for (int n : {2, 3, 7, 64, 1000}) {
        std::vector<rec> v(n);
        // Only five key values occur, so larger sizes are full of ties; the fixed seed repeats the
        // same data in each run.
        for (int i = 0; i < n; i++)
            v[i] = {(int)(gen() % 5), (char)('a' + i % 26)};
        std::vector<rec> ours = v;
        util_heapsort(ours.data(), n, (int)sizeof(rec), by_key);
        std::vector<rec> ref = v;
        std::sort(ref.begin(), ref.end(), [](const rec& a, const rec& b) { return a.key < b.key; });
        // std::sort does not promise an order among equal keys, so only the keys can be compared
        // at this point.
        for (int i = 0; i < n; i++)
            ASSERT_EQ(ours[i].key, ref[i].key) << n << " " << i;
        // Same multiset of records, not only of keys.
        auto order = [](const rec& a, const rec& b) { return a.key != b.key ? a.key < b.key : a.tag < b.tag; };
        std::sort(ours.begin(), ours.end(), order);
        std::sort(ref.begin(), ref.end(), order);
        ASSERT_EQ(tags(ours), tags(ref));
    }
}

// ---- command line ---------------------------------------------------------

TEST(ArgsMatchOption, ValueFormsLastWordAndEndOfOptions)
{
    // Shared by the blocks below, so each successful match has to overwrite what the previous one
    // left.
    const char* value = "unset";
    {
        const char* words[] = {"--lod-scale", "2", "x"};
        args_cursor c{3, words, 0};
        EXPECT_EQ(args_match_option(&c, "--lod-scale", &value), 1);
        EXPECT_STREQ(value, "2");
        // The separate form consumes both the option and its value, leaving the cursor on "x".
        EXPECT_EQ(c.words_left, 1);
        EXPECT_EQ(c.word, words + 2);
    }
    {
        const char* words[] = {"--lod-scale=2"};
        args_cursor c{1, words, 0};
        EXPECT_EQ(args_match_option(&c, "--lod-scale", &value), 1);
        EXPECT_STREQ(value, "2");
        EXPECT_EQ(c.words_left, 0);
    }
    {
        const char* words[] = {"--lod-scale"};
        args_cursor c{1, words, 0};
        EXPECT_EQ(args_match_option(&c, "--lod-scale", &value), 1);
        // An option that is the last word still matches, but its value is null, so a caller must
        // check before using it.
        EXPECT_EQ(value, nullptr);
        EXPECT_EQ(c.words_left, 0);
        EXPECT_EQ(args_match_option(&c, "--lod-scale", &value), 0);
    }
    {
        const char* words[] = {"--lod-scalex", "2"};
        args_cursor c{2, words, 0};
        // A longer word that merely begins with the option's name is no match, and a failed match
        // leaves the cursor where it was.
        EXPECT_EQ(args_match_option(&c, "--lod-scale", &value), 0);
        EXPECT_EQ(args_match_option(&c, "--lod-scale", nullptr), 0);
        EXPECT_EQ(c.word, words);
        EXPECT_EQ(c.words_left, 2);
    }
    {
        const char* words[] = {"--", "--lod-scale", "2"};
        args_cursor c{3, words, 0};
        // The query without a value pointer leaves the cursor on "--". The next one, with a
        // pointer, steps past it and sets options_ended, after which "--lod-scale" counts as a
        // plain word and stays unmatched.
        EXPECT_EQ(args_match_option(&c, "--nosound", nullptr), 0);
        EXPECT_EQ(c.word, words);
        EXPECT_EQ(args_match_option(&c, "--lod-scale", &value), 0);
        EXPECT_EQ(c.options_ended, 1);
        EXPECT_EQ(c.word, words + 1);
        EXPECT_EQ(args_match_option(&c, "--lod-scale", &value), 0);
        EXPECT_EQ(c.word, words + 1);
    }
    {
        const char* words[] = {"--nosound", "--nosound=1"};
        args_cursor c{2, words, 0};
        EXPECT_EQ(args_match_option(&c, "--nosound", nullptr), 1);
        // With no value pointer the option is a bare flag, so the "=1" form is refused and not
        // consumed.
        EXPECT_EQ(args_match_option(&c, "--nosound", nullptr), 0);
        EXPECT_EQ(c.words_left, 1);
    }
}

// ---- suffix ---------------------------------------------------------------

TEST(StrReplaceSuffix, ReplacesOnlyAMatchingSuffix)
{
    // A match returns a new heap string that the caller frees; a mismatch returns null.
    char* n = str_replace_suffix("bikes/250f/frame.png", ".png", "_norm.png");
    ASSERT_NE(n, nullptr);
    EXPECT_STREQ(n, "bikes/250f/frame_norm.png");
    free(n);
    EXPECT_EQ(str_replace_suffix("bikes/250f/frame.ppm", ".png", "_norm.png"), nullptr);
    // The text is shorter than the suffix, so comparing from the end without a length check would
    // start before the string.
    EXPECT_EQ(str_replace_suffix("png", ".png", "x"), nullptr);
    // When the suffix is the whole text, the result is an allocated empty string, distinct from
    // the null that means no match.
    n = str_replace_suffix(".png", ".png", "");
    ASSERT_NE(n, nullptr);
    EXPECT_STREQ(n, "");
    free(n);
}

// ---- MT19937 ----------------------------------------------------------------

TEST(Rng, ReferenceSequenceAcrossRefills)
{
    rng_seed(5489u);
    uint32_t r = 0;
    for (int i = 0; i < 10000; i++)
        r = rng_next();
    // The C++ standard fixes this as the 10000th output of std::mt19937 with its default seed,
    // 5489.
    EXPECT_EQ(r, 4123659995u);

    for (uint32_t seed : {0u, 1u, 1664u, 0xffffffffu}) {
        rng_state s;
        rng_state_seed(&s, seed);
        std::mt19937 ref(seed);
        // The state holds 624 words, so 1877 draws cross several refills, where an indexing slip
        // would show.
        for (int i = 0; i < 624 * 3 + 5; i++)
            ASSERT_EQ(rng_state_next(&s), ref()) << seed << " draw " << i;
    }
    // Reseeding starts the sequence over.
    rng_seed(42u);
    uint32_t first = rng_next();
    rng_seed(42u);
    EXPECT_EQ(rng_next(), first);
}

TEST(Rng, DrawForms)
{
    // The index is the upper 16 bits modulo the count: 0x00050000 gives 5 % 3 = 2, and 0x0000ffff
    // gives 0 because its upper half is empty.
    EXPECT_EQ(rng_form_index(0xffffffffu, 79), 0xffff % 79);
    EXPECT_EQ(rng_form_index(0x00050000u, 3), 2);
    EXPECT_EQ(rng_form_index(0x0000ffffu, 7), 0);

    EXPECT_EQ(rng_form_unit(0u), 0.0);
    // The top bit is dropped and the other 31 are divided by 2^31, so 0x80000000 equals 0 and the
    // largest draw stays just below 1.
    EXPECT_EQ(rng_form_unit(0x80000000u), 0.0);
    EXPECT_EQ(rng_form_unit(0x40000000u), 0.5);
    EXPECT_EQ(rng_form_unit(0xffffffffu), 2147483647.0 / 2147483648.0);
    EXPECT_LT(rng_form_unit(0xffffffffu), 1.0);
    // The same 31 bits over 2^30 give a range from 0 up to but not including 2.
    EXPECT_EQ(rng_form_unit2(0x40000000u), 1.0);
    EXPECT_EQ(rng_form_unit2(0xffffffffu), 2147483647.0 / 1073741824.0);

    // Centred form: both ends reached exactly in single precision.
    EXPECT_EQ(rng_form_centered(0u), -0.5f);
    // Only the low 24 bits count, so this draw equals 0.
    EXPECT_EQ(rng_form_centered(0xff000000u), -0.5f);
    EXPECT_EQ(rng_form_centered(0x00ffffffu), 0.5f);
    // 2^23 times the float nearest 1/(2^24 - 1) is 0.5 + 2^-24.
    EXPECT_EQ(rng_form_centered(0x00800000u), ldexpf(1.0f, -24));
    EXPECT_EQ(rng_form_u24(0x12ffffffu), 1.0f);

    // The draw modulo 100 must be below the percentage: 49 passes for 50 and 50 does not. So 100
    // always succeeds, even at 99, and 0 never does, even at 0.
    EXPECT_EQ(rng_form_chance(149u, 50), 1);
    EXPECT_EQ(rng_form_chance(150u, 50), 0);
    EXPECT_EQ(rng_form_chance(199u, 100), 1);
    EXPECT_EQ(rng_form_chance(100u, 0), 0);
}

} // namespace
