#pragma once
#include "presentation/menu.h"
// The screens this module draws itself (the screen table points at them).

void menu_main_draw(void);
void menu_main_key(unsigned int code);
extern const widget_rect* const menu_main_items[];

void menu_picker_draw(void);
void menu_picker_handle_key(unsigned int code);
extern const widget_rect* const menu_picker_items[];

void menu_console_draw(void);
void menu_console_key(unsigned int code);
extern const widget_rect* menu_console_items[];

void menu_quit_draw(void);
void menu_quit_key(unsigned int code);
extern const widget_rect* const menu_quit_items[];
