#pragma once
// Temporary folders and whole-file reads and writes for tests.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

// Makes a new empty folder under the build folder's tmp/; false when none
// could be made.
inline bool rv_make_temp_dir(std::string* out)
{
    std::string base = std::string(RV_BINARY_DIR) + "/tmp";
    mkdir(base.c_str(), 0755);
    // The program's folder (the build folder) is a data folder of the game
    // under test: the tests' own track folders must not join its track list.
    const std::string mark = base + "/.nodata";
    if (FILE* f = fopen(mark.c_str(), "ab"))
        fclose(f);
    std::string tmpl = base + "/t-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    const char* made = mkdtemp(buf.data());
    if (!made)
        return false;
    *out = made;
    return true;
}

// A new empty folder under the build folder's tmp/ (tmp/ itself when none
// can be made).
inline std::string rv_temp_dir(void)
{
    std::string dir;
    return rv_make_temp_dir(&dir) ? dir : std::string(RV_BINARY_DIR) + "/tmp";
}

inline std::string rv_read_file(const std::string& path)
{
    std::string s;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return s;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        s.append(buf, n);
    fclose(f);
    return s;
}

// Writes the bytes, making the folders on the way.
inline void rv_write_file(const std::string& path, const std::string& text)
{
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return;
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

// A new empty folder under the build folder's tmp/, removed with all it
// holds when the object goes.
class rv_temp_folder {
public:
    rv_temp_folder()
    {
        made_ = rv_make_temp_dir(&path_);
        if (!made_)
            path_ = std::string(RV_BINARY_DIR) + "/tmp";
    }
    ~rv_temp_folder()
    {
        std::error_code ec;
        if (made_)
            std::filesystem::remove_all(path_, ec);
    }
    rv_temp_folder(const rv_temp_folder&) = delete;
    rv_temp_folder& operator=(const rv_temp_folder&) = delete;
    const std::string& path() const { return path_; }
    // Writes a file in the folder; its path.
    std::string write(const std::string& name, const std::string& bytes) const
    {
        std::string p = path_ + "/" + name;
        rv_write_file(p, bytes);
        return p;
    }

private:
    std::string path_;
    bool made_ = false;
};

inline bool rv_file_exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

inline std::vector<std::string> rv_split_lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos)
            nl = text.size();
        lines.push_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    return lines;
}
