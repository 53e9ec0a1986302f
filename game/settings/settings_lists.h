#pragma once
#include <cstddef>
// The choice lists of the Bike Setup that come from data: the bike types
// and the four skin lists. Start-up builds them before the settings file is
// read (a choice without its list cannot take a value from the file), and
// a change of bike rebuilds the bike graphics.

// "Bike": the built-in type names in their order.
void settings_build_bike_list(void);
// "Riding Gear", "Helmet", "Wheel Graphics" and "Bike Graphics" (for the
// bike chosen now) from the data names.
void settings_build_skin_lists(void);
// "Bike Graphics" for the chosen bike, back at its first entry ("default").
void settings_rebuild_bike_graphics(void);

// The skin prefix of a bike type: its texture's name and "-" ("crf450-" for
// crf450(2011), "yz250f_se-" for its special edition); "" for a name that is
// no type.
void settings_bike_skin_prefix(const char* bike_name, char* out, size_t size);
