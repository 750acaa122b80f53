// The command line for scripts: kelm9dmaster COMMAND [OPTIONS]. Options may
// stand before or after the command.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_table.h"

namespace kelm9d {

struct CliRequest {
    const CliCommandSpec* command = nullptr;
    std::optional<std::string> port;    // into the port selector; else what set-up chose
    std::optional<std::string> format;  // "1717" or "1417"
    std::optional<std::string> trace;   // a file, or "-" for standard error
    std::optional<std::string> file;    // the command's FILE, never empty
    bool json = false;
    bool yes = false;            // --yes
    bool dryRun = false;         // --dry-run
    bool noBackup = false;       // --no-backup
    bool otherDetector = false;  // --other-detector
    std::optional<std::chrono::seconds> waitPort;
};

struct CliParse {
    enum class Action { kRun, kHelp, kVersion, kUsageError };
    Action action = Action::kUsageError;
    CliRequest request;  // kRun; for kHelp, `command` names the command asked about
    std::string error;   // kUsageError: what was wrong
    bool json = false;   // --json was seen, so that even a usage error is reported as JSON
};

// `args` are the arguments after the program name.
[[nodiscard]] CliParse ParseCliCommandLine(const std::vector<std::string>& args);

}  // namespace kelm9d
