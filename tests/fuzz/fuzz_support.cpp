/*
 * Gives a process its own folder tree, points the environment at it, and offers file helpers, one
 * GL context and a check on declared picture sizes. init() comes first: it fills the folder paths
 * the other helpers build on, which are empty strings before it. Harnesses then write files with
 * put() and have the data layer look again with rescan(). declares_large_picture() works on the
 * input bytes alone and needs no set-up.
 */
#include "fuzz/fuzz_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "foundation/data_file.h"
#include "foundation/gl_ext.h"
#include "platform/volp_test_window.h"

namespace fuzz {

namespace fs = std::filesystem;

namespace {

std::string root, user, home;

void remove_root(void)
{
    // The error code keeps a failed removal from throwing during exit. Links are removed without
    // following them, so the stage's files stay.
    std::error_code ec;
    if (!root.empty())
        fs::remove_all(root, ec);
}

}  // namespace

void init(bool with_stage)
{
    // A filled root marks the set-up as done, so only the first call's with_stage counts.
    if (!root.empty())
        return;
    const char* tmp = getenv("TMPDIR");
    std::string tmpl = std::string(tmp && tmp[0] ? tmp : "/tmp") + "/rvfuzz.XXXXXX";
    if (!mkdtemp(tmpl.data())) {
        perror("mkdtemp");
        abort();
    }
    root = tmpl;
    atexit(remove_root);
    user = root + "/xdg/Rutvane/";
    home = root + "/home/";
    fs::create_directories(user);
    fs::create_directories(home);
    if (with_stage) {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(stage_dir(), ec))
            if (e.path().filename() != ".nodata")
                fs::create_symlink(e.path(), home + e.path().filename().string(), ec);
    }
    // The last argument 1 replaces the caller's value, as the folders must be the private ones; 0
    // below leaves a driver or thread count already set.
    setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
    setenv("RV_HOME", home.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("RV_THREADS", "1", 0);
    fs_reset_for_test();
}

const std::string& user_dir() { return user; }
const std::string& home_dir() { return home; }
const char* stage_dir() { return RV_FUZZ_STAGE; }
const char* source_dir() { return RV_SOURCE_DIR; }

void put(const std::string& dir, const std::string& rel, const void* bytes, size_t size)
{
    const std::string path = dir + rel;
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return;
    fwrite(bytes, 1, size, f);
    fclose(f);
}

void remove_file(const std::string& dir, const std::string& rel)
{
    std::error_code ec;
    fs::remove(dir + rel, ec);
}

void copy_folder_to_home(const std::string& from, const std::string& rel)
{
    std::error_code ec;
    fs::create_directories(home + rel, ec);
    // With the error code a folder that can't be opened gives an empty loop, not an exception.
    for (const auto& e : fs::directory_iterator(from, ec))
        if (e.is_regular_file())
            fs::copy_file(e.path(), home + rel + "/" + e.path().filename().string(),
                          fs::copy_options::overwrite_existing, ec);
}

// A missing file and an empty one both give an empty string; callers that must tell them apart
// need their own check.
std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void rescan() { fs_reset_for_test(); }

bool gl()
{
    static int state = 0;  // 0 not tried, 1 made, -1 failed
    if (state == 0) {
        volp_window* w = volp_test_window_open(256, 256);
        state = w ? 1 : -1;
        if (w)
            glx_load_extensions();
        else
            fprintf(stderr, "fuzz: no GL context; the GL paths are not reached\n");
    }
    return state == 1;
}

namespace {

// Big-endian read; needs at + 4 <= s.size(). The uint8_t casts stop bytes from 0x80 up from
// sign-extending.
uint32_t be32(const std::string& s, size_t at)
{
    return (uint32_t)(uint8_t)s[at] << 24 | (uint32_t)(uint8_t)s[at + 1] << 16 | (uint32_t)(uint8_t)s[at + 2] << 8 |
           (uint32_t)(uint8_t)s[at + 3];
}

// The largest product of two numbers in a row among the first numbers after
// a header's magic word: the readers' width and height are among them
// (found over what the scanner passes over, so a little wider than it).
long long netpbm_pixels(const std::string& s, size_t at)
{
    long long prev = -1, most = 0;
    // Limits where a number may start; one begun inside the window is read to its last digit.
    // After "P6", "8 8 255" gives 8 * 8 = 64, then 8 * 255 = 2040, which is returned.
    const size_t end = at + 64 < s.size() ? at + 64 : s.size();
    while (at < end) {
        if (!isdigit((unsigned char)s[at])) {
            at++;
            continue;
        }
        // Held at 2^31 at most, so two make no overflow.
        long long v = 0;
        for (; at < s.size() && isdigit((unsigned char)s[at]); at++)
            v = std::min(v * 10 + (s[at] - '0'), 1LL << 31);
        if (prev >= 0 && prev * v > most)
            most = prev * v;
        prev = v;
    }
    return most;
}

}  // namespace

bool declares_large_picture(const std::string& s)
{
    static const char png[] = "\x89PNG\r\n\x1a\n";
    // Searches the whole input, since a picture may sit inside another file. Width and height are
    // at 16 and 20, after the signature and the first chunk's length and type.
    for (size_t at = s.find(png, 0, 8); at != std::string::npos; at = s.find(png, at + 1, 8))
        if (at + 24 <= s.size() &&
            (unsigned long long)be32(s, at + 16) * be32(s, at + 20) > (unsigned long long)picture_pixels_max)
            return true;
    for (const char* magic : {"P2", "P3", "P5", "P6", "Q6", "Q7"})
        for (size_t at = s.find(magic); at != std::string::npos; at = s.find(magic, at + 1))
            if (netpbm_pixels(s, at + 2) > picture_pixels_max)
                return true;
    return false;
}

}  // namespace fuzz
