// The server on an open network: 40 light clients for 60 s of server time
// with 5 % of the datagrams lost both ways, and a stranger's flood of
// random and oversized datagrams.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include <signal.h>
#include <time.h>

#include "game/net/support/net_test_util.h"
#include "platform/support/test_files.h"
#include "platform/support/test_wait.h"
#include "server/support/server_harness.h"

namespace {

// Three soak tests over loopback UDP: the server stepped inside the test, the server program as a
// child process on the real clock, and the in-process server under a flood. In the first two,
// forty lossy clients chat every 3 s while the server's memory is sampled, and afterwards each
// client's record is checked for gaps and repeats. The helpers supply the measurements: messages
// still queued, bytes held in containers, and resident memory from /proc. The flood test compares
// counters taken before and after, then sends one chat line through to show the server still
// works.
long queued_messages(const server_state* s)
{
    long n = 0;
    for (const server_client& c : s->clients)
        n += (long)c.out.size();
    return n;
}

// What the server holds for its clients and racers, in bytes.
long held_bytes(const server_state* s)
{
    long n = 0;
    // Capacities are summed rather than sizes, because a container can keep its allocation after
    // its contents shrink. The client records themselves are not counted, so the figure is for
    // comparing one moment with another, not a full footprint.
    for (const server_client& c : s->clients) {
        for (const server_out& m : c.out)
            n += (long)(sizeof m + m.bytes.capacity());
        n += (long)(c.desc.capacity() + c.rider.name.capacity());
    }
    for (const server_racer& r : s->racers)
        n += (long)(sizeof r + r.gates.capacity() * sizeof(int));
    return n;
}

// The first two fields of statm are the total and the resident size in pages. An unreadable file
// gives 0. With 4096-byte pages each page counts 4 KiB, so 2500 resident pages return 10000.
long resident_kib(void)
{
    long pages = 0, resident = 0;
    FILE* f = fopen("/proc/self/statm", "r");
    if (f) {
        if (fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

TEST(ServerSoak, FortyClientsWithLossKeepEveryReliableMessage)
{
    server_harness h;
    h.s->settings.max_riders = 40;
    h.s->settings.warmup = 10;
    ASSERT_TRUE(h.open({"alpha"}, 3, 2));
    for (int i = 0; i < 40; i++) {
        proto_client* c = h.add("kx125\n" + std::to_string(i) + "\nR" + std::to_string(i));
        ASSERT_TRUE(c);
        c->loss_percent = 5;
    }
    const bool all_in = h.run_until([&] {
        for (auto& c : h.clients)
            if (c->state != 11)
                return false;
        return true;
    }, 128 * 30);
    ASSERT_TRUE(all_in);
    // With the loss some take longer than the warm-up to fetch 40 riders
    // one by one: they watch this race (and send no states).
    int racing = 0;
    // An entry below 160 is a place in the race; the clients that only watch have a value outside
    // that range.
    for (auto& c : h.clients)
        racing += c->entry < 160;
    EXPECT_GE(racing, 20);
    // 60 s: every client chats every 3 s (its own pace), each line relayed
    // to all 40.
    const int ticks = 128 * 60;
    int said = 0;
    // Starting from zero, the first check only asks that something was acknowledged; each later
    // one compares with the count 10 s before.
    std::vector<uint32_t> acked_before(40, 0);
    long kib_early = 0, queued_peak = 0, held_first = 0, held_second = 0;
    for (int t = 0; t < ticks; t++) {
        // 384 ticks are 3 s, so the 7680 ticks hold 20 rounds of 40 lines and said ends at 800.
        // Round and client number make every line's text unique, which the duplicate check at the
        // end relies on.
        if (t % 384 == 0)
            for (int i = 0; i < 40; i++) {
                pc_chat(h.clients[(size_t)i].get(), "line " + std::to_string(t / 384) + " of " + std::to_string(i));
                said++;
            }
        h.step();
        queued_peak = std::max(queued_peak, queued_messages(h.s.get()));
        // The reference picks which half's maximum this tick updates: ticks 0 to 3839 go to
        // held_first, the rest to held_second. Comparing two peaks evens out the bursts that each
        // chat round causes.
        long& held = t < ticks / 2 ? held_first : held_second;
        held = std::max(held, held_bytes(h.s.get()));
        if (t == ticks / 4)
            kib_early = resident_kib();
        // True on the last tick of each 10 s, first at t = 1279 and last at 7679, which makes six
        // checks.
        if (t % (128 * 10) == 128 * 10 - 1) {
            // Every client's acknowledged count went on over these 10 s.
            for (int i = 0; i < 40; i++) {
                const server_client* sc = server_find(h.s.get(), h.clients[(size_t)i]->slot);
                // Has to be an ASSERT: the pointer is null once the client has lost its slot, and
                // the next lines read through it.
                ASSERT_TRUE(sc) << "client " << i << " dropped";
                EXPECT_GT(sc->acked, acked_before[(size_t)i]) << "client " << i;
                acked_before[(size_t)i] = sc->acked;
            }
        }
    }
    // Let the last lines arrive.
    h.run_until([&] { return queued_messages(h.s.get()) == 0; }, 128 * 10);
    const long kib_late = resident_kib();
    // Each client took every line exactly once, in order of sequence.
    for (int i = 0; i < 40; i++) {
        const proto_client& c = *h.clients[(size_t)i];
        // The k-th message taken must carry sequence number k, so a gap, a repeat or a swap all
        // fail here.
        for (size_t k = 0; k < c.taken.size(); k++)
            ASSERT_EQ(c.taken[k], (uint32_t)k);
        std::map<std::string, int> seen;
        for (const std::string& t : c.texts)
            seen[t]++;
        int lines = 0;
        // The relay puts the rider's name and a colon before the text, so ": line " selects the
        // chat lines and passes over the server's other texts.
        for (const auto& [text, n] : seen)
            if (text.find(": line ") != std::string::npos) {
                EXPECT_EQ(n, 1) << text;
                lines++;
            }
        EXPECT_EQ(lines, said) << "client " << i << " texts " << c.texts.size() << " taken " << c.taken.size() << " first " << (c.texts.empty() ? "" : c.texts[0]);
        EXPECT_EQ(c.state, 11);
    }
    printf("soak: %d racing, %d lines to 40 clients, %lld datagrams in, %lld out, peak %ld messages queued, the server holding "
           "at most %ld bytes in the first 30 s and %ld in the last; the test process %ld KiB at 15 s and %ld KiB at "
           "the end (with the clients' records)\n",
           racing, said, h.s->received, h.s->sent, queued_peak, held_first, held_second, kib_early, kib_late);
    // The result of the drain above is not looked at; this is the check that fails if messages are
    // still queued after its 10 s.
    EXPECT_EQ(queued_messages(h.s.get()), 0);
    // Flat: what the server holds does not grow with the time it runs.
    EXPECT_LT(held_second, held_first * 3 / 2 + 4096);
}

// The monotonic clock does not jump when the system time is set, so deadlines built on it hold.
double clock_now(void)
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + t.tv_nsec * 1e-9;
}

// Resident memory of a process, KiB.
long resident_of(pid_t pid)
{
    // Skips the six characters of "VmRSS:"; atol then passes over the blanks and stops at the
    // unit, so "VmRSS:   5120 kB" gives 5120. Without such a line the result is -1.
    const std::string status = rv_read_file("/proc/" + std::to_string(pid) + "/status");
    const size_t at = status.find("VmRSS:");
    return at == std::string::npos ? -1 : atol(status.c_str() + at + 6);
}

// The same with the program itself, on the machine's clock: 40 clients for
// 60 s with 5 % loss, the server's own memory read from outside.
TEST(ServerSoak, TheProgramFor60sWith40LossyClients)
{
    const std::string dir = rv_temp_dir();
    std::string target;
    const pid_t server = net_test::start_server(
        dir, {"--track", "hollowcrest", "--riders", "40", "--warmup", "20", "--timeout", std::to_string(rv_scaled(5))}, "", &target);
    // The port is cut out after the colon of target, so an empty string has to stop the test
    // first.
    ASSERT_FALSE(target.empty());
    const int port = atoi(target.c_str() + target.find(':') + 1);
    std::vector<std::unique_ptr<proto_client>> cs;
    for (int i = 0; i < 40; i++) {
        auto c = std::make_unique<proto_client>();
        c->desc = "kx125\n" + std::to_string(i) + "\nR" + std::to_string(i);
        c->loss_percent = 5;
        // Each client gets a seed of its own, so that the simulated losses do not strike all forty
        // in the same pattern.
        c->rng = (uint32_t)i * 2654435761u + 3;
        ASSERT_TRUE(pc_open(c.get(), port));
        cs.push_back(std::move(c));
    }
    const double t0 = clock_now();
    long long ticks = 0;
    // Steps all clients at 128 ticks per second until the given time. Since t0 and ticks outlive
    // the call, tick n is due at t0 + n/128 across all calls and small delays do not add up. When
    // late, it skips the sleep and steps back to back until it has caught up.
    auto pump = [&](double until) {
        while (clock_now() < until) {
            const double now = clock_now();
            for (auto& c : cs)
                pc_step(c.get(), now);
            ticks++;
            const double next = t0 + (double)ticks / 128;
            const double wait = next - clock_now();
            if (wait > 0) {
                // At most about one tick, 7.8 ms, is left to wait, so the seconds field can stay
                // 0.
                timespec ts = {0, (long)(wait * 1e9)};
                nanosleep(&ts, nullptr);
            }
        }
    };
    // Everyone in (bounded: 30 s, scaled).
    for (int k = 0; k < (int)rv_scaled(30); k++) {
        pump(clock_now() + 1);
        int in = 0;
        for (auto& c : cs)
            in += c->state == 11;
        if (in == 40)
            break;
    }
    for (auto& c : cs)
        ASSERT_EQ(c->state, 11);
    std::vector<uint32_t> acked(40, 0);
    long kib_15 = 0;
    int said = 0;
    const double start = clock_now();
    for (int second = 0; second < 60; second++) {
        if (second % 3 == 0) {
            for (int i = 0; i < 40; i++)
                pc_chat(cs[(size_t)i].get(), "line " + std::to_string(second / 3) + " of " + std::to_string(i));
            said += 40;
        }
        // The deadline is counted from start, not from now, so an overrun in one second does not
        // lengthen the whole run.
        pump(start + second + 1);
        if (second == 15)
            kib_15 = resident_of(server);
        if (second % 10 == 9)
            for (int i = 0; i < 40; i++) {
                // The server's records live in another process, so progress is read from the
                // client's side: the count acknowledged for what it sent must have grown over
                // these 10 s.
                EXPECT_GT(cs[(size_t)i]->sent_acked, acked[(size_t)i]) << "client " << i << " at " << second << " s";
                acked[(size_t)i] = cs[(size_t)i]->sent_acked;
            }
    }
    const long kib_60 = resident_of(server);
    // Until the last lines arrive (bounded: 5 s, scaled).
    auto lines_of = [&](const proto_client& c) {
        int n = 0;
        for (const std::string& t : c.texts)
            n += t.find(": line ") != std::string::npos;
        return n;
    };
    const double last_lines_by = clock_now() + rv_scaled(5);
    for (bool all = false; !all && clock_now() < last_lines_by;) {
        pump(clock_now() + 0.1);
        // At least as many is enough to stop waiting; repeats would count here too, so exactness
        // is judged afterwards from the distinct texts.
        all = std::all_of(cs.begin(), cs.end(), [&](const auto& c) { return lines_of(*c) >= said; });
    }
    int complete = 0;
    for (int i = 0; i < 40; i++) {
        const proto_client& c = *cs[(size_t)i];
        EXPECT_EQ(c.state, 11) << "client " << i;
        for (size_t k = 0; k < c.taken.size(); k++)
            ASSERT_EQ(c.taken[k], (uint32_t)k);
        std::map<std::string, int> seen;
        for (const std::string& t : c.texts)
            if (t.find(": line ") != std::string::npos)
                seen[t]++;
        for (const auto& [text, n] : seen)
            EXPECT_EQ(n, 1) << text;
        // Counts distinct lines, so a repeated line cannot make up for a lost one.
        complete += (int)seen.size() == said;
    }
    EXPECT_EQ(complete, 40);
    kill(server, SIGTERM);
    // On SIGTERM the program has to end by itself and report success.
    EXPECT_EQ(net_test::wait_for(server, 10), 0);
    printf("program soak: %d lines to 40 clients over 60 s, the server's memory %ld KiB at 15 s and %ld KiB at 60 s\n",
           said, kib_15, kib_60);
    // A failed reading would be -1 and make the growth figure meaningless.
    EXPECT_GT(kib_15, 0);
#if !defined(__SANITIZE_ADDRESS__)
    // Under the address sanitizer freed blocks wait in its quarantine, so
    // the resident size grows without a leak: only the plain build measures.
    EXPECT_LT(kib_60 - kib_15, 1024);
#endif
    for (auto& c : cs)
        pc_close(c.get());
}

// Two riders race while a third socket sends 40 datagrams per tick for 20 s. Both must keep their
// state, world rows must keep coming, and neither the log nor the client list may swell.
TEST(ServerSoak, AStrangersFloodLeavesTheRaceRunning)
{
    server_harness h;
    ASSERT_TRUE(h.open({"alpha"}, 3, 2));
    proto_client* a = h.add("kx125\n1\nA");
    proto_client* b = h.add("kx125\n2\nB");
    ASSERT_TRUE(h.run_until([&] { return a->state == 11 && b->state == 11; }, 128 * 3));
    const int f = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(f, 0);
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons((uint16_t)h.s->port);
    uint32_t seed = 99;
    uint8_t d[4000];
    const long long lines_before = server_log_lines, received_before = h.s->received;
    const int rows_before = a->world_rows_seen;
    for (int t = 0; t < 128 * 20; t++) {
        for (int k = 0; k < 40; k++) {
            // The unsigned arithmetic wraps by definition and the seed is fixed, so the same
            // sequence of datagrams is built on every run, apart from the copied slot and id.
            seed = seed * 1664525u + 1013904223u;
            // Every tenth datagram is 1024 to 3923 bytes long, which still fits the 4000-byte
            // buffer; the others have 0 to 1023, so empty ones are sent as well.
            const int len = k % 10 == 0 ? 1024 + (int)(seed % 2900) : (int)(seed >> 8) % 1024;
            for (int i = 0; i < len; i++)
                d[i] = (uint8_t)((seed >> (i % 24)) + i * 31);
            if (len > 0)
                d[0] = (uint8_t)(seed % 20);
            // Now and then a header that names a real client.
            if (len >= 9 && k % 3 == 0) {
                // Slot and id fill bytes 1 to 8 behind the first byte, hence the minimum length of
                // 9. The datagram still comes from the stranger's own socket.
                memcpy(d + 1, &a->slot, 4);
                memcpy(d + 5, &a->id, 4);
            }
            sendto(f, d, (size_t)len, 0, (const sockaddr*)&to, sizeof to);
        }
        h.step();
    }
    close(f);
    // 102400 datagrams are sent and more than 76800 must be counted; the margin is there because
    // UDP may lose some even on loopback.
    EXPECT_GT(h.s->received - received_before, 128 * 20 * 30);
    EXPECT_GT(h.s->dropped, 0);
    EXPECT_EQ(a->state, 11);
    EXPECT_EQ(b->state, 11);
    // More than 320 rows over 2560 ticks, that is, better than one every 8 ticks.
    EXPECT_GT(a->world_rows_seen - rows_before, 128 * 20 / 4 / 2); // b's rider kept coming
    // A few summaries, and the joins of strangers that happened to knock.
    EXPECT_LT(server_log_lines - lines_before, 200);
    EXPECT_LE(server_client_count(h.s.get()), h.s->settings.max_riders);
    pc_chat(a, "still here");
    // The line has to travel from a through the server to b within 2 s, which shows that reliable
    // messages still pass after the flood.
    ASSERT_TRUE(h.run_until([&] { return !b->texts.empty() && b->texts.back() == "A: still here"; }, 128 * 2));
}

} // namespace
