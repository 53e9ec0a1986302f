// Recovery of a track folder's save (what the start and every load run)
// over random folder contents and records: plain files, the save's own
// temporaries, folders and links in the way of names, an old journal, and a
// record either taken from the input or assembled with good checksums and
// then bent; pipes in the way too (a hang is a finding). Whatever it finds, recovery must not touch the player's own
// files (".old" ones among them) or anything through a link, and a second
// run after a repair that went through has nothing left to do.
// Input: a flags byte, then up to 6 entries (name byte, kind byte, 8 bytes
// of a temporary's name, content up to a 0xff byte), then the record's
// bytes (flags bit 0) or nothing (the record is assembled).
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "foundation/file_set.h"
#include "fuzz/fuzz_game.h"
#include "track/track_save.h"

FUZZ_SET_UP_BEFORE_RUNS

namespace {

namespace fs = std::filesystem;

const char* const names[] = {"terrain.hf", "terrain.png", "edinfo", "edinfo.old",
                             "terrain.hf.old", "save_journal", "notes.tmp", "statues"};

std::string hex8(const std::string& b)
{
    std::string out;
    char h[3];
    for (size_t i = 0; i < 8; i++) {
        snprintf(h, sizeof h, "%02x", i < b.size() ? (unsigned char)b[i] : 0);
        out += h;
    }
    return out;
}

unsigned long crc_of(const std::string& s) { return crc32(0, (const Bytef*)s.data(), (uInt)s.size()); }

// What is in the folder, links and folders as such (never followed).
std::map<std::string, std::string> snapshot(const std::string& dir)
{
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        const std::string n = e.path().filename().string();
        if (e.is_symlink())
            out[n] = "link:" + fs::read_symlink(e.path(), ec).string();
        else if (e.is_directory())
            out[n] = "folder";
        else if (e.is_fifo())
            out[n] = "pipe";
        else
            out[n] = fuzz::read_file(e.path().string());
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::init(false);
    const std::string dir = fuzz::user_dir() + "fzt/";
    const std::string outside = fuzz::user_dir() + "outside";
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir);
    fuzz::put(fuzz::user_dir(), "outside", "not the save's\n");

    fuzz::reader in{data, size};
    const uint8_t flags = in.byte();
    const int count = in.byte() % 7;
    std::string lines;
    int listed = 0;
    std::vector<std::string> named; // the names the assembled record gives
    for (int i = 0; i < count; i++) {
        const std::string name = names[in.byte() % std::size(names)];
        const int kind = in.byte() % 5;
        const std::string temp = name + "." + hex8(in.take(8)) + ".tmp";
        const std::string bytes = in.until(0xff).substr(0, 4096);
        const std::string path = dir + (kind == 1 ? temp : name);
        if (fs::exists(fs::symlink_status(path)))
            continue;
        switch (kind) {
        case 0:
        case 1:
            fuzz::put(dir, kind == 1 ? temp : name, bytes);
            break;
        case 2:
            fs::create_directories(path, ec);
            break;
        case 4:
            mkfifo(path.c_str(), 0600);
            break;
        default:
            fs::create_symlink(outside, path, ec);
            break;
        }
        if (kind != 1 || name == "save_journal")
            continue;
        // The record's line for this temporary, bent by the flags.
        const std::string old =
            fs::is_regular_file(fs::symlink_status(dir + name)) ? fuzz::read_file(dir + name) : "";
        char line[600];
        snprintf(line, sizeof line, "file %zu %08lx %lld %08lx %s %s\n", bytes.size(),
                 (flags & 2) && listed == 0 ? crc_of(bytes) ^ 1 : crc_of(bytes),
                 (flags & 4) ? -1ll : (long long)old.size(), crc_of(old), name.c_str(), temp.c_str());
        lines += line;
        listed++;
        named.push_back(name);
    }
    std::string record;
    if (flags & 1) {
        record = in.rest();
    } else if (flags & 8) {
        record = "rvset 1\ncount " + std::to_string(listed) + "\n" + lines;
        char end[32];
        snprintf(end, sizeof end, "end %08lx\n", crc_of(record));
        record += end;
        if (flags & 16)
            record.resize(record.size() / 2);
    }
    if ((flags & 1) || !(flags & 8))
        named.clear();
    if (!record.empty() && !fs::exists(fs::symlink_status(dir + file_set_record_name)))
        fuzz::put(dir, file_set_record_name, record);

    const std::map<std::string, std::string> before = snapshot(dir);
    track_save_recover("fzt");
    const std::map<std::string, std::string> after = snapshot(dir);

    // The player's own files and everything behind a link stay as they were.
    if (fuzz::read_file(outside) != "not the save's\n")
        abort();
    for (const auto& [name, bytes] : before) {
        // The save's own names and the files a record names may change.
        if (file_set_is_temp(name) || name == file_set_record_name || name == "save_journal" ||
            std::find(named.begin(), named.end(), name) != named.end() ||
            ((flags & 1) && record.find(name) != std::string::npos))
            continue;
        // An old journal puts a file set aside back in its empty place.
        const std::string base = name.ends_with(".old") ? name.substr(0, name.size() - 4) : "";
        if (!base.empty() && !before.count(base) && after.count(base) && after.at(base) == bytes &&
            !after.count(name))
            continue;
        const auto it = after.find(name);
        if (it == after.end() || it->second != bytes) {
            fprintf(stderr, "'%s' was changed or moved\n", name.c_str());
            abort();
        }
    }
    // Run again it converges: after a repair that went through there is
    // nothing left to do.
    const file_set_repair again = file_set_recover(dir);
    if (again != FILE_SET_FAILED && file_set_recover(dir) != FILE_SET_CLEAN)
        abort();
    return 0;
}
