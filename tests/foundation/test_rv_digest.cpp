// The digest tool against another program's RIPEMD-160 (OpenSSL's, with its
// legacy provider where needed, or Python's hashlib).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>

namespace {

// Exit status and standard output of one command. The status is -1 if the pipe did not open or the
// command did not exit normally.
struct run_result {
    int status;
    std::string out;
};

run_result run(const std::string& command)
{
    run_result r{-1, ""};
    // The redirection is appended to the text, so in a pipeline it covers the last command alone.
    FILE* p = popen((command + " 2>/dev/null").c_str(), "r");
    if (!p)
        return r;
    char buf[256];
    while (fgets(buf, sizeof buf, p))
        r.out += buf;
    // pclose waits for the command and returns a wait status, from which the exit code must be
    // unpacked.
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// The last word of the output, trimmed: both programs end with the digest.
std::string last_word(const std::string& text)
{
    size_t end = text.find_last_not_of(" \n\r\t");
    if (end == std::string::npos)
        return "";
    size_t begin = text.find_last_of(" \t\n", end);
    // For "x= ab\n", end is 4 and begin is 2, so two characters from position 3 are taken: "ab".
    // Text of one word has no blank before it and is taken from position 0.
    return text.substr(begin == std::string::npos ? 0 : begin + 1, end - (begin == std::string::npos ? 0 : begin + 1) + 1);
}

// A shell command that reads standard input and prints its digest, or "".
std::string find_reference(void)
{
    const char* abc = "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc";
    const char* candidates[] = {
        "openssl dgst -ripemd160",
        "openssl dgst -ripemd160 -provider legacy -provider default",
        "python3 -c \"import hashlib,sys; print(hashlib.new('ripemd160', sys.stdin.buffer.read()).hexdigest())\"",
    };
    for (const char* c : candidates) {
        // The exit status alone is not enough: a candidate must also give the known digest of abc,
        // or the next one is tried.
        run_result r = run(std::string("printf abc | ") + c);
        if (r.status == 0 && last_word(r.out) == abc)
            return c;
    }
    return "";
}

std::string tool(void)
{
    return std::string(RV_BINARY_DIR) + "/rv_digest";
}

void write_file(const std::string& path, const std::string& bytes)
{
    FILE* f = fopen(path.c_str(), "wb");
    // ASSERT_NE returns from this function alone, so the function must be void, and the caller
    // runs on after a failure.
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

TEST(RvDigest, AgreesWithAReferenceImplementation)
{
    std::string reference = find_reference();
    if (reference.empty())
        GTEST_SKIP() << "neither openssl's RIPEMD-160 nor python3 hashlib's is available here";

    std::string dir = RV_BINARY_DIR;
    std::string big;
    unsigned x = 12345;
    // 3000 bytes more than the limit used below, so that --first has something to cut off. The
    // fixed seed gives the same bytes on each run, and the unsigned arithmetic wraps by
    // definition.
    for (int i = 0; i < 1048576 + 3000; i++) {
        x = x * 1103515245u + 12345u;
        big += (char)(x >> 16);
    }
    struct {
        const char* name;
        std::string bytes;
    } files[] = {{"rv_digest_empty.bin", ""}, {"rv_digest_abc.bin", "abc"}, {"rv_digest_big.bin", big}};
    for (const auto& f : files) {
        std::string path = dir + "/" + f.name;
        write_file(path, f.bytes);
        run_result ours = run("'" + tool() + "' '" + path + "'");
        ASSERT_EQ(ours.status, 0) << f.name;
        run_result ref = run(reference + " < '" + path + "'");
        ASSERT_EQ(ref.status, 0);
        // The whole output is compared: the digest and one newline, with no file name.
        EXPECT_EQ(ours.out, last_word(ref.out) + "\n") << f.name;
    }

    std::string big_path = dir + "/rv_digest_big.bin";
    run_result first = run("'" + tool() + "' --first 1048576 '" + big_path + "'");
    // head cuts the same prefix for the reference program.
    run_result ref = run("head -c 1048576 '" + big_path + "' | " + reference);
    ASSERT_EQ(first.status, 0);
    EXPECT_EQ(first.out, last_word(ref.out) + "\n");
    // Both spellings of the option, with a blank and with an equals sign, must give the same
    // output.
    EXPECT_EQ(run("'" + tool() + "' --first=1048576 '" + big_path + "'").out, first.out);

    // A limit beyond the end hashes the whole file; 0 hashes nothing.
    std::string abc_path = dir + "/rv_digest_abc.bin";
    EXPECT_EQ(run("'" + tool() + "' --first 1048576 '" + abc_path + "'").out,
              "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc\n");
    EXPECT_EQ(run("'" + tool() + "' --first 0 '" + abc_path + "'").out,
              "9c1185a5c5e9fc54612808977ee8f548b2258d31\n");
}

TEST(RvDigest, RefusesBadUse)
{
    // Status 1 answers a missing file. Status 2 answers a command line that is refused: no file, a
    // negative count, a count with a letter in it, or an unknown option.
    EXPECT_EQ(run("'" + tool() + "' '" + std::string(RV_BINARY_DIR) + "/no-such-file'").status, 1);
    EXPECT_EQ(run("'" + tool() + "'").status, 2);
    EXPECT_EQ(run("'" + tool() + "' --first -5 x").status, 2);
    EXPECT_EQ(run("'" + tool() + "' --first 12k x").status, 2);
    EXPECT_EQ(run("'" + tool() + "' --bogus x").status, 2);
}

} // namespace
