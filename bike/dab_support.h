#pragma once
// Riding slowly the rider dabs: a foot goes down and a sideways push holds
// the bike up; with Dab When Stopped a stopped, leaning bike is turned on
// the spot toward the racing line.

struct bike;

// Stage 15 of the bike step.
void bike_dab_support(bike* b);
