// The program's command line, parsed by CLI11 from the one table of commands
// and options (cli/command_table.h):
//   kelm9dmaster                                the window
//   kelm9dmaster [--trace FILE] [-platform ...] the window, the wire traced;
//                                               its toolkit's own arguments
//   kelm9dmaster COMMAND [OPTIONS] [FILE]       one command for a script
//   kelm9dmaster history [SERIAL], report SERIAL, diff A [B]
//   kelm9dmaster help [COMMAND]
//   kelm9dmaster --batch [OPTIONS] COMMAND...   the batch host
//   kelm9dmaster --list-ports [--json]
// Options may stand before or after the command, as `--name value`,
// `--name=value` or a short form (`-p NAME`, `-y`, `-n`, `-h`, `-V`); after
// `--` every argument is a command or a file. A command refuses the options
// it does not take.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "batch/batch_options.h"
#include "cli/command_table.h"
#include "session/confirmation_policy.h"

namespace kelm9d {

struct CliRequest {
    const CliCommandSpec* command = nullptr;
    std::optional<std::string> port;   // into the port selector; else what set-up chose
    std::optional<std::string> trace;  // a file, or "-" for standard error
    std::optional<std::string> file;   // the command's FILE, never empty
    std::optional<std::chrono::seconds> waitPort;
    bool json = false;
    ConfirmationFlags confirm;                // --yes, --no-backup, --other-detector
    bool dryRun = false;                      // --dry-run
    bool status = false;                      // --status: read asks for the status values
    std::optional<std::string> expectSerial;  // --expect-serial SERIAL

    // The service history's commands.
    std::optional<std::string> second;  // diff's B
    std::optional<std::string> serial;  // history's and report's SERIAL, never empty
    bool check = false;                 // --check
    std::optional<std::string> html;    // --html FILE
};

struct WindowRequest {
    std::optional<std::string> trace;      // --trace FILE
    std::vector<std::string> toolkitArgs;  // handed to the window toolkit as they are
};

struct CommandLine {
    enum class Mode { kWindow, kCommand, kBatch, kListPorts, kHelp, kVersion, kUsageError };
    Mode mode = Mode::kUsageError;
    CliRequest request;    // kCommand; kUsageError: the command named, if any
    BatchOptions batch;    // kBatch
    WindowRequest window;  // kWindow
    // kListPorts: print JSON; kUsageError: report the error as JSON too.
    bool json = false;
    // kHelp (help, or a completion script) and kVersion: what to print;
    // kUsageError: what was wrong.
    std::string text;
    // kUsageError: the command line whose help says what is accepted there.
    std::string helpCommand = "kelm9dmaster --help";
};

// `args` are the arguments after the program name.
[[nodiscard]] CommandLine ParseCommandLine(const std::vector<std::string>& args);

}  // namespace kelm9d
