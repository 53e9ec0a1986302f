#pragma once
// Helpers for the image and texture tests: files in a sandboxed data folder,
// other programs' output, and netpbm's own reading of a file as reference.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/data_file.h"
#include "foundation/image.h"
#include "foundation/msg_ring.h"
#include "foundation/data_fixture.h"

namespace image_test {

using data_test::read_file;
using data_test::write_file;

// Runs a shell command line; its exit status.
inline int sh(const std::string& command)
{
    int rc = std::system(command.c_str());
    return rc == -1 ? -1 : WEXITSTATUS(rc);
}

inline bool have_tool(const char* name)
{
    return sh(std::string("command -v ") + name + " >/dev/null 2>&1") == 0;
}

// A reproducible pattern of n bytes.
inline std::vector<unsigned char> pattern(size_t n, unsigned seed = 1)
{
    std::vector<unsigned char> v(n);
    unsigned s = seed * 2654435761u + 12345u;
    for (size_t i = 0; i < n; i++) {
        s = s * 1103515245u + 12345u;
        v[i] = (unsigned char)(s >> 16);
    }
    return v;
}

// A decoded netpbm file (P1..P7, binary or plain), samples as ints.
struct pnm {
    int width = 0, height = 0, depth = 0, maxval = 0;
    std::vector<int> samples;
};

inline bool parse_pnm(const std::string& b, pnm* out)
{
    size_t at = 0;
    auto skip = [&]() {
        for (;;) {
            while (at < b.size() && isspace((unsigned char)b[at]))
                at++;
            if (at < b.size() && b[at] == '#') {
                while (at < b.size() && b[at] != '\n')
                    at++;
            } else
                return;
        }
    };
    auto number = [&]() {
        skip();
        int v = 0;
        while (at < b.size() && isdigit((unsigned char)b[at]))
            v = v * 10 + (b[at++] - '0');
        return v;
    };
    if (b.size() < 2 || b[0] != 'P')
        return false;
    const char kind = b[1];
    at = 2;
    bool plain = kind == '2' || kind == '3';
    if (kind == '7') {
        // PAM header lines.
        for (;;) {
            skip();
            size_t end = b.find('\n', at);
            if (end == std::string::npos)
                return false;
            std::string line = b.substr(at, end - at);
            at = end + 1;
            if (line == "ENDHDR")
                break;
            char key[32];
            int v;
            if (sscanf(line.c_str(), "%31s %d", key, &v) == 2) {
                if (!strcmp(key, "WIDTH"))
                    out->width = v;
                else if (!strcmp(key, "HEIGHT"))
                    out->height = v;
                else if (!strcmp(key, "DEPTH"))
                    out->depth = v;
                else if (!strcmp(key, "MAXVAL"))
                    out->maxval = v;
            }
        }
    } else {
        out->width = number();
        out->height = number();
        out->maxval = number();
        out->depth = (kind == '3' || kind == '6') ? 3 : 1;
        if (!plain)
            at++;
    }
    const size_t n = (size_t)out->width * out->height * out->depth;
    out->samples.resize(n);
    for (size_t i = 0; i < n; i++) {
        if (plain) {
            out->samples[i] = number();
        } else if (out->maxval > 255) {
            if (at + 2 > b.size())
                return false;
            out->samples[i] = ((unsigned char)b[at] << 8) | (unsigned char)b[at + 1];
            at += 2;
        } else {
            if (at >= b.size())
                return false;
            out->samples[i] = (unsigned char)b[at++];
        }
    }
    return true;
}

// What a command prints, parsed as netpbm output.
inline pnm tool_pnm(const std::string& command)
{
    pnm p;
    std::string out = data_test::run_output(command);
    EXPECT_TRUE(parse_pnm(out, &p)) << command;
    return p;
}

// Colour type and bit depth from a PNG file's header.
inline void png_header(const std::string& path, int* colour_type, int* bit_depth, int* interlace)
{
    std::string b = read_file(path);
    *colour_type = b.size() > 28 ? (unsigned char)b[25] : -1;
    *bit_depth = b.size() > 28 ? (unsigned char)b[24] : -1;
    *interlace = b.size() > 28 ? (unsigned char)b[28] : -1;
}

// The newest message line.
inline std::string last_message()
{
    const char* s = msg_ring_line(1);
    return s ? s : "";
}

// Opens a file, reads its magic word and hands it to img_read_ppm / q67.
inline int read_magic(const std::string& path, char magic[16], data_file** f)
{
    *f = fs_open(path.c_str(), "rb");
    if (!*f)
        return 0;
    return fs_scanf(*f, "%15s", magic) == 1;
}

// A sandboxed data layer for one test; `dir` is a scratch folder.
struct image_sandbox : ::testing::Test {
    data_test::sandbox box;
    std::string dir;
    void SetUp() override
    {
        dir = box.root + "work/";
        data_test::fs::create_directories(dir);
    }
    std::string path(const std::string& name) const { return dir + name; }
};

} // namespace image_test
