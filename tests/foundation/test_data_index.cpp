// Data folders, the data index and how data names find their file.
#include "foundation/data_file.h"
#include "foundation/data_fixture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

using namespace data_test;

namespace {

std::vector<std::string> name_list(void)
{
    std::vector<std::string> v;
    for (const char* const* p = fs_list_names(); *p; ++p)
        v.push_back(*p);
    return v;
}

} // namespace

TEST(DataFolders, UserFolderFromXdgThenHomeThenNone)
{
    sandbox box;
    EXPECT_EQ(std::string(fs_data_dir(0)), box.user);
    EXPECT_EQ(std::string(fs_data_dir(1)), box.home);
    EXPECT_EQ(fs_data_dir(2), nullptr);
    EXPECT_EQ(fs_data_dir(-1), nullptr);

    unsetenv("XDG_DATA_HOME");
    setenv("HOME", (box.root + "h//").c_str(), 1);
    box.restart();
    EXPECT_EQ(std::string(fs_data_dir(0)), box.root + "h/.local/share/Rutvane/");

    // A relative XDG_DATA_HOME is not used.
    setenv("XDG_DATA_HOME", "relative/dir", 1);
    box.restart();
    EXPECT_EQ(std::string(fs_data_dir(0)), box.root + "h/.local/share/Rutvane/");

    // Without any user folder RV_HOME's folder is folder 0.
    unsetenv("XDG_DATA_HOME");
    unsetenv("HOME");
    box.restart();
    EXPECT_EQ(std::string(fs_data_dir(0)), box.home);
    EXPECT_EQ(fs_data_dir(1), nullptr);
}

TEST(DataFolders, ProgramFolderWithoutRvHome)
{
    sandbox box;
    unsetenv("RV_HOME");
    box.restart();
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    exe[n] = 0;
    std::string folder = exe;
    folder.resize(folder.rfind('/') + 1);
    EXPECT_EQ(std::string(fs_data_dir(1)), folder);
}

TEST(DataIndex, PrecedenceLooseFoldersThenArchivesByName)
{
    sandbox box;
    // The same name in every kind of source; each step removes the winner.
    write_file(box.user + "x", "user loose");
    write_file(box.home + "x", "home loose");
    // Archive order is by archive name, whatever folder holds it.
    write_file(box.user + "bbb.saf", make_saf({{"x", "bbb member"}}));
    write_file(box.home + "aaa.saf", make_saf({{"x", "aaa member"}}));
    write_file(box.home + "zzzz.saf", make_saf({{"x", "base member"}}));
    struct step {
        const char* expect;
        std::string remove;
    } steps[] = {
        {"user loose", box.user + "x"},
        {"home loose", box.home + "x"},
        {"aaa member", box.home + "aaa.saf"},
        {"bbb member", box.user + "bbb.saf"},
        {"base member", box.home + "zzzz.saf"},
        {"<none>", ""},
    };
    for (auto& s : steps) {
        box.restart();
        EXPECT_EQ(read_name("@x"), s.expect);
        if (!s.remove.empty())
            fs::remove(s.remove);
    }
}

TEST(DataIndex, MemberFoundIgnoringCaseAndGzipThenWrittenToUserFolder)
{
    sandbox box;
    std::string text = sample_text(400);
    write_file(box.home + "zzzz.saf",
               make_saf({{"readme", "r"}, {"Tracks/Hill/Terrain.HF.gz", gzip_bytes(text)}, {"tracks/zed", "z"}}));
    EXPECT_EQ(read_name("@tracks/hill/terrain.hf"), text);
    // Backslashes read as "/".
    EXPECT_EQ(read_name("@TRACKS\\HILL\\terrain.hf"), text);
    // The member is found by its own name too, as raw gzip bytes.
    EXPECT_EQ(read_name("@Tracks/Hill/Terrain.HF.gz"), gzip_bytes(text));

    data_file* w = fs_open("@tracks/hill/terrain.hf", "wb");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(fs_puts(w, "edited\n") >= 0, true);
    fs_close(w);
    EXPECT_EQ(read_file(box.user + "tracks/hill/terrain.hf"), "edited\n");
    // The written file is found by the direct path before the archive.
    EXPECT_EQ(read_name("@tracks/hill/terrain.hf"), "edited\n");
}

TEST(DataIndex, LooseGzipFoundWithoutItsEnding)
{
    sandbox box;
    std::string text = sample_text(300);
    write_file(box.home + "lines/lines_novice.gz", gzip_bytes(text));
    EXPECT_EQ(read_name("@lines/lines_novice"), text);
    EXPECT_EQ(read_name("@lines/lines_novice.gz"), gzip_bytes(text));
    // A real path falls back to its ".gz" form the same way.
    EXPECT_EQ(read_name(box.home + "lines/lines_novice"), text);
    // The plain name wins over the ".gz" form in the same folder.
    write_file(box.home + "lines/lines_novice", "plain");
    EXPECT_EQ(read_name("@lines/lines_novice"), "plain");
}

TEST(DataIndex, BadArchiveHeadersAddNothing)
{
    // Each archive holds the member "m" before its fault; a sound archive
    // beside it still counts.
    struct bad_case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"no end line", "1 m\n"},
        {"end of file inside a line", "1 m\n-"},
        {"bare number", "1 m\n5\n-\nxxxxxx"},
        {"number and separator only", "1 m\n5 \n-\nxxxxxx"},
        {"negative size", "1 m\n-5 n\n-\nxxxxxx"},
        {"size past the end", "1 m\n100 n\n-\nx"},
        {"size beyond int", "1 m\n4294967296 n\n-\nx"},
        {"size overflowing the offsets", "1 m\n2147483647 n\n2147483647 o\n-\nx"},
        {"other text", "1 m\njunk\n-\nx"},
        {"end line with trailing blank", "1 m\n- \nx"},
        {"line too long", "1 m\n1 " + std::string(1100, 'n') + "\n-\nxx"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        sandbox box;
        write_file(box.home + "bad.saf", c.bytes);
        write_file(box.home + "good.saf", make_saf({{"g", "good"}}));
        EXPECT_EQ(read_name("@m"), "<none>");
        EXPECT_EQ(read_name("@g"), "good");
        std::vector<std::string> names = name_list();
        EXPECT_EQ(names, (std::vector<std::string>{"bad.saf", "g", "good.saf"}));
    }
}

TEST(DataIndex, ArchiveHeaderDetails)
{
    sandbox box;
    // Leading blanks before the size, any separator byte, runs of "/" as one,
    // members of size 0, a header line of exactly 1023 bytes.
    std::string long_name(1023 - 3, 'q');
    std::string header = "  3\tdir//a\n0|empty\n2 " + long_name + "\n1 dir/b\n-\n";
    write_file(box.home + "h.saf", header + "AAA" + "LL" + "B");
    EXPECT_EQ(read_name("@dir/a"), "AAA");
    EXPECT_EQ(read_name("@empty"), "");
    EXPECT_EQ(read_name("@" + long_name), "LL");
    EXPECT_EQ(read_name("@dir/b"), "B");
    // A one byte longer line spoils the archive.
    write_file(box.home + "h.saf", "  3\tdir//a\n2 q" + long_name + "\n-\nAAALL");
    box.restart();
    EXPECT_EQ(read_name("@dir/a"), "<none>");
}

TEST(DataIndex, NameListDistinctSortedWithArchives)
{
    sandbox box;
    write_file(box.user + "b", "1");
    write_file(box.home + "b", "2");
    write_file(box.home + "A/c", "3");
    write_file(box.home + "pack.saf", make_saf({{"b", "4"}, {"a", "5"}, {"a", "6"}}));
    EXPECT_EQ(name_list(), (std::vector<std::string>{"A/c", "a", "b", "pack.saf"}));
    // Equal names in one archive: the first in the header is read.
    EXPECT_EQ(read_name("@a"), "5");
    // Files added after the index was built are opened but not listed.
    write_file(box.home + "late", "late");
    EXPECT_EQ(read_name("@late"), "late");
    EXPECT_EQ(name_list().size(), 4u);
}

TEST(DataIndex, FolderMarkedNodataIsNotListed)
{
    sandbox box;
    // The build's stage inside the program's folder: its track is not a second one.
    write_file(box.home + "stage/.nodata", "");
    write_file(box.home + "stage/hill/terrain.hf", "x");
    write_file(box.home + "stage/pack.saf", make_saf({{"m", "member"}}));
    write_file(box.home + "hill/terrain.hf", "x");
    EXPECT_EQ(name_list(), (std::vector<std::string>{"hill/terrain.hf"}));
    EXPECT_EQ(read_name("@m"), "<none>");
}

TEST(DataIndex, LinkedFoldersWalkedOnce)
{
    sandbox box;
    write_file(box.home + "a/file", "f");
    fs::create_directory_symlink(box.home, box.home + "a/up");
    fs::create_directory_symlink(box.home + "a", box.home + "a/self");
    // A link to a folder outside the data folder is walked, once.
    write_file(box.root + "outside/o.saf", make_saf({{"o", "outside"}}));
    fs::create_directory_symlink(box.root + "outside", box.home + "ext");
    fs::create_directory_symlink(box.root + "outside", box.home + "ext2");
    std::vector<std::string> names = name_list();
    std::set<std::string> distinct(names.begin(), names.end());
    EXPECT_EQ(distinct.count("a/file"), 1u);
    EXPECT_EQ(distinct.count("o"), 1u);
    EXPECT_EQ(read_name("@o"), "outside");
    EXPECT_EQ(names.size(), 3u);
}

TEST(DataIndex, FoldersMatchedIgnoringCaseBeforeTheNextFolder)
{
    sandbox box;
    write_file(box.user + "Demos/Race1.RVdemo", "user's");
    write_file(box.home + "demos/race1.rvdemo", "home's");
    // The user folder's case variant wins over the exact name further on.
    EXPECT_EQ(read_name("@demos/race1.rvdemo"), "user's");
    EXPECT_EQ(read_name("@DEMOS/RACE1.RVDEMO"), "user's");
    // A folder is never taken for a file.
    EXPECT_EQ(read_name("@demos"), "<none>");

    // Writing goes into the folders that exist, in their case, and over a
    // file that differs only in case.
    data_file* w = fs_open("@DEMOS/race1.rvdemo", "wb");
    ASSERT_NE(w, nullptr);
    fs_puts(w, "rewritten");
    fs_close(w);
    EXPECT_EQ(read_file(box.user + "Demos/Race1.RVdemo"), "rewritten");
    w = fs_open("@demos/new/Lap.rvdemo", "wb");
    ASSERT_NE(w, nullptr);
    fs_close(w);
    EXPECT_TRUE(fs::exists(box.user + "Demos/new/Lap.rvdemo"));
    EXPECT_FALSE(fs::exists(box.user + "demos"));

    // A gzip form is matched ignoring case too.
    write_file(box.home + "Sounds/Engine.RAW.GZ", gzip_bytes("brrrap"));
    EXPECT_EQ(read_name("@sounds/engine.raw"), "brrrap");
}

TEST(DataIndex, WritingWithoutUserFolderGoesToRvHome)
{
    sandbox box(false);
    data_file* w = fs_open("@config", "wb");
    ASSERT_NE(w, nullptr);
    fs_printf(w, "%s=%d\n", "Volume", 7);
    fs_close(w);
    EXPECT_EQ(read_file(box.home + "config"), "Volume=7\n");
}

TEST(DataNames, EscapingNamesRefused)
{
    struct name_case {
        const char* name;
        int safe;
    } cases[] = {
        {"@tracks/hill/terrain.hf", 1}, {"@a..b/c", 1},   {"@./a", 1},       {"@..", 0},
        {"@../x", 0},                   {"@a/../../x", 0}, {"@a\\..\\..\\x", 0}, {"@/etc/passwd", 0},
        {"@\\x", 0},                    {"@", 0},          {"tracks/x", 0},   {"/tmp/x", 0},
        {"@a/..", 0},
    };
    for (auto& c : cases)
        EXPECT_EQ(fs_data_name_is_safe(c.name), c.safe) << c.name;

    sandbox box;
    write_file(box.user + "x", "x");
    for (const char* name : {"@../escape", "@x/../../escape", "@/escape"}) {
        EXPECT_EQ(fs_open(name, "wb"), nullptr) << name;
        EXPECT_EQ(fs_rename("@x", name), 0) << name;
    }
    EXPECT_FALSE(fs::exists(box.root + "xdg/escape"));
    EXPECT_FALSE(fs::exists(box.root + "escape"));
    EXPECT_FALSE(fs::exists("/escape"));
    EXPECT_EQ(read_file(box.user + "x"), "x");
    // Nor are they read: not the file beside the user's folder, and not a
    // name with a leading "/" even when it would land inside.
    write_file(box.root + "xdg/secret", "secret");
    write_file(box.user + "inside", "inside");
    for (const char* name : {"@../secret", "@x/../../secret", "@/inside", "@\\inside"})
        EXPECT_EQ(fs_open(name, "rb"), nullptr) << name;
    EXPECT_EQ(read_name("@inside"), "inside");
}

TEST(DataRename, NeverReplacesAnExistingFile)
{
    sandbox box;
    write_file(box.user + "demos/record.rvdemo", "new recording");
    write_file(box.user + "demos/keep.rvdemo", "old recording");
    EXPECT_EQ(fs_rename("@demos/record.rvdemo", "@demos/keep.rvdemo"), 0);
    EXPECT_EQ(read_file(box.user + "demos/keep.rvdemo"), "old recording");
    EXPECT_EQ(read_file(box.user + "demos/record.rvdemo"), "new recording");
    // Nor one that differs only in case.
    EXPECT_EQ(fs_rename("@demos/record.rvdemo", "@Demos/KEEP.rvdemo"), 0);
    EXPECT_EQ(read_file(box.user + "demos/keep.rvdemo"), "old recording");

    EXPECT_EQ(fs_rename("@DEMOS/Record.rvdemo", "@demos/Named.rvdemo"), 1);
    EXPECT_EQ(read_file(box.user + "demos/Named.rvdemo"), "new recording");
    EXPECT_FALSE(fs::exists(box.user + "demos/record.rvdemo"));
    // Real paths are taken as they are.
    std::string a = box.root + "a", b = box.root + "b";
    write_file(a, "a");
    EXPECT_EQ(fs_rename(a.c_str(), b.c_str()), 1);
    EXPECT_EQ(fs_rename(b.c_str(), (box.user + "demos/Named.rvdemo").c_str()), 0);
    EXPECT_EQ(fs_rename((box.root + "missing").c_str(), (box.root + "c").c_str()), 0);
}

TEST(DataOpen, MissingAndOddNames)
{
    sandbox box;
    EXPECT_EQ(fs_open("@nothing", "rb"), nullptr);
    EXPECT_EQ(fs_open("@", "rb"), nullptr);
    EXPECT_EQ(fs_open(nullptr, "rb"), nullptr);
    EXPECT_EQ(fs_open((box.root + "none").c_str(), "rb"), nullptr);
    // A name too long for a path is refused, not cut to another file.
    write_file(box.home + "short", "short");
    std::string long_name = "@short" + std::string(5000, 'x');
    EXPECT_EQ(fs_open(long_name.c_str(), "rb"), nullptr);
}
