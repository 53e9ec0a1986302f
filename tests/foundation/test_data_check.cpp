// The start-up data check: the log file it names and the base archive it
// verifies, with fake archives and with the archive the build made.
#include "foundation/data_file.h"
#include "foundation/data_fixture.h"
#include "foundation/ripemd160.h"

#include "platform/volp_log.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

using namespace data_test;

namespace {

const int kMiB = 1048576;

std::string hex_digest(const std::string& bytes)
{
    ripemd160_ctx ctx;
    ripemd160_init(&ctx);
    ripemd160_update(&ctx, bytes.data(), (int)bytes.size());
    ripemd160_final(&ctx);
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (int i = 0; i < 20; ++i) {
        hex += digits[ctx.digest[i] >> 4];
        hex += digits[ctx.digest[i] & 15];
    }
    return hex;
}

std::string archive_of_size(int size)
{
    std::string s((size_t)size, 0);
    unsigned x = 12345;
    for (auto& c : s) {
        x = x * 1103515245u + 12345u;
        c = (char)(x >> 16);
    }
    return s;
}

// The log starts afresh and goes where the check says, unless VOLP_LOGFILE
// is set by the test.
struct DataCheck : ::testing::Test {
    std::string saved_digest;
    void SetUp() override
    {
        const char* d = fs_base_archive_digest();
        saved_digest = d ? d : "";
        unsetenv("VOLP_LOGFILE");
        volp_log_reset_for_test();
    }
    void TearDown() override
    {
        volp_log_reset_for_test();
        unsetenv("VOLP_LOGFILE");
        fs_set_base_archive_digest(saved_digest.empty() ? nullptr : saved_digest.c_str());
    }
};

} // namespace

TEST_F(DataCheck, FirstMebibyteDecidesAroundTheBoundary)
{
    for (int size : {kMiB - 1, kMiB, kMiB + 1}) {
        SCOPED_TRACE(size);
        sandbox box;
        std::string archive = archive_of_size(size);
        fs_set_base_archive_digest(hex_digest(archive.substr(0, kMiB)).c_str());
        write_file(box.home + "zzzz.saf", archive);
        EXPECT_EQ(fs_startup_check(), 1);

        // The last byte counts only when it lies in the first MiB.
        archive.back() ^= 1;
        write_file(box.home + "zzzz.saf", archive);
        box.restart();
        EXPECT_EQ(fs_startup_check(), size > kMiB ? 1 : 0);

        // A whole-file digest is not the one for a longer file.
        fs_set_base_archive_digest(hex_digest(archive).c_str());
        box.restart();
        EXPECT_EQ(fs_startup_check(), size > kMiB ? 0 : 1);
        volp_log_reset_for_test();
    }
}

TEST_F(DataCheck, EachFolderTriedInTurn)
{
    sandbox box;
    std::string good = archive_of_size(5000);
    std::string hex = hex_digest(good);
    for (auto& c : hex)
        c = (char)toupper(c);
    fs_set_base_archive_digest(hex.c_str());
    EXPECT_EQ(fs_startup_check(), 0);  // none anywhere
    write_file(box.user + "zzzz.saf", archive_of_size(4999));
    box.restart();
    EXPECT_EQ(fs_startup_check(), 0);  // the wrong one only
    write_file(box.home + "zzzz.saf", good);
    box.restart();
    EXPECT_EQ(fs_startup_check(), 1);  // the user's is wrong, RV_HOME's right
    fs_set_base_archive_digest(nullptr);
    box.restart();
    EXPECT_EQ(fs_startup_check(), 0);  // no digest known: no data
    fs_set_base_archive_digest("not hex");
    box.restart();
    EXPECT_EQ(fs_startup_check(), 0);
}

TEST_F(DataCheck, NamesLastlogInTheUserFolder)
{
    sandbox box;
    EXPECT_FALSE(fs::exists(box.user));
    fs_startup_check();
    EXPECT_TRUE(fs::is_directory(box.user));
    volp_log("after the check\n");
    volp_log_close();
    std::string log = read_file(box.user + "lastlog.txt");
    EXPECT_NE(log.find("Logfile \"" + box.user + "lastlog.txt\" opened\n"), std::string::npos) << log;
    EXPECT_NE(log.find("] VOLP 0.31\n"), std::string::npos);
    EXPECT_NE(log.find("] after the check\n"), std::string::npos);
    EXPECT_EQ(log.find("VOLP_LOGFILE="), std::string::npos);
}

// The tools' form of the check finds the same data and leaves the game's
// log (and the user's folder) alone.
TEST_F(DataCheck, FindingTheGameDataLeavesTheLogAlone)
{
    sandbox box;
    std::string good = archive_of_size(300);
    fs_set_base_archive_digest(hex_digest(good).c_str());
    EXPECT_EQ(fs_find_game_data(), 0);
    write_file(box.home + "zzzz.saf", good);
    box.restart();
    EXPECT_EQ(fs_find_game_data(), 1);
    EXPECT_FALSE(fs::exists(box.user));
    EXPECT_EQ(read_name("@zzzz.saf"), good);
}

TEST_F(DataCheck, VolpLogfileWins)
{
    sandbox box;
    std::string other = box.root + "other.log";
    setenv("VOLP_LOGFILE", other.c_str(), 1);
    fs_startup_check();
    volp_log("hello\n");
    volp_log_close();
    EXPECT_FALSE(fs::exists(box.user + "lastlog.txt"));
    EXPECT_NE(read_file(other).find("] hello\n"), std::string::npos);
}

TEST_F(DataCheck, WithoutUserFolderNoLogAndRvHomeChecked)
{
    sandbox box(false);
    std::string good = archive_of_size(100);
    fs_set_base_archive_digest(hex_digest(good).c_str());
    write_file(box.home + "zzzz.saf", good);
    EXPECT_EQ(fs_startup_check(), 1);
    // Folder 0 is RV_HOME's now, and the log goes there.
    volp_log("x\n");
    volp_log_close();
    EXPECT_TRUE(fs::exists(box.home + "lastlog.txt"));
}

TEST_F(DataCheck, BuiltBaseArchivePassesWithTheCompiledDigest)
{
    // The digest the build compiled in is the one it wrote beside it.
    ASSERT_FALSE(saved_digest.empty());
    std::string txt = read_file(std::string(RV_BINARY_DIR) + "/generated/base_archive_digest.txt");
    EXPECT_EQ(txt, saved_digest + "\n");

    sandbox box;
    std::string base = read_file(std::string(RV_BINARY_DIR) + "/zzzz.saf");
    ASSERT_FALSE(base.empty());
    EXPECT_EQ(hex_digest(base.substr(0, kMiB)), saved_digest);
    write_file(box.home + "zzzz.saf", base);
    EXPECT_EQ(fs_startup_check(), 1);
    // It is a sound archive with the base readme in it.
    EXPECT_NE(read_name("@readme.txt").find("base data archive"), std::string::npos);
    fs::remove(box.home + "zzzz.saf");
    box.restart();
    EXPECT_EQ(fs_startup_check(), 0);
}

TEST_F(DataCheck, LogPathWithPercentSignsIsTakenAsItIs)
{
    sandbox box;
    std::string xdg = box.root + "odd%s%n%d";
    setenv("XDG_DATA_HOME", xdg.c_str(), 1);
    box.restart();
    fs_startup_check();
    volp_log("entry\n");
    volp_log_close();
    EXPECT_NE(read_file(xdg + "/Rutvane/lastlog.txt").find("] entry\n"), std::string::npos);
}
