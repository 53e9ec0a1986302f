// saf_pack: packs files into a ".saf" archive, the game's data archive.
//
//   saf_pack OUTPUT.saf [--tree DIR]... [--files ROOT LIST]...
//
// --tree DIR packs every regular file under DIR, named by its path relative
// to DIR. --files ROOT LIST packs the files listed in LIST (one path a line),
// each named by its path relative to ROOT. Members are written in byte order
// of their names. A member whose name ends in ".gz" is stored as one gzip
// member made here (mtime 0, no stored name, maximum compression): a source
// that is gzip already is inflated first, any other source is compressed.
// So the same inputs always give the same archive, byte for byte.
//
// Archive layout: one header line per member, "<size> <name>\n", then the
// line "-\n", then the members' bytes in header order.
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct member {
    std::string name;
    fs::path source;
};

[[noreturn]] void die(const std::string& text)
{
    fprintf(stderr, "saf_pack: %s\n", text.c_str());
    exit(1);
}

bool ends_with(const std::string& s, const char* suffix)
{
    size_t n = strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// Names must survive the header and stay inside the data folders.
void check_name(const std::string& name)
{
    if (name.empty() || name[0] == '/')
        die("bad member name '" + name + "'");
    for (char c : name)
        if (c == '\n' || c == '\r' || c == '\\' || c == 0)
            die("bad character in member name '" + name + "'");
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        std::string comp = name.substr(start, end - start);
        if (comp.empty() || comp == "." || comp == "..")
            die("bad member name '" + name + "'");
        start = end + 1;
    }
    // Size digits, separator, name and line feed within 1023 bytes.
    if (name.size() + 12 > 1023)
        die("member name too long '" + name + "'");
}

std::string relative_name(const fs::path& root, const fs::path& file)
{
    fs::path r = fs::absolute(root).lexically_normal();
    fs::path f = fs::absolute(file).lexically_normal();
    fs::path rel = f.lexically_relative(r);
    std::string s = rel.generic_string();
    if (rel.empty() || s.rfind("..", 0) == 0)
        die("'" + file.string() + "' is not under '" + root.string() + "'");
    return s;
}

void add(std::map<std::string, fs::path>* members, const std::string& name, const fs::path& source)
{
    check_name(name);
    auto [it, fresh] = members->emplace(name, source);
    if (!fresh)
        die("member '" + name + "' given twice ('" + it->second.string() + "', '" + source.string() + "')");
}

std::vector<unsigned char> read_file(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    if (!in)
        die("cannot read '" + p.string() + "'");
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every gzip member of data, inflated and concatenated.
std::vector<unsigned char> gunzip(const std::vector<unsigned char>& data, const fs::path& p)
{
    std::vector<unsigned char> out;
    z_stream zs;
    memset(&zs, 0, sizeof zs);
    if (inflateInit2(&zs, 15 + 16) != Z_OK)
        die("inflate");
    zs.next_in = (Bytef*)data.data();
    zs.avail_in = (uInt)data.size();
    unsigned char buf[65536];
    for (;;) {
        zs.next_out = buf;
        zs.avail_out = sizeof buf;
        int r = inflate(&zs, Z_NO_FLUSH);
        out.insert(out.end(), buf, buf + (sizeof buf - zs.avail_out));
        if (r == Z_STREAM_END) {
            if (zs.avail_in == 0)
                break;
            inflateReset(&zs);
            continue;
        }
        if (r != Z_OK)
            die("'" + p.string() + "' is not valid gzip data");
    }
    inflateEnd(&zs);
    return out;
}

std::vector<unsigned char> gzip(const std::vector<unsigned char>& raw)
{
    // Header: magic, deflate, no flags, mtime 0, maximum compression, OS unknown.
    std::vector<unsigned char> out = {31, 139, 8, 0, 0, 0, 0, 0, 2, 255};
    z_stream zs;
    memset(&zs, 0, sizeof zs);
    if (deflateInit2(&zs, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        die("deflate");
    zs.next_in = (Bytef*)raw.data();
    zs.avail_in = (uInt)raw.size();
    unsigned char buf[65536];
    int r;
    do {
        zs.next_out = buf;
        zs.avail_out = sizeof buf;
        r = deflate(&zs, Z_FINISH);
        out.insert(out.end(), buf, buf + (sizeof buf - zs.avail_out));
    } while (r == Z_OK || r == Z_BUF_ERROR);
    if (r != Z_STREAM_END)
        die("deflate failed");
    deflateEnd(&zs);
    uLong crc = crc32(0, raw.data(), (uInt)raw.size());
    uint32_t len = (uint32_t)raw.size();
    for (int i = 0; i < 4; ++i)
        out.push_back((unsigned char)(crc >> (8 * i)));
    for (int i = 0; i < 4; ++i)
        out.push_back((unsigned char)(len >> (8 * i)));
    return out;
}

std::vector<unsigned char> gzip_member(const fs::path& source)
{
    std::vector<unsigned char> data = read_file(source);
    bool is_gzip = data.size() >= 2 && data[0] == 31 && data[1] == 139;
    return gzip(is_gzip ? gunzip(data, source) : data);
}

// Exactly size bytes of the file (the size given in the header).
bool copy_file_into(const fs::path& source, uintmax_t size, FILE* out)
{
    FILE* in = fopen(source.c_str(), "rb");
    if (!in)
        die("cannot read '" + source.string() + "'");
    char buf[65536];
    uintmax_t left = size;
    bool ok = true;
    while (ok && left > 0) {
        size_t want = left < sizeof buf ? (size_t)left : sizeof buf;
        size_t got = fread(buf, 1, want, in);
        if (got != want)
            die("'" + source.string() + "' changed while being packed");
        ok = fwrite(buf, 1, got, out) == got;
        left -= got;
    }
    fclose(in);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        die("usage: saf_pack OUTPUT.saf [--tree DIR]... [--files ROOT LIST]...");
    fs::path output = argv[1];
    std::map<std::string, fs::path> members;
    for (int i = 2; i < argc; ++i) {
        std::string opt = argv[i];
        if (opt == "--tree" && i + 1 < argc) {
            fs::path root = argv[++i];
            if (!fs::is_directory(root))
                die("no folder '" + root.string() + "'");
            for (auto& e : fs::recursive_directory_iterator(root))
                if (e.is_regular_file())
                    add(&members, relative_name(root, e.path()), e.path());
        } else if (opt == "--files" && i + 2 < argc) {
            fs::path root = argv[++i];
            std::ifstream list(argv[++i]);
            if (!list)
                die(std::string("cannot read list '") + argv[i] + "'");
            std::string line;
            while (std::getline(list, line)) {
                if (line.empty())
                    continue;
                add(&members, relative_name(root, line), line);
            }
        } else {
            die("bad argument '" + opt + "'");
        }
    }

    // std::map orders the names bytewise, the order the game sorts in.
    // Only gzip members are held in memory; plain ones are copied when written.
    std::string header;
    std::vector<std::vector<unsigned char>> bodies;
    std::vector<uintmax_t> sizes; // as the header gives them
    for (auto& [name, source] : members) {
        uintmax_t size;
        if (ends_with(name, ".gz")) {
            bodies.push_back(gzip_member(source));
            size = bodies.back().size();
        } else {
            bodies.emplace_back();
            size = fs::file_size(source);
        }
        if (size > (uintmax_t)INT_MAX)
            die("'" + source.string() + "' is too large for an archive member");
        header += std::to_string(size) + " " + name + "\n";
        sizes.push_back(size);
    }
    header += "-\n";

    // Written beside the target and renamed over it, so a failed run never
    // leaves half an archive.
    fs::path tmp = output;
    tmp += ".tmp";
    FILE* out = fopen(tmp.c_str(), "wb");
    if (!out)
        die("cannot write '" + tmp.string() + "'");
    bool ok = fwrite(header.data(), 1, header.size(), out) == header.size();
    size_t k = 0;
    for (auto& [name, source] : members) {
        const std::vector<unsigned char>& b = bodies[k];
        if (ends_with(name, ".gz"))
            ok = ok && fwrite(b.data(), 1, b.size(), out) == b.size();
        else
            ok = ok && copy_file_into(source, sizes[k], out);
        k++;
    }
    ok = (fclose(out) == 0) && ok;
    if (!ok) {
        fs::remove(tmp);
        die("cannot write '" + tmp.string() + "'");
    }
    fs::rename(tmp, output);
    return 0;
}
