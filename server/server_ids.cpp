// Connection ids. A datagram is taken as a rider's when it carries his
// slot and id, so an id must tell nothing of any other: each one comes
// from the system's random source, never from the ids before it.
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>

#include "server/server.h"

namespace {

bool random_bytes(void* out, size_t n)
{
    uint8_t* p = (uint8_t*)out;
    size_t got = 0;
    while (got < n) {
        const ssize_t r = getrandom(p + got, n - got, 0);
        if (r > 0)
            got += (size_t)r;
        else if (r < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    if (got == n)
        return true;
    // A kernel without getrandom still has the device.
    const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    got = 0;
    while (got < n) {
        const ssize_t r = read(fd, p + got, n - got);
        if (r > 0)
            got += (size_t)r;
        else if (r < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    close(fd);
    return got == n;
}

bool in_use(const server_state* s, uint32_t id)
{
    for (const server_client& c : s->clients)
        if (c.used && c.id == id)
            return true;
    // A racer's entry is matched by slot and id: a newcomer must not take
    // over one left behind.
    for (const server_racer& r : s->racers)
        if (r.id == id)
            return true;
    return false;
}

} // namespace

uint32_t server_new_id(const server_state* s)
{
    for (int tries = 0; tries < 16; tries++) {
        uint32_t id = 0;
        if (!random_bytes(&id, sizeof id))
            return 0;
        // 0 is the game's "no id".
        if (id != 0 && !in_use(s, id))
            return id;
    }
    return 0;
}
