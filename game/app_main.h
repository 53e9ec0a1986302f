#pragma once
// The program: start-up, the frame loop and shutdown; returns the exit status.
#include "platform/volp_window.h"

int app_main(int argc, char** argv);

// The frame drawing until the race view exists: the start-up clear colour.
void app_draw_clear(const volp_frame* frame);
