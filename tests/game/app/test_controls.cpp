// Control bindings: their settings-file form read back to the same input,
// the defaults resolved by name, the control sums and the setters' inputs.
#include "bike/bike.h"
#include "bike/bike_control.h"
#include "bike/physics_world.h"
#include "foundation/data_file.h"
#include "game/settings/config_binding.h"
#include "game/app/controls.h"
#include "game/app/frame_loop.h"
#include "platform/volp_devices.h"
#include "platform/volp_input.h"
#include "platform/volp_keynames.h"
#include "platform/volp_test_window.h"
#include "platform/volp_window_state.h"
#include "presentation/settings_options.h"
#include "presentation/widget_keys.h"
#include "platform/support/test_files.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A binding written as the settings file writes it and read back.
control_binding through_settings_text(const control_binding& in)
{
    char text[1200];
    EXPECT_EQ(config_format_binding(&in, text, sizeof text), 1);
    control_binding out{};
    out.label = in.label;
    config_parse_binding(&out, text);
    return out;
}

control_binding key_binding(const char* name)
{
    control_binding b{};
    b.label = "test";
    b.key_name = name;
    b.hi = 1;
    return b;
}

class Controls : public ::testing::Test {
protected:
    void SetUp() override
    {
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0);
        settings_reset_defaults();
        menu_key_codes_reset();
        volp_system_key_names_reset_for_test();
    }
    void TearDown() override
    {
        controls_release();
        volp_test_window_close(window);
        for (SDL_Joystick* j : pads)
            SDL_JoystickClose(j);
        for (int i = SDL_NumJoysticks() - 1; i >= 0; i--)
            if (SDL_JoystickIsVirtual(i))
                SDL_JoystickDetachVirtual(i);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        volp_system_key_names_reset_for_test();
        settings_reset_defaults();
        menu_key_codes_reset();
    }
    void attach(const char* name, int axes, int buttons)
    {
        SDL_VirtualJoystickDesc d{};
        d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        d.naxes = (Uint16)axes;
        d.nbuttons = (Uint16)buttons;
        d.name = name;
        int index = SDL_JoystickAttachVirtualEx(&d);
        ASSERT_GE(index, 0) << SDL_GetError();
        pads.push_back(SDL_JoystickOpen(index));
    }
    void open()
    {
        window = volp_test_window_open(32, 32);
        ASSERT_NE(window, nullptr);
    }
    // Every keyboard code's name through the settings text back to the code.
    void expect_every_key_round_trips()
    {
        for (int k = 0; k < VOLP_KEYBOARD_CODES; k++) {
            volp_event_code code = 0x1000 + k;
            const char* name = volp_key_name(window, code);
            ASSERT_NE(name, nullptr) << std::hex << k;
            control_binding b = through_settings_text(key_binding(name));
            ASSERT_NE(b.key_name, nullptr);
            volp_event_code back = 0;
            EXPECT_EQ(volp_lookup_key(window, &back, b.key_name), 1) << std::hex << k << " '" << name << "'";
            EXPECT_EQ(back, code) << std::hex << k << " '" << name << "'";
        }
    }
    std::vector<SDL_Joystick*> pads;
    volp_window* window = nullptr;
};

TEST_F(Controls, EveryKeyNameReadsBackWithTheLayoutsNames)
{
    open();
    expect_every_key_round_trips();
}

TEST_F(Controls, EveryKeyNameReadsBackWithANameTableFullOfClashes)
{
    open();
    const char* nasty[] = {"Key",  "key",      "KEY ",         "Esc",        "Mouse Left", "0x1c", "0X10",
                           "A",    "Space",    " ",            "_",          "left_ctrl",  "Pad button 1",
                           "P.key[0]", "cursor-x", "Tab\rX",   "\xc3\xa9",   "\xc3\x89",   "x y",  "X_Y",
                           "0x59", "0X5A"}; // codes without a built-in name: their hex forms
    std::vector<const char*> raw(VOLP_KEYBOARD_CODES);
    for (int k = 0; k < VOLP_KEYBOARD_CODES; k++)
        raw[(size_t)k] = nasty[(size_t)k % (sizeof nasty / sizeof nasty[0])];
    volp_system_key_names_set(raw.data());
    expect_every_key_round_trips();
}

TEST_F(Controls, JoystickButtonsAndAxesReadBackOnTwoDevicesOfOneName)
{
    attach("Race Pad", 3, 6);
    attach("Race Pad", 3, 6);
    open();
    ASSERT_NE(volp_device_find(window, "RacePad#2"), nullptr);
    for (volp_device* d = window->devices; d; d = d->next) {
        for (int i = 0; i < d->button_count; i++) {
            volp_event_code code = d->id + (volp_event_code)i;
            const char* name = volp_key_name(window, code);
            ASSERT_NE(name, nullptr);
            control_binding b = through_settings_text(key_binding(name));
            volp_event_code back = 0;
            EXPECT_EQ(volp_lookup_key(window, &back, b.key_name), 1) << name;
            EXPECT_EQ(back, code) << name;
        }
    }
    // Each axis name, written as an axis binding with a negative range, opens
    // its own device's axis.
    for (size_t p = 0; p < pads.size(); p++)
        for (int a = 0; a < 3; a++)
            SDL_JoystickSetVirtualAxis(pads[p], a, (Sint16)(1000 * (int)(p * 3 + (size_t)a + 1)));
    int seen = 0;
    for (const char* const* n = volp_axis_names(window); **n; n++, seen++) {
        control_binding in{};
        in.axis_name = *n;
        in.lo = -0.0625f;
        in.hi = -0.9375f;
        control_binding b = through_settings_text(in);
        EXPECT_EQ(b.key_name, nullptr);
        EXPECT_EQ(b.lo, -0.0625f);
        EXPECT_EQ(b.hi, -0.9375f);
        volp_axis* axis = volp_axis_open(window, b.axis_name);
        ASSERT_NE(axis, nullptr) << *n;
        EXPECT_EQ(volp_axis_value(axis), 1000 * (seen + 1)) << *n;
        volp_axis_close(axis);
    }
    EXPECT_EQ(seen, 6);
}

TEST_F(Controls, DefaultBindingsAndMenuKeysResolve)
{
    open();
    controls_resolve(window);
    const unsigned want[CONTROL_BINDING_COUNT] = {
        0x102D,  // Throttle x
        0x102E,  // Front Brake c
        0x102F,  // Rear Brake v
        0x114B,  // Left
        0x114D,  // Right
        0x102C,  // Clutch z
        0x1148,  // Upshift up
        0x1150,  // Downshift down
        0x111D,  // Sit/Dab right ctrl
        0x1030,  // Back up b
        0x1031,  // Lean Forward n
        0x1032,  // Lean Backward m
        0x1045,  // Pause
        0x1034,  // Step .
        0x102B,  // Rewind backslash
        0x1035,  // Skip /
        0x101A,  // Previous Bike [
        0x101B,  // Next Bike ]
        0x1014,  // Chat t
        0x101F,  // Screenshot s
    };
    for (int i = 0; i < CONTROL_BINDING_COUNT; i++)
        EXPECT_EQ(menu_option.binding[(size_t)i].key_code, want[i]) << menu_option.binding[(size_t)i].label;
    // The menu keys, looked up anew (the built-in codes are the expected ones).
    menu_key_codes builtin = menu_keys;
    menu_keys = {};
    EXPECT_EQ(menu_key_codes_resolve(
                  [](void* w, unsigned* code, const char* name) {
                      volp_event_code c = 0;
                      int ok = volp_lookup_key((volp_window*)w, &c, name);
                      *code = c;
                      return ok;
                  },
                  window),
              MENU_KEY_COUNT);
    EXPECT_EQ(menu_keys.left, 0x114Bu);
    EXPECT_EQ(menu_keys.keypad_enter, 0x111Cu);
    EXPECT_EQ(menu_keys.esc, 0x1001u);
    EXPECT_EQ(menu_keys.pause, 0x1045u);
    EXPECT_EQ(menu_keys.page_up, 0x1149u);
    EXPECT_EQ(menu_keys.page_down, 0x1151u);
    EXPECT_EQ(menu_keys.cursor_left, 0x2000u);
    EXPECT_EQ(menu_keys.cursor_right, 0x2002u);
    EXPECT_EQ(memcmp(&menu_keys, &builtin, sizeof builtin), 0);
    EXPECT_NE(controls_cursor_x, nullptr);
    EXPECT_NE(controls_cursor_y, nullptr);
}

TEST(ConfigBinding, TextForms)
{
    control_binding b{};
    config_parse_binding(&b, "  (0.062500,0.937500)Race Pad axis 1");
    EXPECT_EQ(b.key_name, nullptr);
    EXPECT_STREQ(b.axis_name, "Race Pad axis 1");
    EXPECT_EQ(b.lo, 0.0625f);
    EXPECT_EQ(b.hi, 0.9375f);
    struct {
        const char* text;
        const char* key; // null: nothing bound
    } keys[] = {
        {"x", "x"},     {"(k)x", "x"},         {"(0.5)x", "(0.5)x"}, {"(k) ", " "},
        {"(k)(k)x", "(k)x"}, {"(1,2", "(1,2"}, {"(k)", ""},          {"", ""},
        {"  ", ""},     {"(0.25,0.75)", nullptr}, {"(nan,1)x", "(nan,1)x"},
    };
    for (const auto& c : keys) {
        EXPECT_EQ(config_parse_binding(&b, c.text), 1) << c.text;
        if (c.key)
            EXPECT_STREQ(b.key_name, c.key) << c.text;
        else
            EXPECT_EQ(b.key_name, nullptr) << c.text;
        EXPECT_EQ(b.axis_name, nullptr) << c.text;
        EXPECT_EQ(b.lo, 0.0f);
        EXPECT_EQ(b.hi, 1.0f);
    }
    // The old binding goes first, whatever the text: an end that is no
    // number leaves nothing bound ("nan" is no number to the scanner: that
    // text is a key name, as above); lo = hi is kept and reads 0.
    const struct {
        const char* text;
        int result;
        const char* axis;
    } ranges[] = {
        {"(1e39,0)pad axis 0", 0, nullptr},
        {"(0,-1e39)pad axis 0", 0, nullptr},
        {"(0.5,0.5)pad axis 0", 1, "pad axis 0"},
    };
    for (const auto& c : ranges) {
        config_parse_binding(&b, "(k)x");
        EXPECT_EQ(config_parse_binding(&b, c.text), c.result) << c.text;
        EXPECT_EQ(b.key_name, nullptr) << c.text;
        if (c.axis)
            EXPECT_STREQ(b.axis_name, c.axis) << c.text;
        else
            EXPECT_EQ(b.axis_name, nullptr) << c.text;
    }
    char text[64];
    control_binding none{};
    EXPECT_EQ(config_format_binding(&none, text, sizeof text), 0);
    EXPECT_STREQ(text, "");
    // An emptied key binding is written, so it reads back empty.
    config_parse_binding(&b, "");
    EXPECT_EQ(config_format_binding(&b, text, sizeof text), 1);
    EXPECT_STREQ(text, "(k)");
}

// The rows and sums, and the values reaching a bike.
class ControlSums : public Controls {
protected:
    void SetUp() override
    {
        Controls::SetUp();
        setenv("XDG_DATA_HOME", (rv_temp_dir() + "/xdg").c_str(), 1);
        setenv("RV_HOME", RV_BINARY_DIR "/stage", 1);
        fs_reset_for_test();
        ASSERT_EQ(physics_world_create(), 1);
    }
    void TearDown() override
    {
        if (b)
            bike_free(b);
        Controls::TearDown();
    }
    std::vector<float> sums()
    {
        std::vector<float> s(CONTROL_SLOTS, 0.0f);
        controls_sum(s.data());
        return s;
    }
    bike* b = nullptr;
};

TEST_F(ControlSums, KeyAndAxisRowsMakeTheNineValues)
{
    attach("Race Pad", 2, 2);
    open();
    config_parse_binding(&menu_option.binding[CONTROL_THROTTLE], "(0.062500,0.937500)RacePad axis 0");
    config_parse_binding(&menu_option.binding[CONTROL_FRONT_BRAKE], "(-0.062500,-0.937500)RacePad axis 0");
    // An empty range makes an axis binding that reads 0 wherever the axis is.
    EXPECT_EQ(config_parse_binding(&menu_option.binding[CONTROL_CLUTCH], "(0.5,0.5)RacePad axis 1"), 1);
    config_parse_binding(&menu_option.binding[CONTROL_UPSHIFT], "(k)RacePad button 1");
    controls_resolve(window);
    volp_event_code pad_button = menu_option.binding[CONTROL_UPSHIFT].key_code;
    EXPECT_NE(pad_button, 0u);

    SDL_JoystickSetVirtualAxis(pads[0], 0, 16384); // half forward: (0.5 - 0.0625) / 0.875
    SDL_JoystickSetVirtualAxis(pads[0], 1, 30000);
    controls_key_event(0x114B, 1); // left
    controls_key_event(0x114D, 1); // right too: they cancel
    controls_key_event(0x1031, 1); // lean forward
    controls_key_event(pad_button, 1);
    std::vector<float> s = sums();
    EXPECT_EQ(s[CONTROL_SLOT_STEER], 0.0f);
    EXPECT_NEAR(s[CONTROL_SLOT_THROTTLE], 0.5, 1e-6);
    EXPECT_EQ(s[CONTROL_SLOT_FRONT_BRAKE], 0.0f); // the negative half only
    EXPECT_EQ(s[CONTROL_SLOT_CLUTCH], 0.0f);      // axis 1 far forward, lo = hi
    EXPECT_EQ(s[CONTROL_SLOT_SHIFT], 1.0f);
    EXPECT_EQ(s[CONTROL_SLOT_LEAN], -1.0f);

    SDL_JoystickSetVirtualAxis(pads[0], 0, -32768);
    controls_key_event(0x114D, 0);
    controls_key_event(0x1150, 1); // downshift with upshift still held
    s = sums();
    EXPECT_EQ(s[CONTROL_SLOT_STEER], 1.0f);
    EXPECT_EQ(s[CONTROL_SLOT_THROTTLE], 0.0f);
    EXPECT_EQ(s[CONTROL_SLOT_FRONT_BRAKE], 1.0f);
    EXPECT_EQ(s[CONTROL_SLOT_SHIFT], 0.0f);
    // A code no binding has changes nothing; unresolved bindings (code 0)
    // never take the character 0.
    menu_option.binding[CONTROL_BACK_UP].key_code = 0;
    controls_key_event(0, 1);
    controls_key_event(0x41, 1);
    EXPECT_EQ(sums(), s);
}

TEST_F(ControlSums, ValuesReachTheBikeAsTheSettingsSay)
{
    open();
    controls_resolve(window);
    b = bike_create("crf450(2011)", 0, "1", nullptr, nullptr, nullptr, nullptr);
    float s[CONTROL_SLOTS] = {};
    s[CONTROL_SLOT_STEER] = 1; // Left held
    s[CONTROL_SLOT_THROTTLE] = 1;
    s[CONTROL_SLOT_FRONT_BRAKE] = 0.5f;
    s[CONTROL_SLOT_REAR_BRAKE] = 2; // two rows on one slot still clamp
    s[CONTROL_SLOT_BACK_UP] = 1;
    s[CONTROL_SLOT_LEAN] = -1;
    s[CONTROL_SLOT_SIT_DAB] = 1;
    controls_to_bike(b, s);
    EXPECT_EQ(b->inputs.steer, -1.0f); // reversed (the default): left is negative
    EXPECT_EQ(b->inputs.throttle, 1.0f);
    EXPECT_EQ(b->inputs.front_brake, 0.5f);
    EXPECT_EQ(b->inputs.rear_brake, 1.0f);
    EXPECT_EQ(b->inputs.back_up, 1.0f);
    EXPECT_EQ(b->inputs.lean, -1.0f);
    EXPECT_EQ(b->inputs.sit_dab, 1.0f);
    menu_option.reverse_steering.index = 0;
    controls_to_bike(b, s);
    EXPECT_EQ(b->inputs.steer, 1.0f);

    // Sticky sit/dab: each press toggles.
    menu_option.sticky_dab.index = 1;
    controls_reset_latch();
    const float presses[] = {1, 1, 0, 0.7f, 0.2f, 0.5f, 0.49f};
    const float held[] = {1, 1, 1, 0, 0, 1, 1};
    for (size_t i = 0; i < sizeof presses / sizeof presses[0]; i++) {
        s[CONTROL_SLOT_SIT_DAB] = presses[i];
        controls_to_bike(b, s);
        EXPECT_EQ(b->inputs.sit_dab, held[i]) << "tick " << i;
    }
}

TEST_F(ControlSums, ClutchLetsGoAtOnceAndReEngagesAtFourPerSecond)
{
    open();
    controls_resolve(window);
    b = bike_create("crf450(2011)", 0, "1", nullptr, nullptr, nullptr, nullptr);
    float s[CONTROL_SLOTS] = {};
    bike_set_clutch(b, 1);
    s[CONTROL_SLOT_CLUTCH] = 0.875f; // 7/8: fully out
    controls_to_bike(b, s);
    EXPECT_EQ(b->inputs.clutch, 0.0f);
    s[CONTROL_SLOT_CLUTCH] = 0.4375f; // target 0.5
    controls_to_bike(b, s);
    EXPECT_EQ(b->inputs.clutch, 4.0f / 128);
    s[CONTROL_SLOT_CLUTCH] = 0;
    int ticks = 1;
    while (b->inputs.clutch < 1 && ticks < 1000) {
        controls_to_bike(b, s);
        ticks++;
    }
    EXPECT_EQ(ticks, 32); // a quarter of a second
    // Re-engaging toward a partial target stops there instead of passing it.
    bike_set_clutch(b, 0.49f);
    s[CONTROL_SLOT_CLUTCH] = 0.4375f; // target 0.5
    controls_to_bike(b, s);
    EXPECT_EQ(b->inputs.clutch, 0.5f);
    s[CONTROL_SLOT_CLUTCH] = 0;
    // Shift: held requests shift once, 0 re-arms.
    int gear = b->inputs.gear;
    s[CONTROL_SLOT_SHIFT] = 1;
    controls_to_bike(b, s);
    controls_to_bike(b, s);
    EXPECT_EQ(b->inputs.gear, gear + 1);
    s[CONTROL_SLOT_SHIFT] = 0.4f;
    controls_to_bike(b, s);
    s[CONTROL_SLOT_SHIFT] = 0.6f;
    controls_to_bike(b, s);
    EXPECT_EQ(b->inputs.gear, gear + 2);
    s[CONTROL_SLOT_SHIFT] = -1;
    controls_to_bike(b, s);
    EXPECT_EQ(b->inputs.gear, gear + 1);
    // While crashed the rider's own controls read 0.
    b->crash_timer = 100;
    s[CONTROL_SLOT_THROTTLE] = 1;
    controls_to_bike(b, s);
    EXPECT_EQ(b->inputs.throttle, 0.0f);
}

} // namespace
