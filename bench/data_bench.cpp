// Data-file reading speed: 10 MB byte by byte through fs_getc from a plain
// file, an archive member and a gzip member, beside `gzip -dc` of the same
// data; and 1000 opens among 5000 index records.
#include "foundation/data_file.h"

#include <sys/stat.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Each timed source must yield exactly this many bytes; time_getc ends the program on any other
// count, so the printed times compare equal amounts of work.
const int kBytes = 10 * 1000 * 1000;

// A steady clock doesn't jump when the system time is set, so only differences between two calls
// mean anything.
double now(void)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void write_file(const std::string& path, const std::string& bytes)
{
    fs::create_directories(fs::path(path).parent_path());
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before gzip or fs_open reads the file.
    std::ofstream(path, std::ios::binary).write(bytes.data(), (std::streamsize)bytes.size());
}

// Text shaped like the game's track files, so it compresses as they do.
std::string track_like_data(void)
{
    std::string s;
    s.reserve(kBytes + 100);
    // A fixed seed gives the same bytes on every run.
    unsigned x = 1;
    char line[128];
    while ((int)s.size() < kBytes) {
        x = x * 1103515245u + 12345u;
        // The shift binds tighter than the &, so the second number takes bits 8 to 17: 0 to 1023,
        // times 0.25, is at most 255.75.
        snprintf(line, sizeof line, "%u %.3f %.3f %.3f grass\n", (x >> 16) % 512, (x >> 8 & 1023) * 0.25,
                 (x & 4095) * 0.125, (x >> 20) * 0.01);
        s += line;
    }
    // The last line usually runs past the target, so the text is cut to the exact size, possibly
    // in mid-line.
    s.resize(kBytes);
    return s;
}

// Builds an archive: a "size name" line per member, a "-" line, then the contents end to end. No
// offsets are stored; a member starts after the sizes before it. {"before", "xyz"} and {"tail",
// "t"} give "3 before", "1 tail", "-", then "xyzt".
std::string saf(const std::vector<std::pair<std::string, std::string>>& members)
{
    std::string header, body;
    for (auto& [name, bytes] : members) {
        header += std::to_string(bytes.size()) + " " + name + "\n";
        body += bytes;
    }
    return header + "-\n" + body;
}

// Best of three passes over the whole data with fs_getc; seconds.
double time_getc(const char* name, long long* sum_out)
{
    double best = 1e9;
    for (int pass = 0; pass < 3; ++pass) {
        // Reopened for each pass to start again at the first byte; the open stays outside the
        // timed part.
        data_file* f = fs_open(name, "rb");
        if (!f) {
            fprintf(stderr, "cannot open %s\n", name);
            exit(1);
        }
        double t = now();
        long long sum = 0, n = 0;
        // A negative value ends the data. The sum makes use of every byte read and lets main
        // compare the three sources.
        for (int c; (c = fs_getc(f)) >= 0; ++n)
            sum += c;
        t = now() - t;
        fs_close(f);
        if (n != kBytes) {
            fprintf(stderr, "%s: read %lld bytes\n", name, n);
            exit(1);
        }
        *sum_out = sum;
        if (t < best)
            best = t;
    }
    return best;
}

// The time includes starting the shell and the command, not just the command's own work.
double time_command(const std::string& cmd)
{
    double best = 1e9;
    for (int pass = 0; pass < 3; ++pass) {
        double t = now();
        if (system(cmd.c_str()) != 0) {
            fprintf(stderr, "failed: %s\n", cmd.c_str());
            exit(1);
        }
        t = now() - t;
        if (t < best)
            best = t;
    }
    return best;
}

} // namespace

int main(void)
{
    char tmpl[] = "/tmp/rvbench.XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    std::string root = std::string(tmpl) + "/";
    std::string home = root + "home/";
    // Both variables are set before the first fs_ call, so that lookups go to the temporary tree.
    setenv("XDG_DATA_HOME", (root + "xdg").c_str(), 1);
    setenv("RV_HOME", home.c_str(), 1);

    std::string data = track_like_data();
    write_file(home + "plain.txt", data);
    write_file(root + "gz/packed.txt", data);
    // gzip replaces packed.txt with packed.txt.gz; -n leaves out the name and time stamp.
    if (system(("gzip -6 -n " + root + "gz/packed.txt").c_str()) != 0)
        return 1;
    std::string gz;
    {
        std::ifstream in(root + "gz/packed.txt.gz", std::ios::binary);
        gz.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // "before" keeps the large members from starting at the first content byte. The gzip member is
    // stored with its .gz ending but opened below as "@packed.txt".
    write_file(home + "a.saf", saf({{"before", "xyz"}, {"member.txt", data}, {"packed.txt.gz", gz}, {"tail", "t"}}));

    // 5000 records in all: the loose files above plus small members.
    std::vector<std::pair<std::string, std::string>> small;
    // Names stay unique: i = 4992, the last, gives tracks/t499/file2.
    for (int i = 0; (int)small.size() < 5000 - 7; ++i)
        small.push_back({"tracks/t" + std::to_string(i / 10) + "/file" + std::to_string(i % 10), "data"});
    write_file(home + "b.saf", saf(small));

    double t_index = now();
    // Both archives must be written by now. This first call is timed as the index build; the
    // second only serves the count, up to the null that ends the list.
    fs_list_names();
    t_index = now() - t_index;
    int records = 0;
    for (const char* const* p = fs_list_names(); *p; ++p)
        ++records;

    long long s1, s2, s3;
    double t_plain = time_getc("@plain.txt", &s1);
    double t_member = time_getc("@member.txt", &s2);
    double t_gzip = time_getc("@packed.txt", &s3);
    double t_gzip_dc = time_command("gzip -dc " + root + "gz/packed.txt.gz > /dev/null");
    if (s1 != s2 || s1 != s3)
        fprintf(stderr, "checksums differ\n");

    printf("fs_getc over %d bytes (best of 3):\n", kBytes);
    printf("  plain file     %7.1f ms  %6.2f ns/byte\n", t_plain * 1e3, t_plain * 1e9 / kBytes);
    printf("  archive member %7.1f ms  %6.2f ns/byte  (x%.2f plain)\n", t_member * 1e3, t_member * 1e9 / kBytes,
           t_member / t_plain);
    printf("  gzip member    %7.1f ms  %6.2f ns/byte  (x%.2f plain)\n", t_gzip * 1e3, t_gzip * 1e9 / kBytes,
           t_gzip / t_plain);
    printf("  gzip -dc       %7.1f ms                    (gzip member x%.2f gzip -dc)\n", t_gzip_dc * 1e3,
           t_gzip / t_gzip_dc);

    // 1000 opens of members spread over the index; each misses both data
    // folders first, then scans the index.
    char name[128];
    double t_open = now();
    unsigned x = 7;
    int opened = 0;
    for (int i = 0; i < 1000; ++i) {
        x = x * 1103515245u + 12345u;
        // The shift drops the generator's lowest bits, which repeat with short periods.
        int k = (int)((x >> 8) % (unsigned)small.size());
        snprintf(name, sizeof name, "@%s", small[(size_t)k].first.c_str());
        data_file* f = fs_open(name, "rb");
        if (f) {
            ++opened;
            fs_close(f);
        }
    }
    t_open = now() - t_open;
    printf("index of %d names built in %.1f ms\n", records, t_index * 1e3);
    // The same figure serves twice: over 1000 opens, the total in milliseconds equals the
    // microseconds per open, so 50 ms is 50 us each.
    printf("1000 opens among %d records: %.1f ms, %.1f us per open (%d opened)\n", records, t_open * 1e3, t_open * 1e3,
           opened);

    fs::remove_all(root);
    return 0;
}
