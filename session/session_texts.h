// The texts of the detector session's transactions, in one place: the
// window shows them in its status line and boxes, the command line and the
// batch host print them.
#pragma once

namespace kelm9d::text {

// Read, write and ROM write each pair a success text with a failure text, and only the ROM write
// also has a cancelled one.
inline constexpr const char* kReadSucceeded = "Read parameters is successful.";
inline constexpr const char* kReadFailed = "Read parameters failed.";
inline constexpr const char* kWriteSucceeded = "Write parameters is successful.";
inline constexpr const char* kWriteFailed = "Write parameters failed.";
inline constexpr const char* kWriteRomSucceeded = "Write ROM parameters is successful.";
inline constexpr const char* kWriteRomFailed = "Write ROM parameters failed.";
inline constexpr const char* kWriteRomCancelled = "Write ROM parameters cancelled.";
inline constexpr const char* kQueryTemperatureFailed = "Query Temperature failed.";
inline constexpr const char* kQueryReadBoardVersionFailed = "Query READ-board version failed.";
inline constexpr const char* kConnectionLost = "The connection to the detector was lost.";
// CheckWriteValues returns this for a PGA above 7 and kExpWindowError for an exposure window under
// 5000, and it checks PGA first.
inline constexpr const char* kPgaError = "PGA Parameter is error!";
inline constexpr const char* kExpWindowError =
    "The input value of Exp Window should greater than 5000";
inline constexpr const char* kReadBeforeWriting =
    "Read parameters from the detector before writing.";
// These are the ROM preview's pieces: a question, the line shown when no field changed, and two
// prefixes that end in a space so the serial number or backup path can follow directly.
inline constexpr const char* kRomPreviewQuestion =
    "Write these parameters into the detector's ROM?";
inline constexpr const char* kRomPreviewNoChange = "(no field changes)";
inline constexpr const char* kRomPreviewSerial = "Serial number kept: ";
inline constexpr const char* kRomPreviewBackup = "Backup: ";
// This heading ends in a colon so that a list of differences can follow it.
inline constexpr const char* kReadBackDiffers =
    "The parameter set read back differs from the one written:";
inline constexpr const char* kReadBackMissing =
    "The parameter set could not be read back to verify the write.";
// The reason the backup failed is appended after the colon and space.
inline constexpr const char* kBackupFailed = "The parameter set could not be backed up: ";
inline constexpr const char* kWriteRomWithoutBackup =
    "Write into the detector's ROM without a backup?";
// It ends in a space so that the other detector's identity can be appended.
inline constexpr const char* kBackupOfOtherDetector = "The backup belongs to the detector ";
inline constexpr const char* kBackupSaved = "Backup saved: ";
inline constexpr const char* kDetectorDiffersFromBackup =
    "The detector's parameter set differs from the backup:";

// Added by the session's own safety rules.
inline constexpr const char* kRomPreviewComparedWith =
    "Compared with the detector's working memory: its ROM cannot be read without a reset.";
// It is worded for a missing acknowledgement: the working-memory write is reported as done, and
// only the ROM's content is left open.
inline constexpr const char* kRomNotAcknowledged =
    "The detector did not acknowledge the ROM write. Its working memory holds the parameters "
    "written; whether its ROM does is unknown.";
// A ROM write finds the set changed after its preview was shown.
inline constexpr const char* kChangedWhileAsked = "The parameters of the detector on ";
// This closes the message opened by kChangedWhileAsked and the port name, giving "The parameters
// of the detector on com1 changed while the preview was open...".
inline constexpr const char* kChangedWhileAskedEnd =
    " changed while the preview was open. Nothing was written. Read it first.";
// This starts the message OtherDetectorText builds: this text, the port,
// kOtherDetectorOnPortMiddle, then both detector descriptions.
inline constexpr const char* kOtherDetectorOnPort = "The detector on ";
inline constexpr const char* kOtherDetectorOnPortMiddle =
    " is not the one whose parameters are shown (serial number ";
// A script's expected serial number is not the detector's.
inline constexpr const char* kWrongSerialHas = " has the serial number ";
// This closes a message in which the serial number follows kWrongSerialHas.
inline constexpr const char* kWrongSerialEnd = ". Nothing was written.";
inline constexpr const char* kUseOtherDetectorBackup =
    "Write another detector's backup into this one?";

// The service log.
inline constexpr const char* kLastService = "Last service: ";
inline constexpr const char* kServiceLogFailed = "The service log could not be written: ";
// The line number is appended after the colon, and kServiceLogTornLineKept then closes the
// sentence.
inline constexpr const char* kServiceLogTornLine =
    "The service log ended in an incomplete line, left by an interrupted program: line ";
inline constexpr const char* kServiceLogTornLineKept =
    ". It was kept as it was; the new entry follows it.";

}  // namespace kelm9d::text
