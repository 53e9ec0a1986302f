#pragma once
// What every harness shares: a private temporary folder per process holding
// the user's data folder and an RV_HOME folder, one GL context per process,
// and a reader that cuts a fuzz input into fields.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// Once per process: XDG_DATA_HOME and RV_HOME point into a new folder under
// $TMPDIR (removed at exit). RV_HOME holds links to every entry of the
// plain build's stage (the default game data) unless `with_stage` is false.
void init(bool with_stage = true);
// The user's data folder and the RV_HOME folder, both ending in "/".
const std::string& user_dir();
const std::string& home_dir();
// The plain build's stage (the default game data) and the source tree.
const char* stage_dir();
const char* source_dir();

// Whole-file writes below a folder (folders made); a real path for the rest.
void put(const std::string& dir, const std::string& rel, const void* bytes, size_t size);
inline void put(const std::string& dir, const std::string& rel, const std::string& bytes)
{
    put(dir, rel, bytes.data(), bytes.size());
}
void remove_file(const std::string& dir, const std::string& rel);
// Copies a folder's files (not its folders) into home_dir() + rel.
void copy_folder_to_home(const std::string& from, const std::string& rel);
std::string read_file(const std::string& path);
// The data layer forgets its index (after files were added or removed).
void rescan();

// The GL context (SDL offscreen on Mesa), made on the first call; false
// when none can be made.
bool gl();

// A picture's cost is its size: a short file may declare an image of up to
// 16 MB that the readers fill in, a tiny PNG may inflate to many rows. At
// sanitizer speed such a picture passes the 2 s limit while the plain build
// reads it in well under a tenth of a second, so the harnesses that read
// pictures pass over inputs declaring more than this many pixels anywhere
// (a PNG header or a Netpbm/Q6/Q7 header); the readers' size limits are
// tested by the ordinary suite.
constexpr long long picture_pixels_max = 1 << 20;
bool declares_large_picture(const std::string& bytes);

// Takes fields from the front of an input; past the end every field is 0
// or empty.
struct reader {
    const uint8_t* p;
    size_t n;
    uint8_t byte()
    {
        if (!n)
            return 0;
        n--;
        return *p++;
    }
    uint16_t u16() { return (uint16_t)(byte() | byte() << 8); }
    std::string take(size_t k)
    {
        if (k > n)
            k = n;
        std::string s((const char*)p, k);
        p += k;
        n -= k;
        return s;
    }
    std::string rest() { return take(n); }
    // Up to the next byte `sep` (dropped), or the rest.
    std::string until(uint8_t sep)
    {
        size_t k = 0;
        while (k < n && p[k] != sep)
            k++;
        std::string s = take(k);
        if (n)
            byte();
        return s;
    }
};

}  // namespace fuzz

// One empty input before the timed runs: what a harness sets up once per
// process (data folders, GL, a loaded track, a connection) is then not
// counted against the first input's time limit.
#define FUZZ_SET_UP_BEFORE_RUNS                                             \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size); \
    extern "C" int LLVMFuzzerInitialize(int*, char***)                       \
    {                                                                        \
        static const uint8_t none = 0;                                       \
        LLVMFuzzerTestOneInput(&none, 0);                                    \
        return 0;                                                            \
    }
