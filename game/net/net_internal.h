#pragma once
#include <cstdint>
// What the client's files share among themselves.

// The game clock (0 without the hook).
double net_now(void);
// The clock and own-history step at the start of net_update.
void net_clock_step(void);
// A time (type 10) or world state (type 11) datagram.
void net_take_time_or_world(const uint8_t* d, int len);
// The failure text a receive call ends with: the socket's last error, or
// "WSAEMSGSIZE" when a datagram of the server's was too long; cleared as
// it is read, so it is shown once per call.
const char* net_take_failure(void);
