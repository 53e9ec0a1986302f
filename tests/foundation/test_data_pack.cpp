// The archive packer: the archives it makes read back through the data
// layer and never change from run to run.
#include "foundation/data_file.h"
#include "foundation/data_fixture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include "platform/support/test_wait.h"

using namespace data_test;

namespace {

const std::string kPacker = std::string(RV_BINARY_DIR) + "/saf_pack";

int pack(const std::string& args)
{
    return system((kPacker + " " + args + " 2>/dev/null").c_str());
}

} // namespace

TEST(DataPack, SortedDeterministicAndReadable)
{
    sandbox box;
    std::string src = box.root + "src/";
    std::string text = sample_text(2000);
    write_file(src + "b/terrain.hf", "heights");
    write_file(src + "a.txt", "A");
    write_file(src + "B.txt", "big B");
    write_file(src + "plain.gz", text);   // plain source: compressed
    write_file(src + "raw", text);
    // A gzip source with a name and a time stamp: packed without them.
    ASSERT_EQ(system(("gzip -c " + src + "raw > " + src + "made.gz").c_str()), 0);
    std::string stage = box.root + "stage/";
    write_file(stage + "hill/tilemap", "tiles");
    write_file(box.root + "list.txt", stage + "hill/tilemap\n");

    std::string out1 = box.home + "zzzz.saf", out2 = box.root + "again.saf";
    std::string args = " --tree " + src + " --files " + stage + " " + box.root + "list.txt";
    ASSERT_EQ(pack(out1 + args), 0);
    // Newer time stamps everywhere, the gzip source made again later.
    sleep(1);
    ASSERT_EQ(system(("gzip -c " + src + "raw > " + src + "made.gz").c_str()), 0);
    ASSERT_EQ(pack(out2 + args), 0);
    std::string archive = read_file(out1);
    EXPECT_EQ(archive, read_file(out2));

    // Header in byte order of the names.
    std::string header = archive.substr(0, archive.find("\n-\n") + 3);
    size_t at_B = header.find(" B.txt\n"), at_a = header.find(" a.txt\n"), at_b = header.find(" b/terrain.hf\n"),
           at_hill = header.find(" hill/tilemap\n"), at_made = header.find(" made.gz\n");
    ASSERT_NE(at_hill, std::string::npos);
    EXPECT_LT(at_B, at_a);
    EXPECT_LT(at_a, at_b);
    EXPECT_LT(at_b, at_hill);
    EXPECT_LT(at_hill, at_made);

    EXPECT_EQ(read_name("@a.txt"), "A");
    EXPECT_EQ(read_name("@b.txt"), "big B");
    EXPECT_EQ(read_name("@b/terrain.hf"), "heights");
    EXPECT_EQ(read_name("@hill/tilemap"), "tiles");
    EXPECT_EQ(read_name("@plain"), text);
    EXPECT_EQ(read_name("@made"), text);
    // Its gzip members have no time stamp and no stored name.
    for (const char* gz : {"@made.gz", "@plain.gz"}) {
        std::string bytes = read_name(gz);
        ASSERT_GE(bytes.size(), 10u);
        EXPECT_EQ(bytes.substr(0, 8), std::string("\x1f\x8b\x08\0\0\0\0\0", 8)) << gz;
    }
}

TEST(DataPack, RefusesWhatTheGameCannotRead)
{
    sandbox box;
    std::string src = box.root + "src/";
    write_file(src + "ok", "ok");
    write_file(box.root + "other/ok", "again");
    write_file(box.root + "list.txt", box.root + "other/ok\n");
    std::string out = box.root + "out.saf";
    // The same name from two sources.
    EXPECT_NE(pack(out + " --tree " + src + " --files " + box.root + "other " + box.root + "list.txt"), 0);
    // A listed file outside its root.
    EXPECT_NE(pack(out + " --files " + src + " " + box.root + "list.txt"), 0);
    write_file(src + "line\nbreak", "x");
    EXPECT_NE(pack(out + " --tree " + src), 0);
    fs::remove(src + "line\nbreak");
    write_file(src + "back\\slash", "x");
    EXPECT_NE(pack(out + " --tree " + src), 0);
    fs::remove(src + "back\\slash");
    EXPECT_NE(pack(out + " --tree " + box.root + "missing"), 0);
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(pack(out + " --tree " + src), 0);
    EXPECT_EQ(read_file(out), "2 ok\n-\nok");
}

TEST(DataShell, OpensTheUserFolderWithoutAShell)
{
    sandbox box;
    // A stand-in opener early on PATH records what it was given.
    std::string bin = box.root + "bin/";
    std::string record = box.root + "opened.txt";
    write_file(bin + "xdg-open", "#!/bin/sh\nprintf '%s|' \"$@\" > " + record + ".tmp && mv " + record + ".tmp " + record + "\n");
    chmod((bin + "xdg-open").c_str(), 0755);
    std::string saved_path = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (bin + ":" + saved_path).c_str(), 1);
    fs_open_home_in_shell();
    setenv("PATH", saved_path.c_str(), 1);
    EXPECT_TRUE(fs::is_directory(box.user));
    rv_wait_until([&] { return fs::exists(record); }, 5);
    std::string expect = box.user.substr(0, box.user.size() - 1) + "|";
    EXPECT_EQ(read_file(record), expect);

    // No opener at all: nothing happens and nothing is reported.
    setenv("PATH", (box.root + "empty").c_str(), 1);
    fs_open_home_in_shell();
    setenv("PATH", saved_path.c_str(), 1);
}
