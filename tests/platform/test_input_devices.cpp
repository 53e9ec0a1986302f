/*
 * Checks how a window finds its input devices, names them, and turns their buttons and axes into
 * events and values. The fixture attaches SDL virtual joysticks and only then opens the window,
 * because devices are looked for once, at its creation; options must be set before that too.
 * Looking up a button name returns its code and starts the device's events, while axes are read
 * through handles that count how often their device is open. Later tests add devices of their own
 * kind, whose counters show when they are opened, closed and destroyed.
 */
#include "platform/volp_devices.h"
#include "platform/volp_input.h"
#include "platform/volp_log.h"
#include "platform/volp_options.h"
#include "platform/volp_test_window.h"
#include "platform/volp_window_state.h"
#include "platform/support/test_files.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// SDL's virtual joysticks, attached before the window opens (devices are
// found once, at window creation).
struct virtual_pad {
    const char* name;
    int axes;
    int buttons;
};

class InputDevices : public ::testing::Test {
protected:
    // Joysticks must be up before one can be attached, and the log must have its file before the
    // window opens, as the device roll call is written then.
    void SetUp() override
    {
        // The offscreen window never has the keyboard focus.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0);
        log_path = rv_temp_dir() + "/log.txt";
        volp_log_reset_for_test();
        setenv("VOLP_LOGFILE", log_path.c_str(), 1);
    }
    // The window goes before the joysticks it uses. Tests that close it themselves set window to
    // null, so it is not closed twice here.
    void TearDown() override
    {
        volp_test_window_close(window);
        for (SDL_Joystick* j : pads)
            SDL_JoystickClose(j);
        // Counts down because detaching a joystick shifts the indexes of those after it.
        for (int i = SDL_NumJoysticks() - 1; i >= 0; i--)
            if (SDL_JoystickIsVirtual(i))
                SDL_JoystickDetachVirtual(i);
        unsetenv("VOLP_OPTIONS");
        volp_options_reset_for_test();
        volp_log_reset_for_test();
        unsetenv("VOLP_LOGFILE");
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }
    // Attaches the pads in list order, so pad 0 in press means the first entry. Each is also
    // opened here, since setting a virtual button or axis takes an open joystick. What the opening
    // queued is thrown away.
    void open(const std::vector<virtual_pad>& list)
    {
        for (const virtual_pad& p : list) {
            SDL_VirtualJoystickDesc d{};
            d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
            d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
            d.naxes = (Uint16)p.axes;
            d.nbuttons = (Uint16)p.buttons;
            d.name = p.name;
            int index = SDL_JoystickAttachVirtualEx(&d);
            ASSERT_GE(index, 0) << SDL_GetError();
            SDL_Joystick* j = SDL_JoystickOpen(index);
            ASSERT_NE(j, nullptr);
            pads.push_back(j);
        }
        window = volp_test_window_open(64, 48);
        ASSERT_NE(window, nullptr);
        drain();
    }
    std::vector<std::pair<volp_event_code, int>> drain()
    {
        std::vector<std::pair<volp_event_code, int>> out;
        volp_event_code c;
        int p;
        while (volp_next_event(window, &c, &p))
            out.push_back({c, p});
        return out;
    }
    // Sets a button and lets SDL report it; the events that came out.
    std::vector<std::pair<volp_event_code, int>> press(int pad, int button, int down)
    {
        SDL_JoystickSetVirtualButton(pads[(size_t)pad], button, (Uint8)down);
        SDL_JoystickUpdate();
        return drain();
    }
    // Gives 0 for a name that finds nothing. A successful lookup also counts as a binding, which
    // lets the device's button events through.
    volp_event_code lookup(const char* name)
    {
        volp_event_code c = 0;
        return volp_lookup_key(window, &c, name) ? c : 0;
    }
    std::vector<std::string> device_names()
    {
        std::vector<std::string> out;
        for (volp_device* d = window->devices; d; d = d->next)
            out.push_back(d->name);
        return out;
    }
    std::vector<std::string> axis_names()
    {
        std::vector<std::string> out;
        // The list ends with an empty string, not a null pointer.
        for (const char* const* n = volp_axis_names(window); **n; n++)
            out.push_back(*n);
        return out;
    }
    std::string log()
    {
        volp_log_close();
        return rv_read_file(log_path);
    }
    std::string log_path;
    std::vector<SDL_Joystick*> pads;
    volp_window* window = nullptr;
};

TEST_F(InputDevices, JoysticksNamedAsTheLookupsReadThem)
{
    // Blanks, dots and control characters are dropped from a name, and a name already taken gets
    // #2. Devices are listed newest first but axis names in the order they were added.
    open({{"Game Pad 1.0", 3, 4}, {"Game Pad 1.0", 2, 2}, {"Odd\tPad\x01\n", 1, 1}});
    // The cursor is added last, so it stands first.
    EXPECT_EQ(device_names(), (std::vector<std::string>{"cursor", "OddPad", "GamePad10#2", "GamePad10"}));
    EXPECT_EQ(axis_names(), (std::vector<std::string>{"GamePad10 axis 0", "GamePad10 axis 1", "GamePad10 axis 2",
                                                     "GamePad10#2 axis 0", "GamePad10#2 axis 1", "OddPad axis 0"}));
    std::string text = log();
    EXPECT_NE(text.find("3 axes, 4 keys"), std::string::npos);
    EXPECT_NE(text.find("Adding axis \"GamePad10#2 axis 1\""), std::string::npos);
    EXPECT_NE(text.find("End of DirectInput roll call"), std::string::npos);
}

TEST_F(InputDevices, ButtonEventsFlowOnceABindingNamesThem)
{
    open({{"Game Pad 1.0", 2, 4}, {"Game Pad 1.0", 2, 4}});
    volp_device* first = volp_device_find(window, "GamePad10");
    volp_device* second = volp_device_find(window, "GamePad10#2");
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->id, second->id);

    EXPECT_TRUE(press(0, 1, 1).empty()); // not bound yet
    press(0, 1, 0);
    volp_event_code code = lookup("GamePad10 button 2");
    // A button's code is the device id plus its index, counted from 0; the "button 2" and "key[2]"
    // forms of the name mean the same.
    EXPECT_EQ(code, first->id + 2);
    EXPECT_EQ(lookup("GamePad10.key[2]"), code);
    EXPECT_EQ(lookup("GamePad10 button 4"), 0u); // beyond its buttons
    EXPECT_EQ(lookup("GamePad10 button -1"), 0u);
    EXPECT_EQ(lookup("GamePad10#2.key[3]"), second->id + 3);
    EXPECT_EQ(lookup("GamePad10 button 0"), first->id);
    EXPECT_STREQ(volp_key_name(window, first->id + 2), "GamePad10 button 2");
    EXPECT_STREQ(volp_key_name(window, second->id + 3), "GamePad10#2 button 3");
    EXPECT_EQ(volp_key_name(window, first->id + 0x102), nullptr);

    auto down = press(0, 2, 1);
    auto up = press(0, 2, 0);
    ASSERT_EQ(down.size(), 1u);
    EXPECT_EQ(down[0], std::make_pair(code, 1));
    ASSERT_EQ(up.size(), 1u);
    EXPECT_EQ(up[0], std::make_pair(code, 0));
    auto other = press(1, 3, 1);
    ASSERT_EQ(other.size(), 1u);
    EXPECT_EQ(other[0].first, second->id + 3);
}

TEST_F(InputDevices, ButtonsPastTheNamedRangeAreNeverQueued)
{
    open({{"Big Board", 0, 300}});
    volp_device* d = volp_device_find(window, "BigBoard");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->button_count, 300);
    EXPECT_EQ(lookup("BigBoard button 255"), d->id + 255);
    EXPECT_EQ(lookup("BigBoard button 256"), 0u);
    EXPECT_EQ(lookup("BigBoard button 280"), 0u);
    // SDL reports button 280 as 24: a low index that a higher button shares
    // is left out, one that none shares comes through.
    EXPECT_TRUE(press(0, 280, 1).empty());
    // SDL's event holds the button in 8 bits, so 280 arrives as 280 - 256 = 24. With 300 buttons,
    // 256 to 299 share 0 to 43: a press of 24 cannot be told from one of 280 and is dropped.
    EXPECT_TRUE(press(0, 24, 1).empty());
    // Index 100 would need a button 356 to share it. Only button 255 was looked up with success,
    // so one lookup opens the whole device.
    auto e = press(0, 100, 1);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0], std::make_pair(d->id + 100, 1));
}

TEST_F(InputDevices, AxesAbsoluteWithReferenceCounts)
{
    open({{"Game Pad 1.0", 3, 1}, {"Game Pad 1.0", 3, 1}});
    SDL_JoystickSetVirtualAxis(pads[0], 1, 12000);
    SDL_JoystickSetVirtualAxis(pads[1], 1, -32768);
    volp_axis* a = volp_axis_open(window, "GamePad10.axis[1]");
    volp_axis* b = volp_axis_open(window, "GamePad10#2 axis 1");
    volp_axis* again = volp_axis_open(window, "GamePad10 axis 1");
    ASSERT_TRUE(a && b && again);
    EXPECT_EQ(volp_axis_value(a), 12000);
    EXPECT_EQ(volp_axis_value(again), 12000);
    EXPECT_EQ(volp_axis_value(b), -32767); // the range is symmetric
    volp_device* d = volp_device_find(window, "GamePad10");
    // a and again share the first pad, so two handles count as 2; b belongs to the other pad.
    EXPECT_EQ(d->open_count, 2);
    volp_axis_close(again);
    EXPECT_EQ(d->open_count, 1);
    EXPECT_EQ(volp_axis_open(window, "GamePad10 axis 3"), nullptr);
    EXPECT_EQ(volp_axis_open(window, "GamePad10 axis -1"), nullptr);
    EXPECT_EQ(volp_axis_open(window, "NoPad axis 0"), nullptr);
    volp_axis_close(b);
    // A handle kept past the window reads 0 and still closes.
    volp_test_window_close(window);
    window = nullptr;
    EXPECT_EQ(volp_axis_value(a), 0);
    volp_axis_close(a);
}

TEST_F(InputDevices, JoystickAliasesNeedTheirDevice)
{
    open({{"Joystick 1", 2, 2}});
    SDL_JoystickSetVirtualAxis(pads[0], 0, -5000);
    volp_axis* x = volp_axis_open(window, "joystick-a-x");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(volp_axis_value(x), -5000);
    volp_axis_close(x);
    EXPECT_EQ(volp_axis_open(window, "joystick-b-x"), nullptr);
    volp_device* d = volp_device_find(window, "Joystick1");
    // Alias buttons count from 1 and device codes from 0, so joystick-a-2 is id + 1.
    EXPECT_EQ(lookup("joystick-a-2"), d->id + 1);
}

TEST_F(InputDevices, WithoutTheOptionOnlyTheCursor)
{
    setenv("VOLP_OPTIONS", "[dinput:no]", 1);
    volp_options_reset_for_test();
    open({{"Game Pad", 2, 2}});
    EXPECT_EQ(device_names(), std::vector<std::string>{"cursor"});
    EXPECT_TRUE(axis_names().empty());
    EXPECT_NE(log().find("DirectInput disabled"), std::string::npos);
}

TEST_F(InputDevices, MouseIsADeviceUnlessSticksOnly)
{
    // The default: joysticks only, and the mouse aliases find nothing.
    open({});
    EXPECT_EQ(volp_axis_open(window, "mouse-x"), nullptr);
    EXPECT_EQ(lookup("mouse-left"), 0u);
    volp_test_window_close(window);
    window = nullptr;

    setenv("VOLP_OPTIONS", "[dinputsticksonly:no]", 1);
    volp_options_reset_for_test();
    window = volp_test_window_open(64, 48);
    ASSERT_NE(window, nullptr);
    volp_device* d = volp_device_find(window, "Mouse");
    ASSERT_NE(d, nullptr);
    volp_axis* x = volp_axis_open(window, "mouse-x");
    volp_axis* y = volp_axis_open(window, "Mouse.axis[1]");
    ASSERT_TRUE(x && y);
    // Relative axes: the movement since the last read.
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.xrel = 5;
    e.motion.yrel = -3;
    volp_translate_event(window, &e, 0, 0);
    volp_translate_event(window, &e, 0, 0);
    // Two moves of 5 add up to 10, and reading takes them away, so the next read gives 0. Reading
    // x leaves y's total of -6 in place.
    EXPECT_EQ(volp_axis_value(x), 10);
    EXPECT_EQ(volp_axis_value(x), 0);
    EXPECT_EQ(volp_axis_value(y), -6);
    // Its buttons flow once one is bound: left, right, middle.
    volp_event_code right = lookup("mouse-right");
    // The device counts left, right, middle while the plain mouse codes go left, middle, right, so
    // the right button is id + 1 here but 0x2002 there. One press gives both, the plain code
    // first.
    EXPECT_EQ(right, d->id + 1);
    drain();
    e = SDL_Event{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_RIGHT;
    volp_translate_event(window, &e, 0, 0);
    auto got = drain();
    std::vector<std::pair<volp_event_code, int>> want = {{0x2002, 1}, {d->id + 1, 1}};
    EXPECT_EQ(got, want);
    EXPECT_NE(log().find("axis 0 is relative"), std::string::npos);
    volp_axis_close(x);
    volp_axis_close(y);
    unsetenv("VOLP_OPTIONS");
    volp_options_reset_for_test();
}

TEST_F(InputDevices, CursorAxesFollowThePointer)
{
    open({});
    volp_axis* x = volp_axis_open(window, "cursor-x");
    volp_axis* y = volp_axis_open(window, "cursor.axis[1]");
    ASSERT_TRUE(x && y);
    SDL_WarpMouseInWindow(window->sdl, 17, 29);
    SDL_PumpEvents();
    EXPECT_EQ(volp_axis_value(x), 17);
    EXPECT_EQ(volp_axis_value(y), 29);
    EXPECT_EQ(volp_axis_open(window, "cursor axis 2"), nullptr);
    // No buttons: its button names find nothing; its id names it all the same.
    EXPECT_EQ(lookup("cursor button 0"), 0u);
    volp_device* d = volp_device_find(window, "cursor");
    // The bytes at even places (c, r, o) sum to 324, those at odd places (u, s, r) to 346, and 346
    // % 256 = 90; 324 + 256 * 90 = 23364 = 0x5B44, which goes in the upper 16 bits. The mask keeps
    // bit 31 clear, the bit the event ring uses for releases.
    EXPECT_EQ(d->id, 0x5B440000u); // "cursor": (324 + 256 * (346 % 256)) & 0x7FFF
    EXPECT_STREQ(volp_key_name(window, d->id), "cursor button 0");
    volp_axis_close(x);
    volp_axis_close(y);
}

// A device kind that counts its open and close calls.
struct counting {
    int opens = 0, closes = 0, destroyed = 0;
    int open_result = 1;
};
int count_open(volp_device* d)
{
    auto* c = (counting*)d->data;
    c->opens++;
    return c->open_result;
}
void count_close(volp_device* d)
{
    ((counting*)d->data)->closes++;
}
int zero_value(volp_device*, int)
{
    return 0;
}
void no_poll(volp_device*) {}
void count_destroy(volp_device* d)
{
    ((counting*)d->data)->destroyed++;
}
// count_open sits in the first two places, so opens counts calls through either; opening a device
// must make just one of them.
const volp_device_ops counting_ops = {count_open, count_open, count_close, zero_value, no_poll, count_destroy};

TEST_F(InputDevices, FirstHandleOpensLastCloseCloses)
{
    open({});
    counting c, failing;
    failing.open_result = 0;
    volp_device_add(window, "Counter", &counting_ops, 2, 0, &c);
    volp_device_add(window, "Broken", &counting_ops, 2, 0, &failing);
    volp_axis* a = volp_axis_open(window, "Counter axis 0");
    volp_axis* b = volp_axis_open(window, "Counter axis 1");
    // Two axes of one device share a single open; only the last close reaches the device, and a
    // later handle opens it anew.
    EXPECT_EQ(c.opens, 1);
    volp_axis_close(a);
    EXPECT_EQ(c.closes, 0);
    volp_axis_close(b);
    EXPECT_EQ(c.closes, 1);
    volp_axis* again = volp_axis_open(window, "Counter axis 0");
    EXPECT_EQ(c.opens, 2);
    // A refused open gives no handle and is not recorded as open, so closing the window does not
    // call close for it.
    EXPECT_EQ(volp_axis_open(window, "Broken axis 0"), nullptr);
    EXPECT_EQ(failing.opens, 1);
    // Closing the window closes what is open and destroys every device.
    volp_test_window_close(window);
    window = nullptr;
    EXPECT_EQ(c.closes, 2);
    EXPECT_EQ(failing.closes, 0);
    EXPECT_EQ(c.destroyed, 1);
    EXPECT_EQ(failing.destroyed, 1);
    // The window has already closed this device; the late close must not reach it again.
    volp_axis_close(again);
    EXPECT_EQ(c.closes, 2);
}

TEST_F(InputDevices, NamesAndIdsOfAddedDevices)
{
    open({});
    std::string long_name(100, 'x');
    std::string split_char = std::string(62, 'y') + "\xc3\xa9z";
    struct {
        const char* raw;
        std::string expected;
    } cases[] = {
        {"Game Pad 1.0", "GamePad10"},
        {"  \t. ", "Joystick"},
        {nullptr, "Joystick"},
        {long_name.c_str(), std::string(63, 'x')},
        // 62 ASCII bytes and a two-byte character: cut before the character.
        {split_char.c_str(), std::string(62, 'y')},
    };
    // Asking for a name does not take it: two cases give plain Joystick. It is taken once a device
    // is added under it.
    for (const auto& c : cases)
        EXPECT_EQ(volp_device_unique_name(window, c.raw), c.expected) << (c.raw ? c.raw : "(none)");

    // A second long name keeps room for its number.
    counting spare;
    volp_device_add(window, std::string(63, 'x'), &counting_ops, 0, 0, &spare);
    std::string second = volp_device_unique_name(window, long_name.c_str());
    // Names hold at most 63 bytes: 61 of the old ones plus #2.
    EXPECT_EQ(second, std::string(61, 'x') + "#2");

    // Same sums, same id: the later one moves on by one.
    counting c;
    volp_device* p = volp_device_add(window, "abcd", &counting_ops, 0, 0, &c);
    volp_device* q = volp_device_add(window, "cbad", &counting_ops, 0, 0, &c);
    // Swapping a and c leaves both sums alone: even places 196, odd places 198. 196 + 256 * 198 =
    // 50884, cut by the mask to 18116 = 0x46C4, and the second device gets 0x46C5.
    EXPECT_EQ(p->id, (uint32_t)((196 + 256 * 198) & 0x7FFF) << 16);
    EXPECT_EQ(q->id, p->id + 0x10000);
    // A name whose sums give 0 takes 1.
    EXPECT_EQ(volp_device_make_id(window, "\x40\x40\xc0\xc0"), 0x10000u);
}

} // namespace
