// The backup reader behind its integrity check: the input is a backup's body
// and gets a valid check line appended, so that the line parser, the block
// rows and the serial number are what is fuzzed (arbitrary text almost never
// carries a CRC-32 that matches). Whatever is accepted must read back to the
// same block when written out again, and the same body with one byte changed
// under the same check must be refused as corrupted.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "backup/backup_file.h"
#include "platform/checksum/crc32.h"

namespace kelm9d {
namespace {

void Check(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "backup_body_fuzz: %s\n", what);
        std::abort();
    }
}

std::string Spaced(std::string text) {
    std::replace(text.begin(), text.end(), '\r', ' ');
    return text;
}

std::string CheckLine(const std::string& body) {
    char line[32];
    std::snprintf(line, sizeof line, "check: crc32 %08X\n", static_cast<unsigned>(Crc32(body)));
    return line;
}

}  // namespace
}  // namespace kelm9d

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kelm9d;
    std::string body(reinterpret_cast<const char*>(data), size);
    // The check line starts a line of its own.
    if (!body.empty() && body.back() != '\n') {
        body += '\n';
    }
    const std::string check = CheckLine(body);
    const BackupRead read = ParseBackup(body + check);
    Check(read.backup.has_value() != !read.error.empty(), "exactly one of backup and error");
    Check(read.error.find("integrity check") == std::string::npos,
          "a valid check refused as a check");
    if (!read.backup) {
        return 0;
    }
    const BackupRead again = ParseBackup(FormatBackup(*read.backup));
    Check(again.backup.has_value(), "a backup it wrote is refused");
    Check(again.backup->block == read.backup->block, "the block changed on the way round");
    // A carriage return is written as a space, so that a value keeps to its line.
    Check(again.backup->timeUtc == Spaced(read.backup->timeUtc) &&
              again.backup->port == Spaced(read.backup->port),
          "the time or port changed on the way round");
    // CRC-32 catches every change of one byte.
    std::string changed = body;
    changed[size % changed.size()] ^= static_cast<char>(1U << (size % 8));
    const BackupRead corrupted = ParseBackup(changed + check);
    Check(!corrupted.backup.has_value(), "a changed body passed the same check");
    return 0;
}
