#pragma once
#include <string>

#include "server/server.h"

// The folder, hash and gate counts of a track of the track list; 0 with an
// error text when it is not listed or does not load.
int server_track_info(const std::string& dir, server_track* out, std::string* error);
// The same of the track loaded now (its folder named dir).
void server_track_from_loaded(const std::string& dir, server_track* out);
