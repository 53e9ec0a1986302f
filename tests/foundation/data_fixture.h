#pragma once
// Temporary data folders for the data-file tests: a user folder under a
// private XDG_DATA_HOME and an RV_HOME folder, both inside one temporary
// folder that goes away with the fixture.
#include "foundation/data_file.h"
#include "foundation/gzip_bytes.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace data_test {

namespace fs = std::filesystem;

inline void write_file(const std::string& path, const std::string& bytes)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), (std::streamsize)bytes.size());
}

inline std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Everything left in the stream, through fs_getc.
inline std::string read_all(data_file* f)
{
    std::string s;
    for (int c; (c = fs_getc(f)) >= 0;)
        s += (char)c;
    return s;
}

// The data behind a name, or "<none>" when it does not open.
inline std::string read_name(const std::string& name)
{
    data_file* f = fs_open(name.c_str(), "rb");
    if (!f)
        return "<none>";
    std::string s = read_all(f);
    fs_close(f);
    return s;
}

// A ".saf" archive of the members in the given order.
inline std::string make_saf(const std::vector<std::pair<std::string, std::string>>& members)
{
    std::string header, body;
    for (auto& [name, bytes] : members) {
        header += std::to_string(bytes.size()) + " " + name + "\n";
        body += bytes;
    }
    return header + "-\n" + body;
}


// Text of a known shape that spans several buffers of every size in play.
inline std::string sample_text(int lines)
{
    std::string s;
    for (int i = 0; i < lines; ++i)
        s += "line " + std::to_string(i) + " " + std::string((size_t)(i * 7 % 61), (char)('a' + i % 26)) + "\n";
    return s;
}

inline std::string run_output(const std::string& command)
{
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return out;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

// Temporary data folders; the data layer is reset on entry and exit.
struct sandbox {
    std::string root;  // the temporary folder, ends in "/"
    std::string user;  // the user's data folder, ends in "/"
    std::string home;  // RV_HOME's folder, ends in "/"

    explicit sandbox(bool with_user = true)
    {
        for (int i = 0; i < 3; ++i) {
            const char* v = getenv(kVars[i]);
            saved_set[i] = v != nullptr;
            saved[i] = v ? v : "";
        }
        char tmpl[] = "/tmp/rvdata.XXXXXX";
        char* made = mkdtemp(tmpl);
        EXPECT_NE(made, nullptr);
        root = std::string(made ? made : "/tmp") + "/";
        user = root + "xdg/Rutvane/";
        home = root + "rvhome/";
        fs::create_directories(home);
        if (with_user) {
            setenv("XDG_DATA_HOME", (root + "xdg").c_str(), 1);
        } else {
            unsetenv("XDG_DATA_HOME");
            unsetenv("HOME");
        }
        setenv("RV_HOME", home.c_str(), 1);
        fs_reset_for_test();
    }
    ~sandbox()
    {
        for (int i = 0; i < 3; ++i) {
            if (saved_set[i])
                setenv(kVars[i], saved[i].c_str(), 1);
            else
                unsetenv(kVars[i]);
        }
        fs_reset_for_test();
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // Forget the index, as a new start of the program would.
    void restart() { fs_reset_for_test(); }

    static constexpr const char* kVars[3] = {"XDG_DATA_HOME", "HOME", "RV_HOME"};
    bool saved_set[3];
    std::string saved[3];
};

} // namespace data_test
