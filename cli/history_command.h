// history [SERIAL] [--check]: one detector's service log, the detectors
// with a log on this machine, or whether the logs are as they were
// appended. Reads the logs and the backups they name; opens no port.
#pragma once

#include <optional>
#include <string>

#include "cli/command_result.h"

namespace kelm9d {

// The logs are in `folder`; `serial` as typed, or none for every detector.
// --check gives exit status 5 when a log's chain breaks, naming the first
// line that breaks it, and 1 when a log cannot be read.
[[nodiscard]] CliResult RunHistory(const std::string& folder,
                                   const std::optional<std::string>& serial, bool check);

}  // namespace kelm9d
