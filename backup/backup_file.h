// A backup of one detector's parameter set, as a text file: the exact 128
// block bytes, who and when, an integrity check, and every field in
// readable form. Pure: text in, values out, and back.
//
//   kelm9dmaster backup 1
//   serial: KX23110500017
//   product-code: 12
//   time: 2024-05-01T12:00:00Z
//   port: com1
//   program: 0.1.0
//   block: 07 0C 90 2A 2C 03 02 09 11 22 17 0B 05 E1 E2 E3     (8 lines of 16)
//   field: Time Span: 2500 ms [TIME_SPAN]                       (one per field)
//   check: crc32 1A2B3C4D
//
// The check is the CRC-32 (IEEE) of every byte before the check line. Only
// the block lines are read back; the rest is for people, and covered by the
// check all the same.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "params/parameter_block.h"

namespace kelm9d {

struct Backup {
    ParameterBlock block{};
    std::string timeUtc;  // "2024-05-01T12:00:00Z"
    std::string port;
    std::string programVersion;
};

std::string FormatBackup(const Backup& backup);

struct BackupRead {
    std::optional<Backup> backup;  // nullopt: refused
    std::string error;             // why, in the operator's words
};

// Refuses anything but an intact backup: a failed check, a missing or
// malformed line, a serial-number line that does not match the block.
BackupRead ParseBackup(std::string_view text);

// The serial number a block carries, as the backup names it.
std::string BlockSerialText(const ParameterBlock& block);

}  // namespace kelm9d
