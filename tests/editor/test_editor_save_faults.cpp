// A real editor save of hollowcrest cut short or failed at each of its
// steps (every write, sync, rename and remove), with the record cut or
// damaged, a temporary deleted and the repair itself killed: after the
// next start the folder holds the old set or the new one, whole and with
// nothing left over, the player's own files as they were, the track listed,
// and a message exactly when something was repaired.
#include "editor_track_fixture.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "foundation/support/file_faults.h"
#include "platform/support/test_wait.h"
#include "track/support/track_test_shared.h"
#include "track/track_folder.h"
#include "track/track_save.h"

using namespace editor_test;
using namespace file_faults;
namespace fs = std::filesystem;

namespace {

using folder = std::map<std::string, std::string>;

bool has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

class EditorSaveFaults : public editor_track_fixture {
protected:
    std::string dir;
    folder old_set, new_set;
    std::vector<step> save_steps;

    // The old set (an earlier save beside the player's own files), the new
    // one a save of an edit makes from it, and that save's steps.
    void prepare()
    {
        dir = saved_dir();
        load();
        ASSERT_EQ(ed_save(), 1);
        rv_write_file(dir + "/edinfo.old", "the player's own\n");
        rv_write_file(dir + "/terrain.png.old", "kept by hand\n");
        rv_write_file(dir + "/notes.tmp", "mine\n");
        old_set = read_folder(dir);
        stroke(300, 300);
        ed_grad_new();
        {
            scope record([this](const step& s) {
                save_steps.push_back(s);
                return 0;
            });
            ASSERT_EQ(ed_save(), 1);
        }
        new_set = read_folder(dir);
        ASSERT_NE(new_set, old_set);
    }

    void put(const folder& set)
    {
        fs::remove_all(dir);
        fs::create_directories(dir);
        for (const auto& [name, bytes] : set)
            rv_write_file(dir + "/" + name, bytes);
    }

    // The steps worth a kill: all but the second and later writes of a file
    // (the stream's blocks).
    std::vector<size_t> kill_points() const
    {
        std::vector<size_t> out;
        std::vector<std::string> written;
        for (size_t i = 0; i < save_steps.size(); i++) {
            const step& s = save_steps[i];
            if (s.kind == STEP_WRITE) {
                bool seen = false;
                for (const std::string& w : written)
                    seen = seen || w == s.path;
                if (seen)
                    continue;
                written.push_back(s.path);
            }
            out.push_back(i);
        }
        return out;
    }

    // Runs f in a child that is killed at its step `at`; the wait status.
    template <class F>
    int killed_at(size_t at, F f)
    {
        const pid_t pid = fork();
        if (pid == 0) {
            alarm((unsigned)rv_scaled(60));
            size_t n = 0;
            scope kill([&](const step&) {
                if (n++ == at)
                    _exit(9);
                return 0;
            });
            f();
            _exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return status;
    }

    static void start_up()
    {
        track_list_build();
        track_save_recover_all();
    }

    // The next start: the track list and its repairs. The repair messages.
    std::vector<std::string> next_start()
    {
        track_test::message_log log;
        start_up();
        EXPECT_GE(track_list_find("hollowcrest"), 0);
        std::vector<std::string> said;
        for (const std::string& m : log.take())
            if (has(m, "Track 'hollowcrest': a save was cut short"))
                said.push_back(m);
        return said;
    }

    // After the next start: old or new, whole; a message exactly when the
    // folder had to change.
    void check_next_start(const char* what)
    {
        SCOPED_TRACE(what);
        const folder left = read_folder(dir);
        const std::vector<std::string> said = next_start();
        const folder after = read_folder(dir);
        EXPECT_TRUE(after == old_set || after == new_set);
        EXPECT_EQ(said.size(), left != after ? 1u : 0u);
    }

    size_t first_rename_step() const
    {
        size_t i = 0;
        while (save_steps[i].kind != STEP_RENAME)
            i++;
        return i;
    }

    // Of what a start said: the messages beginning with cant, and those
    // saying the repair is left for the next start.
    static std::pair<int, int> count_failed(const std::vector<std::string>& said, const std::string& cant)
    {
        int n = 0, kept = 0;
        for (const std::string& m : said) {
            n += m.rfind(cant, 0) == 0;
            kept += m == "Track 'hollowcrest': a save was cut short and could not be put right; it is tried "
                         "again at the next start";
        }
        return {n, kept};
    }

    // The next start finishes the save, saying so once.
    void expect_finished_next()
    {
        const std::vector<std::string> again = next_start();
        ASSERT_EQ(again.size(), 1u);
        EXPECT_TRUE(has(again[0], "it is finished now")) << again[0];
        EXPECT_TRUE(read_folder(dir) == new_set);
    }
};

std::string step_text(const step& s, size_t i)
{
    return "step " + std::to_string(i) + ": " + step_names[s.kind] + " " + fs::path(s.path).filename().string();
}

TEST_F(EditorSaveFaults, AKillAtAnyStepLeavesTheOldOrTheNewSetAfterTheNextStart)
{
    ASSERT_NO_FATAL_FAILURE(prepare());
    // A start with nothing cut short says nothing and moves nothing, the
    // player's own ".old" files among them.
    put(old_set);
    EXPECT_EQ(next_start(), std::vector<std::string>{});
    EXPECT_TRUE(read_folder(dir) == old_set);

    int old_after = 0, new_after = 0;
    for (size_t at : kill_points()) {
        const std::string what = step_text(save_steps[at], at);
        put(old_set);
        const int status = killed_at(at, [] { ed_save(); });
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9) << what;
        check_next_start(what.c_str());
        (read_folder(dir) == old_set ? old_after : new_after)++;
    }
    // Kills before and after the commit point were both met.
    EXPECT_GT(old_after, 0);
    EXPECT_GT(new_after, 0);
}

TEST_F(EditorSaveFaults, AFailedStepFailsTheSaveWithOneMessageOrIsFinishedAtTheNextStart)
{
    ASSERT_NO_FATAL_FAILURE(prepare());
    for (size_t at : kill_points()) {
        const std::string what = step_text(save_steps[at], at);
        SCOPED_TRACE(what);
        put(old_set);
        track_test::message_log log;
        int ok = 0;
        {
            size_t n = 0;
            scope fail([&](const step& s) { return n++ == at ? (s.kind == STEP_WRITE ? ENOSPC : EIO) : 0; });
            ok = ed_save();
        }
        const std::vector<std::string> said = log.take();
        int failures = 0, kept = 0, pending = 0;
        for (const std::string& m : said) {
            failures += m.rfind("Can't ", 0) == 0;
            kept += has(m, "The track 'hollowcrest' was not saved; its files are unchanged");
            pending += has(m, "The track 'hollowcrest' is saved but not yet all in place");
        }
        if (ok) {
            EXPECT_TRUE(read_folder(dir) == new_set);
            continue;
        }
        // One message naming the real path and the reason.
        ASSERT_EQ(failures, 1) << ::testing::PrintToString(said);
        for (const std::string& m : said)
            if (m.rfind("Can't ", 0) == 0) {
                EXPECT_TRUE(has(m, dir)) << m;
                EXPECT_TRUE(has(m, save_steps[at].kind == STEP_WRITE ? "No space left on device"
                                                                     : "Input/output error"))
                    << m;
            }
        EXPECT_EQ(kept + pending, 1);
        EXPECT_STREQ(ed.status, "Not saved!");
        if (kept) {
            EXPECT_TRUE(read_folder(dir) == old_set);
        }
        check_next_start(what.c_str());
        if (pending) {
            EXPECT_TRUE(read_folder(dir) == new_set);
        }
    }
}

TEST_F(EditorSaveFaults, ACutOrDamagedRecordOrALostTemporaryIsNotCommitted)
{
    ASSERT_NO_FATAL_FAILURE(prepare());
    // Killed at the first rename: the record is whole, nothing is placed.
    const size_t first_rename = first_rename_step();
    put(old_set);
    ASSERT_EQ(WEXITSTATUS(killed_at(first_rename, [] { ed_save(); })), 9);
    const folder committed = read_folder(dir);
    const std::string record = committed.at("save_record");
    std::string temp_png;
    for (const auto& [name, bytes] : committed)
        if (name.rfind("terrain.png.", 0) == 0 && file_set_is_temp(name))
            temp_png = name;
    ASSERT_FALSE(temp_png.empty());

    const size_t count_line = record.find('\n') + 1, first_file = record.find('\n', count_line) + 1;
    const size_t end_line = record.rfind("end ");
    struct Case {
        const char* what;
        std::string record;  // what the record holds; empty: as written
        bool drop_png_temp;
    } cases[] = {
        {"empty", std::string(), false},
        {"header only", record.substr(0, count_line), false},
        {"cut in the first file line", record.substr(0, first_file + 9), false},
        {"cut before its end", record.substr(0, end_line), false},
        {"no final newline", record.substr(0, record.size() - 1), false},
        {"a size changed", record.substr(0, first_file + 5) + (record[first_file + 5] == '1' ? "2" : "1") +
                               record.substr(first_file + 6), false},
        {"a line doubled", record.substr(0, end_line) +
                               record.substr(first_file, record.find('\n', first_file) + 1 - first_file) +
                               record.substr(end_line), false},
        {"its temporary of terrain.png deleted", record, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        folder f = committed;
        f["save_record"] = c.record;
        if (c.drop_png_temp)
            f.erase(temp_png);
        put(f);
        const std::vector<std::string> said = next_start();
        EXPECT_TRUE(read_folder(dir) == old_set);
        ASSERT_EQ(said.size(), 1u);
        EXPECT_TRUE(has(said[0], "it is undone: the old files are kept")) << said[0];
    }

    // All but the last placed, then its temporary lost: the rest is put in
    // place and the lost file is named.
    size_t later_rename = first_rename + 1;
    while (save_steps[later_rename].kind != STEP_RENAME || !save_steps[later_rename].to.ends_with("/edinfo"))
        later_rename++;
    put(old_set);
    ASSERT_EQ(WEXITSTATUS(killed_at(later_rename, [] { ed_save(); })), 9);
    for (const auto& [name, bytes] : read_folder(dir))
        if (name.rfind("edinfo.", 0) == 0 && file_set_is_temp(name))
            fs::remove(dir + "/" + name);
    const std::vector<std::string> said = next_start();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_TRUE(has(said[0], "its new 'edinfo' was lost; the rest of the save is in place")) << said[0];
    folder expected = new_set;
    expected["edinfo"] = old_set.at("edinfo");
    EXPECT_TRUE(read_folder(dir) == expected);
}

TEST_F(EditorSaveFaults, ARepairKilledAtAnyStepEndsTheSameAtTheStartAfter)
{
    ASSERT_NO_FATAL_FAILURE(prepare());
    const size_t first_rename = first_rename_step();
    size_t record_write = first_rename;
    while (!has(save_steps[record_write].path, "save_record"))
        record_write--;
    // Cut short before the commit point, at it, and with half the set placed.
    for (size_t at : {record_write, first_rename, first_rename + 4}) {
        SCOPED_TRACE(step_text(save_steps[at], at));
        put(old_set);
        ASSERT_EQ(WEXITSTATUS(killed_at(at, [] { ed_save(); })), 9);
        const folder cut = read_folder(dir);
        std::vector<step> repair;
        {
            scope count([&](const step& s) {
                repair.push_back(s);
                return 0;
            });
            start_up();
        }
        const folder whole = read_folder(dir);
        ASSERT_TRUE(whole == old_set || whole == new_set);
        ASSERT_FALSE(repair.empty());
        for (size_t k = 0; k < repair.size(); k++) {
            SCOPED_TRACE(step_text(repair[k], k) + " of the repair");
            put(cut);
            ASSERT_EQ(WEXITSTATUS(killed_at(k, start_up)), 9);
            next_start();
            EXPECT_TRUE(read_folder(dir) == whole);
        }
    }
}

// A repair whose renames or removes fail says so and keeps the record;
// the start after it finishes the save.
TEST_F(EditorSaveFaults, ARepairThatFailsSaysSoAndIsTriedAgain)
{
    ASSERT_NO_FATAL_FAILURE(prepare());
    const size_t first_rename = first_rename_step();
    for (step_kind failing : {STEP_RENAME, STEP_REMOVE}) {
        SCOPED_TRACE(step_names[failing]);
        put(old_set);
        ASSERT_EQ(WEXITSTATUS(killed_at(first_rename, [] { ed_save(); })), 9);
        track_test::message_log log;
        {
            scope fail([&](const step& s) { return s.kind == failing ? EIO : 0; });
            start_up();
        }
        // (The message line keeps the first 127 bytes; the log has the reason.)
        const auto [cant, kept] =
            count_failed(log.take(), failing == STEP_RENAME ? "Can't rename '" + dir : "Can't remove '" + dir);
        EXPECT_GE(cant, 1);
        EXPECT_EQ(kept, 1);
        EXPECT_TRUE(fs::exists(dir + "/save_record"));
        expect_finished_next();
    }
}

// A record, or a temporary it names, that is there but cannot be read
// tells nothing: with half the set placed the start leaves the folder as
// it is and says so; the start after it, reading again, finishes the save.
TEST_F(EditorSaveFaults, ARecordOrTemporaryThatCannotBeReadIsLeftAsItIs)
{
    ASSERT_NO_FATAL_FAILURE(prepare());
    const size_t first_rename = first_rename_step();
    // The last file placed is edinfo: its temporary is still waiting.
    for (const char* unreadable : {"/save_record", "/edinfo."}) {
        SCOPED_TRACE(unreadable);
        put(old_set);
        ASSERT_EQ(WEXITSTATUS(killed_at(first_rename + 4, [] { ed_save(); })), 9);
        const folder cut = read_folder(dir);
        ASSERT_TRUE(cut.count("save_record") && cut != old_set && cut != new_set);
        track_test::message_log log;
        {
            failing_reads fail(unreadable, EIO);
            start_up();
        }
        const std::vector<std::string> said = log.take();
        EXPECT_TRUE(read_folder(dir) == cut);
        EXPECT_EQ(count_failed(said, "Can't read '" + dir + unreadable), std::make_pair(1, 1))
            << ::testing::PrintToString(said);
        expect_finished_next();
    }
}

// A track only in the player's folder, its save by the last release cut
// short with "terrain.hf" set aside: still listed, put back, and the
// player's unrelated ".old" file stays where it is.
TEST_F(EditorSaveFaults, AnOldJournalOfATrackOnlyInTheUserFolderIsListedAndPutRight)
{
    const std::string mine = user + "/mytrack";
    fs::create_directories(mine);
    for (const auto& e : fs::directory_iterator(home + "/hollowcrest"))
        fs::copy_file(e.path(), mine + "/" + e.path().filename().string());
    const std::string hf = rv_read_file(mine + "/terrain.hf");
    fs::rename(mine + "/terrain.hf", mine + "/terrain.hf.old");
    rv_write_file(mine + "/terrain.hf.tmp", "7 2 0 1\n");
    rv_write_file(mine + "/edinfo", "current\n");
    rv_write_file(mine + "/edinfo.old", "older, the player's\n");
    rv_write_file(mine + "/save_journal", "rvsave 1\n1 billboards\n1 terrain.hf\n1 terrain.png\n");
    fs_reset_for_test();
    track_test::message_log log;
    start_up();
    EXPECT_GE(track_list_find("mytrack"), 0);
    EXPECT_TRUE(log.contains("Track 'mytrack': a save was cut short; it is undone: the old files are kept"));
    EXPECT_EQ(rv_read_file(mine + "/terrain.hf"), hf);
    EXPECT_EQ(rv_read_file(mine + "/edinfo"), "current\n");
    EXPECT_EQ(rv_read_file(mine + "/edinfo.old"), "older, the player's\n");
    for (const char* gone : {"terrain.hf.old", "terrain.hf.tmp", "save_journal"})
        EXPECT_FALSE(fs::exists(mine + "/" + gone)) << gone;
    // Once put right, the next start says nothing.
    start_up();
    EXPECT_FALSE(log.contains("a save was cut short"));
}

// The same journal when putting "terrain.hf" back or removing a temporary
// fails: the journal stays, the start says the save could not be put right
// and a save of the track is refused; the start after it puts it right.
TEST_F(EditorSaveFaults, AnOldJournalWhoseRepairFailsIsKeptAndTriedAgain)
{
    const std::string mine = user + "/hollowcrest";
    for (step_kind failing : {STEP_RENAME, STEP_REMOVE}) {
        SCOPED_TRACE(step_names[failing]);
        fs::remove_all(mine);
        fs::create_directories(mine);
        rv_write_file(mine + "/terrain.hf.old", "the old heights\n");
        rv_write_file(mine + "/terrain.hf.tmp", "7 2 0 1\n");
        rv_write_file(mine + "/save_journal", "rvsave 1\n1 terrain.hf\n");
        const folder cut = read_folder(mine);
        track_test::message_log log;
        {
            scope fail([&](const step& s) { return s.kind == failing ? EIO : 0; });
            start_up();
        }
        const std::vector<std::string> said = log.take();
        EXPECT_EQ(count_failed(said, failing == STEP_RENAME ? "Can't rename '" + mine : "Can't remove '" + mine),
                  std::make_pair(1, 1))
            << ::testing::PrintToString(said);
        EXPECT_TRUE(fs::exists(mine + "/save_journal"));
        if (failing == STEP_RENAME) {
            EXPECT_TRUE(read_folder(mine) == cut);
            // A save over what is left would not be put right: refused.
            {
                scope fail([&](const step& s) { return s.kind == failing ? EIO : 0; });
                track_save_set set;
                EXPECT_EQ(track_save_begin(&set, "hollowcrest"), 0);
            }
            EXPECT_TRUE(read_folder(mine) == cut);
            const int lock = file_set_lock(mine, 0);
            EXPECT_GE(lock, 0) << "the folder is left locked";
            file_set_unlock(lock);
        }
        const std::vector<std::string> again = next_start();
        ASSERT_EQ(again.size(), 1u);
        EXPECT_TRUE(has(again[0], "it is undone: the old files are kept")) << again[0];
        EXPECT_EQ(read_folder(mine), (folder{{"terrain.hf", "the old heights\n"}}));
    }
}

// The race server's load (any load) leaves a save that holds the folder
// alone; the save's own start puts right what it finds.
TEST_F(EditorSaveFaults, ALoadDuringASaveLeavesItsFilesAlone)
{
    ASSERT_NO_FATAL_FAILURE(prepare());
    const size_t first_rename = first_rename_step();
    put(old_set);
    ASSERT_EQ(WEXITSTATUS(killed_at(first_rename, [] { ed_save(); })), 9);
    const folder cut = read_folder(dir);
    {
        const int lock = file_set_lock(dir, 1);
        ASSERT_GE(lock, 0);
        track_save_recover("hollowcrest");
        EXPECT_TRUE(read_folder(dir) == cut);
        file_set_unlock(lock);
    }
    track_test::message_log log;
    track_save_recover("hollowcrest");
    EXPECT_TRUE(read_folder(dir) == new_set);
    EXPECT_TRUE(log.contains("it is finished now: the new files are in place"));
}

// Pipes in the way of the record and of a file the record names: the
// start neither hangs nor reads them; a committed save still lands.
TEST_F(EditorSaveFaults, APipeInTheWayOfANameDoesNotHangTheStart)
{
    ASSERT_NO_FATAL_FAILURE(prepare());
    put(old_set);
    ASSERT_EQ(mkfifo((dir + "/save_record").c_str(), 0600), 0);
    const std::vector<std::string> said = next_start();
    EXPECT_TRUE(read_folder(dir) == old_set);
    ASSERT_EQ(said.size(), 1u);

    const size_t first_rename = first_rename_step();
    ASSERT_EQ(WEXITSTATUS(killed_at(first_rename, [] { ed_save(); })), 9);
    fs::remove(dir + "/edinfo");
    ASSERT_EQ(mkfifo((dir + "/edinfo").c_str(), 0600), 0);
    next_start();
    EXPECT_TRUE(read_folder(dir) == new_set);
}

} // namespace
