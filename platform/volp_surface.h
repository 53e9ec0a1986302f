#pragma once
// The size of the GL drawable current on this thread, as the GL binding
// (GLX or EGL) knows it. SDL reports the size it asked for, which a display
// switch without a window manager never gives the window. 0 when unknown.
int volp_surface_size(int* width, int* height);
