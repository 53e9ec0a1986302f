// Every writer that replaces a file of the game's or the race server's,
// each failing once at a write (a full disk), at the sync and at the
// rename: the old file stays as it was, nothing temporary is left, and one
// message names the file. A folder sync that fails after the rename leaves
// the new file in place with one warning, and what follows goes on.
#include <gtest/gtest.h>

#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "autopilot/lines_file.h"
#include "autopilot/lines_store.h"
#include "foundation/data_file.h"
#include "foundation/file_replace.h"
#include "foundation/file_set.h"
#include "foundation/msg_ring.h"
#include "game/app/frame_loop.h"
#include "game/app/frame_pass.h"
#include "game/net/net_client.h"
#include "game/settings/config_file.h"
#include "game/settings/console.h"
#include "game/race/race.h"
#include "game/race/race_results.h"
#include "game/replay/replay.h"
#include "game/replay/time_trial.h"
#include "game/series/series.h"
#include "platform/support/test_files.h"
#include "platform/volp_test_window.h"
#include "presentation/settings_options.h"
#include "server/server.h"
#include "track/ground.h"
#include "track/support/track_test_shared.h"
#include "track/track_load.h"

namespace fs = std::filesystem;

// The online results case below calls this before it uses net_hooks.results.
void net_wire(void); // game/net_wire.cpp

namespace {

// The order must match kind_names, which is indexed by these values. The first three faults strike
// before the new file is in place, the last one after the rename.
enum fault_kind { NO_FAULT, FAILED_WRITE, FAILED_SYNC, FAILED_RENAME, FAILED_FOLDER_SYNC };
const char* const kind_names[] = {"none", "write", "sync", "rename", "folder sync"};

// The fault and the file it hits: writes and syncs of the temporary (by the
// descriptor's path), renames that take the file's own name, syncs of the
// folder that holds it.
fault_kind fault = NO_FAULT;
// Matched against the end of a path. The leading slash keeps a match to whole names: "/config.new"
// does not match a path ending in "myconfig.new".
std::string fault_temp, fault_file, fault_folder;

// The size test comes first, as s.size() - tail.size() would wrap round for a tail longer than s.
// An empty tail matches any string.
bool ends_with(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Asks the kernel which path an open descriptor stands for, as write and fsync are given no name.
// A failed lookup gives an empty string.
std::string fd_path(int fd)
{
    char link[64], path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    // readlink writes no terminating zero, so the string is built from the length it returns.
    const ssize_t n = readlink(link, path, sizeof path - 1);
    return n > 0 ? std::string(path, (size_t)n) : "";
}

// The temporary of the file: its fixed name, or the unique one a set of
// files (the track save) gives it.
bool is_fault_temp(const std::string& path)
{
    if (ends_with(path, fault_temp))
        return true;
    const std::string name = fs::path(path).filename().string();
    // rfind from position 0 looks at the start alone. The slash is put back because fault_file
    // carries one: for "/terrain.hf" the name has to begin "terrain.hf." and also be one that
    // file_set_is_temp accepts.
    return file_set_is_temp(name) && ("/" + name).rfind(fault_file + ".", 0) == 0;
}

// Stands in for write. A fault writes no bytes and sets errno as a full disk would; other
// descriptors get the real call, so files not under test are still written.
ssize_t faulty_write(int fd, const void* bytes, size_t count)
{
    if (fault == FAILED_WRITE && is_fault_temp(fd_path(fd))) {
        errno = ENOSPC;
        return -1;
    }
    return write(fd, bytes, count);
}

int faulty_fsync(int fd)
{
    // Files and folders are both synced through here, and the path tells them apart: a file inside
    // the folder ends in its own name, so it never matches fault_folder.
    const std::string path = fd_path(fd);
    if ((fault == FAILED_SYNC && is_fault_temp(path)) || (fault == FAILED_FOLDER_SYNC && ends_with(path, fault_folder))) {
        errno = EIO;
        return -1;
    }
    return fsync(fd);
}

int faulty_rename(const char* from, const char* to)
{
    // Either side counts, so moving the old file away fails as well as putting the new one in its
    // place. A temporary such as "/config.new" does not itself end in "/config".
    if (fault == FAILED_RENAME && (ends_with(from, fault_file) || ends_with(to, fault_file))) {
        errno = EACCES;
        return -1;
    }
    return rename(from, to);
}

class FileWriters : public ::testing::Test {
protected:
    rv_temp_folder root;
    std::string user, home;
    // Copied when the fixture is constructed, before SetUp puts in the faulty calls, so TearDown
    // can give the real ones back.
    file_replace_calls saved = file_replace_os;

    void SetUp() override
    {
        user = root.path() + "/xdg/Rutvane/";
        home = root.path() + "/home/";
        fs::create_directories(user);
        fs::create_directories(home);
        // The track and the archive are linked from the build folder, while what the tests write
        // goes to the user's folder under the temporary root.
        fs::create_directory_symlink(std::string(RV_BINARY_DIR) + "/stage/hollowcrest", home + "hollowcrest");
        fs::create_symlink(std::string(RV_BINARY_DIR) + "/zzzz.saf", home + "zzzz.saf");
        // One entrant, one event on the track.
        std::string cup = "cup 1 Expert 31 1 first hollowcrest 0 1";
        for (int i = 0; i < 80; i++)
            cup += " 0";
        rv_write_file(home + "cup.series", cup + "\n");
        setenv("XDG_DATA_HOME", (root.path() + "/xdg").c_str(), 1);
        setenv("RV_HOME", home.c_str(), 1);
        // Comes after both variables are set, so that the file layer starts from these folders.
        fs_reset_for_test();
        track_loader.render_method = RENDER_METHOD_SOFTWARE;
        file_replace_os = {faulty_write, faulty_fsync, faulty_rename};
    }

    void TearDown() override
    {
        file_replace_os = saved;
        // A failed ASSERT leaves the test body at once, so the globals it may have changed are put
        // back here and not at its end.
        fault = NO_FAULT;
        lines_learning = 0;
        track_free();
        unsetenv("RV_HOME");
        fs_reset_for_test();
    }
};

TEST_F(FileWriters, AFailedWriteSyncOrRenameKeepsTheOldFileAndSaysSoOnce)
{
    // The screenshot reads the picture on show.
    volp_test_gl gl(16, 16);
    ASSERT_NE(gl.window, nullptr);
    // The same size as the test window, which the screenshot is read from.
    frame_loop.frame_width = frame_loop.frame_height = 16;
    ASSERT_EQ(track_load("hollowcrest"), 1);
    settings_reset_defaults();
    config_reset_plain();
    ASSERT_EQ(series_load_all(), 1);
    // Static, as is the server below, so that the lambdas in the table can use them without a
    // capture.
    static int cup = -1;
    for (size_t i = 0; i < series_list.series.size(); i++)
        if (series_list.series[i].standings_path == "@cup.series_standings")
            cup = (int)i;
    // Left at -1 when no series has these standings; the lambda below would then index with it.
    ASSERT_GE(cup, 0);
    lines_learning = 1;
    static std::unique_ptr<server_state> server{new server_state};
    server->settings.log_dir = user + "server";

    struct writer {
        const char* what;
        std::string file;   // relative to the user's data folder
        const char* suffix; // of its temporary
        // Gives 1 when the file was written. Where the writer's own result is not used, the lambda
        // returns 1 itself, and the file and the messages tell what happened.
        std::function<int()> run;
        bool one_of_a_set = false; // its folder synced by the set's own commit
    };
    const writer writers[] = {
        {"settings", "config", ".new", [] { return config_write(); }},
        {"bike setup", "setups/fz", ".tmp", [] {
             console_execute("/writesetup fz");
             return 1;
         }},
        {"track save", "hollowcrest/terrain.hf", ".tmp", [] { return ground_save(current_ground, "hollowcrest"); },
         true},
        {"lines", "hollowcrest/lines_expert", ".tmp", [] { return lines_write_file("lines_expert"); }},
        {"replay", "demos/default.rvdemo", ".tmp", [] {
             // Ended straight after it began: the recording needs no riding to have a file to
             // write.
             demo_begin_record();
             return demo_end_record();
         }},
        {"results", "results.txt", ".tmp", [] { return race_results_write(); }},
        {"series standings", "cup.series_standings", ".tmp", [] {
             // This runs once per fault and once more without one, so the series is put back to no
             // completed events before it is entered again.
             series_list.series[(size_t)cup].completed = 0;
             series_enter(cup);
             series_record_event();
             return 1;
         }},
        {"server results", "server/results.txt", ".tmp", [] {
             server_write_results(server.get());
             return 1;
         }},
        {"server port file", "server/port", ".tmp", [] { return server_write_port_file(server->settings.log_dir + "/port", 4321); }},
        {"screenshot", "screenshot001.png", ".tmp", [] {
             // Without the reset a later run could move on to another number, and the fault waits
             // for screenshot001.png.
             screenshot_reset_counter();
             screenshot_save();
             return 1;
         }},
        {"time trial ghost", "hollowcrest/fastlap.rvdemo", ".tmp", [this] {
             // The source lap is laid down afresh for each run. Its name differs from the ghost's,
             // so the fault hits the ghost alone.
             rv_write_file(user + "hollowcrest/lastlap.rvdemo", "RV05 1 0 1 0\nhollowcrest\n");
             return time_trial_keep_lap();
         }},
        {"online results", "results.txt", ".tmp", [] {
             net_wire();
             const std::string text = "the server's results\r\n";
             net_hooks.results(text.data(), (int)text.size());
             return 1;
         }},
    };
    for (const writer& w : writers) {
        const std::string path = user + w.file;
        const std::string base = fs::path(w.file).filename().string();
        const std::string folder = fs::path(w.file).parent_path().string();
        for (fault_kind k : {FAILED_WRITE, FAILED_SYNC, FAILED_RENAME, FAILED_FOLDER_SYNC}) {
            if (k == FAILED_FOLDER_SYNC && w.one_of_a_set)
                continue;
            SCOPED_TRACE(std::string(w.what) + ", failed " + kind_names[k]);
            fs::create_directories(fs::path(path).parent_path());
            // Written again for each fault, since a failed folder sync leaves the new content
            // behind and the next check needs a known old file.
            rv_write_file(path, "old\n");
            fault = k;
            // For "setups/fz" this gives "/fz.tmp", "/fz" and, for the folder, "/Rutvane/setups".
            fault_temp = "/" + base + w.suffix;
            fault_file = "/" + base;
            // A file directly in the data folder has an empty parent path; adding a slash for it
            // would give "/Rutvane/", which no descriptor's path ends in.
            fault_folder = "/Rutvane" + (folder.empty() ? "" : "/" + folder);
            track_test::message_log log;
            const int written = w.run();
            fault = NO_FAULT;
            // Past the rename the new file stands, with a warning, and the
            // writer goes on as written; before it the old one stays.
            const bool placed = k == FAILED_FOLDER_SYNC;
            if (placed) {
                EXPECT_NE(rv_read_file(path), "old\n");
                EXPECT_EQ(written, 1);
            } else {
                EXPECT_EQ(rv_read_file(path), "old\n");
            }
            std::vector<std::string> naming;
            // Writers may say other things too, so a message counts when it has the file's name
            // and one of the two words of trouble.
            for (const std::string& m : log.take())
                if (m.find(base) != std::string::npos &&
                    (m.find("Can't") != std::string::npos || m.find("Warning") != std::string::npos))
                    naming.push_back(m);
            EXPECT_EQ(naming.size(), 1u);
            // rfind at position 0 is a test of how the message begins, so a failed folder sync
            // must be told as a warning and not as a failed write.
            for (const std::string& m : naming)
                EXPECT_EQ(m.rfind(placed ? "Warning: " : "Can't write '", 0), 0u) << m;
            // Looks through the whole folder, since a set's temporaries have unique names and its
            // journal and record could be left there as well.
            for (const auto& e : fs::directory_iterator(fs::path(path).parent_path())) {
                const std::string name = e.path().filename().string();
                EXPECT_FALSE(ends_with(name, ".tmp") || ends_with(name, ".new") || ends_with(name, ".old") ||
                             name == "save_journal" || name == "save_record" || file_set_is_temp(name))
                    << name;
            }
        }
        // Without a fault the writer does replace that very file.
        SCOPED_TRACE(w.what);
        w.run();
        EXPECT_NE(rv_read_file(path), "old\n");
    }
}

// The messages said while it lives, whole (the ring keeps 127 characters).
struct said {
    // Shared by all objects of this type, because the listener is a plain function and can't
    // capture one. The constructor empties the list, so one object at a time should be alive.
    static std::vector<std::string>& lines()
    {
        static std::vector<std::string> v;
        return v;
    }
    // Keeps the listener that was there, and the destructor puts it back even when an ASSERT
    // leaves the test early.
    msg_listener before = msg_set_listener([](const char* text) { lines().push_back(text); });
    said() { lines().clear(); }
    ~said() { msg_set_listener(before); }
};

TEST_F(FileWriters, AReplayWhoseFolderSyncFailsIsStillGivenItsName)
{
    ASSERT_EQ(track_load("hollowcrest"), 1);
    demo_begin_record();
    ASSERT_NE(replay.record, nullptr);
    // The name is given while recording, but the file is first written as default.rvdemo and then
    // renamed. That is why the warning names default.rvdemo though mine.rvdemo is what remains.
    demo_set_name("mine.rvdemo");
    fault = FAILED_FOLDER_SYNC;
    // The other two fault strings are not needed, as a folder sync fault compares with this one
    // alone.
    fault_folder = "/Rutvane/demos";
    said log;
    EXPECT_EQ(demo_end_record(), 1);
    fault = NO_FAULT;
    EXPECT_TRUE(fs::is_regular_file(user + "demos/mine.rvdemo"));
    EXPECT_FALSE(fs::exists(user + "demos/default.rvdemo"));
    ASSERT_EQ(said::lines().size(), 1u);
    EXPECT_EQ(said::lines()[0], "Warning: wrote '" + user +
                                    "demos/default.rvdemo', but its folder could not be synced: Input/output error");
}

TEST_F(FileWriters, AGhostWhoseLapCannotBeReadStaysAsItWas)
{
    ASSERT_EQ(track_load("hollowcrest"), 1);
    const std::string folder = user + "hollowcrest/", last = folder + "lastlap.rvdemo";
    fs::create_directories(folder);
    std::string lap = "RV05 1 0 1 0\nhollowcrest\nkx125||||\n1\n";
    // Digits that vary (0, 7919, 5831 and so on) keep the lap from compressing to almost nothing,
    // so half of the compressed file is a real cut through its data.
    for (int i = 0; lap.size() < 20000; i++)
        lap += std::to_string(i * 7919 % 10007);
    const struct {
        const char* what;
        std::function<void()> make;
    } laps[] = {
        // Reading a process's own memory at address 0 fails with EIO.
        {"a read error", [&] { fs::create_symlink("/proc/self/mem", last); }},
        {"compressed and cut short", [&] {
             gzFile g = gzopen((last + ".gz").c_str(), "wb");
             // ASSERT returns from the lambda alone, and that works because the lambda returns
             // nothing.
             ASSERT_NE(g, nullptr);
             ASSERT_EQ(gzwrite(g, lap.data(), (unsigned)lap.size()), (int)lap.size());
             gzclose(g);
             fs::resize_file(last + ".gz", fs::file_size(last + ".gz") / 2);
         }},
    };
    for (const auto& c : laps) {
        SCOPED_TRACE(c.what);
        // Takes away what the case before left, so that one source is there at a time. Removing a
        // link leaves its target alone, and a missing file is no error.
        fs::remove(last);
        fs::remove(last + ".gz");
        rv_write_file(folder + "fastlap.rvdemo", "old\n");
        c.make();
        said log;
        EXPECT_EQ(time_trial_keep_lap(), 0);
        EXPECT_EQ(rv_read_file(folder + "fastlap.rvdemo"), "old\n");
        EXPECT_FALSE(fs::exists(folder + "fastlap.rvdemo.tmp"));
        ASSERT_EQ(said::lines().size(), 1u);
        // The message gives the plain name for both cases, also when the lap read was the .gz
        // file.
        EXPECT_EQ(said::lines()[0], "Can't read '" + last + "': Input/output error (the ghost stays as it was)");
    }
    // A lap read whole becomes the ghost.
    fs::remove(last + ".gz");
    rv_write_file(last, lap);
    EXPECT_EQ(time_trial_keep_lap(), 1);
    EXPECT_EQ(rv_read_file(folder + "fastlap.rvdemo"), lap);
}

TEST_F(FileWriters, AReplayFolderThatCannotBeMadeIsNamedWithItsReason)
{
    ASSERT_EQ(track_load("hollowcrest"), 1);
    // A plain file holds the folder's name, so the folder can't be made, whatever rights the user
    // running the test has.
    rv_write_file(user + "demos", "a file where the folder would be\n");
    said log;
    demo_begin_record();
    // The failure shows when recording begins, before a lap is ridden for nothing, and no record
    // is left open.
    EXPECT_EQ(replay.record, nullptr);
    ASSERT_EQ(said::lines().size(), 1u);
    EXPECT_EQ(said::lines()[0], "Can't write '" + user + "demos/default.rvdemo': can't make the folder '" + user +
                                    "demos': Not a directory");
}

} // namespace
