// The real program cut short while it saves, and on a full disk: a track
// save killed before its record or at a chosen rename is undone or
// finished at the next start,
// and a recording that cannot be written leaves the old one and says so.
#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/support/test_files.h"

namespace fs = std::filesystem;

namespace {

const char* const saved_files[] = {"billboards", "timing_gates", "terrain.hf", "terrain.png", "shading.ppm",
                                   "shadingx2.ppm", "tilemap", "decals", "statues", "edinfo"};

struct run_options {
    std::string fault;       // RV_TEST_FILE_FAULT, empty for none
    std::string small_disk;  // a folder to mount a nearly full file system on first
    long disk_bytes = 0;
    std::string old_file, old_text; // put on the small disk; must be so after the run
};

// Becomes the program, headless on the stage's data with the script.
[[noreturn]] void exec_game(const std::string& xdg, const std::string& script, const std::vector<std::string>& args,
                            const std::string& fault)
{
    const std::string exe = std::string(RV_BINARY_DIR) + "/rutvane";
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("VOLP_OPTIONS", ("[virtual-clock:yes][input-script:" + script + "]").c_str(), 1);
    setenv("XDG_DATA_HOME", xdg.c_str(), 1);
    unsetenv("RV_HOME");
    if (fault.empty())
        unsetenv("RV_TEST_FILE_FAULT");
    else
        setenv("RV_TEST_FILE_FAULT", fault.c_str(), 1);
    std::vector<char*> argv{(char*)"rutvane"};
    for (const std::string& a : args)
        argv.push_back((char*)a.c_str());
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    _exit(127);
}

// Runs the program; its wait status. With a small disk: -1 when it could
// not be made, else the program's exit status, or 98 when the old file was
// not as it was after the run.
int run(const std::string& xdg, const std::string& script, const std::vector<std::string>& args,
        const run_options& o = {})
{
    pid_t pid = fork();
    if (pid == 0) {
        if (o.small_disk.empty())
            exec_game(xdg, script, args, o.fault);
        // A file system of its own, seen by this process and its child only.
        const std::string size = "size=" + std::to_string(o.disk_bytes);
        if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", o.small_disk.c_str(), "tmpfs", 0, size.c_str()) != 0)
            _exit(99);
        rv_write_file(o.old_file, o.old_text);
        // Filled up but for a little room.
        FILE* f = fopen((o.small_disk + "/filler").c_str(), "wb");
        static char block[4096];
        while (f && fwrite(block, 1, sizeof block, f) == sizeof block && fflush(f) == 0) {
        }
        if (f)
            fclose(f);
        if (truncate((o.small_disk + "/filler").c_str(), (off_t)(o.disk_bytes - 96 * 1024)) != 0)
            _exit(99);
        const pid_t game = fork();
        if (game == 0)
            exec_game(xdg, script, args, o.fault);
        int status = 0;
        waitpid(game, &status, 0);
        if (!WIFEXITED(status))
            _exit(97);
        const bool kept = rv_read_file(o.old_file) == o.old_text && !fs::exists(o.old_file + ".tmp");
        _exit(WEXITSTATUS(status) != 0 ? WEXITSTATUS(status) : kept ? 0 : 98);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!o.small_disk.empty() && WIFEXITED(status) && WEXITSTATUS(status) == 99)
        return -1;
    return status;
}

std::string log_of(const std::string& xdg) { return rv_read_file(xdg + "/Rutvane/lastlog.txt"); }

// The names in a folder that a save may leave behind.
std::vector<std::string> leftovers(const std::string& dir)
{
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string n = e.path().filename().string();
        if (n.ends_with(".tmp") || n.ends_with(".old") || n == "save_journal" || n == "save_record")
            out.push_back(n);
    }
    return out;
}

TEST(SaveProgram, ASaveKilledAtARenameIsFinishedOrUndoneAtTheNextStart)
{
    const std::vector<std::string> editor = {"--nosound", "--editor", "--track", "hollowcrest"};
    struct Case {
        const char* what;
        bool saved_before; // a whole set from an earlier save is in place
        const char* fault; // where the program dies
        const char* said;  // the next start's word on it
    } cases[] = {
        // Every new file written and synced, the record not yet: the old set stays.
        {"before the record", true, "kill-at-record", "it is undone: the old files are kept"},
        {"before the record of a first save", false, "kill-at-record", "it is undone: the old files are kept"},
        // Committed, nothing placed yet.
        {"first rename", true, "kill-at-rename=1", "it is finished now: the new files are in place"},
        // Half the new files in place.
        {"fifth rename", true, "kill-at-rename=5", "it is finished now: the new files are in place"},
        {"fifth rename of a first save", false, "kill-at-rename=5", "it is finished now: the new files are in place"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string xdg = rv_temp_dir();
        const std::string folder = xdg + "/Rutvane/hollowcrest";
        const std::string save = xdg + "/save.txt", quit = xdg + "/quit.txt";
        // Escape closes the menu, Tab opens the editor, typing s saves.
        rv_write_file(save, "0.5 key Escape down\n0.55 key Escape up\n1.0 key Tab down\n1.05 key Tab up\n"
                            "1.5 text s\n2.5 close\n");
        rv_write_file(quit, "0.5 close\n");
        if (c.saved_before) {
            const int s = run(xdg, save, editor);
            ASSERT_TRUE(WIFEXITED(s) && WEXITSTATUS(s) == 0) << s;
            ASSERT_EQ(leftovers(folder), std::vector<std::string>{});
        }
        std::vector<std::string> before;
        for (const char* f : saved_files)
            before.push_back(fs::exists(folder + "/" + f) ? rv_read_file(folder + "/" + f) : "");
        run_options killed;
        killed.fault = c.fault;
        const int k = run(xdg, save, editor, killed);
        ASSERT_TRUE(WIFSIGNALED(k) && WTERMSIG(k) == SIGKILL) << k;
        ASSERT_NE(leftovers(folder), std::vector<std::string>{});

        const int q = run(xdg, quit, {"--nosound"});
        ASSERT_TRUE(WIFEXITED(q) && WEXITSTATUS(q) == 0) << q;
        const std::string log = log_of(xdg);
        EXPECT_NE(log.find(std::string("Track 'hollowcrest': a save was cut short; ") + c.said), std::string::npos)
            << log;
        EXPECT_EQ(leftovers(folder), std::vector<std::string>{});
        const bool finished = std::string(c.said).find("finished") != std::string::npos;
        std::vector<std::string> after;
        for (const char* f : saved_files)
            after.push_back(fs::exists(folder + "/" + f) ? rv_read_file(folder + "/" + f) : "");
        if (!finished) {
            EXPECT_TRUE(after == before);
        } else {
            for (const char* f : saved_files)
                EXPECT_TRUE(fs::exists(folder + "/" + f)) << f;
        }
    }
}


// A race recorded while the disk is full, or soon will be: the recording
// stops with one message naming its file, and the last whole recording
// stays in its place.
TEST(SaveProgram, ARecordingOnAFullDiskLeavesTheOldOneAndSaysSo)
{
    struct Case {
        const char* what;
        bool small_disk;
    } cases[] = {{"injected", false}, {"a full file system", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string xdg = rv_temp_dir();
        const std::string demos = xdg + "/Rutvane/demos";
        fs::create_directories(demos);
        rv_write_file(xdg + "/Rutvane/config", "record=Yes\n");
        const std::string old = "RV05 0 0 3 1792\nhollowcrest\n";
        rv_write_file(demos + "/default.rvdemo", old);
        // New Race, its Start row: a recorded race of 4 s, some 40 KB a second.
        const std::string script = xdg + "/race.txt";
        rv_write_file(script, "0.5 key Return down\n0.55 key Return up\n1.0 key Down down\n1.05 key Down up\n"
                              "1.5 key Return down\n1.55 key Return up\n5.5 close\n");
        run_options o;
        if (c.small_disk) {
            o.small_disk = demos;
            o.disk_bytes = 256 * 1024;
            o.old_file = demos + "/default.rvdemo";
            o.old_text = old;
        } else {
            o.fault = "nospace-after=20000";
        }
        const int s = run(xdg, script, {"--nosound", "--track", "hollowcrest"}, o);
        if (s == -1)
            GTEST_SKIP() << "no file system of our own can be mounted here (needs root or user namespaces)";
        ASSERT_TRUE(WIFEXITED(s) && WEXITSTATUS(s) == 0) << s;
        const std::string log = log_of(xdg);
        size_t said = 0;
        const std::string message = "default.rvdemo': No space left on device";
        for (size_t at = log.find(message); at != std::string::npos; at = log.find(message, at + 1))
            said++;
        EXPECT_EQ(said, 1u) << log;
        // (On the small disk the run looked at these itself before it went.)
        EXPECT_EQ(rv_read_file(demos + "/default.rvdemo"), old);
        EXPECT_FALSE(fs::exists(demos + "/default.rvdemo.tmp"));
    }
}

} // namespace
