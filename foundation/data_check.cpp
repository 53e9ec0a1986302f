/*
 * Hashes the start of the base archive in the data folders and compares it with a digest stored
 * beforehand; without a stored digest no archive matches. At startup the first data folder is
 * created and the log file named, and then the index is built. The folders are tried in order
 * until one holds a matching archive.
 */
#include "foundation/data_file.h"
#include "foundation/data_file_impl.h"
#include "foundation/data_os.h"
#include "foundation/ripemd160.h"

#include "platform/volp_log.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

char expected_digest[64];
bool digest_set = false;

const int kCheckedBytes = 1048576;

bool archive_matches(const std::string& path)
{
    FILE* fp = fopen(path.c_str(), "rb");
    if (!fp)
        return false;
    ripemd160_ctx ctx;
    ripemd160_init(&ctx);
    unsigned char block[256];
    int total = 0;
    // At most 4096 blocks of 256 bytes are hashed; an archive shorter than 1 MiB is hashed whole.
    while (total < kCheckedBytes) {
        int got = (int)fread(block, 1, sizeof block, fp);
        if (got <= 0)
            break;
        ripemd160_update(&ctx, block, got);
        total += got;
    }
    ripemd160_final(&ctx);
    fclose(fp);
    return digest_set && ripemd160_equals_hex(expected_digest, ctx.digest);
}

// The first message of the process names the log file; the path goes as
// a value, never as a format.
void name_log_file(const char* home)
{
    std::string path = std::string(home) + "lastlog.txt";
    // "VOLP_LOGFILE=" takes 13 characters, which leaves 1010 for the path.
    const size_t max_path = 1023 - 13; // the directive's text stays within 1023 characters
    if (path.size() > max_path)
        path.resize(max_path);
    volp_log("VOLP_LOGFILE=%s", path.c_str());
}

} // namespace

void fs_set_base_archive_digest(const char* hex)
{
    digest_set = hex != nullptr;
    expected_digest[0] = 0;
    if (hex)
        snprintf(expected_digest, sizeof expected_digest, "%s", hex);
}

const char* fs_base_archive_digest(void)
{
    return digest_set ? expected_digest : nullptr;
}

int fs_startup_check(void)
{
    const char* home = fs_data_dir(0);
    if (home) {
        if (strlen(home) < 1024)
            os_make_folders_along(home);
        name_log_file(home);
    }
    return fs_find_game_data();
}

int fs_find_game_data(void)
{
    data_index_build();
    for (int n = 0; n < data_dir_count(); ++n) {
        if (archive_matches(std::string(fs_data_dir(n)) + "zzzz.saf"))
            return 1;
    }
    return 0;
}
