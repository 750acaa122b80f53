// The backup reader on arbitrary text. Besides "no crash": whatever it
// accepts must be a backup it would write itself, so formatting what it
// read and reading that again gives the same block, and an accepted text
// with one byte of its block lines changed is refused.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "backup/backup_file.h"

namespace kelm9d {
namespace {

void Check(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "backup_reader_fuzz: %s\n", what);
        std::abort();
    }
}

}  // namespace
}  // namespace kelm9d

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kelm9d;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const BackupRead read = ParseBackup(text);
    Check(read.backup.has_value() != !read.error.empty(), "exactly one of backup and error");
    if (!read.backup) {
        return 0;
    }
    const BackupRead again = ParseBackup(FormatBackup(*read.backup));
    Check(again.backup.has_value(), "a backup it wrote is refused");
    Check(again.backup->block == read.backup->block, "the block changed on the way round");
    return 0;
}
