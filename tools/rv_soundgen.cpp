// rv_soundgen: synthesises the five default engine sounds, one per bike
// class: "default50.braap" ... "default450f.braap", each naming its sound
// table "sounds/default<class>.tab" and the table's sample files
// "sounds/default<class>_r<row>_c<column>.raw" (signed 16-bit little-endian
// mono at 44100 Hz).
//
// Every cell holds four firing segments at its row's rpm and its column's
// load. A segment is one interval between firings: the exhaust blowdown
// pulse, whose width is a share of the cycle (the port or valve is open for
// so many crank degrees), over the resonances of the pipe and the engine
// (fixed in Hz, so they move through the harmonics as the rpm changes) and
// the noise of the flow. Two-strokes fire every revolution with a short,
// bright pulse and the expansion chamber's ring; four-strokes fire every
// second revolution with a heavier thump and more quiet between. Bigger
// engines sit lower, and louder. The segments of a cell vary a little, as
// real firings do; off the throttle some firings miss.
//
// usage: rv_soundgen <output folder>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr double kRate = 44100;
constexpr int kSegments = 4;
constexpr int kRows = 5;
constexpr double kLoads[2] = {0, 1};

struct engine_class {
    const char* name;
    const char* title;
    bool two_stroke;
    double rpm[kRows];
    double pulse_share;   // blowdown pulse width as a share of the firing interval
    double body_hz, body_decay_ms, body_level; // engine and pipe body resonance
    double ring_hz, ring_decay_ms, ring_level; // chamber ring (two-strokes) or intake honk
    double noise_level;
    double level;         // overall loudness
    // The engine file's own lines.
    double pipe_length1, pipe_length2, pipe_gain;
    double min_rpm, low_torque, high_torque;
    const char* scale;    // cycle-to-cycle speed variation
};

const engine_class kClasses[] = {
    {"50", "50 cc two-stroke", true, {2000, 4500, 7000, 9500, 12500}, 0.15, 900, 1.5, 0.45, 3400, 0.9, 0.55,
     0.22, 0.55, 1.1, 0.25, -0.45, 1800, -3, 4, "1 1.01 0.995 1.004"},
    {"125", "125 cc two-stroke", true, {1500, 4000, 7000, 10000, 13000}, 0.14, 620, 2.0, 0.5, 2300, 1.6, 0.6,
     0.2, 0.70, 1.75, 0.3, -0.5, 1400, -5, 14, "1 1.008 0.996 1.003"},
    {"250", "250 cc two-stroke", true, {1200, 3500, 6000, 8500, 11000}, 0.15, 400, 2.6, 0.55, 1550, 2.2, 0.55,
     0.18, 0.85, 2.4, 0.4, -0.5, 1100, -8, 28, "1 1.006 0.997 1.002"},
    {"250f", "250 cc four-stroke", false, {1500, 4500, 8000, 11000, 14000}, 0.10, 270, 4.0, 0.5, 720, 2.5, 0.25,
     0.12, 0.90, 4.2, 0.8, -0.45, 1400, -8, 20, "1 1.012 0.992 1.006"},
    {"450f", "450 cc four-stroke", false, {1200, 3500, 6000, 8500, 11000}, 0.11, 165, 6.0, 0.55, 520, 3.0, 0.2,
     0.1, 1.00, 5.0, 0.92, -0.45, 1100, -10, 32, "1 1.018 0.988 1.01"},
};

// A small deterministic generator, so the same build makes the same bytes.
struct noise_source {
    uint32_t state;
    double uniform() // -1..1
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state / 2147483648.0 - 1.0;
    }
};

// One cell: four segments of one firing interval each at the row's rpm.
std::vector<double> synth_cell(const engine_class& c, double rpm, double load, uint32_t seed)
{
    const double fires_per_second = rpm * (c.two_stroke ? 1.0 : 0.5) / 60.0;
    const int seg = (int)std::lround(kRate / fires_per_second);
    noise_source rng{seed * 2654435761u + 12345u};
    std::vector<double> out((size_t)(seg * kSegments), 0.0);
    double low = 0; // noise low-pass state
    for (int s = 0; s < kSegments; ++s) {
        // Firing strength varies; off the throttle some firings are weak.
        double strength = 1.0 + 0.08 * rng.uniform();
        if (load < 0.5 && (s == 1 || (c.two_stroke && s == 3)))
            strength *= c.two_stroke ? 0.35 : 0.55;
        double amp = c.level * strength * (0.35 + 0.65 * load);
        double share = c.pulse_share * (1.0 - 0.25 * load); // sharper under load
        double noise_amp = c.noise_level * (0.4 + 0.6 * load) * (0.6 + 0.4 * rpm / c.rpm[kRows - 1]);
        for (int j = 0; j < seg; ++j) {
            double x = (double)j / seg;
            double t = j / kRate;
            // Blowdown: a fast rise and a slower fall within the share, its
            // mean taken away so the cycle sits around the midpoint.
            double p = (x / share) * std::exp(1.0 - x / share) - share * M_E * (1.0 - std::exp(-1.0 / share) * (1.0 + 1.0 / share));
            double body = c.body_level * std::sin(2 * M_PI * c.body_hz * t) * std::exp(-t * 1000.0 / c.body_decay_ms);
            double ring_env = std::exp(-t * 1000.0 / c.ring_decay_ms);
            double ring = c.ring_level * (0.5 + 0.5 * load) * std::sin(2 * M_PI * c.ring_hz * t) * ring_env;
            // Flow noise: strongest while the exhaust is open.
            low += 0.35 * (rng.uniform() - low);
            double flow = noise_amp * low * (0.3 + std::exp(-x / (2 * share)));
            out[(size_t)(s * seg + j)] = amp * (p + body + ring) + flow;
        }
    }
    return out;
}

bool write_samples(const std::string& path, const std::vector<double>& v, double peak)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    std::vector<unsigned char> bytes;
    bytes.reserve(v.size() * 2);
    for (double x : v) {
        long s = std::lround(x / peak * 0.9 * 32767.0);
        s = s < -32768 ? -32768 : s > 32767 ? 32767 : s;
        bytes.push_back((unsigned char)(s & 0xFF));
        bytes.push_back((unsigned char)((s >> 8) & 0xFF));
    }
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

bool write_text(const std::string& path, const std::string& text)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    return fclose(f) == 0 && ok;
}

bool make_class(const std::string& dir, const engine_class& c)
{
    const std::string base = std::string("default") + c.name;
    std::vector<std::vector<double>> cells;
    double peak = 0;
    for (int r = 0; r < kRows; ++r)
        for (int l = 0; l < 2; ++l) {
            cells.push_back(synth_cell(c, c.rpm[r], kLoads[l], (uint32_t)(r * 2 + l + 1)));
            for (double x : cells.back())
                peak = std::fmax(peak, std::fabs(x));
        }
    // One scale for the whole class keeps the loudness between cells.
    std::string table = "SOUNDTABLE " + std::to_string(kRows) + " 2\n";
    for (double rpm : c.rpm)
        table += std::to_string((int)rpm) + "\n";
    table += "0\n1\n";
    for (int r = 0; r < kRows; ++r)
        for (int l = 0; l < 2; ++l) {
            std::string name = "sounds/" + base + "_r" + std::to_string(r) + "_c" + std::to_string(l) + ".raw";
            if (!write_samples(dir + "/" + name, cells[(size_t)(r * 2 + l)], peak)) {
                fprintf(stderr, "rv_soundgen: can't write %s/%s\n", dir.c_str(), name.c_str());
                return false;
            }
            table += "-1 " + std::to_string(kSegments) + " @" + name + "\n";
        }
    if (!write_text(dir + "/sounds/" + base + ".tab", table))
        return false;
    char text[1024];
    snprintf(text, sizeof text,
             "# Rutvane's default engine sound: %s\n"
             "soundtable @sounds/%s.tab\n"
             "pipe %g %g %g 0 15\n"
             "minrpm %g\n"
             "lowtorque %g\n"
             "hightorque %g\n"
             "scale %s\n",
             c.title, base.c_str(), c.pipe_length1, c.pipe_length2, c.pipe_gain, c.min_rpm, c.low_torque,
             c.high_torque, c.scale);
    if (!write_text(dir + "/" + base + ".braap", text)) {
        fprintf(stderr, "rv_soundgen: can't write %s/%s.braap\n", dir.c_str(), base.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: rv_soundgen <output folder>\n");
        return 2;
    }
    std::string dir = argv[1];
    mkdir(dir.c_str(), 0755);
    mkdir((dir + "/sounds").c_str(), 0755);
    for (const engine_class& c : kClasses)
        if (!make_class(dir, c))
            return 1;
    return 0;
}
