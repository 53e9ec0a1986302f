// The bike tests' helpers, shared by the engine-sound tests.
#include "bike/support/bike_test_util.cpp"
