#pragma once
#include <netinet/in.h>
// One non-blocking UDP socket per caller, a resolved IPv4 address, single
// datagrams out and in, and a last-error text for the caller's messages.
// Sockets are never bound: the system picks a local port on the first send.

struct udp_address {
    int length;           // 16 for IPv4
    sockaddr_in addr;     // family, port and address in network order, rest zero
};

enum { UDP_DEFAULT_PORT = 19800 };

// The host-name lookup behind udp_resolve once the text is not a dotted
// number: 1 and the IPv4 address (network order) of the host, else 0.
// Tests replace it so that no name service is ever asked.
extern int (*udp_name_lookup)(const char* host, in_addr* out);

// "host" or "host:port" (the port as "%d" reads it; otherwise the whole
// text is the host and the port the default). 1 with the address, else 0.
int udp_resolve(udp_address* out, const char* text, int default_port);
// Only the dotted-number form: 1 when the host part needs no lookup.
int udp_text_is_numeric(const char* text);
// A new non-blocking UDP socket, or -1 (last error set).
int udp_open(void);
// Bytes sent, or -1 (last error set; none when the send would wait).
int udp_send(int sock, const void* bytes, int length, const udp_address* to);
// The length of one datagram taken without waiting (sender in *from), or
// -1: none waiting (no last error) or a failure (last error set). A
// datagram longer than the buffer is taken and reported as "WSAEMSGSIZE".
int udp_recv(int sock, void* buffer, int size, udp_address* from);
void udp_close(int sock);
// Releases the socket layer when it was started; a second call does nothing.
void udp_cleanup(void);
// The text of the last failure of this thread's last call, or none.
const char* udp_last_error(void);
// The text for an errno value (none for EINTR and EAGAIN).
const char* udp_error_text(int err);
// 1 when both name the same IPv4 address and port.
int udp_address_equal(const udp_address* a, const udp_address* b);
// The socket layer has been started and not yet released.
int udp_started(void);
