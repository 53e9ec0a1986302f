// The client table: slots, the reliable queues, descriptions, the log and
// the socket.
#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/volp_log.h"
#include "server/server.h"

// Keeps the fixed array of client slots and gives the rest of the server its way to reach them.
// Reliable messages are numbered and stored per client here, while server_send puts a datagram on
// the socket at once. A client leaves through server_drop, whether its queue overflowed or the
// server is closing, so the goodbye, the log line and the race entry are handled in one place.
// server_open must run first, since it makes the socket and numbers the slots; server_shutdown
// needs that socket still open, so server_close comes last.
long long server_log_lines = 0;

void server_log(const char* format, ...)
{
    server_log_lines++;
    char line[1024];
    va_list ap;
    va_start(ap, format);
    // Cuts a longer line to 1023 characters plus the terminating zero.
    vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    volp_log("%s\n", line);
}

std::string server_address_text(const sockaddr_in& a)
{
    char text[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(a.sin_port));
}

// Both len and max count bytes, and a zero byte ends the text early. With max 4, "ab\tcdef" gives
// "ab c".
std::string server_clean(const char* text, int len, int max, int keep_newlines)
{
    std::string s;
    for (int i = 0; i < len && (int)s.size() < max; i++) {
        const unsigned char ch = (unsigned char)text[i];
        if (ch == 0)
            break;
        if (ch == '\n' && keep_newlines)
            s += '\n';
        else if (ch < 32 || ch == 127)
            s += ' ';
        else
            s += (char)ch;
    }
    return s;
}

server_rider server_parse_rider(const std::string& desc)
{
    // "model|gear|graphics|wheels|helmet\nnumber\nname" or "model\nnumber\nname".
    server_rider r;
    // Without a line feed, a is npos and the whole text is the first line, leaving the number
    // empty and the name "rider". "m1|x\n12\nJo" gives model "m1", number "12", name "Jo".
    const size_t a = desc.find('\n');
    const std::string first = desc.substr(0, a);
    r.model = first.substr(0, first.find('|')).substr(0, 32);
    if (a != std::string::npos) {
        const size_t b = desc.find('\n', a + 1);
        r.number = server_clean_number(desc.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1));
        if (b != std::string::npos) {
            const size_t c = desc.find('\n', b + 1);
            r.name = desc.substr(b + 1, c == std::string::npos ? std::string::npos : c - b - 1).substr(0, NET_NAME_MAX);
        }
    }
    if (r.name.empty())
        r.name = "rider";
    return r;
}

server_client* server_find(server_state* s, uint32_t slot)
{
    // The range test comes first, so a slot number straight from a datagram never indexes past the
    // array.
    return slot < NET_SLOTS && s->clients[slot].used ? &s->clients[slot] : nullptr;
}

int server_client_count(const server_state* s)
{
    int n = 0;
    for (const server_client& c : s->clients)
        n += c.used;
    return n;
}

void server_send(server_state* s, const sockaddr_in& to, const void* bytes, int len)
{
    int r;
    if (s->hooks.send)
        r = s->hooks.send(s, to, (const uint8_t*)bytes, len, s->hooks.user);
    else
        r = (int)sendto(s->sock, bytes, (size_t)len, 0, (const sockaddr*)&to, sizeof to);
    // A failed send is neither counted nor retried here.
    if (r >= 0) {
        s->sent++;
        s->bytes_sent += len;
    }
}

// Only stores a copy of the message; nothing is sent yet. The client may be dropped by this call,
// so a caller must check c->used before relying on it afterwards.
void server_queue(server_state* s, server_client* c, uint8_t kind, const void* body, int len)
{
    if (!c || !c->used)
        return;
    if (len > NET_DATAGRAM_MAX - NET_LEN_S_RELIABLE)
        len = NET_DATAGRAM_MAX - NET_LEN_S_RELIABLE;
    if (c->out.size() >= SERVER_OUT_QUEUE_MAX) {
        // It stopped acknowledging: dropping a message would break the
        // order, so the client goes.
        server_drop(s, c, "does not acknowledge");
        return;
    }
    server_out m;
    m.sequence = c->out_sequence++;
    // -1 marks the message as not yet sent.
    m.sent = m.first_sent = -1;
    m.bytes.resize((size_t)(NET_LEN_S_RELIABLE + len));
    m.bytes[0] = NET_S_RELIABLE;
    net_put32(m.bytes.data() + 1, m.sequence);
    m.bytes[5] = kind;
    if (len > 0)
        memcpy(m.bytes.data() + NET_LEN_S_RELIABLE, body, (size_t)len);
    c->out.push_back(std::move(m));
}

void server_queue_all(server_state* s, uint8_t kind, const void* body, int len)
{
    // A drop during the walk resets a slot in place, so the loop stays valid.
    for (server_client& c : s->clients)
        if (c.used && c.stage >= 3)
            server_queue(s, &c, kind, body, len);
}

void server_drop(server_state* s, server_client* c, const char* why)
{
    if (!c->used)
        return;
    const uint8_t bye[1] = {NET_S_DISCONNECTED};
    // Goes out before the reset below, which wipes the address.
    server_send(s, c->addr, bye, 1);
    if (c->stage >= 3)
        server_log("Leave: slot %u, %s %s", c->slot, c->rider.name.c_str(), why);
    else
        server_log("Leave: slot %u (not identified) %s", c->slot, why);
    // The entry index may belong to an earlier race, so race and id must both match. The racer
    // itself stays, with its gates.
    if (c->entry_race == s->race_id && c->entry < s->racers.size() && s->racers[c->entry].id == c->id)
        s->racers[c->entry].present = 0;
    const uint32_t slot = c->slot;
    *c = server_client{};
    // The reset set the slot to NET_NONE, and only server_open numbers the slots.
    c->slot = slot;
    // The others' clients keep its rider until their next race.
}

int server_open(server_state* s, std::string* error)
{
    s->sock = socket(AF_INET, SOCK_DGRAM, 0);
    if (s->sock < 0) {
        if (error)
            *error = strerror(errno);
        return 0;
    }
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)s->settings.port);
    if (inet_pton(AF_INET, s->settings.bind.c_str(), &a.sin_addr) != 1) {
        if (error)
            *error = "bad bind address '" + s->settings.bind + "' (a dotted IPv4 number)";
        server_close(s);
        return 0;
    }
    socklen_t n = sizeof a;
    // getsockname writes the bound address back into a, so port 0 ends up as the port the system
    // picked.
    if (bind(s->sock, (sockaddr*)&a, sizeof a) != 0 || getsockname(s->sock, (sockaddr*)&a, &n) != 0) {
        if (error)
            *error = std::string("cannot bind ") + s->settings.bind + ":" + std::to_string(s->settings.port) + " (" +
                     strerror(errno) + ")";
        server_close(s);
        return 0;
    }
    // Keeps the socket's other flags; a blocking read would stall the single thread and its ticks.
    fcntl(s->sock, F_SETFL, fcntl(s->sock, F_GETFL, 0) | O_NONBLOCK);
    // Room for a burst of every client's states.
    const int room = 1 << 20;
    setsockopt(s->sock, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    s->port = ntohs(a.sin_port);
    for (uint32_t i = 0; i < NET_SLOTS; i++)
        s->clients[i].slot = i;
    return 1;
}

void server_close(server_state* s)
{
    if (s->sock >= 0)
        close(s->sock);
    // Makes a second close do nothing.
    s->sock = -1;
}

void server_shutdown(server_state* s)
{
    server_log("Closing: telling %d clients", server_client_count(s));
    for (server_client& c : s->clients)
        if (c.used)
            server_drop(s, &c, "(server closing)");
}
