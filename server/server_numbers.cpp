// Rider numbers: the first column of the results, so each one is clean
// (a '|' would split the column) and no two riders of a race share one
// (their rows could not be told apart).
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "server/server.h"

namespace {

bool all_digits(const std::string& s)
{
    if (s.empty())
        return false;
    for (char ch : s)
        if (ch < '0' || ch > '9')
            return false;
    return true;
}

// The numbers the client may not take: every other rider's, and every
// entry's of the race (one who left keeps his row).
std::set<std::string> taken_numbers(const server_state* s, const server_client* c)
{
    std::set<std::string> taken;
    for (const server_client& o : s->clients)
        if (o.used && o.stage >= 3 && &o != c)
            taken.insert(o.rider.number);
    for (const server_racer& r : s->racers)
        if (!(r.slot == c->slot && r.id == c->id))
            taken.insert(r.rider.number);
    return taken;
}

// The number line of a description (the text between its first and second
// line feeds) replaced; a description of one line gets one, and the name.
void set_desc_number(std::string* desc, const std::string& number, const std::string& name)
{
    const size_t a = desc->find('\n');
    if (a == std::string::npos) {
        *desc += "\n" + number + "\n" + name;
        return;
    }
    const size_t b = desc->find('\n', a + 1);
    if (b == std::string::npos)
        *desc = desc->substr(0, a + 1) + number + "\n" + name;
    else
        desc->replace(a + 1, b - a - 1, number);
}

} // namespace

std::string server_clean_number(const std::string& number)
{
    std::string n;
    for (char ch : number) {
        const unsigned char u = (unsigned char)ch;
        if (u >= 32 && u != 127 && ch != '|')
            n += ch;
    }
    const size_t first = n.find_first_not_of(' ');
    if (first == std::string::npos)
        return "";
    n = n.substr(first, n.find_last_not_of(' ') - first + 1);
    n = n.substr(0, NET_NUMBER_MAX);
    // Cutting may leave a blank at the end.
    while (!n.empty() && n.back() == ' ')
        n.pop_back();
    return n;
}

void server_assign_number(server_state* s, server_client* c, const std::string& before)
{
    const std::string asked = c->rider.number;
    const std::set<std::string> taken = taken_numbers(s, c);
    std::string number = asked;
    if (taken.count(number)) {
        // The next free one after his: 1..999 go round, and a race holds
        // far fewer riders.
        const int from = all_digits(asked) ? std::stoi(asked) % 999 : 0;
        for (int k = 0; k < 999; k++) {
            const std::string n = std::to_string((from + k) % 999 + 1);
            if (!taken.count(n)) {
                number = n;
                break;
            }
        }
    }
    c->rider.number = number;
    // His game puts on its plate the number his description carries.
    const size_t a = c->desc.find('\n');
    const size_t b = a == std::string::npos ? a : c->desc.find('\n', a + 1);
    const std::string line = a == std::string::npos ? "" : c->desc.substr(a + 1, b == std::string::npos ? b : b - a - 1);
    if (line != number) {
        set_desc_number(&c->desc, number, c->rider.name);
        // Grown past what a description may hold: the short form keeps
        // what the others' games read of him.
        if (c->desc.size() > (size_t)NET_DESC_INFO_LIMIT)
            c->desc = c->rider.model + "\n" + number + "\n" + c->rider.name;
    }
    if (number != asked && number != before) {
        server_log("Number: slot %u %s asked for %s, races as %s", c->slot, c->rider.name.c_str(), asked.c_str(),
                   number.c_str());
        char text[160];
        snprintf(text, sizeof text, "Number %s is taken: you race as %s", asked.empty() ? "(none)" : asked.c_str(),
                 number.c_str());
        server_queue(s, c, NET_KIND_CHAT, text, (int)strlen(text));
    }
}
