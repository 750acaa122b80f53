#include "cli/command_table.h"

#include <algorithm>
#include <array>

#include "ui/outcome_codes.h"
#include "version/program_version.h"

namespace kelm9d {
namespace {

constexpr std::array<CliCommandSpec, 12> kCommands = {{
    {CliCommandId::kRead, "read", "print the detector's parameter set",
     "Starts as the window's Start does and prints the parameter set the detector\n"
     "answered: every field by name with its raw slot value and, where the window\n"
     "shows one, the shown text and unit; then the serial number, the product and\n"
     "the status values (temperature, READ-board version, inner delay).",
     true},
    {CliCommandId::kWrite, "write", "write the factory profile into working memory",
     "Starts, then writes the factory profile into the detector's working memory as\n"
     "the window's Write does: the detector is read again first, that set is backed\n"
     "up and must be the detector Start read, and the set is read back afterwards\n"
     "and compared. Prints the fields that change, the backup's path and whether the\n"
     "read-back matched, with the fields that differ.",
     true, CliOperand::kNone, kRuleDryRun},
    {CliCommandId::kWriteRom, "write-rom", "write the factory profile into ROM",
     "Starts, then writes the factory profile into the detector's ROM as the\n"
     "window's Write(ROM) does: the detector is read again, that set backed up, and\n"
     "the preview (each field that changes, from the detector's working memory to\n"
     "the value written) asked on a terminal, [y/N]. Without a terminal only --yes\n"
     "confirms it; otherwise nothing is written (exit 6). When no backup can be\n"
     "saved, nothing is written unless --no-backup is given. Prints the backup's\n"
     "path and whether the read-back matched; succeeds only when it did.",
     true, CliOperand::kNone, kRuleYes | kRuleDryRun | kRuleNoBackup},
    {CliCommandId::kBackup, "backup", "save the detector's parameter set",
     "Starts, then saves the parameter set Start read as a backup: to FILE, or into\n"
     "the backup folder (one file per distinct set). Prints the backup's path.\n"
     "Never replaces anything: when FILE exists the backup is refused.",
     true, CliOperand::kOptionalFile},
    {CliCommandId::kRestore, "restore", "write a backup into working memory",
     "Starts, then writes the parameter set of the backup FILE into the detector's\n"
     "working memory, as a write does: backup of the current set first, read-back\n"
     "after. The connected detector keeps its own serial number and date, and the\n"
     "backup's values meet the checks a write meets. A backup whose check fails is\n"
     "refused; one of another detector is refused unless --other-detector is given.",
     true, CliOperand::kFile, kRuleDryRun | kRuleOtherDetector},
    {CliCommandId::kRestoreRom, "restore-rom", "write a backup into ROM",
     "Starts, then writes the parameter set of the backup FILE into the detector's\n"
     "ROM under the rules of write-rom (--yes, --no-backup) and of restore (the\n"
     "serial number and date kept, the checks of a write). A backup whose check\n"
     "fails is refused; one of another detector is refused unless --other-detector\n"
     "is given.",
     true, CliOperand::kFile, kRuleYes | kRuleDryRun | kRuleNoBackup | kRuleOtherDetector},
    {CliCommandId::kVerify, "verify", "compare the detector with a backup",
     "Starts, then compares the parameter set Start read with the backup FILE, as\n"
     "a write's read-back does (block bytes 50, 51, 75 and 77 aside), and lists\n"
     "each field that differs with the backup's value and the detector's. Exits 5\n"
     "when they differ. A backup whose check fails is refused; one of another\n"
     "detector is refused unless --other-detector is given.",
     true, CliOperand::kFile, kRuleOtherDetector},
    {CliCommandId::kTemperature, "temperature", "query the detector's temperature",
     "Starts, then queries the temperature as the window's hidden Temperature\n"
     "button does, and prints it.",
     true},
    {CliCommandId::kVersion, "version", "query the READ-board version",
     "Starts, then queries the READ board's version as the window's hidden button\n"
     "does, and prints it.",
     true},
    {CliCommandId::kReset, "reset", "send the reset command",
     "Starts, then sends the reset command, which reloads the detector's working\n"
     "memory from its ROM. The detector does not answer a reset.",
     true},
    {CliCommandId::kPorts, "ports", "list the serial ports present",
     "Lists the serial ports present, without opening any of them: name, device,\n"
     "driver, USB identity and whether this user may open it.",
     false},
    {CliCommandId::kDoctor, "doctor", "say what stands between you and a working port",
     "Lists the serial ports present with their permissions and groups, then checks\n"
     "the chosen port (--port, else the first port the window would offer): whether\n"
     "you are in the group that may open it, whether another program holds it and\n"
     "which, whether ModemManager is running and kept away from it. Last, unless\n"
     "another program holds it, it opens the port as Start does (DTR and RTS pulse)\n"
     "and closes it again. Prints a fix for each problem; succeeds only when the port\n"
     "opened.",
     true},
}};

constexpr std::array<CliOptionSpec, 14> kOptions = {{
    {"--port", "NAME",
     "the port: com1 ... com255, a device path or rfc2217://HOST:PORT (default com1)"},
    {"--format", "F", "panel format for the parameter file: 1717 (default) or 1417"},
    {"--json", "", "print one JSON object for the run instead of text"},
    {"--trace", "FILE", "write every byte on the line to FILE, with times ('-': standard error)"},
    {"--yes", "", "answer the ROM preview Yes without a terminal", kRuleYes},
    {"-y", "", "the same as --yes", kRuleYes},
    {"--dry-run", "", "read the detector and show what a write would change; send nothing",
     kRuleDryRun},
    {"-n", "", "the same as --dry-run", kRuleDryRun},
    {"--no-backup", "", "let a ROM write go on when no backup can be saved", kRuleNoBackup},
    {"--other-detector", "", "let a restore or verify use another detector's backup",
     kRuleOtherDetector},
    {"--wait-port", "SECONDS", "wait up to SECONDS for the port to appear before starting"},
    {"--help", "", "show the help of the program, or of the command given"},
    {"--version", "", "show the program's version"},
    {"-h", "", "the same as --help"},
}};

void AppendOptionLine(std::string& text, const CliOptionSpec& option) {
    std::string left = "  " + std::string(option.name);
    if (!option.valueName.empty()) {
        left += " " + std::string(option.valueName);
    }
    left.resize(std::max<std::size_t>(left.size() + 1, 22), ' ');
    text += left + std::string(option.summary) + "\n";
}

}  // namespace

std::span<const CliCommandSpec> CliCommands() {
    return kCommands;
}

std::span<const CliOptionSpec> CliOptions() {
    return kOptions;
}

const CliCommandSpec* FindCliCommand(std::string_view name) {
    for (const CliCommandSpec& command : kCommands) {
        if (command.name == name) {
            return &command;
        }
    }
    return nullptr;
}

const CliOptionSpec* FindCliOption(std::string_view name) {
    for (const CliOptionSpec& option : kOptions) {
        if (option.name == name) {
            return &option;
        }
    }
    return nullptr;
}

std::string ProgramHelp() {
    std::string text =
        "usage: kelm9dmaster                     open the window\n"
        "       kelm9dmaster COMMAND [OPTIONS]   run one command for a script\n"
        "       kelm9dmaster --batch ...         click the window's buttons in order\n"
        "                                        (kelm9dmaster --batch --help)\n"
        "\n"
        "Each command opens the port, reads the detector as Start does, runs its one\n"
        "transaction and releases the port.\n"
        "\n"
        "commands:\n";
    for (const CliCommandSpec& command : kCommands) {
        std::string left = "  " + CommandSynopsis(command);
        left.resize(std::max<std::size_t>(left.size() + 1, 22), ' ');
        text += left + std::string(command.summary) + "\n";
    }
    text += "\noptions:\n";
    for (const CliOptionSpec& option : kOptions) {
        AppendOptionLine(text, option);
    }
    text += "\nexit status:\n" + ExitStatusHelp();
    text += "\n'kelm9dmaster COMMAND --help' describes one command.\n";
    return text;
}

std::string CommandSynopsis(const CliCommandSpec& command) {
    switch (command.operand) {
        case CliOperand::kNone:
            break;
        case CliOperand::kOptionalFile:
            return std::string(command.name) + " [FILE]";
        case CliOperand::kFile:
            return std::string(command.name) + " FILE";
    }
    return std::string(command.name);
}

std::string CommandHelp(const CliCommandSpec& command) {
    std::string text = "usage: kelm9dmaster " + CommandSynopsis(command) + " [OPTIONS]\n\n" +
                       std::string(command.description) + "\n\noptions:\n";
    for (const CliOptionSpec& option : kOptions) {
        const bool portOption = option.name == "--port" || option.name == "--format" ||
                                option.name == "--trace" || option.name == "--wait-port";
        if ((portOption && !command.opensPort) || option.name == "--version" ||
            (option.rule != 0 && (command.rules & option.rule) == 0)) {
            continue;
        }
        AppendOptionLine(text, option);
    }
    text += "\nexit status:\n" + ExitStatusHelp();
    return text;
}

std::string VersionText() {
    return std::string("kelm9dmaster ") + kProgramVersion + "\n";
}

}  // namespace kelm9d
