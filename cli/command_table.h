// The command line's commands and options, in one table. --help, each
// command's help, --version and the manual page all come from here, so that
// none of them can list what the program does not accept, or leave out what
// it does.
#pragma once

#include <span>
#include <string>
#include <string_view>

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
};

// The options that answer the session's questions, by the commands they
// apply to.
inline constexpr unsigned kRuleYes = 1U;            // --yes: the ROM preview
inline constexpr unsigned kRuleDryRun = 2U;         // --dry-run: any write
inline constexpr unsigned kRuleNoBackup = 4U;       // --no-backup: a ROM write
inline constexpr unsigned kRuleOtherDetector = 8U;  // --other-detector: a backup's owner

// Whether a command takes a FILE after its name.
enum class CliOperand { kNone, kOptionalFile, kFile };

struct CliOptionSpec {
    std::string_view name;       // "--port"
    std::string_view valueName;  // "NAME"; empty for a switch
    std::string_view summary;
    unsigned rule = 0;  // a kRule... option: offered only where it applies
};

struct CliCommandSpec {
    CliCommandId id;
    std::string_view name;
    std::string_view summary;      // one line, for the list of commands
    std::string_view description;  // what it does and prints, for its own help
    bool opensPort;                // --port, --format, --trace and --wait-port apply
    CliOperand operand = CliOperand::kNone;
    unsigned rules = 0;  // the kRule... options that apply to it
};

[[nodiscard]] std::span<const CliCommandSpec> CliCommands();
[[nodiscard]] std::span<const CliOptionSpec> CliOptions();
[[nodiscard]] const CliCommandSpec* FindCliCommand(std::string_view name);
[[nodiscard]] const CliOptionSpec* FindCliOption(std::string_view name);

[[nodiscard]] std::string ProgramHelp();
[[nodiscard]] std::string CommandHelp(const CliCommandSpec& command);
// "write-rom", "backup [FILE]", "restore FILE": the command as it is typed.
[[nodiscard]] std::string CommandSynopsis(const CliCommandSpec& command);
[[nodiscard]] std::string VersionText();

}  // namespace kelm9d
