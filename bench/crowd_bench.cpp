// Full robot fields over several draws: each draw (the tick the race
// restart seeds the robots' random numbers from) is one headless race, run
// in a child process so that draws run side by side. Per draw and over all
// of them: robots that rode every lap, robots that skipped a gate, the
// slowest finisher against the winner, stalls per robot per lap, and how
// far off the course (the tiles of the course's type: those under the
// timing gates) any robot got and the seconds robots spent off it.
//
//   bench_crowd_bench [--track DIR] [--from FOLDER]... [--course NAME]
//                     [--robots N] [--laps N] [--draws A-B] [--jobs N]
//                     [--report]
//
// --from copies the track's files from FOLDER (later ones win) into the
// user's data folder first: a track that is not in the game's data, such
// as the tests' test track. --course NAME rides one of the tests' small
// hand-made strip courses (esbend, hairpin, ringlet, dogleg), written and
// given its lines by rv_linesgen first.
//
// One race of 40 robots and 3 laps takes about a minute and a half of one
// core. --report prints each draw's per-robot table as well.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "game/support/race_test_util.h"
#include "game/support/robot_race.h"
#include "game/support/strip_courses.h"
#include "platform/support/test_files.h"

namespace {

struct draw_figures {
    int draw = 0;
    int full = 0, skippers = 0, finished = 0, ode = 0;
    float spread = 0, stalls = 0, winner = 0;
    float off = 0, off_seconds = 0;
};

// The hand-made course written into a fresh folder with its lines; the
// folder, or empty when it could not be made.
std::string make_course(const char* name, std::string* made)
{
    *made = rv_temp_dir();
    const std::string home = *made + "/crowd-courses";
    const std::string folder = home + "/" + name;
    if (!race_test::write_strip_course(folder, name, name)) {
        fprintf(stderr, "no course '%s' (esbend, hairpin, ringlet, dogleg)\n", name);
        return "";
    }
    const std::string cmd = "RV_HOME=" + home + " " RV_BINARY_DIR "/rv_linesgen " + folder + " > " + home + "/tool.txt";
    if (std::system(cmd.c_str()) != 0) {
        fprintf(stderr, "rv_linesgen made no lines for '%s':\n%s", name, rv_read_file(home + "/tool.txt").c_str());
        return "";
    }
    return folder;
}

// One race in this process; its figures as one line on `out`.
void run_draw(const char* track, const std::vector<std::string>& from, int robots, int laps, int draw, bool report,
              int out)
{
    race_test::use_stage_game();
    if (!from.empty())
        race_test::install_track(track, from);
    if (!race_test::choose_track(track)) {
        fprintf(stderr, "no track '%s'\n", track);
        _exit(2);
    }
    const race_test::robot_race_result r = race_test::run_robot_race(robots, laps, 0, 300.0f * laps, (unsigned)draw);
    if (r.rows_without_lines || r.rows == 0) {
        char line[64];
        const int n = snprintf(line, sizeof line, "nolines %d %d\n", r.rows_without_lines, r.rows);
        if (write(out, line, (size_t)n) != n)
            _exit(3);
        _exit(4);
    }
    if (report)
        printf("draw %d: %s", draw, race_test::robot_race_report(r, track).c_str());
    int finished = 0;
    for (const race_test::robot_record& rec : r.robots)
        finished += rec.finished;
    const float w = race_test::robot_race_winner_time(r), s = race_test::robot_race_slowest_time(r);
    char line[256];
    const int n = snprintf(line, sizeof line, "%d %d %d %d %d %g %g %g %g %g\n", draw,
                           race_test::robot_race_full_distance(r, laps), race_test::robot_race_skippers(r), finished,
                           r.ode_messages, w > 0 ? s / w : 0.0f, race_test::robot_race_stalls_per_lap(r), w,
                           race_test::robot_race_off_course(r), race_test::robot_race_off_course_seconds(r));
    if (write(out, line, (size_t)n) != n)
        _exit(3);
    fflush(stdout);
    _exit(0);
}

}  // namespace

int main(int argc, char** argv)
{
    const char* track = "hollowcrest";
    const char* course = nullptr;
    int robots = 40, laps = 3, first = 77, last = 82, jobs = 6;
    bool report = false;
    std::vector<std::string> from;
    for (int i = 1; i < argc; i++) {
        const bool more = i + 1 < argc;
        if (!strcmp(argv[i], "--track") && more)
            track = argv[++i];
        else if (!strcmp(argv[i], "--from") && more)
            from.push_back(argv[++i]);
        else if (!strcmp(argv[i], "--course") && more)
            course = argv[++i];
        else if (!strcmp(argv[i], "--robots") && more)
            robots = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--laps") && more)
            laps = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--jobs") && more)
            jobs = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--draws") && more) {
            if (sscanf(argv[++i], "%d-%d", &first, &last) < 2)
                last = first;
        } else if (!strcmp(argv[i], "--report"))
            report = true;
        else {
            fprintf(stderr,
                    "usage: %s [--track DIR] [--from FOLDER]... [--course NAME] [--robots N] [--laps N] "
                    "[--draws A-B] [--jobs N] [--report]\n",
                    argv[0]);
            return 1;
        }
    }
    // Each draw's line waits in the pipe until every race is done: 500 of
    // them stay well within its buffer.
    if (robots < 1 || robots > 160 || laps < 1 || jobs < 1 || last < first || last - first >= 500) {
        fprintf(stderr, "bad values\n");
        return 1;
    }
    std::string course_folder, made;
    // The course's folder goes when the bench ends, whatever its outcome.
    struct remove_on_exit {
        const std::string& dir;
        ~remove_on_exit()
        {
            std::error_code ec;
            if (!dir.empty())
                std::filesystem::remove_all(dir, ec);
        }
    } cleanup{made};
    if (course) {
        course_folder = make_course(course, &made);
        if (course_folder.empty())
            return 1;
        track = course;
        from.push_back(course_folder);
    }
    int fds[2];
    if (pipe(fds) != 0)
        return 1;
    fflush(stdout);
    int running = 0, next = first, failed = 0, no_lines = 0;
    while (next <= last || running > 0) {
        if (next <= last && running < jobs) {
            const pid_t pid = fork();
            if (pid == 0) {
                close(fds[0]);
                run_draw(track, from, robots, laps, next, report, fds[1]);
            }
            if (pid < 0)
                return 1;
            next++;
            running++;
            continue;
        }
        int status = 0;
        if (wait(&status) > 0) {
            running--;
            no_lines += WIFEXITED(status) && WEXITSTATUS(status) == 4;
            failed += !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
    }
    close(fds[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
        text.append(buf, (size_t)n);
    if (no_lines) {
        int missing = 0, rows = 0;
        const size_t at = text.find("nolines ");
        if (at != std::string::npos)
            sscanf(text.c_str() + at, "nolines %d %d", &missing, &rows);
        fprintf(stderr,
                "bench_crowd_bench: track '%s' has no racing lines (%d of its %d line segments without a line: no "
                "'lines_novice' in its folder that fits its timing gates), so its robots stand braking on the grid "
                "and no race is ridden. Make the lines with rv_linesgen (README, \"Racing lines\"): RV_HOME=DATA "
                "build/rv_linesgen DATA/%s, DATA being the data folder that holds the track.\n",
                track, missing, rows, track);
        return 2;
    }
    std::vector<draw_figures> all;
    for (size_t p = 0; p < text.size();) {
        draw_figures f;
        if (sscanf(text.c_str() + p, "%d %d %d %d %d %g %g %g %g %g", &f.draw, &f.full, &f.skippers, &f.finished,
                   &f.ode, &f.spread, &f.stalls, &f.winner, &f.off, &f.off_seconds) == 10)
            all.push_back(f);
        const size_t e = text.find('\n', p);
        p = e == std::string::npos ? text.size() : e + 1;
    }
    printf("%s, %d robots, %d laps: draw | rode every lap | skipped a gate | finished | slowest/winner | stalls per "
           "robot per lap | winner s | ODE messages | farthest off course ft | robot-s off course\n",
           track, robots, laps);
    draw_figures sum;
    for (int d = first; d <= last; d++)
        for (const draw_figures& f : all)
            if (f.draw == d) {
                // Nobody finished: no winner's time to show.
                char winner[32] = "-";
                if (f.finished)
                    snprintf(winner, sizeof winner, "%.1f", f.winner);
                printf("  %4d | %2d | %2d | %2d | %.2f | %.2f | %s | %d | %.1f | %.1f\n", f.draw, f.full, f.skippers,
                       f.finished, f.spread, f.stalls, winner, f.ode, f.off, f.off_seconds);
                sum.full += f.full;
                sum.skippers += f.skippers;
                sum.spread += f.spread;
                sum.stalls += f.stalls;
                sum.off = f.off > sum.off ? f.off : sum.off;
                sum.off_seconds += f.off_seconds;
            }
    if (!all.empty()) {
        const float n = (float)all.size();
        printf("  mean | %.1f | %.1f | - | %.2f | %.2f | | | %.1f (largest) | %.1f\n", (float)sum.full / n,
               (float)sum.skippers / n, sum.spread / n, sum.stalls / n, sum.off, sum.off_seconds / n);
    }
    if (failed)
        printf("%d draws failed\n", failed);
    return failed ? 1 : 0;
}
