/*
 * Wraps plain IPv4 datagram sockets behind small calls that never wait on the socket. Text goes
 * through split and then either inet_pton or the replaceable name lookup to give a udp_address,
 * which udp_send takes and udp_recv fills with the sender. A failing socket call turns errno into
 * a fixed text in last_error, kept per thread and read through udp_last_error. A result of -1 with
 * no text means that nothing was wrong and the caller may try again later.
 */
#include "platform/volp_udp.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The layer's "started" flag: POSIX needs no start-up call, but the
// lifecycle (started by the first resolve or open, released once at exit)
// stays observable.
int started = 0;
thread_local const char* last_error = nullptr;

void start(void)
{
    started = 1;
    last_error = nullptr;
}

// Only IPv4 results are asked for, and the first usable one wins. The address is copied out before
// freeaddrinfo because it lies inside the list being freed.
int lookup_host(const char* host, in_addr* out)
{
    addrinfo hints = {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* res = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &res) != 0 || !res)
        return 0;
    int ok = 0;
    for (addrinfo* r = res; r; r = r->ai_next) {
        if (r->ai_family == AF_INET && r->ai_addrlen >= sizeof(sockaddr_in)) {
            *out = ((const sockaddr_in*)r->ai_addr)->sin_addr;
            ok = 1;
            break;
        }
    }
    freeaddrinfo(res);
    return ok;
}

// Splits "host:port" at the last colon when a number follows it.
void split(const char* text, char* host, size_t host_size, int* port)
{
    const char* colon = strrchr(text, ':');
    int p = 0;
    if (colon && sscanf(colon + 1, "%d", &p) == 1) {
        size_t n = (size_t)(colon - text);
        // An overlong host is cut to leave room for the closing zero.
        if (n >= host_size)
            n = host_size - 1;
        memcpy(host, text, n);
        host[n] = 0;
        *port = p;
        return;
    }
    snprintf(host, host_size, "%s", text);
}

} // namespace

int (*udp_name_lookup)(const char* host, in_addr* out) = lookup_host;

const char* udp_error_text(int err)
{
    switch (err) {
    case EINTR:
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // Compiled only where the two values differ, since equal case labels would not build.
    case EWOULDBLOCK:
#endif
        return nullptr;
    case EFAULT:
        return "WSAEFAULT";
    case EINVAL:
        return "WSAEINVAL";
    case EINPROGRESS:
    case EALREADY:
        return "WSAEINPROGRESS";
    case ENOTSOCK:
    case EBADF:
        return "WSAENOTSOCK";
    case EMSGSIZE:
        return "WSAEMSGSIZE";
    case EOPNOTSUPP:
        return "WSAEOPNOTSUPP";
    case ENETDOWN:
    case ENETUNREACH:
        return "WSAENETDOWN";
    case ENETRESET:
        return "WSAENETRESET";
    case ECONNRESET:
    case ECONNREFUSED: // a port-unreachable answer, as the peer's reset
        return "WSAECONNRESET";
    case EISCONN:
        return "WSAEISCONN";
    case ESHUTDOWN:
    case EPIPE:
        return "WSAESHUTDOWN";
    case ETIMEDOUT:
        return "WSAETIMEDOUT";
    default:
        return "Programmer too lazy error";
    }
}

int udp_text_is_numeric(const char* text)
{
    char host[256];
    int port = 0;
    split(text ? text : "", host, sizeof host, &port);
    in_addr a;
    return inet_pton(AF_INET, host, &a) == 1;
}

int udp_resolve(udp_address* out, const char* text, int default_port)
{
    start();
    // Cleared before any test, so a failed resolve leaves a zero address with only the length set.
    memset(out, 0, sizeof *out);
    out->length = (int)sizeof(sockaddr_in);
    if (!text)
        return 0;
    char host[256];
    int port = default_port;
    split(text, host, sizeof host, &port);
    in_addr a;
    // A dotted number needs no name service.
    if (inet_pton(AF_INET, host, &a) != 1 && !(udp_name_lookup && udp_name_lookup(host, &a)))
        return 0;
    out->addr.sin_family = AF_INET;
    // Only the low 16 bits of the port count: 70000 becomes 4464.
    out->addr.sin_port = htons((uint16_t)(port & 0xffff));
    out->addr.sin_addr = a;
    return 1;
}

int udp_open(void)
{
    start();
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0) {
        last_error = udp_error_text(errno);
        return -1;
    }
    // The existing flags are read first so that adding O_NONBLOCK keeps them.
    int flags = fcntl(s, F_GETFL, 0);
    if (flags < 0 || fcntl(s, F_SETFL, flags | O_NONBLOCK) < 0) {
        // errno is read before close, which may change it.
        last_error = udp_error_text(errno);
        close(s);
        return -1;
    }
    fcntl(s, F_SETFD, FD_CLOEXEC);
    return s;
}

int udp_send(int sock, const void* bytes, int length, const udp_address* to)
{
    // Cleared first, so an old text can't turn a send that would merely wait into a failure.
    last_error = nullptr;
    ssize_t n = sendto(sock, bytes, (size_t)(length < 0 ? 0 : length), MSG_NOSIGNAL, (const sockaddr*)&to->addr,
                       sizeof(sockaddr_in));
    if (n < 0) {
        last_error = udp_error_text(errno);
        return -1;
    }
    return (int)n;
}

int udp_recv(int sock, void* buffer, int size, udp_address* from)
{
    last_error = nullptr;
    sockaddr_in a = {};
    socklen_t alen = sizeof a;
    // MSG_TRUNC: the datagram's real length, so a long one is reported
    // rather than silently cut.
    ssize_t n = recvfrom(sock, buffer, (size_t)(size < 0 ? 0 : size), MSG_TRUNC, (sockaddr*)&a, &alen);
    if (n < 0) {
        last_error = udp_error_text(errno);
        return -1;
    }
    // Filled before the length test, so the sender is known even for a datagram that is too long.
    if (from) {
        memset(from, 0, sizeof *from);
        from->length = (int)(alen < sizeof a ? alen : sizeof a);
        from->addr = a;
    }
    // A 1500-byte datagram read into 1400 bytes returns n = 1500 and ends here; its first 1400
    // bytes are in the buffer and the rest is gone.
    if (n > size) {
        last_error = "WSAEMSGSIZE";
        return -1;
    }
    return (int)n;
}

void udp_close(int sock)
{
    if (sock >= 0)
        close(sock);
}

void udp_cleanup(void)
{
    // Only the flag is cleared; open sockets stay open until udp_close.
    started = 0;
}

int udp_started(void) { return started; }

const char* udp_last_error(void) { return last_error; }

int udp_address_equal(const udp_address* a, const udp_address* b)
{
    // The length and the padding are left out, so only what identifies the peer counts.
    return a->addr.sin_family == b->addr.sin_family && a->addr.sin_port == b->addr.sin_port &&
           a->addr.sin_addr.s_addr == b->addr.sin_addr.s_addr;
}
