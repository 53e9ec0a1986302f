// System events to input events.
#include "platform/volp_devices.h"
#include "platform/volp_events.h"
#include "platform/volp_keymap.h"
#include "platform/volp_log.h"
#include "platform/volp_window_state.h"

namespace {

// Decodes one UTF-8 sequence; -1 for a malformed one (one byte is skipped).
int next_code_point(const unsigned char*& p)
{
    unsigned c = *p++;
    if (c < 0x80)
        return (int)c;
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
    if (extra < 0 || c >= 0xF8)
        return -1;
    unsigned cp = c & (0x3F >> extra);
    for (int i = 0; i < extra; i++) {
        if ((*p & 0xC0) != 0x80)
            return -1;
        cp = cp << 6 | (*p++ & 0x3F);
    }
    return (int)cp;
}

void translate_key(volp_window* w, const SDL_KeyboardEvent& k, int s, int us)
{
    bool down = k.type == SDL_KEYDOWN;
    if (volp_is_system_key(k.keysym.scancode, k.keysym.mod)) {
        // Alt+F4 is the close request, as the window manager's close is.
        if (down && k.keysym.scancode == SDL_SCANCODE_F4)
            volp_event_push(w, VOLP_CLOSE_REQUEST, 1, s, us);
        // A release still goes through, so a key let go while Alt is
        // held does not stay pressed.
        if (down)
            return;
    }
    int pc = volp_pc_scan_code(k.keysym.scancode);
    if (pc)
        volp_event_push(w, VOLP_KEY_BASE + (uint32_t)pc, down, s, us);
    // The characters text input never sends, made as the key press types
    // them; auto-repeat repeats them.
    if (down) {
        int c = volp_control_char(k.keysym.sym, k.keysym.mod);
        if (c >= 0)
            volp_event_push(w, (uint32_t)c, 1, s, us);
    }
}

void translate_button(volp_window* w, const SDL_MouseButtonEvent& b, int s, int us)
{
    uint32_t code;
    switch (b.button) {
    case SDL_BUTTON_LEFT:
        code = VOLP_MOUSE_LEFT;
        break;
    case SDL_BUTTON_MIDDLE:
        code = VOLP_MOUSE_MIDDLE;
        break;
    case SDL_BUTTON_RIGHT:
        code = VOLP_MOUSE_RIGHT;
        break;
    default:
        return;
    }
    volp_event_push(w, code, b.type == SDL_MOUSEBUTTONDOWN, s, us);
}

void translate_window(volp_window* w, const SDL_WindowEvent& e)
{
    if (e.event == SDL_WINDOWEVENT_FOCUS_LOST || e.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
        volp_window_focus(w, e.event == SDL_WINDOWEVENT_FOCUS_GAINED);
        return;
    }
    if (e.event != SDL_WINDOWEVENT_SIZE_CHANGED || !w->sdl)
        return;
    if (w->gl_window) {
        // SDL reports the size a switch asked for even when the window never
        // got it (no window manager): the drawable says what it became.
        int cw = e.data1, ch = e.data2;
        volp_window_drawable_size(w, &cw, &ch);
        volp_window_set_client_size(w, cw, ch);
    }
    volp_log("WM_SIZE message %dx%d\n", w->client_width, w->client_height);
}

} // namespace

void volp_push_text(volp_window* w, const char* utf8, int s, int us)
{
    const unsigned char* p = (const unsigned char*)utf8;
    while (*p) {
        int cp = next_code_point(p);
        if (cp >= 0 && cp < 256)
            volp_event_push(w, (uint32_t)cp, 1, s, us);
    }
}

void volp_translate_event(volp_window* w, const SDL_Event* e, int s, int us)
{
    switch (e->type) {
    case SDL_QUIT:
        // The close button, the window manager's close and SIGINT/SIGTERM:
        // a request the game answers, the window stays open.
        volp_event_push(w, VOLP_CLOSE_REQUEST, 1, s, us);
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        translate_key(w, e->key, s, us);
        break;
    case SDL_TEXTINPUT:
        // Keys held with Alt type nothing (Ctrl+Alt is a layout's AltGr).
        if (!volp_is_system_key(SDL_SCANCODE_UNKNOWN, SDL_GetModState()))
            volp_push_text(w, e->text.text, s, us);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        translate_button(w, e->button, s, us);
        volp_mouse_event(w, e, s, us);
        break;
    case SDL_MOUSEMOTION:
    case SDL_MOUSEWHEEL:
        volp_mouse_event(w, e, s, us);
        break;
    case SDL_WINDOWEVENT:
        translate_window(w, e->window);
        break;
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
        volp_joystick_event(w, e, s, us);
        break;
    default:
        break;
    }
}
