// The bike tests' riding harness, shared by the engine-sound tests.
#include "bike/support/ride_harness.cpp"
