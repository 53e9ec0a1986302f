// The UDP layer on loopback only: resolving address texts (a fake name
// service, so no lookup ever leaves the machine), and a socket pair.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/volp_udp.h"
#include "platform/support/test_wait.h"

namespace {

std::string asked;
int fake_lookup(const char* host, in_addr* out)
{
    asked = host;
    if (strcmp(host, "racehost") != 0)
        return 0;
    inet_pton(AF_INET, "127.0.0.1", out);
    return 1;
}

struct fake_names {
    int (*saved)(const char*, in_addr*);
    fake_names() : saved(udp_name_lookup) { udp_name_lookup = fake_lookup; }
    ~fake_names() { udp_name_lookup = saved; }
};

TEST(Udp, ResolveTable)
{
    fake_names names;
    struct row {
        const char* text;
        int ok;
        int port;
        const char* asked; // what the name service was asked, "" for nothing
    } rows[] = {
        {"racehost:19900", 1, 19900, "racehost"},
        {"racehost", 1, 19800, "racehost"},
        {"racehost:abc", 0, 0, "racehost:abc"},   // no number: the whole text is the host
        {"127.0.0.1:4000", 1, 4000, ""},           // a dotted number needs no lookup
        {"127.0.0.1", 1, 19800, ""},
        {"127.0.0.1: 77x", 1, 77, ""},             // "%d" skips blanks, stops at the digits
        {"127.0.0.1:70000", 1, 70000 & 0xffff, ""}, // the low 16 bits
        {"nohost", 0, 0, "nohost"},
        {"", 0, 0, ""},
    };
    for (const row& r : rows) {
        asked.clear();
        udp_address a;
        EXPECT_EQ(udp_resolve(&a, r.text, UDP_DEFAULT_PORT), r.ok) << r.text;
        EXPECT_EQ(a.length, 16) << r.text;
        EXPECT_EQ(asked, r.asked) << r.text;
        if (r.ok) {
            EXPECT_EQ(a.addr.sin_family, AF_INET);
            EXPECT_EQ(ntohs(a.addr.sin_port), r.port) << r.text;
            EXPECT_EQ(a.addr.sin_addr.s_addr, htonl(INADDR_LOOPBACK)) << r.text;
        }
    }
    EXPECT_TRUE(udp_text_is_numeric("127.0.0.1:5"));
    EXPECT_FALSE(udp_text_is_numeric("racehost:5"));
    EXPECT_TRUE(udp_started());
    udp_cleanup();
    EXPECT_FALSE(udp_started());
    udp_cleanup(); // a second time does nothing
    EXPECT_FALSE(udp_started());
}

TEST(Udp, ErrorTexts)
{
    EXPECT_EQ(udp_error_text(EAGAIN), nullptr);
    EXPECT_EQ(udp_error_text(EINTR), nullptr);
    EXPECT_STREQ(udp_error_text(EMSGSIZE), "WSAEMSGSIZE");
    EXPECT_STREQ(udp_error_text(ENOTSOCK), "WSAENOTSOCK");
    EXPECT_STREQ(udp_error_text(ECONNREFUSED), "WSAECONNRESET");
    EXPECT_STREQ(udp_error_text(ENOMEM), "Programmer too lazy error");
}

// A bound receiver on 127.0.0.1 and the layer's own unbound sender.
TEST(Udp, LoopbackPair)
{
    const int rx = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(rx, 0);
    sockaddr_in ra = {};
    ra.sin_family = AF_INET;
    ra.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t rl = sizeof ra;
    ASSERT_EQ(bind(rx, (sockaddr*)&ra, sizeof ra), 0);
    ASSERT_EQ(getsockname(rx, (sockaddr*)&ra, &rl), 0);

    const int s = udp_open();
    ASSERT_GE(s, 0);
    udp_address to;
    ASSERT_TRUE(udp_resolve(&to, ("127.0.0.1:" + std::to_string(ntohs(ra.sin_port))).c_str(), 1));

    // An empty socket: -1 and no error.
    char buf[1023];
    udp_address from;
    EXPECT_EQ(udp_recv(s, buf, sizeof buf, &from), -1);
    EXPECT_EQ(udp_last_error(), nullptr);

    EXPECT_EQ(udp_send(s, "hello", 5, &to), 5);
    EXPECT_EQ(udp_last_error(), nullptr);
    char in[64];
    sockaddr_in sa = {};
    socklen_t sl = sizeof sa;
    ssize_t n = -1;
    rv_wait_until([&] { return (n = recvfrom(rx, in, sizeof in, MSG_DONTWAIT, (sockaddr*)&sa, &sl)) >= 0; }, 2);
    ASSERT_EQ(n, 5);

    // Back to the layer's socket: a long datagram is reported, the next read.
    std::string big(1100, 'x'), fits(1023, 'y');
    sendto(rx, big.data(), big.size(), 0, (sockaddr*)&sa, sl);
    sendto(rx, fits.data(), fits.size(), 0, (sockaddr*)&sa, sl);
    sendto(rx, "z", 1, 0, (sockaddr*)&sa, sl);
    int got = -1;
    rv_wait_until([&] { return (got = udp_recv(s, buf, sizeof buf, &from)) != -1 || udp_last_error(); }, 2);
    EXPECT_EQ(got, -1);
    ASSERT_NE(udp_last_error(), nullptr);
    EXPECT_STREQ(udp_last_error(), "WSAEMSGSIZE");
    got = udp_recv(s, buf, sizeof buf, &from);
    EXPECT_EQ(got, 1023);
    EXPECT_EQ(udp_last_error(), nullptr);
    EXPECT_EQ(buf[1022], 'y');
    EXPECT_EQ(from.length, 16);
    EXPECT_EQ(from.addr.sin_port, ra.sin_port); // the sender filled in
    EXPECT_EQ(from.addr.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    got = udp_recv(s, buf, sizeof buf, &from);
    EXPECT_EQ(got, 1);

    // A closed socket fails with a text.
    udp_close(s);
    EXPECT_EQ(udp_send(s, "x", 1, &to), -1);
    EXPECT_STREQ(udp_last_error(), "WSAENOTSOCK");
    close(rx);
}

} // namespace
