/*
 * Feeds made-up SDL events to a window and checks the codes that come out. Input goes through
 * SDL's own queue, is translated and stamped into a ring of 256 events when the window is pumped
 * or read, and leaves through the volp_next_event calls. Key codes are 0x1000 plus a scan code,
 * characters are their own value, mouse buttons start at 0x2000 and closing gives 0xDEAD. The ring
 * and the key map are also tested on their own, without a window.
 */
#include "platform/volp_events.h"
#include "platform/volp_keymap.h"
#include "platform/volp_test_window.h"
#include "platform/volp_time.h"
#include "platform/volp_window_state.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

namespace {

struct ev {
    uint32_t code;
    int pressed;
    bool operator==(const ev& o) const { return code == o.code && pressed == o.pressed; }
};

// Lets a failed comparison print the events as code and direction instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const ev& e)
{
    return os << std::hex << "0x" << e.code << (e.pressed ? " down" : " up");
}

std::vector<ev> drain(volp_window* w)
{
    std::vector<ev> out;
    volp_event_code c;
    int p;
    while (volp_next_event(w, &c, &p))
        out.push_back({c, p});
    return out;
}

void push_key(SDL_Scancode sc, bool down, Uint16 mod = 0, bool repeat = false)
{
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat;
    e.key.keysym.scancode = sc;
    // The key symbol is taken from the scan code by SDL, so the two agree as they would for a real
    // key.
    e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
    e.key.keysym.mod = mod;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
}

void push_text(const char* utf8)
{
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    snprintf(e.text.text, sizeof e.text.text, "%s", utf8);
    ASSERT_EQ(SDL_PushEvent(&e), 1);
}

void push_button(Uint8 button, bool down)
{
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = button;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
}

class VolpEvents : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = volp_test_window_open(32, 32);
        ASSERT_NE(window, nullptr);
        drain(window); // whatever the window's own opening queued
    }
    void TearDown() override { volp_test_window_close(window); }
    volp_window* window = nullptr;
};

TEST_F(VolpEvents, KeysAndTypedCharacters)
{
    push_key(SDL_SCANCODE_TAB, true);
    push_key(SDL_SCANCODE_TAB, false);
    // A printable key: the key event, then its text.
    push_key(SDL_SCANCODE_A, true);
    push_text("a");
    push_key(SDL_SCANCODE_A, false);
    // Extended keys carry 0x100.
    push_key(SDL_SCANCODE_RCTRL, true);
    push_key(SDL_SCANCODE_KP_ENTER, true);
    push_key(SDL_SCANCODE_UP, true);
    // Tab has scan code 0x0F, so its press gives 0x100F and then character 9; the release gives no
    // character. The 'a' comes from the text event alone, and the right Control key is 0x1000 +
    // 0x100 + 0x1D.
    std::vector<ev> want = {
        {0x100F, 1}, {9, 1},     {0x100F, 0}, {0x101E, 1}, {'a', 1}, {0x101E, 0},
        {0x111D, 1}, {0x111C, 1}, {13, 1},     {0x1148, 1},
    };
    EXPECT_EQ(drain(window), want);
}

TEST_F(VolpEvents, ControlCharactersFromKeyPresses)
{
    push_key(SDL_SCANCODE_BACKSPACE, true);
    push_key(SDL_SCANCODE_RETURN, true);
    push_key(SDL_SCANCODE_ESCAPE, true);
    push_key(SDL_SCANCODE_C, true, KMOD_LCTRL);
    push_key(SDL_SCANCODE_Z, true, KMOD_RCTRL);
    push_key(SDL_SCANCODE_BACKSPACE, true, KMOD_LCTRL);
    // Auto-repeat repeats the key and its character.
    push_key(SDL_SCANCODE_BACKSPACE, true, 0, true);
    // Control with a letter gives its place in the alphabet, C 3 and Z 26, and Control with
    // Backspace gives 127 in place of 8.
    std::vector<ev> want = {
        {0x100E, 1}, {8, 1}, {0x101C, 1}, {13, 1}, {0x1001, 1}, {27, 1}, {0x102E, 1}, {3, 1},
        {0x102C, 1}, {26, 1}, {0x100E, 1}, {127, 1}, {0x100E, 1}, {8, 1},
    };
    EXPECT_EQ(drain(window), want);
}

TEST_F(VolpEvents, TextBelow256MouseAndClose)
{
    push_text("\xC3\xA9z\xE2\x82\xAC!"); // e-acute, z, euro sign (dropped), !
    push_text("\xFF\x80");                // malformed
    push_button(SDL_BUTTON_LEFT, true);
    push_button(SDL_BUTTON_MIDDLE, true);
    push_button(SDL_BUTTON_RIGHT, true);
    push_button(SDL_BUTTON_RIGHT, false);
    push_button(SDL_BUTTON_X1, true);
    SDL_Event q{};
    q.type = SDL_QUIT;
    SDL_PushEvent(&q);
    // 0xE9 fits below 256 but the euro sign, U+20AC, does not. The malformed text and the X1
    // button leave nothing.
    std::vector<ev> want = {
        {0xE9, 1}, {'z', 1}, {'!', 1}, {0x2000, 1}, {0x2001, 1}, {0x2002, 1}, {0x2002, 0}, {0xDEAD, 1},
    };
    EXPECT_EQ(drain(window), want);
}

TEST_F(VolpEvents, StampsAndReadUntil)
{
    volp_time_use_virtual(12499);
    push_key(SDL_SCANCODE_SPACE, true);
    // The event waits in SDL's queue until this call and takes its time from the clock then, so it
    // must be pumped before the clock moves on.
    volp_pump(window); // stamped 12.499 s
    volp_time_use_virtual(12500);
    volp_event_push_now(window, 0x1039, 0);
    volp_time_use_virtual(20000);
    volp_event_code c;
    int p, s, us;
    // The limit is inclusive: one microsecond short of 12.499 s finds nothing, the exact time
    // takes the event. A refused event stays in the ring for the next call.
    ASSERT_EQ(volp_next_event_until(window, &c, &p, 12, 498999), 0);
    ASSERT_EQ(volp_next_event_until(window, &c, &p, 12, 499000), 1);
    EXPECT_EQ(c, 0x1039u);
    EXPECT_EQ(p, 1);
    // An event stamped 12.5 s: not taken until 12.499, taken until 12.5.
    EXPECT_EQ(volp_next_event_until(window, &c, &p, 12, 499000), 0);
    ASSERT_EQ(volp_next_event_until(window, &c, &p, 12, 500000), 1);
    EXPECT_EQ(c, 0x1039u);
    EXPECT_EQ(p, 0);
    volp_event_push_now(window, 0x2000, 1);
    ASSERT_EQ(volp_next_event_timed(window, &c, &p, &s, &us), 1);
    EXPECT_EQ(s, 20);
    EXPECT_EQ(us, 0);
    EXPECT_EQ(volp_next_event_timed(window, &c, &p, &s, &us), 0);
    // The virtual clock belongs to no window, so it is switched back here for the tests that
    // follow.
    volp_time_use_real();
}

TEST_F(VolpEvents, DevicePollIsTriedWhenTheRingIsEmpty)
{
    // Static because a lambda turned into a plain function pointer cannot capture; set to 0 by
    // hand so that a repeated run starts afresh.
    static int polls;
    polls = 0;
    window->poll_devices = [](volp_window* w) {
        if (polls++ == 0)
            volp_event_push_now(w, 0x10000 + 3, 1);
    };
    volp_event_code c;
    int p;
    ASSERT_EQ(volp_next_event(window, &c, &p), 1);
    EXPECT_EQ(c, 0x10003u);
    EXPECT_EQ(volp_next_event(window, &c, &p), 0);
    // The first call polled once and got an event. The second polled too, got none and gave up
    // rather than trying again.
    EXPECT_EQ(polls, 2);
    window->poll_devices = nullptr;
}

TEST(VolpEventRing, FullRingLosesNewEventsAndReleasesCarryBit31)
{
    volp_event_ring r;
    volp_ring_clear(&r);
    for (int i = 0; i < 256; i++)
        ASSERT_EQ(volp_ring_push(&r, 0x1000 + (uint32_t)i, i % 2, i, 0), 1);
    EXPECT_EQ(volp_ring_push(&r, 0xDEAD, 1, 999, 0), 0);
    // A release is stored with bit 31 set, 0x1000 becoming 0x80001000, and the take strips the bit
    // again; even values of i are releases here.
    EXPECT_EQ(r.codes[0], 0x80001000u);
    EXPECT_EQ(r.codes[1], 0x1001u);
    for (int i = 0; i < 256; i++) {
        uint32_t c;
        int p, s, us;
        ASSERT_EQ(volp_ring_take(&r, &c, &p, &s, &us), 1);
        EXPECT_EQ(c, 0x1000u + (uint32_t)i);
        EXPECT_EQ(p, i % 2);
        EXPECT_EQ(s, i);
    }
    uint32_t c;
    int p;
    EXPECT_EQ(volp_ring_take(&r, &c, &p, nullptr, nullptr), 0);
    // Wraps around its end.
    for (int round = 0; round < 3; round++) {
        // Three rounds of 200 make 600 events through 256 slots, so pushing and taking both pass
        // the end more than once.
        for (int i = 0; i < 200; i++)
            ASSERT_EQ(volp_ring_push(&r, (uint32_t)i, 1, 0, 0), 1);
        for (int i = 0; i < 200; i++) {
            ASSERT_EQ(volp_ring_take(&r, &c, &p, nullptr, nullptr), 1);
            ASSERT_EQ(c, (uint32_t)i);
        }
    }
}

TEST(VolpKeymap, SetOneScanCodes)
{
    const std::pair<SDL_Scancode, int> cases[] = {
        {SDL_SCANCODE_ESCAPE, 0x01},    {SDL_SCANCODE_0, 0x0B},        {SDL_SCANCODE_A, 0x1E},
        {SDL_SCANCODE_Z, 0x2C},         {SDL_SCANCODE_SPACE, 0x39},    {SDL_SCANCODE_LSHIFT, 0x2A},
        {SDL_SCANCODE_F10, 0x44},       {SDL_SCANCODE_F11, 0x57},      {SDL_SCANCODE_PAUSE, 0x45},
        {SDL_SCANCODE_NUMLOCKCLEAR, 0x145}, {SDL_SCANCODE_KP_DIVIDE, 0x135}, {SDL_SCANCODE_KP_MULTIPLY, 0x37},
        {SDL_SCANCODE_KP_0, 0x52},      {SDL_SCANCODE_KP_PERIOD, 0x53}, {SDL_SCANCODE_RCTRL, 0x11D},
        {SDL_SCANCODE_INSERT, 0x152},   {SDL_SCANCODE_PAGEDOWN, 0x151}, {SDL_SCANCODE_RIGHT, 0x14D},
        {SDL_SCANCODE_UNKNOWN, 0},      {SDL_SCANCODE_KP_HEXADECIMAL, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(volp_pc_scan_code(c.first), c.second) << SDL_GetScancodeName(c.first);
    EXPECT_EQ(volp_pc_scan_code(-1), 0);
    EXPECT_EQ(volp_pc_scan_code(100000), 0);
    // Each code comes from one key, except the ISO key beside Enter and the
    // two mute keys, which share theirs on purpose.
    std::map<int, int> uses;
    for (int sc = 0; sc < SDL_NUM_SCANCODES; sc++) {
        int pc = volp_pc_scan_code(sc);
        // Nine bits at most: a scan code byte plus the 0x100 that marks an extended key.
        EXPECT_LE(pc, 0x1FF);
        if (pc)
            uses[pc]++;
    }
    for (const auto& [pc, n] : uses)
        EXPECT_EQ(n, pc == 0x2B || pc == 0x120 ? 2 : 1) << std::hex << pc;
    // Every key of the game's key-name table has an SDL key behind it.
    const int named[] = {0x01, 0x02, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x1A, 0x1B, 0x1C, 0x1D, 0x27, 0x28, 0x29,
                         0x2A, 0x2B, 0x33, 0x34, 0x35, 0x36, 0x37, 0x39, 0x3A, 0x3B, 0x44, 0x45, 0x47, 0x48,
                         0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0x50, 0x51, 0x52, 0x53, 0x57, 0x58, 0x11C,
                         0x11D, 0x135, 0x145, 0x147, 0x148, 0x149, 0x14B, 0x14D, 0x14F, 0x150, 0x151, 0x152,
                         0x153};
    // uses holds nonzero codes alone, so a count of 1 means that some SDL key gives the code.
    for (int pc : named)
        EXPECT_EQ(uses.count(pc), 1u) << std::hex << pc;
}

} // namespace
