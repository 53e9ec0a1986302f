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

// 128 ticks make one second. The same 128 turns minutes, warm-up and waits into ticks further
// down, so the two must change together.
constexpr double kTickLength = 1.0 / 128;
// Stands as the lap target of a timed race until the rules set one. server_race_step compares
// against it to see whether the target is still open.
constexpr int kNoTarget = RACE_RULE_LAP_UNKNOWN;
// Refused gate reports logged one by one per rider; the rest are counted.
constexpr int kRefusalsLogged = 3;

// -1 means "no tick": for a gate outside the list, and for a skipped gate, which the list itself
// holds as -1.
int gate_tick(const server_racer& r, int n)
{
    return n >= 0 && n < (int)r.gates.size() ? r.gates[(size_t)n] : -1;
}

race_record record_of(const server_racer& r)
{
    // The record points into r.gates and copies nothing of it: it must not be used after the list
    // grows or is replaced.
    return {(int)r.slot, r.gates.data(), (int)r.gates.size(), (int)r.gates.size(), r.finished, 1};
}

// The racers as the race rules judge them: a record per racer (by index)
// and the live standings order.
struct judged {
    // A copy of the server's rules: what the race rules change in it reaches the server state only
    // where update_finish writes it back.
    race_rules k;
    std::vector<race_record> records;
    std::vector<const race_record*> order;
    race_field f;
    // Works because records runs parallel to s->racers: the distance from the first record is the
    // racer's index.
    int index_of(const race_record* r) const { return (int)(r - records.data()); }
};

void judge(const server_state* s, judged* j)
{
    j->k = server_rules(s);
    j->records.clear();
    for (const server_racer& r : s->racers)
        j->records.push_back(record_of(r));
    // The pointers are taken in a second pass, once records is complete: a push_back could move
    // the records and leave earlier pointers dangling.
    j->order.clear();
    for (const race_record& r : j->records)
        j->order.push_back(&r);
    race_rule_sort(j->order.data(), (int)j->order.size());
    // The field points into j's own order, as order points into j's records, so a judged is filled
    // and used in place, not copied.
    j->f = {j->order.data(), (int)j->order.size()};
}

// Every racer's gates to every client, as the clients take them: a
// client stores each passage and cuts the rider back to it, so each
// rider's list goes whole and in order.
void send_gate_lists(server_state* s)
{
    // Entries that fit one datagram after the reliable header and the 8 bytes of race id and
    // count.
    const int per = ((int)NET_DATAGRAM_MAX - (int)NET_LEN_S_RELIABLE - 8) / (int)NET_GATE_ENTRY;
    std::vector<uint8_t> body;
    auto flush = [&] {
        // 8 bytes are the bare header: there is nothing to send.
        if (body.size() <= 8)
            return;
        const uint32_t count = (uint32_t)(body.size() - 8) / NET_GATE_ENTRY;
        if (count == 0)
            return;
        // The count is known only when the packet is full or the racers are through, so it is
        // filled in here over the zeros.
        net_put32(body.data() + 4, count);
        server_queue_all(s, NET_KIND_GATES, body.data(), (int)body.size());
    };
    for (const server_racer& r : s->racers) {
        if (r.slot >= NET_SLOTS)
            continue;
        const int n = server_gates_passed(r);
        for (int x = 0; x < n; x++) {
            // A full packet goes out and a new one starts under the same race id; a long list may
            // therefore run across two packets, its order kept.
            if (body.empty() || (body.size() - 8) / NET_GATE_ENTRY >= (size_t)per) {
                flush();
                body.assign(8, 0);
                net_put32(body.data(), s->race_id);
            }
            uint8_t e[NET_GATE_ENTRY];
            net_put32(e, r.slot);
            net_put32(e + 4, (uint32_t)x);
            // A skipped gate goes out as -1, that is 0xffffffff, so the gates after it keep their
            // index.
            net_put32(e + 8, (uint32_t)gate_tick(r, x));
            body.insert(body.end(), e, e + NET_GATE_ENTRY);
        }
    }
    if (!body.empty())
        flush();
}


void update_finish(server_state* s);

// The results to every game in the race, which writes them as they are:
// one results file, row for row, wherever the race was watched.
void send_results(server_state* s, const std::string& text)
{
    // The reliable header cancels out: what is left for text is the datagram less
    // NET_RESULTS_HEADER.
    const int per = NET_DATAGRAM_MAX - NET_LEN_S_RELIABLE - (NET_RESULTS_HEADER - NET_LEN_S_RELIABLE);
    const int total = (int)std::min(text.size(), (size_t)NET_RESULTS_MAX);
    std::vector<uint8_t> body;
    // The test for at == 0 lets an empty text through once, so the clients still get a packet,
    // with a total of 0.
    for (int at = 0; at < total || at == 0; at += per) {
        const int n = std::min(per, total - at);
        body.assign((size_t)(NET_RESULTS_HEADER - NET_LEN_S_RELIABLE), 0);
        net_put32(body.data(), s->race_id);
        net_put32(body.data() + 4, (uint32_t)total);
        // Each piece carries its offset and the whole length, so a receiver can tell where it
        // belongs and when the text is complete.
        net_put32(body.data() + 8, (uint32_t)at);
        body.insert(body.end(), text.begin() + at, text.begin() + at + n);
        server_queue_all(s, NET_KIND_RESULTS, body.data(), (int)body.size());
        if (total == 0)
            break;
    }
}

void end_race(server_state* s, const char* why)
{
    // Reports still waiting for states are judged now, before the results are made; in the pause
    // server_gate_report takes no more.
    server_judge_gates(s, 1);
    s->phase = SERVER_PAUSE;
    s->phase_since = s->now;
    s->races_done++;
    // Must come before the results are written: it settles the lap target and the finished flags
    // they are built from.
    update_finish(s);
    const std::string text = server_write_results(s);
    server_log("Race %u over on %s (%s)", s->race_id, s->track.dir.c_str(), why);
    for (const std::string& l : s->last_results)
        server_log("Results: %s", l.c_str());
    for (const server_racer& r : s->racers)
        if (r.refused > 0)
            server_log("Refused: %d gate reports from %s in race %u", r.refused, r.rider.name.c_str(), s->race_id);
    send_gate_lists(s);
    send_results(s, text);
    judged j;
    judge(s, &j);
    std::vector<standings_entry> final(j.records.size());
    std::vector<const race_record*> rider(j.records.size());
    // final and rider are filled side by side: rider[i] is the record behind final[i], and
    // index_of leads from it back to the racer.
    race_rule_final(&j.k, &j.f, final.data(), rider.data());
    int place = 0;
    for (size_t i = 0; i < final.size(); i++) {
        const server_racer& r = s->racers[(size_t)j.index_of(rider[i])];
        char line[200];
        if (r.finished) {
            // The time counts from the gate drop, not from tick 0, which is the start of the
            // warm-up. 83456 ms prints as 1:23.456.
            const int ms = (int)race_rule_ms(&j.k, final[i].tick - (int)s->start_tick);
            snprintf(line, sizeof line, "%d. %s %d:%02d.%03d", ++place, r.rider.name.c_str(), ms / 60000,
                     ms / 1000 % 60, ms % 1000);
        } else {
            snprintf(line, sizeof line, "-- %s did not finish", r.rider.name.c_str());
        }
        server_queue_all(s, NET_KIND_CHAT, line, (int)strlen(line));
    }
}

// The lap target and every racer's finish, by the race rules the games
// judge by.
void update_finish(server_state* s)
{
    judged j;
    judge(s, &j);
    if (j.order.empty())
        return;
    // Changes the copy in j, so both values are written back; the next server_rules then starts
    // from them.
    race_rule_update_lap_target(&j.k, &j.f);
    s->lap_target = j.k.lap_target;
    s->half_way_lap = j.k.half_way_lap;
    const int finish = race_rule_finish_tick(&j.k, &j.f);
    if (finish < 0)
        return;
    // The current leader's finish: a passage that arrives late may put
    // another rider ahead, as it does in every client's standings.
    if (s->leader_finish < 0) {
        // Set at the first finish only: a later change of leader moves leader_finish but does not
        // start the finish wait again.
        s->leader_finished_at = s->now;
        server_log("Finish: %s leads race %u over the line",
                   s->racers[(size_t)j.index_of(j.order[0])].rider.name.c_str(), s->race_id);
    }
    s->leader_finish = finish;
    // The flag is only ever set here, never taken back. The rules judge by the records made above,
    // so a flag set in this loop does not sway the racers after it.
    for (size_t i = 0; i < s->racers.size(); i++)
        if (!s->racers[i].finished && race_rule_is_finished(&j.k, &j.f, &j.records[i]))
            s->racers[i].finished = 1;
}

// Every racer is done: finished, gone, or out of the race.
bool all_done(const server_state* s)
{
    // With no racers the answer is true, which is why server_race_step also asks for a leader's
    // finish or an empty field.
    judged j;
    judge(s, &j);
    for (size_t i = 0; i < s->racers.size(); i++) {
        const server_racer& r = s->racers[i];
        if (!r.finished && r.present && !race_rule_is_out(&j.k, &j.f, &j.records[i]))
            return false;
    }
    return true;
}

void refuse(server_state* s, server_racer& r, uint32_t index, uint32_t tick, const char* why)
{
    // The count goes on after the third logged line; end_race logs the total.
    if (r.refused++ < kRefusalsLogged)
        server_log("Refused: gate %u at tick %u from %s in race %u (%s)", index, tick, r.rider.name.c_str(),
                   s->race_id, why);
}

} // namespace

std::string server_write_results(server_state* s)
{
    const std::string text = server_results_text(s, (long)time(nullptr));
    const std::string path = s->settings.log_dir + "/results.txt";
    file_replace_write(path.c_str(), text.data(), text.size());
    s->last_results.clear();
    size_t a = 0;
    // Splits at CR LF. A last line without one runs to the end of the text, and a + 2 then steps
    // past the size and ends the loop; a closing CR LF adds no empty line.
    while (a < text.size()) {
        size_t b = text.find("\r\n", a);
        if (b == std::string::npos)
            b = text.size();
        s->last_results.push_back(text.substr(a, b - a));
        a = b + 2;
    }
    return text;
}

int server_write_port_file(const std::string& path, int port)
{
    const std::string text = std::to_string(port) + "\n";
    return file_replace_write(path.c_str(), text.data(), text.size());
}

race_rules server_rules(const server_state* s)
{
    race_rules k;
    k.first_gates = s->track.first_gates;
    k.lap_gates = s->track.lap_gates;
    k.start_tick = (int)s->start_tick;
    k.tick = (int)s->tick;
    k.race_ticks = (int)s->race_ticks;
    k.laps = (int)s->laps;
    k.half_way_lap = s->half_way_lap;
    k.lap_target = s->lap_target;
    k.off_course_scale = s->settings.off_course_scale;
    k.off_course_bias = s->settings.off_course_bias;
    k.tick_length = kTickLength;
    return k;
}

// The length of the list, skipped gates included: ticks 900, -1, 1400 count as 3.
int server_gates_passed(const server_racer& r) { return (int)r.gates.size(); }

std::string server_results_text(const server_state* s, long date)
{
    judged j;
    judge(s, &j);
    const size_t n = j.records.size();
    std::vector<standings_entry> final(n);
    std::vector<const race_record*> rider(n);
    race_rule_final(&j.k, &j.f, final.data(), rider.data());
    // Ordered like final, not like s->racers. The strings are borrowed from the racers, which stay
    // untouched until the text is made.
    std::vector<race_result_rider> who(n);
    for (size_t i = 0; i < n; i++) {
        const server_racer& r = s->racers[(size_t)j.index_of(rider[i])];
        who[i] = {r.rider.number.c_str(), r.rider.model.c_str(), r.present};
    }
    return race_rule_results_text(&j.k, s->track.dir.c_str(), date, final.data(), rider.data(), who.data(), (int)n,
                                  1);
}

namespace {

// The racer's client while it is still his (the same id in his slot).
server_client* client_of(server_state* s, const server_racer& r)
{
    // Checked before the slot is used as an index into clients.
    if (r.slot >= NET_SLOTS)
        return nullptr;
    server_client& c = s->clients[r.slot];
    return c.used && c.id == r.id && c.entry_race == s->race_id ? &c : nullptr;
}

// One waiting report judged: its order in the course, then the rider's
// states. 1 when taken.
int judge_gate(server_state* s, server_racer& r, server_client* c, uint32_t index, uint32_t tick)
{
    // An earlier report from the same queue may have finished him; the rest are dropped without
    // counting as refused.
    if (r.finished)
        return 0;
    // Taken afresh for each report, since one accepted just before may have moved the lap target.
    const race_rules k = server_rules(s);
    const race_record rec = record_of(r);
    if ((int)tick <= k.start_tick) {
        refuse(s, r, index, tick, "before the gate drop");
        return 0;
    }
    // Ticks must rise strictly from one accepted report to the next; a refused one leaves
    // last_report as it was.
    if ((int)tick <= r.last_report) {
        refuse(s, r, index, tick, "not after its last gate");
        return 0;
    }
    if (!race_rule_gate_reachable(&k, &rec, (int)index)) {
        refuse(s, r, index, tick, "out of the course's order");
        return 0;
    }
    if (const char* why = server_gate_unsupported(s->track, r.trace, (int)index, (int)tick, k.start_tick)) {
        refuse(s, r, index, tick, why);
        return 0;
    }
    r.last_report = (int)tick;
    // Its own list wins: store the passage and cut back to it (a skipped
    // gate filled in is followed by the gates after it again).
    if (r.gates.size() < index + 1)
        r.gates.resize(index + 1, -1);
    // With gates 0 to 4 held, an accepted report for gate 2 rewrites it and drops 3 and 4; one for
    // gate 6 leaves gate 5 at -1.
    r.gates[index] = (int)tick;
    r.gates.resize(index + 1);
    // The layout of send_gate_lists with a single entry: race id, count 1, then slot, gate and
    // tick.
    uint8_t body[8 + NET_GATE_ENTRY];
    net_put32(body, s->race_id);
    net_put32(body + 4, 1);
    net_put32(body + 8, r.slot);
    net_put32(body + 12, index);
    net_put32(body + 16, tick);
    // The reporter is left out, as the passage came from his game. With c null, his client gone,
    // all identified clients get it.
    for (server_client& o : s->clients)
        if (o.used && o.stage >= 3 && &o != c)
            server_queue(s, &o, NET_KIND_GATES, body, sizeof body);
    update_finish(s);
    return 1;
}

} // namespace

void server_judge_gates(server_state* s, int force)
{
    for (server_racer& r : s->racers) {
        server_client* c = client_of(s, r);
        while (!r.pending.empty()) {
            // A copy, because the entry is popped before it is judged.
            const server_racer::pending_gate g = r.pending.front();
            // Its states may still be on their way: the report waits for
            // them, unless its rider is gone or it waited long enough.
            if (!force && c && s->now - g.arrived < SERVER_GATE_WAIT && !server_trace_covers(r.trace, (int)g.tick))
                break;
            r.pending.pop_front();
            judge_gate(s, r, c, g.index, g.tick);
        }
    }
}

int server_gate_report(server_state* s, server_client* c, uint32_t index, uint32_t tick)
{
    // The entry is checked against the list before it is used as an index, and the pause takes no
    // reports because the results are already out.
    if (c->entry_race != s->race_id || c->entry >= s->racers.size() || s->phase == SERVER_PAUSE)
        return 0;
    server_racer& r = s->racers[c->entry];
    // A finished rider's game reports no more gates.
    if (r.id != c->id || r.finished)
        return 0;
    // The index bound limits how far judge_gate may grow the list; the tick bound keeps the later
    // casts to int from turning negative.
    if (index >= SERVER_GATES_MAX || tick > 0x7fffffffu) {
        refuse(s, r, index, tick, "beyond what a race holds");
        return 0;
    }
    if (tick > s->tick + SERVER_GATE_AHEAD) {
        refuse(s, r, index, tick, "ahead of the race clock");
        return 0;
    }
    if (r.pending.size() >= SERVER_PENDING_MAX) {
        refuse(s, r, index, tick, "too many reports waiting for states");
        return 0;
    }
    // From here 1 means "queued", not "accepted": the report may still be refused when it is
    // judged, perhaps in the very next call.
    r.pending.push_back({index, tick, s->now});
    server_judge_gates(s, 0);
    return 1;
}

void server_next_race(server_state* s, int next_track)
{
    if (next_track && !s->rotation.empty()) {
        // Wraps to the first track after the last. With next_track 0 the same track is raced
        // again.
        s->rotation_at = (s->rotation_at + 1) % (int)s->rotation.size();
        s->track = s->rotation[(size_t)s->rotation_at];
    }
    s->race_id++;
    s->tick = 0;
    s->laps = (uint32_t)s->settings.laps;
    // 10 minutes are 76800 ticks; 0 minutes make a race by laps alone.
    s->race_ticks = (uint32_t)(s->settings.minutes * 60 * 128);
    s->start_tick = (uint32_t)(s->settings.warmup * 128);
    s->phase = SERVER_WARMUP;
    s->phase_since = s->now;
    s->lap_target = s->race_ticks > 0 ? kNoTarget : (int)s->laps;
    // Half the laps, rounded up: 5 laps give 3, 4 give 2. A timed race knows neither value before
    // its time is up.
    s->half_way_lap = s->race_ticks > 0 ? kNoTarget : ((int)s->laps + 1) / 2;
    s->refresh_pending = 0;
    s->leader_finish = -1;
    s->restart_after_pause = 0;
    // Clients are entered again when they set up under the new race id, which no longer matches
    // their entry_race.
    s->racers.clear();
    for (server_client& c : s->clients) {
        c.restart_vote = 0;
        if (!c.used || c.stage < 3)
            continue;
        // The race clock is back at 0: with the old last_tick and has_state kept, the new race's
        // first states would look old and be passed over.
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

void server_end_race(server_state* s, const char* why) { end_race(s, why); }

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
        // The racers are kept over a refresh, so the entry moves to the new id; otherwise the
        // rider would be entered a second time.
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
    // server_next_race counts up first, so the first race is number 1.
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
        // At most one refresh a second, so riders joining close together share it. It comes before
        // the drop test because it may push start_tick back.
        if (s->refresh_pending && s->now - s->refreshed_at >= 1.0)
            server_refresh_race(s);
        if (s->tick >= s->start_tick) {
            // Clients are connected but none is entered: the warm-up starts over on the same
            // track.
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
        server_judge_gates(s, 0);
        // Once the time is up the lap target must be set even if no gate report comes in to
        // trigger it.
        if ((int)s->tick >= (int)s->race_ticks && s->race_ticks > 0 && s->lap_target == kNoTarget)
            update_finish(s);
        const bool over = all_done(s);
        const bool leader_done = s->leader_finish >= 0;
        const bool waited = leader_done && s->now - s->leader_finished_at >= s->settings.finish_wait;
        // A timed race whose time is long up with no finish in sight.
        const bool stale = s->race_ticks > 0 && s->leader_finish < 0 &&
                           (double)s->tick > s->race_ticks + s->settings.finish_wait * 128 * 5;
        // The order of these tests decides which reason is logged. If all are done but nobody
        // finished, this one fails and the race goes on to the tests below.
        if (over && (leader_done || s->racers.empty()))
            end_race(s, "every rider done");
        else if (waited)
            end_race(s, "the finish wait ran out");
        else if (stale)
            end_race(s, "the time ran out long ago");
        else if (clients == 0 || s->racers.empty() ||
                 std::none_of(s->racers.begin(), s->racers.end(), [](const server_racer& r) { return r.present != 0; }))
            end_race(s, "no riders left");
        return;
    }
    // The pause is timed by the server's clock, not by race ticks. After a voted restart the track
    // stays; otherwise the rotation moves on.
    if (s->now - s->phase_since >= s->settings.pause)
        server_next_race(s, !s->restart_after_pause);
}
