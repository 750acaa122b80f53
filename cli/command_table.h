// The program's commands and options, in one table: the script commands
// (kelm9dmaster COMMAND), the batch host's commands (kelm9dmaster --batch),
// and every option with the forms of the program that take it. The parser
// (cli/command_line.h), --help, each command's help, the batch host's help
// and the manual page's synopsis all come from here, so that none of them can
// list what the program does not accept, or leave out what it does.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "batch/batch_options.h"

namespace kelm9d {

enum class CliCommandId {
    kRead,
    kWrite,
    kWriteRom,
    kBackup,
    kRestore,
    kRestoreRom,
    kVerify,
    kTemperature,
    kVersion,
    kReset,
    kPorts,
    kDoctor,
    kHelp,
    kHistory,
    kDiff,
    kReport,
    kCompletion,
};

enum class CliOptionId : unsigned {
    kPort,
    kWaitPort,
    kFormat,
    kJson,
    kTrace,
    kYes,
    kDryRun,
    kNoBackup,
    kOtherDetector,
    kBatch,
    kKeepGoing,
    kListPorts,
    kHelp,
    kVersion,
    kStatus,
    kCheck,
    kHtml,
    kExpectSerial,
};

// A set of options, one bit per CliOptionId.
using CliOptionSet = unsigned;
[[nodiscard]] constexpr CliOptionSet OptionBit(CliOptionId id) {
    return 1U << static_cast<unsigned>(id);
}

// What follows a command's name.
enum class CliOperand {
    kNone,
    kOptionalFile,
    kFile,
    kOptionalCommand,
    kOptionalSerial,  // a detector's serial number
    kSerial,
    kTwoFiles,  // A and B; B may stand aside for --port
    kShell,     // completion's bash, zsh or fish
};

struct CliOptionSpec {
    CliOptionId id;
    std::string_view name;       // "--port"
    std::string_view shortName;  // "-p"; empty when there is none
    std::string_view valueName;  // "NAME"; empty for a switch
    std::string_view summary;    // one line, for the help
};

struct CliCommandSpec {
    CliCommandId id;
    std::string_view name;
    std::string_view summary;      // one line, for the list of commands
    std::string_view description;  // what it does and prints, for its own help
    CliOperand operand;
    CliOptionSet options;  // the options it takes
};

struct BatchCommandSpec {
    std::string_view name;
    BatchAction action;
    int button;  // kClick: the button's control id
    CliOperand operand;
    std::string_view summary;
};

// An option an earlier version had, and what to use instead.
struct RemovedOptionSpec {
    std::string_view name;
    std::string_view message;
};

[[nodiscard]] std::span<const CliCommandSpec> CliCommands();
[[nodiscard]] std::span<const CliOptionSpec> CliOptions();
[[nodiscard]] std::span<const BatchCommandSpec> BatchCommands();
[[nodiscard]] std::span<const RemovedOptionSpec> RemovedOptions();
[[nodiscard]] const CliCommandSpec* FindCliCommand(std::string_view name);
[[nodiscard]] const BatchCommandSpec* FindBatchCommand(std::string_view name);
[[nodiscard]] const CliOptionSpec& OptionSpec(CliOptionId id);

// What the forms of the program without a script command take.
[[nodiscard]] CliOptionSet BatchHostOptions();  // kelm9dmaster --batch ... COMMAND...
[[nodiscard]] CliOptionSet ListPortsOptions();  // kelm9dmaster --list-ports
[[nodiscard]] CliOptionSet ProgramOptions();    // kelm9dmaster --help, --version

// The panel formats --format takes, and the shells `completion` writes for.
[[nodiscard]] std::span<const std::string_view> PanelFormats();
[[nodiscard]] std::span<const std::string_view> CompletionShells();

// The one range of --wait-port, wherever it is given: whole seconds, 0 to a day.
inline constexpr long kMaxWaitPortSeconds = 24L * 60 * 60;

[[nodiscard]] std::string ProgramHelp();
[[nodiscard]] std::string CommandHelp(const CliCommandSpec& command);
[[nodiscard]] std::string BatchHelp();
// "write-rom", "backup [FILE]", "restore FILE": the command as it is typed.
[[nodiscard]] std::string CommandSynopsis(const CliCommandSpec& command);
[[nodiscard]] std::string VersionText();
// The manual page's SYNOPSIS section, in roff, from ".SH SYNOPSIS" on.
[[nodiscard]] std::string ManSynopsis();

}  // namespace kelm9d
