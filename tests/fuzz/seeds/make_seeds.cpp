// Writes the harnesses' seed inputs into <out>/<harness>/: files made by the
// game's own writers (images, models' data, settings, setups, a recorded
// replay, a lines file, edinfo) and small pieces of the default data, each
// with the selector bytes its harness reads first. Deterministic: the same
// build writes the same seeds.
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "autopilot/lines_file.h"
#include "autopilot/lines_store.h"
#include "editor/editor.h"
#include "foundation/data_file.h"
#include "foundation/image.h"
#include "foundation/gzip_bytes.h"
#include "fuzz/fuzz_game.h"
#include "game/settings/config_file.h"
#include "game/net/net_client.h"
#include "track/timing_gates.h"

namespace fs = std::filesystem;

namespace {

// Set by main() before the first seed() call.
std::string out_root;

void seed(const std::string& harness, const std::string& name, const std::string& bytes)
{
    fuzz::put(out_root + "/" + harness + "/", name, bytes);
}

// The selector bytes a harness takes first with reader::byte().
std::string sel(int a) { return std::string(1, (char)a); }
std::string sel(int a, int b) { return std::string{(char)a, (char)b}; }
// Low byte first, as reader::u16() puts it together; only the low 16 bits of a length survive, so
// prefixed pieces must stay below 65536 bytes.
std::string u16(size_t n) { return std::string{(char)(n & 0xff), (char)(n >> 8 & 0xff)}; }

// These three readers give an empty string for a missing file, so a seed can come out with nothing
// but its selector bytes.
std::string stage(const std::string& rel) { return fuzz::read_file(std::string(fuzz::stage_dir()) + "/" + rel); }
std::string track7(const std::string& rel)
{
    return fuzz::read_file(std::string(fuzz::source_dir()) + "/tests/track/data/testtrack7/" + rel);
}
std::string user(const std::string& rel) { return fuzz::read_file(fuzz::user_dir() + rel); }

// A small picture of the given channels, written by the game's writers.
std::vector<unsigned char> picture(int w, int h, int channels)
{
    std::vector<unsigned char> p((size_t)(w * h * channels));
    // A fixed pattern (0, 37, 74, ... 222, 8) keeps the seeds the same from run to run.
    for (size_t i = 0; i < p.size(); i++)
        p[i] = (unsigned char)(i * 37 % 251);
    return p;
}

void images(void)
{
    const auto rgb = picture(8, 8, 3), rgba = picture(8, 8, 4), grey = picture(8, 8, 1);
    const img_png_text hint[] = {{"Comment", "[mip_max_alpha]"}};
    img_write_png("@s.png", rgb.data(), 8, 8, 3, 8, hint, 1);
    img_write_png("@s4.png", rgba.data(), 8, 8, 4, 8, nullptr, 0);
    std::vector<unsigned short> g16(64);
    // The last value is 63 * 1021 = 64323, so the samples rise through most of the 16-bit range
    // without wrapping.
    for (int i = 0; i < 64; i++)
        g16[i] = (unsigned short)(i * 1021);
    img_write_png_grey16("@s16.png", g16.data(), 8, 8);
    img_write_ppm("@s.ppm", rgb.data(), 8, 8, 255);
    img_write_pgm("@s.pgm", grey.data(), 8, 8, 255);
    img_write_q67("@s.q6", rgb.data(), 8, 8, 3);
    img_write_q67("@s.q7", rgba.data(), 8, 8, 4);
    const std::string info = "[mip_custom]\nplate 255 255 255\n";
    // The two-byte length is that of the text before the picture; 0 means the picture follows at
    // once.
    seed("fuzz_image", "tex-png", sel(0) + u16(0) + user("s.png"));
    seed("fuzz_image", "tex-png-info", sel(0) + u16(info.size()) + info + user("s4.png"));
    seed("fuzz_image", "tex-q7", sel(0) + u16(0) + user("s.q7"));
    seed("fuzz_image", "cpu-q6", sel(1) + u16(0) + user("s.q6"));
    seed("fuzz_image", "cpu-ppm", sel(1) + u16(0) + user("s.ppm"));
    seed("fuzz_image", "grey16", sel(2) + u16(0) + user("s16.png"));
    seed("fuzz_image", "pgm", sel(3) + u16(0) + user("s.pgm"));
    seed("fuzz_image", "rgb-ppm", sel(4) + u16(0) + user("s.ppm"));
    seed("fuzz_image", "seq-frames", sel(5) + u16(0) + stage("hollowcrest/marshal-start-walk.seq"));
    // Two frames of the same picture: the first three bytes of the written file are dropped and
    // the "Q7" line is put back by hand, so each frame starts with a known header.
    seed("fuzz_image", "seq-inline",
         sel(5) + u16(0) + "ANIM1\n2 2 10 1\n0 1 \nQ7\n" + user("s.q7").substr(3) + "Q7\n" + user("s.q7").substr(3));
    seed("fuzz_model", "font", sel(2) + user("s4.png"));
    // For fuzz_track the first byte 1 picks files[1], "terrain.png", and the second gives render
    // method 1 + 1 % 3 = 2.
    seed("fuzz_track", "terrain-png", sel(1, 1) + user("s16.png"));
}

void archives(void)
{
    const std::string a = "hello archive\n", b = stage("banner.shp");
    // Each table line is a size and a name, "-" ends the table, and the contents follow in the
    // same order without separators. The sizes must match the pieces exactly: "hello archive" with
    // its newline is 14. The ".gz" entry holds plain "abc", which is not gzip data.
    std::string saf = std::to_string(a.size()) + " a.txt\n" + std::to_string(b.size()) + " dir/banner.shp\n" +
                      std::to_string(3) + " c.txt.gz\n-\n" + a + b + "abc";
    seed("fuzz_archive", "saf", sel(0) + saf);
    // Two models in one stream give the unpacker more than a few bytes to produce.
    seed("fuzz_archive", "gzip", sel(1) + gzip_bytes(stage("banner.shp") + stage("haybale.shp")));
}

void models(void)
{
    seed("fuzz_model", "qd", sel(0) + stage("yz450f_front_plate.qd"));
    seed("fuzz_model", "lod", sel(3) + sel(1) + "5" + stage("yz450f_front_plate_lod5.qd"));
    seed("fuzz_model", "shp", sel(1) + stage("haybale.shp"));
    seed("fuzz_model", "shp-wheel", sel(1) + stage("front_wheel.shp"));
}

void track_files(void)
{
    // Must keep the order of the list in fuzz_track.cpp: the index is written as the selector
    // byte, so a name moved in one list alone would send its bytes to another file. The loop's 16
    // is the length of this list.
    const char* const files[] = {"terrain.hf", "terrain.png", "shadingx2.ppm", "shading.ppm", "shadows.pgm",
                                 "tilemap",    "tileinfo",    "texturelist",   "timing_gates", "billboards",
                                 "statues",    "flaggers",    "lighting",      "map.png",      "decals",
                                 "desc"};
    const auto shade = picture(9, 9, 3), shadow = picture(9, 9, 1);
    img_write_ppm("@shade.ppm", shade.data(), 9, 9, 255);
    img_write_pgm("@shadow.pgm", shadow.data(), 9, 9, 255);
    for (int i = 0; i < 16; i++) {
        const std::string f = files[i];
        std::string bytes = track7(f);
        // The small test track is preferred; the full track stands in where it has no such file or
        // too big a one.
        if (bytes.empty() || bytes.size() > 20000)
            bytes = stage("hollowcrest/" + f);
        if (f == "shadingx2.ppm" || f == "shading.ppm")
            bytes = user("shade.ppm");
        if (f == "shadows.pgm")
            bytes = user("shadow.pgm");
        // These names resolve because the track harness copies testtrack7 into the RV_HOME folder
        // before loading.
        if (f == "texturelist")
            bytes = "@testtrack7/dirt.png\n@testtrack7/grass.png\n@testtrack7/mud.png\n";
        // Cut to the first 4000 bytes whatever the format, so the last line, or the picture, may
        // end midway.
        if (f == "lighting" || f == "statues" || f == "billboards" || f == "map.png")
            bytes = bytes.substr(0, 4000);
        // The fallback may be too big as well; such a file gets no seed. An empty one still does.
        if (bytes.size() > 20000)
            continue;
        // i % 3 spreads the render methods over the files: "tilemap" at 5 gets byte 2, which the
        // harness turns into method 3.
        seed("fuzz_track", f, sel(i, i % 3) + bytes);
    }
    const std::string decals = stage("hollowcrest/decals") +
                               "[40 60] 0.3 25 0.5 @testtrack7/mud.png\n[10 10] -1 4 2 @testtrack7/dirt.png\n";
    // The same decals under selectors 0 to 2; the names count from 1.
    for (int m = 0; m < 3; m++)
        seed("fuzz_decals", "decals-" + std::to_string(m + 1), sel(m) + decals);
    seed("fuzz_tileinfo", "tileinfo", sel(0) + track7("tileinfo"));
    // Bit 1 asks for the GL textures and bit 0, clear here, would choose the texturelist parser.
    seed("fuzz_tileinfo", "tileinfo-gl", sel(2) + track7("tileinfo"));
    seed("fuzz_tileinfo", "texturelist", sel(1) + "@testtrack7/dirt.png\n@testtrack7/grass.png\n");
}

void settings(void)
{
    // Resetting first makes the written file depend on the plain settings and not on what ran
    // before.
    config_reset_plain();
    config_write();
    seed("fuzz_config", "config", sel(0) + user("config"));
    // "@" names land in the user's data folder, so user() can read the file back; it must be
    // closed first for all its bytes to be there.
    if (data_file* f = fs_open("@setups/seed", "wb")) {
        setup_write(f);
        fs_close(f);
    }
    seed("fuzz_config", "setup", sel(1) + user("setups/seed"));
    std::string bindings;
    const std::string config = user("config");
    // Takes each line's text from its first "(" to the line's end. On a last line without a
    // newline, end is npos: substr() stops at the end of the text and the next find() ends the
    // loop.
    for (size_t at = 0; (at = config.find('(', at)) != std::string::npos;) {
        const size_t end = config.find('\n', at);
        bindings += config.substr(at, end - at) + "\n";
        at = end;
    }
    seed("fuzz_config", "bindings", sel(2) + bindings + "(-1.000000,1.000000) Joystick 0 Axis 1\nLeft Shift\n");
    seed("fuzz_console", "commands",
         "/pipe 4.2 0.8 -0.45 0 15\n/fov 70\n/camangle 10 -5\n/bbopt 1 2\n/namedemo fz\n/fpshist\n"
         "/readsetup seed\n/writesetup fz\n/togglespy\n/renderstats\n/savetrackinfo\nhello there\n");
}

void series(void)
{
    std::string points;
    // Forty numbers, 3 2 1 and then zeros, so only the first three places score.
    for (int i = 0; i < 40; i++)
        points += std::to_string(i < 3 ? 3 - i : 0) + " ";
    std::string text = "\"Spring Cup\"\n3 Amateur\n21 22 23\n3\n";
    // Writes three events, such as "Heat0 hollowcrest 0 1" and a row of points. The last one has a
    // full second row where the others have a single 0.
    for (int e = 0; e < 3; e++)
        text += "Heat" + std::to_string(e) + " hollowcrest " + std::to_string(e) + " " + std::to_string(e + 1) +
                "\n" + points + "\n" + (e == 2 ? points : std::string("0 ")) + "\n";
    const std::string standings = "1 2 3 0 \n3 1 2 0 \n";
    // The standings go first behind their length; "cup-new" gives length 0, a series with none
    // yet.
    seed("fuzz_series", "cup", u16(standings.size()) + standings + text);
    seed("fuzz_series", "cup-new", u16(0) + text);
}

void sound(void)
{
    const std::string tab = stage("sounds/default250f.tab");
    std::string raw = stage("sounds/default250f_r0_c0.raw").substr(0, 2000);
    std::string braap = stage("default250f.braap");
    const size_t at = braap.find("@sounds/default250f.tab");
    // The harness writes the table as "fz.tab" in the user's folder, so the engine file has to
    // name that one for the table bytes to be read.
    if (at != std::string::npos)
        braap.replace(at, strlen("@sounds/default250f.tab"), "@fz.tab");
    // A small table whose samples are both "@fz.raw", the file the harness fills with the rest of
    // the input.
    std::string small_tab = "SOUNDTABLE 1 2\n1000\n0 1\n-1 1 @fz.raw\n3 0 2 1 @fz.raw\n";
    // The first byte sets the engine speed: 90 gives 500 + 60 * 90 = 5900 rpm, and 20 below gives
    // 1700.
    seed("fuzz_sound", "stage", sel(90) + u16(braap.size()) + braap + u16(tab.size()) + tab + raw);
    seed("fuzz_sound", "small", sel(20) + u16(braap.size()) + braap + u16(small_tab.size()) + small_tab + raw);
}

void edinfo(void)
{
    seed("fuzz_edinfo", "two",
         "add_gradient 420 560 560 600\nadd_point 0 0 10\nadd_point 1 50 14\nadd_point 0 140 12\n"
         "add_gradient 300 300 320 420\nadd_point 0 0 3\nadd_point 0 80 9\n");
}

// A race of two robots on hollowcrest recorded for two seconds by the
// game's own recorder, and the lines file of its robots.
void race_files(void)
{
    int roles[RACE_SLOTS] = {};
    roles[0] = roles[1] = 2;
    // With no name set the recording is read back from "demos/default.rvdemo" below.
    demo_set_name(nullptr);
    race_restart(roles, 0, 1, 0, 1, 0);
    // 256 steps are two seconds at 128 ticks a second. The recording is ended before the file is
    // read, so that it is complete.
    for (int i = 0; i < 256; i++)
        race_step();
    demo_end_record();
    std::string demo = user("demos/default.rvdemo");
    seed("fuzz_replay", "recorded", demo);
    // A shorter one: the header and some 24 ticks.
    const std::string cut = demo.substr(0, std::min(demo.size(), (size_t)(200 + 24 * 2 * 39)));
    seed("fuzz_replay", "short", cut);
    // The same riders in the older form: "RV04" and 26-byte records.
    size_t body = 0;
    // Steps over six header lines, leaving body at the first byte of the records.
    for (int line = 0; line < 6 && body != std::string::npos; line++)
        body = demo.find('\n', body) + 1;
    if (demo.compare(0, 4, "RV05") == 0 && body > 0 && body < demo.size()) {
        std::string v4 = "RV04" + demo.substr(4, body - 4);
        // Keeps the first 26 bytes of each of at most 48 records, the 24 ticks of two riders. The
        // first condition leaves out a last record that is not whole.
        for (size_t at = body; at + 39 <= demo.size() && at < body + 48 * 39; at += 39)
            v4 += demo.substr(at, 26);
        seed("fuzz_replay", "version-4", v4);
    }

    // The default lines with one line per row kept.
    fuzz::free_riders();
    lines_save_and_clear();
    lines_load(1);
    const int rows = autopilot_segment_rows();
    for (int r = 0; r < rows; r++) {
        autopilot_line* slots = autopilot_row_slots(r);
        bool kept = false;
        for (int k = 0; k < TRACK_LINES_PER_SEGMENT; k++) {
            // The first slot with samples stays and the rest of the row is reset: with counts 0,
            // 5, 3 the second slot is kept and the third cleared. Resetting in place keeps the
            // kept line in its own slot.
            if (slots[k].sample_count > 0 && !kept) {
                kept = true;
                continue;
            }
            track_line_reset(&slots[k]);
        }
    }
    // The table is written before it is cleared below, and closed before user() reads it.
    if (data_file* f = fs_open("@seed-lines", "wb")) {
        lines_write_table(f);
        fs_close(f);
    }
    const std::string lines = user("seed-lines");
    seed("fuzz_lines", "one-per-row", sel(0) + lines);
    seed("fuzz_lines", "one-per-row-expert", sel(2) + lines);
    lines_save_and_clear();
}

void net(void)
{
    // Writes the low byte first whatever the machine's own order, so the seeds are the same
    // everywhere.
    auto put32 = [](std::string& s, uint32_t v) {
        for (int i = 0; i < 4; i++)
            s += (char)(v >> (8 * i));
    };
    // Each datagram carries its length in front, which lets one input hold several in a row, as
    // "chat" does.
    auto dgram = [](const std::string& d) { return u16(d.size()) + d; };
    std::string accept = "\x02";
    put32(accept, 1);
    put32(accept, 7);
    put32(accept, NET_SERVER_VERSION);
    seed("fuzz_net", "accept", sel(0, 0) + dgram(accept));
    std::string chat = "\x10" "hello from the server";
    seed("fuzz_net", "chat", sel(5, 0) + dgram(chat) + dgram("\x01"));
    for (int kind : {19, 21, 24}) {
        std::string rel = "\x11";
        put32(rel, 0);
        rel += (char)kind;
        put32(rel, 1);
        put32(rel, 3);
        rel += "text";
        seed("fuzz_net", "reliable-" + std::to_string(kind), sel(5, 0) + dgram(rel));
    }
    std::string restart = "\x0e";
    put32(restart, 2);
    seed("fuzz_net", "restart", sel(5, 0) + dgram(restart));
    std::string world = "\x0b";
    // The type byte is already there, hence the - 1: the datagram comes to one whole header and
    // one rider's row.
    for (int i = 0; i < NET_WORLD_HEADER - 1 + NET_STATE_ROW; i++)
        world += (char)(i * 7);
    seed("fuzz_net", "world", sel(5, 0) + dgram(world));
    // Rider 3 at the bottom of the height range, steering and suspension
    // bytes set: refused before it reaches the world.
    std::string under = "\x0b";
    put32(under, 1);
    put32(under, 100);
    put32(under, 0);
    put32(under, 1);
    // The explicit length is needed because the text holds zero bytes; without it the string would
    // end after the first byte.
    under += std::string("\x03\x00\x04\x00", 4);
    put32(under, 100);
    std::string state(NET_STATE_BYTES, '\0');
    state[1] = state[2] = state[8] = '\x40'; // x and z a quarter across
    state[17] = state[18] = state[19] = '\xff';
    state[10] = state[27] = '\xff'; // both orientations near the identity
    state[9] = state[26] = '\xff';
    // Sets bytes 12, 14, 16 and 29, 31, 33. With the low byte first each pair reads 0x8000, the
    // middle of the range, beside the 0xffff in the orientation's first pair.
    for (int k = 1; k < 4; k++)
        state[10 + 2 * k] = state[27 + 2 * k] = '\x80';
    under += state;
    seed("fuzz_net", "world-under-the-ground", sel(5, 0) + dgram(under));
    std::string desc = "\x06";
    put32(desc, 1);
    put32(desc, 3);
    desc += "kx125|a|b|c|d\n12\nRider";
    seed("fuzz_net", "description", sel(3, 0) + dgram(desc));
    // The same chat as above with only the second selector byte changed.
    seed("fuzz_net", "foreign", sel(5, 1) + dgram(chat));
}

void server(void)
{
    auto put32 = [](std::string& s, uint32_t v) {
        for (int i = 0; i < 4; i++)
            s += (char)(v >> (8 * i));
    };
    // A datagram from a sender: its control byte (the header filled in).
    auto from = [](int ctrl, const std::string& d) { return sel(ctrl) + u16(d.size()) + d; };
    // A type byte and two zero numbers, 9 bytes in all. Datagrams built on it are sent with 8 set
    // in the control byte, which has the harness fill the header in.
    auto head = [&](int type) {
        std::string h(1, (char)type);
        put32(h, 0);
        put32(h, 0);
        return h;
    };
    // One byte more than the limit leaves room for the ending zero; desc_len, not that zero, sets
    // how much is copied into the seeds.
    char desc[NET_DESC_INFO_LIMIT + 1] = {};
    const int desc_len = net_format_client_info(desc, NET_DESC_INFO_LIMIT);
    // Built by hand and not with head(): a connect has 5 bytes before its version number, and its
    // control byte leaves 8 clear.
    std::string connect(5, '\0');  // the type, the password flag, padding
    connect[0] = NET_C_CONNECT;
    put32(connect, NET_CLIENT_VERSION);
    seed("fuzz_server", "connect", sel(0, 0) + from(0, connect) + sel(7));
    seed("fuzz_server", "connect-flood", sel(0, 0) + from(0xf5, connect) + sel(0x20) + from(0xf5, connect) + sel(7));
    std::string info = head(NET_C_INFO) + std::string(4, '\0') + std::string(desc, (size_t)desc_len);
    seed("fuzz_server", "info", sel(0, 0) + from(1 | 8, info) + from(2 | 8, info) + sel(6));
    // Sent in this order by one sender: the track acknowledged, then the riders, then the set-up
    // reported done.
    std::string track_ack = head(NET_C_TRACK_ACK), rider_ack = head(NET_C_RIDER_ACK), set_up = head(NET_C_SET_UP);
    put32(track_ack, 1);
    put32(rider_ack, 1);
    put32(rider_ack, 4);
    put32(set_up, 1);
    seed("fuzz_server", "set-up", sel(0, 0) + from(3 | 8, track_ack) + from(3 | 8, rider_ack) + from(3 | 8, set_up) + sel(6));
    std::string state = head(NET_C_STATE);
    put32(state, 1);
    put32(state, 3);
    put32(state, 40);
    for (int i = 0; i < NET_STATE_BYTES; i++)
        state += (char)(i * 5);
    // The same state is sent twice, so the second arrives with numbers already seen.
    seed("fuzz_server", "state", sel(0, 1) + from(4 | 8, state) + sel(6) + from(4 | 8, state) + sel(6));
    // The same at the bottom of the height range, steering and suspension
    // bytes set, orientations the identity: refused on receipt.
    std::string under = state.substr(0, NET_LEN_STATE - NET_STATE_BYTES);
    // Byte 9 is the low byte of the first number after the 9-byte header; it was written as 1
    // above.
    under[9] = 2; // the race the harness's riders are set up for (its joins restarted race 1)
    std::string ride(NET_STATE_BYTES, '\0');
    ride[2] = ride[8] = '\x40';
    ride[17] = ride[18] = ride[19] = '\xff';
    ride[9] = ride[10] = ride[26] = ride[27] = '\xff';
    for (int k = 1; k < 4; k++)
        ride[10 + 2 * k] = ride[27 + 2 * k] = '\x80';
    seed("fuzz_server", "state-under-the-ground", sel(0, 1) + from(4 | 8, under + ride) + sel(6));
    // Sequence numbers count from 0 for each sender: below, sender 4 uses 0 and 1 while sender 3
    // starts again at 0.
    auto reliable = [&](uint32_t seq, int kind, const std::string& body) {
        std::string r = head(NET_C_RELIABLE);
        put32(r, seq);
        r += (char)kind;
        return r + body;
    };
    std::string gates;
    put32(gates, 1);
    put32(gates, 0);
    put32(gates, 300);
    seed("fuzz_server", "reliable",
         sel(0, 1) + from(4 | 8, reliable(0, NET_KIND_CHAT, "hello")) + from(4 | 8, reliable(1, NET_KIND_GATES, gates)) +
             from(3 | 8, reliable(0, NET_KIND_DESCRIPTION, std::string(desc, (size_t)desc_len))) + sel(6));
    // Gates after the drop (the warm-up's 20 s of ticks), under the race
    // ids the set-up may leave: the three the harness's rider rode through
    // (256 ticks apart), then five more one tick apart.
    for (uint32_t race : {1u, 2u, 3u}) {
        std::string lap = sel(0, 1);
        for (uint32_t g = 0; g < 8; g++) {
            std::string b;
            put32(b, race);
            put32(b, g);
            // The drop is at 20 * 128 = 2560. Gates 0 to 2 come at 2816, 3072 and 3328, then gates
            // 3 to 7 at 3331 to 3335. The gate number is the sequence number too, so all eight
            // arrive in order.
            put32(b, 20 * 128 + (g < 3 ? 256 * (g + 1) : 768 + g));
            lap += from(4 | 8, reliable(g, NET_KIND_GATES, b));
        }
        seed("fuzz_server", ("lap-gates-" + std::to_string(race)).c_str(), lap + sel(6));
    }
    std::string ack = head(NET_C_ACK), restart = head(NET_C_RESTART_REQUEST), restart_ack = head(NET_C_RESTART_ACK);
    put32(ack, 0);
    put32(restart, 1);
    put32(restart_ack, 2);
    // Two senders ask for a restart with the number 1; later the second acknowledges with 2, and
    // another sender disconnects.
    seed("fuzz_server", "restart",
         sel(0, 0) + from(3 | 8, ack) + from(3 | 8, restart) + from(4 | 8, restart) + sel(6) + from(4 | 8, restart_ack) +
             from(2 | 8, head(NET_C_DISCONNECT)) + sel(6));
    seed("fuzz_server", "settings",
         sel(1) + "# a race server\ntrack=hollowcrest\nrotation=hollowcrest, mesa\nport=19800\nbind=127.0.0.1\n"
                  "laps=3\ntime=0\nriders=16\narcade=yes\noff_course_scale=1.5\noff_course_bias=10\n"
                  "motd=Welcome\nwarmup=20\npause=10\nfinish_wait=60\ntimeout=5\nlog_dir=.\n");
    // The description runs to the end of the input, so it needs no length in front.
    seed("fuzz_server", "rider", sel(2) + std::string(desc, (size_t)desc_len));
    seed("fuzz_server", "rider-short", sel(2) + "kx125\n7\nRider");
}

}  // namespace

// Folders of a save cut short (fuzz_save_recovery): entries of name,
// kind, a temporary's 8 name bytes and content, then the record.
void save_recovery(void)
{
    // The eighth name byte is the entry's own number, so temporaries of different files get
    // different names. 0xff ends the content, which therefore must not contain that byte.
    auto entry = [](int name, int kind, const std::string& bytes) {
        return sel(name, kind) + std::string("\x01\x02\x03\x04\x05\x06\x07") + sel(name) + bytes + "\xff";
    };
    // Entry 1 appears in both kinds, the old picture and the new one; entry 2 has only the new
    // kind and entry 3 only the old.
    const std::string files = entry(1, 0, "old picture") + entry(1, 1, "new picture") + entry(2, 1, "new edinfo\n") +
                              entry(3, 0, "the player's\n");
    // The second selector byte is the number of entries that follow, 4 here, and must change with
    // the list. The first holds flags: 8 alone for a whole record, with 16 or 2 added for a
    // damaged one.
    seed("fuzz_save_recovery", "committed", sel(8, 4) + files);
    seed("fuzz_save_recovery", "cut-record", sel(8 | 16, 4) + files);
    seed("fuzz_save_recovery", "bent-sum", sel(8 | 2, 4) + files);
    seed("fuzz_save_recovery", "no-record", sel(0, 4) + files);
    // With first byte 1 the text after the single entry is the record itself, given as it stands.
    seed("fuzz_save_recovery", "raw-record",
         sel(1, 1) + entry(0, 1, "7 2 0 1\n") +
             "rvset 1\ncount 1\nfile 8 00000000 -1 00000000 terrain.hf x.tmp\nend 0\n");
    seed("fuzz_save_recovery", "old-journal",
         sel(0, 3) + entry(5, 0, "rvsave 1\n1 terrain.hf\n1 edinfo\n") + entry(4, 0, "7 2 0 1\n") +
             entry(3, 0, "mine\n"));
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s <seed folder>\n", argv[0]);
        return 2;
    }
    // Both this and game_ready() must come before the first seed: the functions below write under
    // out_root and read the stage and the user's folder.
    out_root = argv[1];
    fuzz::game_ready();
    images();
    archives();
    models();
    track_files();
    settings();
    series();
    sound();
    edinfo();
    net();
    server();
    race_files();
    save_recovery();
    return 0;
}
