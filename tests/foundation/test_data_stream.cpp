// Reading and writing data file streams: lines, blocks, seeking, gzip data
// from other programs, damaged gzip data and the formatted scanner.
#include "foundation/data_file.h"
#include "foundation/data_fixture.h"

#include "platform/volp_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace data_test;

namespace {

// Bytes of every value among text lines, so no buffer edge falls on a nice place.
std::string mixed_data(void)
{
    std::string s = sample_text(3000);
    // The multiplier 131 is odd, so i * 131 takes each byte value once in 256 steps, and i / 7
    // shifts the pattern so that it does not simply repeat every 256 bytes. For i = 7 the sum is
    // 917 + 1 = 918, which is stored as 150.
    for (int i = 0; i < 70000; ++i)
        s += (char)((i * 131 + i / 7) & 0xff);
    return s + sample_text(500);
}

// Reads from the stream's present position until fs_read gives 0 or less. Just the n bytes
// reported are appended, so a short last block leaves no stale buffer bytes in the result. The
// block size must be above zero.
std::string read_blocks(data_file* f, int block)
{
    std::string s;
    std::vector<char> buf((size_t)block);
    for (int n; (n = fs_read(f, buf.data(), block)) > 0;)
        s.append(buf.data(), (size_t)n);
    return s;
}

// A gzip member written by Python with the optional header fields chosen by
// flags (2 header check, 4 extra field, 8 name, 16 comment).
const char* kPythonGzip = R"(
import struct, sys, zlib
src, flags, dst = sys.argv[1], int(sys.argv[2]), sys.argv[3]
data = open(src, 'rb').read()
h = b'\x1f\x8b\x08' + bytes([flags]) + struct.pack('<I', 1700000000) + b'\x02\x03'
if flags & 4:
    extra = b'RV' + struct.pack('<H', 5) + b'hello'
    h += struct.pack('<H', len(extra)) + extra
if flags & 8:
    h += b'terrain.hf\x00'
if flags & 16:
    h += b'made for a test\x00'
if flags & 2:
    h += struct.pack('<H', zlib.crc32(h) & 0xffff)
c = zlib.compressobj(9, zlib.DEFLATED, -15)
body = c.compress(data) + c.flush()
open(dst, 'wb').write(h + body + struct.pack('<II', zlib.crc32(data), len(data) & 0xffffffff))
)";

} // namespace

TEST(DataStream, GetsLastLineWithoutLineFeed)
{
    sandbox box;
    write_file(box.home + "desc", "Hill Climb\nbb\nlast");
    data_file* f = fs_open("@desc", "rb");
    ASSERT_NE(f, nullptr);
    char buf[64];
    EXPECT_STREQ(fs_gets(f, buf, sizeof buf), "Hill Climb\n");
    // A size of 1 has room for the terminator alone: the result is an empty string, not null, and
    // no input is used up, since the next call still gets the first "b".
    EXPECT_STREQ(fs_gets(f, buf, 1), "");
    EXPECT_STREQ(fs_gets(f, buf, 2), "b");
    EXPECT_STREQ(fs_gets(f, buf, sizeof buf), "b\n");
    // Data that ends without a line feed still counts as a line. Null comes on the call after it,
    // when there is nothing left to return.
    EXPECT_STREQ(fs_gets(f, buf, sizeof buf), "last");
    EXPECT_EQ(fs_gets(f, buf, sizeof buf), nullptr);
    EXPECT_EQ(fs_getc(f), -1);
    fs_close(f);
}

// Byte i of the member is the digit i % 10, so what is read tells its own offset. The neighbours
// hold letters, which would show up if a read ran over either edge.
TEST(DataStream, SeekingInsideAMemberStopsAtItsEnd)
{
    sandbox box;
    std::string a(10, 'a'), c(10, 'c'), b;
    for (int i = 0; i < 100; ++i)
        b += (char)('0' + i % 10);
    write_file(box.home + "p.saf", make_saf({{"a", a}, {"b", b}, {"c", c}}));
    data_file* f = fs_open("@b", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(fs_seek(f, 97), 1);
    char buf[64];
    // Ten bytes are asked for, but offsets 97, 98 and 99 are the last, so the count is cut to 3.
    EXPECT_EQ(fs_read(f, buf, 10), 3);
    EXPECT_EQ(std::string(buf, 3), "789");
    EXPECT_EQ(fs_getc(f), -1);
    EXPECT_EQ(fs_read(f, buf, 10), 0);
    // Valid offsets are 0 to 99. The offset just past the last byte is refused too, unlike fseek
    // on an ordinary file.
    EXPECT_EQ(fs_seek(f, 100), 0);
    EXPECT_EQ(fs_seek(f, -1), 0);
    // Reaching the end is not final: a seek to a valid offset makes the stream readable again.
    EXPECT_EQ(fs_seek(f, 99), 1);
    EXPECT_EQ(fs_getc(f), '9');
    EXPECT_EQ(fs_getc(f), -1);
    EXPECT_EQ(fs_seek(f, 0), 1);
    EXPECT_EQ(read_all(f), b);
    EXPECT_EQ(fs_seek(f, 50), 1);
    // 50 bytes remain, which is seven blocks of 7 and a last block of 1.
    EXPECT_EQ(read_blocks(f, 7), b.substr(50));
    fs_close(f);
}

TEST(DataStream, PushedBackByteComesFirstAndCountsOnce)
{
    sandbox box;
    write_file(box.home + "p.saf", make_saf({{"n", "12xyz"}, {"after", "AFTER"}}));
    data_file* f = fs_open("@n", "rb");
    ASSERT_NE(f, nullptr);
    int v = 0;
    // The number ends only when a byte that is no digit has been read, so the scanner must take
    // "x" and give it back. Of the member's 5 bytes, 2 are then used and 3 remain. Counting "x"
    // twice would lose the "z"; not counting it would let the read go past the member.
    EXPECT_EQ(fs_scanf(f, "%d", &v), 1);
    EXPECT_EQ(v, 12);
    char buf[16];
    // "x" was looked at and left pushed back; the member still ends at "z".
    EXPECT_EQ(fs_read(f, buf, sizeof buf), 3);
    EXPECT_EQ(std::string(buf, 3), "xyz");
    fs_close(f);
}

TEST(DataStream, CompressedBlockReadEqualsByteReads)
{
    sandbox box;
    std::string data = mixed_data();
    write_file(box.home + "zzzz.saf", make_saf({{"first", "1"}, {"m.gz", gzip_bytes(data)}, {"z", "2"}}));
    // The member is stored as "m.gz"; asking for it without the suffix gives the unpacked data.
    data_file* f = fs_open("@m", "rb");
    ASSERT_NE(f, nullptr);
    std::vector<char> block(5000);
    EXPECT_EQ(fs_read(f, block.data(), 5000), 5000);
    EXPECT_EQ(std::string(block.data(), 5000), data.substr(0, 5000));
    // Seeking compressed data is refused.
    EXPECT_EQ(fs_seek(f, 0), 0);
    // The refused seek must leave the position alone, so the next byte is number 5000. The cast is
    // needed because fs_getc gives byte values as 0 to 255, while a plain char may be negative.
    EXPECT_EQ(fs_getc(f), (unsigned char)data[5000]);
    EXPECT_EQ(read_blocks(f, 1023), data.substr(5001));
    fs_close(f);
    // With seeking refused, opening again is the way back to the start.
    f = fs_open("@m", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_all(f), data);
    fs_close(f);
}

TEST(DataStream, GzipFromOtherProgramsReadsLikeGzipDc)
{
    sandbox box;
    std::string raw_path = box.root + "terrain.hf";
    write_file(raw_path, mixed_data());
    write_file(box.root + "mk.py", kPythonGzip);
    // The text OUT in each command stands for the output path and is replaced once, at its first
    // occurrence, so nothing before it in the command may contain those letters.
    struct maker {
        const char* what;
        std::string command;  // writes OUT
    } makers[] = {
        {"GNU gzip with name", "gzip -c " + raw_path + " > OUT"},
        {"GNU gzip without name", "gzip -n -9 -c " + raw_path + " > OUT"},
        {"GNU gzip from a pipe", "cat " + raw_path + " | gzip -1 > OUT"},
        {"Python gzip module", "python3 -c \"import gzip,sys; open(sys.argv[2],'wb').write(gzip.compress(open(sys.argv[1],'rb').read()))\" " + raw_path + " OUT"},
        {"Python GzipFile with name", "python3 -c \"import gzip,sys; g=gzip.GzipFile(filename='terrain.hf', mode='wb', fileobj=open(sys.argv[2],'wb')); g.write(open(sys.argv[1],'rb').read()); g.close()\" " + raw_path + " OUT"},
        {"extra field", "python3 " + box.root + "mk.py " + raw_path + " 4 OUT"},
        {"comment", "python3 " + box.root + "mk.py " + raw_path + " 16 OUT"},
        {"header check", "python3 " + box.root + "mk.py " + raw_path + " 2 OUT"},
        {"all fields", "python3 " + box.root + "mk.py " + raw_path + " 30 OUT"},
    };
    int k = 0;
    for (auto& m : makers) {
        SCOPED_TRACE(m.what);
        // The box is shared by all rounds, so each one gets a name of its own, g0 to g8; otherwise
        // a file left by an earlier round could answer the lookup.
        std::string name = "g" + std::to_string(k++);
        std::string out = box.root + name + ".gz";
        std::string cmd = m.command;
        cmd.replace(cmd.find("OUT"), 3, out);
        ASSERT_EQ(system(cmd.c_str()), 0);
        std::string expected = run_output("gzip -dc " + out);
        // Checks the maker itself first: if gzip does not give back the input, a later mismatch
        // would say nothing about the stream code.
        ASSERT_EQ(expected, mixed_data());
        std::string gz = read_file(out);
        // Loose, found without ".gz", and as an archive member.
        write_file(box.home + name + ".gz", gz);
        // Stored under "Member/" but opened below as "member/", so the lookup also has to ignore
        // letter case.
        write_file(box.home + name + ".saf", make_saf({{"Member/" + name + ".gz", gz}}));
        box.restart();
        EXPECT_EQ(read_name("@" + name), expected);
        EXPECT_EQ(read_name("@member/" + name), expected);
        data_file* f = fs_open(("@member/" + name).c_str(), "rb");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(read_blocks(f, 777), expected);
        fs_close(f);
    }
}

TEST(DataStream, DamagedGzipEndsAndIsLoggedOnce)
{
    sandbox box;
    std::string log_path = box.root + "log.txt";
    setenv("VOLP_LOGFILE", log_path.c_str(), 1);
    volp_log_reset_for_test();

    std::string text = sample_text(4000);
    std::string gz = gzip_bytes(text);
    std::string cut = gz.substr(0, gz.size() / 2);
    std::string broken = gz;
    // The header takes ten bytes, so byte 10 is the first of the deflate data. 0x07 is binary 111:
    // the low bit marks the final block and the next two give type 3, which deflate does not
    // define.
    broken[10] = 0x07;  // a final block of the reserved type
    write_file(box.home + "cut.gz", cut);
    write_file(box.home + "broken.gz", broken);
    // A member whose size ends the compressed data early.
    write_file(box.home + "p.saf", make_saf({{"short.gz", gz.substr(0, 3000)}, {"next", "N"}}));

    for (const char* name : {"@cut", "@short"}) {
        SCOPED_TRACE(name);
        std::string got = read_name(name);
        EXPECT_GT(got.size(), 0u);
        EXPECT_LT(got.size(), text.size());
        // Whatever was unpacked before the damage is still delivered, and it must be an exact
        // prefix of the text. This needs compressed data longer than 3000 bytes, or "short.gz"
        // would be whole.
        EXPECT_EQ(got, text.substr(0, got.size()));
    }
    data_file* f = fs_open("@broken", "rb");
    ASSERT_NE(f, nullptr);
    char buf[100];
    // The header is intact, so the open succeeds and the fault appears at the first read. The two
    // reads after it must again report the end without logging another message.
    EXPECT_EQ(fs_read(f, buf, sizeof buf), 0);
    EXPECT_EQ(fs_getc(f), -1);
    EXPECT_EQ(fs_getc(f), -1);
    fs_close(f);

    // The log is closed before it is read back, so that its messages are in the file.
    volp_log_close();
    std::string log = read_file(log_path);
    size_t count = 0;
    for (size_t at = log.find("damaged or cut short"); at != std::string::npos; at = log.find("damaged or cut short", at + 1))
        ++count;
    // One message for each of the cut, short and broken streams, although the broken one was read
    // three times.
    EXPECT_EQ(count, 3u) << log;
    unsetenv("VOLP_LOGFILE");
    volp_log_reset_for_test();
}

TEST(DataStream, BadGzipHeadersFailTheOpen)
{
    std::string good = gzip_bytes("payload");
    std::string deflate = good.substr(10);
    // Strings with zero bytes are built with an explicit length, as they would otherwise stop at
    // the first zero. Extra field lengths are little-endian: \xff\x7f claims 32767 bytes where 3
    // follow, and \x20\x4e is 20000, which are all present but still make the header too long to
    // be accepted.
    struct header_case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"too short", good.substr(0, 9)},
        {"wrong magic", "\x1f\x8c" + good.substr(2)},
        {"not deflate", std::string("\x1f\x8b\x07\x00", 4) + good.substr(4)},
        {"reserved flag", std::string("\x1f\x8b\x08\x20", 4) + good.substr(4)},
        {"extra field past the data", std::string("\x1f\x8b\x08\x04\0\0\0\0\0\3\xff\x7f", 12) + "abc"},
        {"extra field past the first block",
         std::string("\x1f\x8b\x08\x04\0\0\0\0\0\3\x20\x4e", 12) + std::string(20000, 'e') + deflate},
        {"name without its end", std::string("\x1f\x8b\x08\x08\0\0\0\0\0\3", 10) + "name"},
        {"comment without its end", std::string("\x1f\x8b\x08\x10\0\0\0\0\0\3", 10) + "comment"},
        {"header check cut", std::string("\x1f\x8b\x08\x02\0\0\0\0\0\3\x01", 11)},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        sandbox box;
        write_file(box.home + "x.gz", c.bytes);
        write_file(box.home + "p.saf", make_saf({{"y.gz", c.bytes}}));
        // A bad header is reported by the open itself, unlike damage in the compressed data, which
        // lets the open succeed and ends the reading.
        EXPECT_EQ(fs_open("@x", "rb"), nullptr);
        EXPECT_EQ(fs_open("@y", "rb"), nullptr);
        // By its own name it is plain bytes.
        EXPECT_EQ(read_name("@x.gz"), c.bytes);
    }
}

TEST(DataStream, ScanfSameOverPlainMemberAndGzip)
{
    sandbox box;
    std::string text = "12 -7 3.25 word\n# a comment line\n  0x1A 42";
    write_file(box.home + "plain.txt", text);
    write_file(box.home + "loose.txt.gz", gzip_bytes(text));
    write_file(box.home + "p.saf", make_saf({{"pad", "padding"}, {"member.txt", text}, {"packed.txt.gz", gzip_bytes(text)}, {"tail", "tail"}}));
    for (std::string name : {box.home + "plain.txt", std::string("@plain.txt"), std::string("@loose.txt"),
                             std::string("@member.txt"), std::string("@packed.txt")}) {
        SCOPED_TRACE(name);
        data_file* f = fs_open(name.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        int a = 0, b = 0, hex = 0, last = 0, n = 0;
        float x = 0;
        char word[16] = {0}, hash[2] = {0};
        // The result is 4 because %n stores a position and is not counted. "12 -7 3.25 word" is 2
        // + 1 + 2 + 1 + 4 + 1 + 4 = 15 bytes long.
        EXPECT_EQ(fs_scanf(f, " %d %d %f %15s%n", &a, &b, &x, word, &n), 4);
        EXPECT_EQ(a, 12);
        EXPECT_EQ(b, -7);
        EXPECT_EQ(x, 3.25f);
        EXPECT_STREQ(word, "word");
        EXPECT_EQ(n, 15);
        // The leading space skips the line feed, %1[#] takes one mark, and the starred set drops
        // the rest of the line without storing or counting it.
        EXPECT_EQ(fs_scanf(f, " %1[#]%*[^\n]", hash), 1);
        EXPECT_STREQ(hash, "#");
        // %i picks the base from the prefix, so 0x1A is 16 + 10 = 26. The 42 is ended by the end
        // of the data instead of by another byte.
        EXPECT_EQ(fs_scanf(f, "%i %d", &hex, &last), 2);
        EXPECT_EQ(hex, 26);
        EXPECT_EQ(last, 42);
        // Input that ends before the first conversion gives -1, not 0, which would mean text that
        // does not match.
        EXPECT_EQ(fs_scanf(f, "%d", &last), -1);
        fs_close(f);
    }
}

TEST(DataStream, WritingThroughAllCalls)
{
    sandbox box;
    data_file* w = fs_open("@out/results.txt", "wb");
    ASSERT_NE(w, nullptr);
    // Success is reported as 1, not as the byte written, as C's fputc would do; the failed write
    // further down gives 0.
    EXPECT_EQ(fs_putc(w, 'A'), 1);
    EXPECT_GE(fs_puts(w, "bc"), 0);
    // The zero byte counts as data here because the length is given. In all, 1 + 2 + 3 + 5 = 11
    // bytes are written.
    EXPECT_EQ(fs_write(w, "\0de", 3), 3);
    EXPECT_EQ(fs_printf(w, "%d-%s\r\n", 5, "x"), 5);
    EXPECT_EQ(fs_flush(w), 0);
    fs_close(w);
    EXPECT_EQ(read_file(box.user + "out/results.txt"), std::string("Abc\0de5-x\r\n", 11));

    data_file* r = fs_open("@out/results.txt", "rb");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(fs_putc(r, 'z'), 0);
    fs_close(r);
    // "wb" replaces the file.
    w = fs_open("@out/results.txt", "wb");
    ASSERT_NE(w, nullptr);
    fs_close(w);
    EXPECT_EQ(read_file(box.user + "out/results.txt"), "");
}

TEST(DataStream, PlainFilesSeekAndReadPastTwoGibibytes)
{
    sandbox box;
    // A sparse file: 3 GiB of hole, then a few bytes.
    std::string path = box.home + "big.bin";
    FILE* fp = fopen(path.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    // 3 GiB is 3221225472, above the largest signed 32-bit value of 2147483647. The LL is needed
    // because the shift would overflow an int.
    const long long at = 3LL << 30;
    ASSERT_EQ(fseeko(fp, (off_t)at, SEEK_SET), 0);
    fputs("far away", fp);
    fclose(fp);
    data_file* f = fs_open("@big.bin", "rb");
    ASSERT_NE(f, nullptr);
    // "far " takes 4 bytes, so at + 4 is the start of "away".
    EXPECT_EQ(fs_seek(f, at + 4), 1);
    char buf[16];
    EXPECT_EQ(fs_read(f, buf, sizeof buf), 4);
    EXPECT_EQ(std::string(buf, 4), "away");
    // The last byte of the hole reads as 0, which is data and differs from the -1 for the end; the
    // next read crosses into the written bytes.
    EXPECT_EQ(fs_seek(f, at - 1), 1);
    EXPECT_EQ(fs_getc(f), 0);
    EXPECT_EQ(fs_getc(f), 'f');
    fs_close(f);
}
