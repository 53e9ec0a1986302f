// The race the server runs: warm-up and gate drop, the riders' gate ticks,
// standings, the finish, the results and the next race.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "foundation/file_replace.h"
#include "foundation/str_util.h"
#include "server/server.h"

namespace {

constexpr double kTickLength = 1.0 / 128;
constexpr int kNoTarget = 1000000;

int gate_tick(const server_racer& r, int n)
{
    return n >= 0 && n < (int)r.gates.size() ? r.gates[(size_t)n] : -1;
}

int last_tick(const server_racer& r)
{
    const int n = server_gates_passed(r);
    const int t = n > 0 ? gate_tick(r, n - 1) : 0;
    return t < 0 ? 0 : t;
}

int laps_completed(const server_state* s, const server_racer& r)
{
    return server_laps_for_gates(s, server_gates_passed(r));
}

// The gate that closes lap k (k >= 1).
int closing_gate(const server_state* s, int k)
{
    return s->track.first_gates - 1 + (k - 1) * s->track.lap_gates;
}

// Every racer's gates to every client, as the clients take them: a
// client stores each passage and cuts the rider back to it, so each
// rider's list goes whole and in order.
void send_gate_lists(server_state* s)
{
    const int per = ((int)NET_DATAGRAM_MAX - (int)NET_LEN_S_RELIABLE - 8) / (int)NET_GATE_ENTRY;
    std::vector<uint8_t> body;
    auto flush = [&] {
        if (body.size() <= 8)
            return;
        const uint32_t count = (uint32_t)(body.size() - 8) / NET_GATE_ENTRY;
        if (count == 0)
            return;
        net_put32(body.data() + 4, count);
        server_queue_all(s, NET_KIND_GATES, body.data(), (int)body.size());
    };
    for (const server_racer& r : s->racers) {
        if (r.slot >= NET_SLOTS)
            continue;
        const int n = server_gates_passed(r);
        for (int x = 0; x < n; x++) {
            if (body.empty() || (body.size() - 8) / NET_GATE_ENTRY >= (size_t)per) {
                flush();
                body.assign(8, 0);
                net_put32(body.data(), s->race_id);
            }
            uint8_t e[NET_GATE_ENTRY];
            net_put32(e, r.slot);
            net_put32(e + 4, (uint32_t)x);
            net_put32(e + 8, (uint32_t)gate_tick(r, x));
            body.insert(body.end(), e, e + NET_GATE_ENTRY);
        }
    }
    if (!body.empty())
        flush();
}

double lap_time(const server_state* s, const server_racer& r, int n)
{
    const int c = laps_completed(s, r);
    if (n <= 0 || n > c || s->track.lap_gates <= 0)
        return 0;
    const int start = n == 1 ? (int)s->start_tick : gate_tick(r, closing_gate(s, n - 1));
    const int end = gate_tick(r, closing_gate(s, n));
    if (start < 0 || end < 0)
        return 0;
    return (float)((end - start) * kTickLength);
}

// The shortest lap from the second on; 0 with fewer than two laps.
int best_lap(const server_state* s, const server_racer& r)
{
    const int c = laps_completed(s, r);
    if (c < 2)
        return 0;
    int best = 2;
    for (int m = 3; m <= c; m++) {
        const double bt = lap_time(s, r, best), mt = lap_time(s, r, m);
        if (bt == 0 || (mt != 0 && mt < bt))
            best = m;
    }
    return best;
}

int lap_of_gate(const server_state* s, int x)
{
    const int F = s->track.first_gates, L = s->track.lap_gates;
    if (x < F)
        return 0;
    return L > 0 ? (x - F) / L + 1 : 1;
}

void end_race(server_state* s)
{
    s->phase = SERVER_PAUSE;
    s->phase_since = s->now;
    s->races_done++;
    server_write_results(s);
    server_log("Race %u over on %s", s->race_id, s->track.dir.c_str());
    for (const std::string& l : s->last_results)
        server_log("Results: %s", l.c_str());
    send_gate_lists(s);
    const std::vector<int> order = server_standings(s);
    int place = 0;
    for (int i : order) {
        const server_racer& r = s->racers[(size_t)i];
        char line[200];
        if (r.finished) {
            const int ms = (int)(float)((last_tick(r) - (int)s->start_tick) * kTickLength * 1000.0);
            snprintf(line, sizeof line, "%d. %s %d:%02d.%03d", ++place, r.rider.name.c_str(), ms / 60000,
                     ms / 1000 % 60, ms % 1000);
        } else {
            snprintf(line, sizeof line, "-- %s did not finish", r.rider.name.c_str());
        }
        server_queue_all(s, NET_KIND_CHAT, line, (int)strlen(line));
    }
}

// The lap target and every racer's finish, as the clients' own rules decide
// them from the same gate ticks.
void update_finish(server_state* s)
{
    if (s->track.lap_gates <= 0 && s->track.first_gates <= 0)
        return;
    const std::vector<int> order = server_standings(s);
    if (order.empty())
        return;
    server_racer& leader = s->racers[(size_t)order[0]];
    if ((int)s->tick >= (int)s->race_ticks) {
        if (s->lap_target == kNoTarget) {
            s->lap_target = laps_completed(s, leader) + (int)s->laps + 1;
        } else if (s->race_ticks > 0) {
            // A passage that came late but happened before the time ran out
            // moves the finish one lap on.
            const int g = s->lap_target == (int)s->laps ? 0 : closing_gate(s, s->lap_target - (int)s->laps - 1 + 1);
            for (int i : order) {
                const int t = gate_tick(s->racers[(size_t)i], g);
                if (t > 0 && t < (int)s->race_ticks) {
                    s->lap_target++;
                    break;
                }
            }
        }
    }
    if (s->lap_target == kNoTarget || s->lap_target <= 0)
        return;
    const int G = closing_gate(s, s->lap_target);
    if (server_gates_passed(leader) <= G)
        return;
    int finish = gate_tick(leader, G);
    if (finish < 0)
        finish = 0;
    // The current leader's finish: a passage that arrives late may put
    // another rider ahead, as it does in every client's standings.
    if (s->leader_finish < 0) {
        s->leader_finished_at = s->now;
        server_log("Finish: %s leads race %u over the line", leader.rider.name.c_str(), s->race_id);
    }
    s->leader_finish = finish;
    for (server_racer& r : s->racers) {
        if (r.finished)
            continue;
        const int passed = server_gates_passed(r);
        const int F = s->track.first_gates, L = s->track.lap_gates;
        const int closing = passed >= F && L > 0 ? F - 1 + ((passed - F) / L) * L : 0;
        if (passed > closing && gate_tick(r, closing) >= s->leader_finish)
            r.finished = 1;
    }
}

} // namespace

void server_write_results(server_state* s)
{
    const std::string text = server_results_text(s, (long)time(nullptr));
    const std::string path = s->settings.log_dir + "/results.txt";
    file_replace_write(path.c_str(), text.data(), text.size());
    s->last_results.clear();
    size_t a = 0;
    while (a < text.size()) {
        size_t b = text.find("\r\n", a);
        if (b == std::string::npos)
            b = text.size();
        s->last_results.push_back(text.substr(a, b - a));
        a = b + 2;
    }
}

int server_write_port_file(const std::string& path, int port)
{
    const std::string text = std::to_string(port) + "\n";
    return file_replace_write(path.c_str(), text.data(), text.size());
}


int server_gates_passed(const server_racer& r) { return (int)r.gates.size(); }

int server_laps_for_gates(const server_state* s, int passed)
{
    const int F = s->track.first_gates, L = s->track.lap_gates;
    if (F <= 0 || passed < F)
        return 0;
    return L > 0 ? (passed - F) / L + 1 : 1;
}

std::vector<int> server_standings(const server_state* s)
{
    std::vector<int> order;
    for (int i = 0; i < (int)s->racers.size(); i++)
        order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [s](int a, int b) {
        const server_racer &x = s->racers[(size_t)a], &y = s->racers[(size_t)b];
        const int gx = server_gates_passed(x), gy = server_gates_passed(y);
        if (gx != gy)
            return gx > gy;
        const int tx = last_tick(x), ty = last_tick(y);
        if (tx != ty)
            return tx < ty;
        return x.slot < y.slot;
    });
    return order;
}

std::string server_results_text(const server_state* s, long date)
{
    std::string t;
    str_appendf(&t, "Time=%.2f|Laps=%d|Track=%s|Date=%ld\r\n", s->race_ticks * kTickLength, (int)s->laps,
           s->track.dir.c_str(), date);
    str_appendf(&t, "%4s | %12s | %4s | %10s | %4s | %10s\r\n", "No.", "Bike", "Laps", "Total Time", "BLap", "Best Time");
    const std::vector<int> order = server_standings(s);
    for (int i : order) {
        const server_racer& r = s->racers[(size_t)i];
        if (!r.finished)
            continue;
        str_appendf(&t, "%4s | %12s | %4d | ", r.rider.number.c_str(), r.rider.model.c_str(),
               server_laps_for_gates(s, server_gates_passed(r)));
        str_append_race_time(&t, (float)((last_tick(r) - (int)s->start_tick) * kTickLength));
        const int best = best_lap(s, r);
        str_appendf(&t, " | %4d | ", best);
        str_append_race_time(&t, (float)(best > 0 ? lap_time(s, r, best) : 0.0));
        t += "\r\n";
    }
    // Those who did not finish: still in the race's record, after the
    // finishers, in standings order.
    for (int i : order) {
        const server_racer& r = s->racers[(size_t)i];
        if (r.finished)
            continue;
        str_appendf(&t, "%4s | %12s | %4d | %10s | %4s | %10s\r\n", r.rider.number.c_str(), r.rider.model.c_str(),
               server_laps_for_gates(s, server_gates_passed(r)), "DNF", "", r.present ? "" : "left");
    }
    for (int i : order) {
        const server_racer& r = s->racers[(size_t)i];
        if (!r.finished)
            continue;
        const int passed = server_gates_passed(r);
        str_appendf(&t, "\r\n%d\r\n", passed);
        for (int x = 0; x < passed; x++) {
            const int g = gate_tick(r, x);
            if (g < 0)
                str_appendf(&t, "%8d", -1);
            else
                str_appendf(&t, "%8.3f", (g - (int)s->start_tick) * kTickLength);
            t += x + 1 < passed && lap_of_gate(s, x + 1) == lap_of_gate(s, x) ? " " : "\r\n";
        }
    }
    return t;
}

void server_gate_report(server_state* s, server_client* c, uint32_t index, uint32_t tick)
{
    if (c->entry_race != s->race_id || c->entry >= s->racers.size() || s->phase == SERVER_PAUSE)
        return;
    server_racer& r = s->racers[c->entry];
    if (r.id != c->id || index >= SERVER_GATES_MAX || tick > 0x7fffffffu || r.finished)
        return;
    // The client's own list wins: store the passage and cut back to it.
    if (r.gates.size() < index + 1)
        r.gates.resize(index + 1, -1);
    r.gates[index] = (int)tick;
    r.gates.resize(index + 1);
    uint8_t body[8 + NET_GATE_ENTRY];
    net_put32(body, s->race_id);
    net_put32(body + 4, 1);
    net_put32(body + 8, c->slot);
    net_put32(body + 12, index);
    net_put32(body + 16, tick);
    for (server_client& o : s->clients)
        if (o.used && o.stage >= 3 && &o != c)
            server_queue(s, &o, NET_KIND_GATES, body, sizeof body);
    update_finish(s);
}

void server_next_race(server_state* s, int next_track)
{
    if (next_track && !s->rotation.empty()) {
        s->rotation_at = (s->rotation_at + 1) % (int)s->rotation.size();
        s->track = s->rotation[(size_t)s->rotation_at];
    }
    s->race_id++;
    s->tick = 0;
    s->laps = (uint32_t)s->settings.laps;
    s->race_ticks = (uint32_t)(s->settings.minutes * 60 * 128);
    s->start_tick = (uint32_t)(s->settings.warmup * 128);
    s->phase = SERVER_WARMUP;
    s->phase_since = s->now;
    s->lap_target = s->race_ticks > 0 ? kNoTarget : (int)s->laps;
    s->refresh_pending = 0;
    s->leader_finish = -1;
    s->racers.clear();
    for (server_client& c : s->clients) {
        c.restart_vote = 0;
        if (!c.used || c.stage < 3)
            continue;
        c.has_state = 0;
        c.last_tick = 0;
        uint8_t r[NET_LEN_RESTART] = {NET_S_RESTART};
        net_put32(r + 1, s->race_id);
        server_send(s, c.addr, r, sizeof r);
    }
    server_log("Race %u: %s, %d laps, %g minutes, gate drop in %.0f s (gates %d + %d a lap)", s->race_id,
               s->track.dir.c_str(), (int)s->laps, s->settings.minutes, s->settings.warmup, s->track.first_gates,
               s->track.lap_gates);
}

void server_refresh_race(server_state* s)
{
    s->refresh_pending = 0;
    s->refreshed_at = s->now;
    const uint32_t old = s->race_id++;
    // Everyone sets up again: the drop waits long enough for that.
    const uint32_t least = s->tick + (uint32_t)(std::min(s->settings.warmup, 5.0) * 128);
    if (s->start_tick < least)
        s->start_tick = least;
    for (server_client& c : s->clients) {
        if (!c.used || c.stage < 3)
            continue;
        if (c.entry_race == old)
            c.entry_race = s->race_id;
        c.has_state = 0;
        uint8_t r[NET_LEN_RESTART] = {NET_S_RESTART};
        net_put32(r + 1, s->race_id);
        server_send(s, c.addr, r, sizeof r);
    }
    server_log("Race %u: riders again for race %u (a rider joined)", s->race_id, old);
}

void server_begin(server_state* s, double now)
{
    s->now = now;
    s->rotation_at = 0;
    if (!s->rotation.empty())
        s->track = s->rotation[0];
    s->race_id = 0;
    server_next_race(s, 0);
}

void server_race_step(server_state* s)
{
    const int clients = server_client_count(s);
    if (s->phase == SERVER_WARMUP) {
        if (clients == 0) {
            // Nobody waits: the countdown waits for the first rider.
            s->tick = 0;
            s->racers.clear();
            return;
        }
        if (s->refresh_pending && s->now - s->refreshed_at >= 1.0)
            server_refresh_race(s);
        if (s->tick >= s->start_tick) {
            if (s->racers.empty()) {
                server_next_race(s, 0);
                return;
            }
            s->phase = SERVER_RACING;
            s->phase_since = s->now;
            server_log("Gate drop: race %u with %d riders", s->race_id, (int)s->racers.size());
        }
        return;
    }
    if (s->phase == SERVER_RACING) {
        if ((int)s->tick >= (int)s->race_ticks && s->race_ticks > 0 && s->lap_target == kNoTarget)
            update_finish(s);
        bool over = true;
        for (const server_racer& r : s->racers)
            over = over && (r.finished || !r.present);
        const bool leader_done = s->leader_finish >= 0;
        const bool waited = leader_done && s->now - s->leader_finished_at >= s->settings.finish_wait;
        // A timed race whose time is long up with no finish in sight.
        const bool stale = s->race_ticks > 0 && s->leader_finish < 0 &&
                           (double)s->tick > s->race_ticks + s->settings.finish_wait * 128 * 5;
        if ((over && (leader_done || s->racers.empty())) || waited || stale || clients == 0 || s->racers.empty() ||
            std::none_of(s->racers.begin(), s->racers.end(), [](const server_racer& r) { return r.present != 0; }))
            end_race(s);
        return;
    }
    if (s->now - s->phase_since >= s->settings.pause)
        server_next_race(s, 1);
}
