// The list picker every long choice opens: 20 choices a page.
#include "presentation/menu_screens.h"
#include "presentation/widget_input.h"
#include "presentation/widget_keys.h"

namespace {

menu_button cancel_button = {"Cancel", {}};
menu_button prev_button = {"Prev Page", {}};
menu_button next_button = {"Next Page", {}};
// Row 0 is "Cancel", 1 "Prev Page", 2 to 21 the entries and 22 "Next Page". menu_picker_items must
// keep this order, since hovering turns a list position into a row.
constexpr int kRowPrev = 1, kRowFirstEntry = 2, kRowNext = MENU_PICKER_ROWS - 1;
constexpr float kEntryWidth = 41.99667f;

// A missing target or a negative count reads as an empty list, so the callers need no test of
// their own.
int choice_count(void)
{
    const menu_choice* c = menu_state.picker_target;
    return c && c->count > 0 ? c->count : 0;
}

// Fills the labels for the current page and sets null on slots past the end. With 45 choices page
// 2 covers 40 to 59: five labels, then fifteen nulls. The target is read only when the count is
// above 0, which also proves it is not null.
void fill_entries(void)
{
    menu_choice* c = menu_state.picker_target;
    for (int k = 0; k < MENU_PICKER_ENTRIES; k++) {
        const int i = menu_state.picker_page * MENU_PICKER_ENTRIES + k;
        menu_state.picker_entries[k].label = i < choice_count() ? c->choices[i] : nullptr;
    }
}

// Counts up to the first null label, relying on fill_entries to put the used slots first.
int page_entries(void)
{
    int c = 0;
    while (c < MENU_PICKER_ENTRIES && menu_state.picker_entries[c].label)
        c++;
    return c;
}

// Changes only the screen and row; the target, page and callback stay set.
void close_picker(void)
{
    menu_set_screen(menu_state.picker_return, 0);
}

}  // namespace

// The addresses point into menu_state itself, so they hold even after menu_reset assigns a new
// value to it.
const widget_rect* const menu_picker_items[] = {
    &cancel_button.rect,
    &prev_button.rect,
    &menu_state.picker_entries[0].rect,  &menu_state.picker_entries[1].rect,  &menu_state.picker_entries[2].rect,
    &menu_state.picker_entries[3].rect,  &menu_state.picker_entries[4].rect,  &menu_state.picker_entries[5].rect,
    &menu_state.picker_entries[6].rect,  &menu_state.picker_entries[7].rect,  &menu_state.picker_entries[8].rect,
    &menu_state.picker_entries[9].rect,  &menu_state.picker_entries[10].rect, &menu_state.picker_entries[11].rect,
    &menu_state.picker_entries[12].rect, &menu_state.picker_entries[13].rect, &menu_state.picker_entries[14].rect,
    &menu_state.picker_entries[15].rect, &menu_state.picker_entries[16].rect, &menu_state.picker_entries[17].rect,
    &menu_state.picker_entries[18].rect, &menu_state.picker_entries[19].rect,
    &next_button.rect,
    nullptr,
};

// The default callback: it stores the index in the choice and nothing more.
void menu_picker_set_option(int index)
{
    if (menu_state.picker_target)
        menu_state.picker_target->index = index;
}

int menu_picker_pages(void)
{
    // Rounds up: 40 choices give 2 pages and 45 give 3. An empty list counts as one page, which
    // keeps pages - 1 from going negative when the page is clamped.
    const int pages = (choice_count() + MENU_PICKER_ENTRIES - 1) / MENU_PICKER_ENTRIES;
    return pages < 1 ? 1 : pages;
}

// Wraps the choice's label and rectangle in a temporary button to reuse the button test. It opens
// nothing; the caller does that on 1.
int menu_picker_key(const menu_choice* choice, unsigned int code)
{
    const menu_button as_button = {choice->label, choice->rect};
    return widget_button_activated(&as_button, code);
}

void menu_picker_open(menu_choice* choice, const char* title, void (*callback)(int index))
{
    menu_state_record& m = menu_state;
    // Must be read before menu_set_screen below overwrites the screen, or the picker would return
    // to itself.
    m.picker_return = m.screen;
    m.picker_target = choice;
    m.picker_title = title;
    m.picker_callback = callback ? callback : menu_picker_set_option;
    m.picker_page = 0;
    // The rows of the previous page are not valid for this one.
    for (menu_button& e : m.picker_entries)
        e.rect = {-1, -1, -1, -1};
    // Needs the new target and page, so it comes after both are set.
    fill_entries();
    menu_set_screen(MENU_SCREEN_PICKER, 0);
}

void menu_picker_draw(void)
{
    menu_draw_backdrop();
    widget_layout l = widget_begin_menu(32, 0, -1.125f);
    widget_draw_text_box(menu_state.picker_title ? menu_state.picker_title : "", widget_caption_text,
                         widget_caption_bg, 15, 0);
    widget_move_cursor(&l, 0, -2);
    widget_draw_label(&cancel_button, menu_state.item == 0, l, 15, 0);
    widget_move_cursor(&l, 0.33f, -2);
    widget_draw_label(&prev_button, menu_state.item == kRowPrev, l, kEntryWidth, 0);
    for (int k = 0; k < MENU_PICKER_ENTRIES; k++) {
        widget_move_cursor(&l, 0, -1.25f);
        menu_button& e = menu_state.picker_entries[k];
        if (e.label)
            widget_draw_toggle(&e, menu_state.item == kRowFirstEntry + k, l, kEntryWidth, 0, k);
        else
            e.rect = {-1, -1, -1, -1};  // the mouse cannot select it
    }
    widget_move_cursor(&l, 0, -1.375f);
    widget_draw_label(&next_button, menu_state.item == kRowNext, l, kEntryWidth, 0);
    widget_end();
}

void menu_picker_handle_key(unsigned int code)
{
    menu_state_record& m = menu_state;
    // Kept to tell the direction of travel after the move.
    const int before = m.item;
    if (menu_move_row(code, kRowNext)) {
        // Rows past the page's last entry are skipped in the direction of travel.
        const int c = page_entries();
        // With 5 entries, rows 2 to 6 are in use: "down" from 6 reaches 7 and jumps to 22, "up"
        // from 22 reaches 21 and jumps to 6. On an empty page "up" lands on "Prev Page".
        if (m.item >= kRowFirstEntry + c && m.item < kRowNext)
            m.item = m.item > before ? kRowNext : kRowFirstEntry + c - 1;
        return;
    }
    const int row = m.item;
    if (row == 0) {
        if (widget_button_activated(&cancel_button, code))
            close_picker();
    } else if (row == kRowPrev || row == kRowNext) {
        if (widget_button_activated(row == kRowPrev ? &prev_button : &next_button, code)) {
            int page = m.picker_page + (row == kRowPrev ? -1 : 1);
            const int pages = menu_picker_pages();
            // Paging stops at both ends instead of wrapping. The row stays on the button, so
            // pressing again turns another page.
            page = page < 0 ? 0 : (page >= pages ? pages - 1 : page);
            m.picker_page = page;
            fill_entries();
        }
    } else if (row >= kRowFirstEntry && row < kRowNext) {
        const int k = row - kRowFirstEntry;
        menu_button& e = m.picker_entries[k];
        if (e.label && widget_button_activated(&e, code)) {
            // The index counts through the whole list: slot 3 on page 2 is 43.
            const int index = m.picker_page * MENU_PICKER_ENTRIES + k;
            // Closing comes before the callback, so a screen the callback sets is not overwritten
            // by the return.
            close_picker();
            if (m.picker_callback)
                m.picker_callback(index);
        }
    }
}
