// Every text the window's logic writes, in one place, as the detector's
// service technicians know them. The texts of the transactions every front
// end shares are the session's (session/session_texts.h).
#pragma once

#include "session/session_texts.h"

namespace kelm9d::text {

inline constexpr const char* kApplicationName = "Kelm9dMaster";

// Status line.
inline constexpr const char* kSendRead = "Send read command ...";
inline constexpr const char* kSendWrite = "Send write command ...";
inline constexpr const char* kSendWriteRom = "Send write ROM command ...";
inline constexpr const char* kSendReset = "Send reset command ...";
inline constexpr const char* kQueryTemperature = "Query Temperature ...";
inline constexpr const char* kQueryReadBoardVersion = "Query READ-board version ...";
inline constexpr const char* kSendReadFile = "Send read file command ...";
inline constexpr const char* kReadFileSucceeded = "Read file parameters is successful.";
inline constexpr const char* kReadFileFailed = "Read file parameters failed.";

// Message boxes.
inline constexpr const char* kConnectionFailed = "Detector Connection failed!";

// Lists.
inline constexpr const char* kTriggerModes[] = {"Outer", "Inner", "Software", "PREP"};
inline constexpr const char* kPanelFormats[] = {"1717", "1417"};

}  // namespace kelm9d::text
