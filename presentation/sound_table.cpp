/*
 * Loads engine sound tables by name and keeps them, with two synthesised tables built before the
 * first lookup. A request searches the loaded tables, then parses a file whose cells point into a
 * shared cache of decoded samples. Callers get borrowed pointers, which hold until
 * enginesound_free_tables empties the tables, the cache and the built-in waves together.
 */
#include "presentation/engine_sound.h"

#include "foundation/data_file.h"
#include "foundation/msg_ring.h"

#include <cmath>
#include <map>
#include <memory>

// Sound tables: "SOUNDTABLE rows columns", the row keys (rpm), the column
// keys (load), then per cell its remap entries up to -1, the period and the
// sample file (raw signed 16-bit little-endian mono). Tables and sample
// files stay loaded for the program's life.

namespace {

// Held by pointer so that a table keeps its address when the vector grows.
std::vector<std::unique_ptr<sound_table>> tables;
// Cells point into these vectors. Map nodes do not move on insertion, so loading another file
// leaves earlier samples in place.
std::map<std::string, std::vector<float>> sample_files;

constexpr int kBuiltinSamples = 1024;
std::vector<float> builtin_waves[2][2]; // [four-stroke, two-stroke][quarter, full]

float four_stroke_wave(float x)
{
    // Three rectified sine humps over x from 0 to 1, scaled to -0.25..0.25. The phase offset makes
    // both ends start close to zero, so the wave joins up when repeated.
    float w = (std::fabs(std::sin(3.0f * (float)M_PI * x + 0.5246f)) - 0.5f) * 0.5f;
    // Two sine cycles that fade out over the first quarter; the term reaches zero at x = 0.25, so
    // there is no step where it stops.
    if (x < 0.25f)
        w += std::sin(16.0f * (float)M_PI * x) * (1.0f - 4.0f * x);
    return w;
}

float two_stroke_wave(float x)
{
    // One fading sine cycle in the first quarter, then silence.
    return x < 0.25f ? std::sin(8.0f * (float)M_PI * x) * (1.0f - 4.0f * x) : 0.0f;
}

void add_builtin(const char* name, int which, float (*wave)(float))
{
    auto t = std::make_unique<sound_table>();
    t->name = name;
    t->rows = 1;
    t->columns = 2;
    t->row_keys = {0};
    t->column_keys = {0, 1};
    for (int c = 0; c < 2; ++c) {
        std::vector<float>& w = builtin_waves[which][c];
        // Sized before data() is taken below; resizing it later could leave the cell with a
        // dangling pointer.
        w.resize(kBuiltinSamples);
        // Dividing by 1023 makes the last of the 1024 samples fall exactly on x = 1. Column 0 gets
        // the quarter-strength wave, column 1 the full one.
        for (int j = 0; j < kBuiltinSamples; ++j)
            w[(size_t)j] = wave(j / 1023.0f) * (c == 0 ? 0.25f : 1.0f);
        t->cells.push_back(sound_cell{w.data(), kBuiltinSamples, 1, {}});
    }
    tables.push_back(std::move(t));
}

void build_builtins(void)
{
    // The first wave serves as the built flag, which prevents duplicate tables. Clearing the waves
    // makes the next lookup build them again.
    if (!builtin_waves[0][0].empty())
        return;
    add_builtin("default_four_stroke", 0, four_stroke_wave);
    add_builtin("default_two_stroke", 1, two_stroke_wave);
}

// A sample file by name, loaded once; none when it cannot be read, is empty
// or is longer than a voice position can address.
const std::vector<float>* sample_file(const std::string& name)
{
    auto found = sample_files.find(name);
    if (found != sample_files.end())
        return &found->second;
    if (!fs_data_name_is_safe(name.c_str()))
        return nullptr;
    data_file* f = fs_open(name.c_str(), "rb");
    if (!f)
        return nullptr;
    std::vector<float> samples;
    unsigned char buf[8192];
    // Kept outside the read loop so that a sample split between two reads is still joined. An
    // unpaired byte at the end of the file is dropped.
    int carry = -1; // an odd byte waiting for its partner
    bool too_long = false;
    for (int n; (n = fs_read(f, buf, (int)sizeof buf)) > 0 && !too_long;) {
        for (int i = 0; i < n; ++i) {
            if (carry < 0) {
                carry = buf[i];
                continue;
            }
            // Low byte first: 0x00 then 0x80 makes 0x8000, which is -32768 as signed and becomes
            // -1.0.
            samples.push_back((float)(int16_t)(uint16_t)(carry | (buf[i] << 8)) / 32768.0f);
            carry = -1;
        }
        // Tested after each read, so an oversized file is abandoned early rather than decoded
        // whole.
        too_long = samples.size() > (size_t)SOUND_SAMPLE_MAX;
    }
    fs_close(f);
    if (samples.empty() || too_long)
        return nullptr;
    // Only successes are cached; a failed name is tried again on the next request.
    return &(sample_files[name] = std::move(samples));
}

bool read_keys(data_file* f, int n, std::vector<float>* keys)
{
    keys->resize((size_t)n);
    for (int i = 0; i < n; ++i) {
        float k;
        if (fs_scanf(f, " %f", &k) != 1 || !std::isfinite(k))
            return false;
        // Strictly ascending: equal keys would divide by zero when weighing.
        if (i > 0 && !(k > (*keys)[(size_t)i - 1]))
            return false;
        (*keys)[(size_t)i] = k;
    }
    return true;
}

std::unique_ptr<sound_table> read_table(const char* name)
{
    if (!fs_data_name_is_safe(name))
        return nullptr;
    data_file* f = fs_open(name, "rb");
    if (!f)
        return nullptr;
    auto t = std::make_unique<sound_table>();
    t->name = name;
    // The sides are bounded before they are multiplied, and the checks stop at the first failure.
    bool ok = fs_scanf(f, " SOUNDTABLE %d %d", &t->rows, &t->columns) == 2 && t->rows > 0 &&
              t->columns > 0 && t->rows <= SOUND_TABLE_MAX_SIDE && t->columns <= SOUND_TABLE_MAX_SIDE &&
              t->rows * t->columns <= SOUND_TABLE_MAX_CELLS;
    ok = ok && read_keys(f, t->rows, &t->row_keys) && read_keys(f, t->columns, &t->column_keys);
    for (int r = 0; ok && r < t->rows; ++r) {
        // Cells are appended row by row, so cell (r, c) lands at index r * columns + c.
        for (int c = 0; ok && c < t->columns; ++c) {
            sound_cell cell{};
            int entry = 0;
            for (;;) {
                if (fs_scanf(f, " %d", &entry) != 1 || entry < -1 ||
                    cell.remap.size() >= (size_t)SOUND_TABLE_MAX_REMAP) {
                    msg_printf("(%d, %d) Bad remap entry", r, c);
                    ok = false;
                    break;
                }
                if (entry == -1)
                    break;
                cell.remap.push_back(entry);
            }
            if (!ok)
                break;
            float period = 0;
            char file[1024];
            const std::vector<float>* samples = nullptr;
            // The width leaves room for the terminator. If the scan fails, the name is emptied so
            // the message below has a valid string to print.
            if (fs_scanf(f, " %f %1023s", &period, file) != 2)
                file[0] = '\0';
            else if (std::isfinite(period) && period >= 1 && period <= (float)SOUND_SAMPLE_MAX)
                samples = sample_file(file);
            if (!samples) {
                msg_printf("(%d, %d) Error reading '%.512s'", r, c, file);
                ok = false;
                break;
            }
            // The fraction is dropped. The range check above guarantees at least 1, so the
            // remainder below never divides by zero; with period 400, entry 1500 becomes 300.
            cell.period = (int)period;
            for (int& e : cell.remap)
                e %= cell.period;
            cell.samples = samples->data();
            cell.count = (int)samples->size();
            t->cells.push_back(std::move(cell));
        }
    }
    fs_close(f);
    // A partly read table is discarded whole, though sample files it loaded stay cached.
    if (!ok)
        return nullptr;
    return t;
}

} // namespace

const sound_table* sound_table_get(const char* name)
{
    // Built before the search, so the two built-in names are found here and never looked up as
    // files.
    build_builtins();
    if (!name)
        return nullptr;
    for (const auto& t : tables)
        if (t->name == name)
            return t.get();
    std::unique_ptr<sound_table> t = read_table(name);
    if (!t) {
        msg_printf("Error reading '%.512s'", name);
        return nullptr;
    }
    tables.push_back(std::move(t));
    return tables.back().get();
}

void enginesound_free_tables(void)
{
    // Every pointer from sound_table_get dangles after this, so nothing may still be playing from
    // a table.
    tables.clear();
    sample_files.clear();
    for (auto& kind : builtin_waves)
        for (auto& w : kind)
            w.clear();
}
