/*
 * Turns a detector backup into its text form and back. FormatBackup writes a magic line,
 * descriptive header lines, the block as rows of hex bytes, one line per parameter field, and then
 * a CRC-32 line over everything before it. ParseBackup checks that line first. It then reads the
 * lines in order, keeping only the block rows and the header values, and accepts the result only
 * when the block is complete and its serial number matches the serial line. The helpers at the top
 * do the hex and line work that both directions share.
 */
#include "backup/backup_file.h"

#include <array>
#include <cstdio>

#include "params/parameter_fields.h"
#include "platform/checksum/crc32.h"

namespace kelm9d {
namespace {

// The first line; ParseBackup refuses any text whose first line differs from it by even one byte.
constexpr std::string_view kMagic = "kelm9dmaster backup 1";
constexpr std::string_view kCheckPrefix = "check: crc32 ";
// Each block line holds this many bytes, and the block is written as kBlockLines such lines.
constexpr std::size_t kBytesPerLine = 16;
constexpr std::size_t kBlockLines = kParameterBlockBytes / kBytesPerLine;

// Two uppercase hex digits, because HexDigit reads back only uppercase; the buffer leaves room for
// the terminating NUL.
std::string HexByte(std::uint8_t byte) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", byte);
    return text;
}

// Keeps a value on its one line whatever it holds.
std::string OneLine(std::string_view text) {
    // Replacing CR and LF with spaces stops a port or version text from starting a line that the
    // parser would read, such as a forged block row.
    std::string line;
    for (const char c : text) {
        line.push_back(c == '\n' || c == '\r' ? ' ' : c);
    }
    return line;
}

// Uppercase only, matching HexByte; a lowercase digit gives -1, so a block or check line written
// with one is refused.
int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Splits off the next line (without its '\n'); false at the end of the text.
bool NextLine(std::string_view& rest, std::string_view& line) {
    if (rest.empty()) {
        return false;
    }
    const std::size_t end = rest.find('\n');
    line = rest.substr(0, end);
    // A final '\n' leaves rest empty, so "a\nb\n" yields two lines and no empty third one.
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    return true;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    // substr clamps to the text's length, so a text shorter than the prefix simply compares
    // unequal.
    return text.substr(0, prefix.size()) == prefix;
}

bool ParseBlockLine(std::string_view line, std::size_t row, ParameterBlock& block) {
    constexpr std::string_view kPrefix = "block: ";
    // The length must be exact: the prefix plus 16 two-digit bytes joined by single spaces, 7 + 48
    // - 1 = 54, so a trailing space or an extra byte fails.
    if (!StartsWith(line, kPrefix) || line.size() != kPrefix.size() + kBytesPerLine * 3 - 1) {
        return false;
    }
    for (std::size_t i = 0; i < kBytesPerLine; ++i) {
        const std::size_t at = kPrefix.size() + i * 3;
        const int high = HexDigit(line[at]);
        const int low = HexDigit(line[at + 1]);
        if (high < 0 || low < 0 || (i + 1 < kBytesPerLine && line[at + 2] != ' ')) {
            return false;
        }
        // Row 2 fills bytes 32 to 47; the caller passes the rows in order, starting at 0.
        block[row * kBytesPerLine + i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return true;
}

}  // namespace

std::string BlockSerialText(const ParameterBlock& block) {
    return SerialNumberText(DecodeBlock(block));
}

std::string FormatBackup(const Backup& backup) {
    const DetectorParams params = DecodeBlock(backup.block);
    std::string text(kMagic);
    text += "\nserial: " + BlockSerialText(backup.block);
    text += "\nproduct-code: " + std::to_string(params.productCode);
    text += "\ntime: " + OneLine(backup.timeUtc);
    text += "\nport: " + OneLine(backup.port);
    text += "\nprogram: " + OneLine(backup.programVersion) + "\n";
    for (std::size_t row = 0; row < kBlockLines; ++row) {
        // Written as "block:" followed by " XX" for each byte, which yields the "block: " prefix
        // that ParseBlockLine expects.
        text += "block:";
        for (std::size_t i = 0; i < kBytesPerLine; ++i) {
            text += " " + HexByte(backup.block[row * kBytesPerLine + i]);
        }
        text += "\n";
    }
    for (const ParameterField& field : ParameterFields()) {
        text += "field: " + FieldLine(field, params);
        if (*field.fileKey != '\0') {
            text += std::string(" [") + field.fileKey + "]";
        }
        text += "\n";
    }
    char check[16];
    // The CRC covers the text up to and including the newline that ends the last field line, which
    // is exactly what ParseBackup hashes before the check line.
    std::snprintf(check, sizeof check, "%08X", static_cast<unsigned>(Crc32(text)));
    return text + std::string(kCheckPrefix) + check + "\n";
}

BackupRead ParseBackup(std::string_view text) {
    BackupRead read;
    // The last occurrence is taken, and only where it starts a line, so a field text that contains
    // the prefix cannot pose as the check.
    const std::size_t checkAt = text.rfind(kCheckPrefix);
    if (checkAt == std::string_view::npos || (checkAt != 0 && text[checkAt - 1] != '\n')) {
        read.error = "the backup has no integrity check";
        return read;
    }
    const std::string_view checkLine = text.substr(checkAt + kCheckPrefix.size());
    if (checkLine != "" && checkLine.size() >= 8) {
        std::uint32_t stored = 0;
        bool digits = true;
        for (std::size_t i = 0; i < 8; ++i) {
            const int d = HexDigit(checkLine[i]);
            digits = digits && d >= 0;
            // A bad digit adds 0 but clears digits, so the line is refused below instead of being
            // compared as a wrong value.
            stored = stored * 16 + static_cast<std::uint32_t>(d < 0 ? 0 : d);
        }
        const std::string_view after = checkLine.substr(8);
        // Only a single '\n' may follow the eight digits; anything else, even a space, makes the
        // line malformed.
        if (!digits || !(after.empty() || after == "\n")) {
            read.error = "the backup's integrity check is malformed";
            return read;
        }
        if (stored != Crc32(text.substr(0, checkAt))) {
            read.error = "the backup is corrupted: its integrity check fails";
            return read;
        }
    } else {
        read.error = "the backup's integrity check is malformed";
        return read;
    }

    std::string_view rest = text.substr(0, checkAt);
    std::string_view line;
    Backup backup;
    std::string serial;
    bool sawMagic = false;
    std::size_t blockRows = 0;
    while (NextLine(rest, line)) {
        if (!sawMagic) {
            // The first line must be the magic. An empty body never sets sawMagic, and it ends up
            // refused as an incomplete block.
            if (line != kMagic) {
                read.error = "not a kelm9dmaster backup";
                return read;
            }
            sawMagic = true;
        } else if (StartsWith(line, "block: ")) {
            // A row beyond kBlockLines is refused. Lines that match none of these prefixes, such
            // as product-code and field, are skipped.
            if (blockRows == kBlockLines || !ParseBlockLine(line, blockRows, backup.block)) {
                read.error = "the backup's block is malformed";
                return read;
            }
            ++blockRows;
        } else if (StartsWith(line, "serial: ")) {
            // A repeated header line overwrites the earlier one, so the last one wins.
            serial = line.substr(8);
        } else if (StartsWith(line, "time: ")) {
            backup.timeUtc = line.substr(6);
        } else if (StartsWith(line, "port: ")) {
            backup.port = line.substr(6);
        } else if (StartsWith(line, "program: ")) {
            backup.programVersion = line.substr(9);
        }
    }
    if (blockRows != kBlockLines) {
        read.error = "the backup's block is incomplete";
        return read;
    }
    // Ties the human-readable serial line to the block itself, so a header naming another detector
    // is refused even when the check matches.
    if (serial != BlockSerialText(backup.block)) {
        read.error = "the backup's serial number does not match its block";
        return read;
    }
    read.backup = std::move(backup);
    return read;
}

}  // namespace kelm9d
