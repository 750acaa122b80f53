/*
 * Holds the constant tables behind the command line: script commands, options, batch commands,
 * panel formats, completion shells and removed options. It also builds the plain-text help and a
 * roff synopsis from those tables. Each option set is a bitmask made by OR-ing OptionBit of option
 * ids, and each command carries the set it accepts, so its help lists exactly the options it
 * accepts. OptionSpec finds an option by indexing kOptions with its id, which is why the table
 * must stay in id order; a static_assert enforces that at compile time. Name lookups are linear
 * scans that return null when nothing matches.
 */
#include "cli/command_table.h"

#include <algorithm>
#include <array>

#include "session/confirmation_policy.h"
#include "ui/control_ids.h"
#include "ui/outcome_codes.h"
#include "version/program_version.h"

namespace kelm9d {
namespace {

// Folds the ids into one mask by OR-ing each id's bit. An empty list gives 0, and a repeated id
// changes nothing. Because it is constexpr, every set below is fixed at compile time.
constexpr CliOptionSet Bits(std::initializer_list<CliOptionId> ids) {
    CliOptionSet set = 0;
    for (const CliOptionId id : ids) {
        set |= OptionBit(id);
    }
    return set;
}

using O = CliOptionId;
// Every command takes these; the ones that open a port take the port's too.
constexpr CliOptionSet kEvery = Bits({O::kJson, O::kHelp});
// The port-opening commands add --port, --wait-port and --trace to --json and --help. temperature,
// version, reset, doctor and diff take exactly these five.
constexpr CliOptionSet kOpensPort = kEvery | Bits({O::kPort, O::kWaitPort, O::kTrace});

// One entry per CliOptionId, placed at the index equal to its id, because OptionSpec reads the
// table by position. A new option must go at its id's place, or the build stops at the
// static_assert below. The fields are id, long name, short name (may be empty), value name (empty
// for a flag) and summary. A '\n' in a summary starts a continuation line, which Row indents to
// the summary column.
constexpr std::array<CliOptionSpec, 18> kOptions = {{
    {O::kPort, "--port", "-p", "NAME",
     "the port: comN, a device path, usb:VVVV:PPPP[:SERIAL]\n"
     "or rfc2217://HOST:PORT (a device server)\n"
     "(default: the first port listed)"},
    {O::kWaitPort, "--wait-port", "", "SECONDS",
     "wait up to SECONDS (0 to 86400) for the port of --port\n"
     "to be present first (a device server: to accept a\n"
     "connection)"},
    {O::kFormat, "--format", "", "F",
     "panel format of the parameter file read-file reads:\n1717 (default) or 1417"},
    {O::kJson, "--json", "", "", "print JSON instead of text"},
    {O::kTrace, "--trace", "", "FILE",
     "write every byte on the line to FILE, with times\n('-': standard error)"},
    {O::kYes, "--yes", "-y", "", "answer the ROM preview Yes without a terminal"},
    {O::kDryRun, "--dry-run", "-n", "",
     "read the detector and show what a write would change;\nsend nothing"},
    {O::kNoBackup, "--no-backup", "", "", "let a ROM write go on when no backup can be saved"},
    {O::kOtherDetector, "--other-detector", "", "",
     "let a restore or verify use another detector's backup"},
    {O::kBatch, "--batch", "", "", "click the window's buttons in order (--batch --help)"},
    {O::kKeepGoing, "--keep-going", "", "",
     "run the remaining commands after one fails; the exit\nstatus stays the first failure's"},
    {O::kListPorts, "--list-ports", "", "", "list the serial ports present, one a line"},
    {O::kHelp, "--help", "-h", "", "show the help of the program, or of the command given"},
    {O::kVersion, "--version", "-V", "", "show the program's version"},
    {O::kStatus, "--status", "", "",
     "also ask the detector for its temperature and READ-board\nversion"},
    {O::kCheck, "--check", "", "", "check that the service log is as it was appended"},
    {O::kHtml, "--html", "", "FILE", "write the report as an HTML page to FILE"},
    {O::kExpectSerial, "--expect-serial", "", "SERIAL",
     "go on only when the detector's serial number is SERIAL;\n"
     "otherwise nothing is written or saved (exit 6)"},
}};

// OptionSpec() finds an option by its id's place.
constexpr bool InIdOrder() {
    // Compares each entry's position with the numeric value of its id. The first mismatch makes
    // the check false.
    for (std::size_t i = 0; i < kOptions.size(); ++i) {
        if (static_cast<std::size_t>(kOptions[i].id) != i) {
            return false;
        }
    }
    return true;
}
// A misordered table fails the build instead of letting OptionSpec hand back another option's spec
// at run time.
static_assert(InIdOrder());

// Each entry holds the command id, the name typed on the command line, a one-line summary for the
// program help, and the full description CommandHelp prints. It then gives the operand kind, which
// decides the synopsis words and roff operand, and the options the command accepts. The order here
// is the order of the program help and the man synopsis. FindCliCommand takes the first entry
// whose name matches.
constexpr std::array<CliCommandSpec, 17> kCommands = {{
    {CliCommandId::kRead, "read", "print the detector's parameter set",
     "Starts as the window's Start does and prints the parameter set the detector\n"
     "answered: every field by name with its raw slot value and, where the window\n"
     "shows one, the shown text and unit; then the serial number, the product and\n"
     "the status values: the temperature and the READ-board version only with\n"
     "--status, which asks the detector for them, and the inner delay only when the\n"
     "detector sent one. A value not asked for is null in JSON, \"not asked\" in text.",
     CliOperand::kNone, kOpensPort | Bits({O::kStatus, O::kExpectSerial})},
    {CliCommandId::kWrite, "write", "write the factory profile into working memory",
     "Starts, then writes the factory profile into the detector's working memory as\n"
     "the window's Write does: the detector is read again first, that set is backed\n"
     "up and must be the detector Start read, and the set is read back afterwards\n"
     "and compared. Prints the fields that change, the backup's path and whether the\n"
     "read-back matched, with the fields that differ.",
     CliOperand::kNone, kOpensPort | Bits({O::kDryRun, O::kExpectSerial})},
    {CliCommandId::kWriteRom, "write-rom", "write the factory profile into ROM",
     "Starts, then writes the factory profile into the detector's ROM as the\n"
     "window's Write(ROM) does: the detector is read again, that set backed up, and\n"
     "the preview (each field that changes, from the detector's working memory to\n"
     "the value written) asked on a terminal, [y/N]. Without a terminal only --yes\n"
     "confirms it; otherwise nothing is written (exit 6). When no backup can be\n"
     "saved, nothing is written unless --no-backup is given. Prints the backup's\n"
     "path and whether the read-back matched; succeeds only when it did.",
     CliOperand::kNone, kOpensPort | Bits({O::kYes, O::kDryRun, O::kNoBackup, O::kExpectSerial})},
    {CliCommandId::kBackup, "backup", "save the detector's parameter set",
     "Starts, then saves the parameter set Start read as a backup: to FILE, or into\n"
     "the backup folder (one file per distinct set). Prints the backup's path.\n"
     "Never replaces anything: when FILE exists, or its folder cannot be written,\n"
     "it fails before the port is opened (exit 1).",
     CliOperand::kOptionalFile, kOpensPort | Bits({O::kExpectSerial})},
    {CliCommandId::kRestore, "restore", "write a backup into working memory",
     "Starts, then writes the parameter set of the backup FILE into the detector's\n"
     "working memory, as a write does: backup of the current set first, read-back\n"
     "after. The connected detector keeps its own serial number and date, and the\n"
     "backup's values meet the checks a write meets. A backup whose check fails is\n"
     "refused; one of another detector is refused unless --other-detector is given.",
     CliOperand::kFile, kOpensPort | Bits({O::kDryRun, O::kOtherDetector, O::kExpectSerial})},
    {CliCommandId::kRestoreRom, "restore-rom", "write a backup into ROM",
     "Starts, then writes the parameter set of the backup FILE into the detector's\n"
     "ROM under the rules of write-rom (--yes, --no-backup) and of restore (the\n"
     "serial number and date kept, the checks of a write). A backup whose check\n"
     "fails is refused; one of another detector is refused unless --other-detector\n"
     "is given.",
     CliOperand::kFile,
     kOpensPort | Bits({O::kYes, O::kDryRun, O::kNoBackup, O::kOtherDetector, O::kExpectSerial})},
    {CliCommandId::kVerify, "verify", "compare the detector with a backup",
     "Starts, then compares the parameter set Start read with the backup FILE, as\n"
     "a write's read-back does (block bytes 50, 51, 75 and 77 aside), and lists\n"
     "each field that differs with the backup's value and the detector's. Exits 5\n"
     "when they differ. A backup whose check fails is refused; one of another\n"
     "detector is refused unless --other-detector is given.",
     CliOperand::kFile, kOpensPort | Bits({O::kOtherDetector, O::kExpectSerial})},
    {CliCommandId::kTemperature, "temperature", "query the detector's temperature",
     "Starts, then queries the temperature as the window's hidden Temperature\n"
     "button does, and prints it.",
     CliOperand::kNone, kOpensPort},
    {CliCommandId::kVersion, "version", "query the READ-board version",
     "Starts, then queries the READ board's version as the window's hidden button\n"
     "does, and prints it.",
     CliOperand::kNone, kOpensPort},
    {CliCommandId::kReset, "reset", "send the reset command",
     "Starts, then sends the reset command, which reloads the detector's working\n"
     "memory from its ROM. The detector does not answer a reset.",
     CliOperand::kNone, kOpensPort},
    {CliCommandId::kPorts, "ports", "list the serial ports present",
     "Lists the serial ports present, without opening any of them: name, device,\n"
     "driver, USB identity and whether this user may open it.",
     CliOperand::kNone, kEvery},
    {CliCommandId::kDoctor, "doctor", "say what stands between you and a working port",
     "Lists the serial ports present with their permissions and groups, then checks\n"
     "the chosen port (--port, else the first port the window would offer): whether\n"
     "you are in the group that may open it, whether another program holds it and\n"
     "which, whether ModemManager is running and kept away from it. Last, unless\n"
     "another program holds it, it opens the port as Start does (DTR and RTS pulse),\n"
     "sends the read command once and closes the port again, and prints the serial\n"
     "number, product and date of the detector that answered. Prints a fix for each\n"
     "problem; succeeds only when the detector answered (exit 4 when the port opened\n"
     "but it did not, 3 when the port is unusable). Port names as Start takes them:\n"
     "comN, device paths (/dev/serial/by-id/...), usb:VVVV:PPPP[:SERIAL], rfc2217://.",
     CliOperand::kNone, kOpensPort},
    {CliCommandId::kHelp, "help", "describe the program, or one command",
     "Prints the help of the program, or of the COMMAND named: the same as\n"
     "'kelm9dmaster --help' and 'kelm9dmaster COMMAND --help'.",
     CliOperand::kOptionalCommand, Bits({O::kHelp})},
    {CliCommandId::kHistory, "history", "show a detector's service log",
     "Prints the service log of the detector with the serial number SERIAL, oldest\n"
     "entry first: when, who on which machine, the command and how it ended, the\n"
     "backup made before it, the fields it changed and the read-back. Without\n"
     "SERIAL, lists the detectors with a log on this machine and the last entry of\n"
     "each. With --check, checks instead that each log (SERIAL's, or every one) is\n"
     "as it was appended: every line chained to the one before and every backup an\n"
     "entry names unchanged; exits 5 naming the first line that breaks it. Opens no\n"
     "port.",
     CliOperand::kOptionalSerial, kEvery | Bits({O::kCheck})},
    {CliCommandId::kDiff, "diff", "compare two backups field by field",
     "Compares the backup A with the backup B, or with the detector on --port as it\n"
     "is now (read as Start reads it), field by field as the write preview shows\n"
     "differences: each field that differs, from A's value to the other's. Exits 5\n"
     "when they differ. Bytes that no field carries are named only when the fields\n"
     "are the same.",
     CliOperand::kTwoFiles, kOpensPort},
    {CliCommandId::kReport, "report", "write a detector's printable service report",
     "Writes the service report of the detector with the serial number SERIAL to\n"
     "the --html FILE, replacing it: one self-contained HTML page (no scripts, no\n"
     "external files, a print style sheet) with the detector, each entry of its\n"
     "service log with its read-back, whether the log holds as appended, and the\n"
     "backups its entries name. Opens no port.",
     CliOperand::kSerial, kEvery | Bits({O::kHtml})},
    {CliCommandId::kCompletion, "completion", "print a shell's completion script",
     "Prints the completion script of SHELL (bash, zsh or fish): the commands, each\n"
     "command's options, the values of --format, files where a FILE goes, and the\n"
     "ports present for --port (from 'kelm9dmaster --list-ports' as you type). The\n"
     "package installs them where each shell looks; to try one in a running bash:\n"
     "source <(kelm9dmaster completion bash).",
     CliOperand::kShell, Bits({O::kHelp})},
}};

// The --format values, exposed by PanelFormats(); the --format summary names 1717 as the default.
constexpr std::array<std::string_view, 2> kPanelFormats = {"1717", "1417"};
// The shells the completion command names, in the same order RoffOperand lists them.
constexpr std::array<std::string_view, 3> kCompletionShells = {"bash", "zsh", "fish"};

// Batch words, which are separate from the script commands even where the names match, such as
// read, write and restore. kClick entries carry the control id of the button to press; the other
// actions carry 0 there. The order here is the order BatchHelp lists them in.
constexpr std::array<BatchCommandSpec, 15> kBatchCommands = {{
    {"start", BatchAction::kClick, idc::kStart, CliOperand::kNone,
     "Start: open the port and read the detector"},
    {"stop", BatchAction::kClick, idc::kStop, CliOperand::kNone, "Stop: close the port"},
    {"read", BatchAction::kClick, idc::kRead, CliOperand::kNone, "Read: read the detector again"},
    {"write", BatchAction::kClick, idc::kWrite, CliOperand::kNone,
     "Write: the panel into working memory"},
    {"write-rom", BatchAction::kClick, idc::kWriteRom, CliOperand::kNone,
     "Write(ROM): the panel into ROM"},
    {"reset", BatchAction::kClick, idc::kReset, CliOperand::kNone, "Reset: send the reset command"},
    {"temperature", BatchAction::kClick, idc::kQueryTemperature, CliOperand::kNone,
     "the hidden Temperature button: query the temperature"},
    {"version", BatchAction::kClick, idc::kQueryReadBoardVersion, CliOperand::kNone,
     "the hidden button that queries the READ-board version"},
    {"read-file", BatchAction::kClick, idc::kReadFile, CliOperand::kNone,
     "Read(FILE): load the parameter file of the panel format"},
    {"exit", BatchAction::kClick, idc::kExit, CliOperand::kNone,
     "Exit: close the port and end; nothing may follow it"},
    {"show", BatchAction::kShow, 0, CliOperand::kNone, "print the panel"},
    {"wait-port", BatchAction::kWaitPort, 0, CliOperand::kNone,
     "wait up to 30 s for the port to be present (an adapter\n"
     "plugged in again), without opening it"},
    {"backup", BatchAction::kBackup, 0, CliOperand::kOptionalFile,
     "save the set shown, to FILE or into the backup folder"},
    {"restore", BatchAction::kRestore, 0, CliOperand::kFile,
     "write the backup FILE into working memory"},
    {"restore-rom", BatchAction::kRestoreRom, 0, CliOperand::kFile,
     "write the backup FILE into ROM"},
}};

// Pairs a removed option's name with the text kept for it, kForceIsGone; RemovedOptions() exposes
// the pairs.
constexpr std::array<RemovedOptionSpec, 1> kRemovedOptions = {{
    {"--force", kForceIsGone},
}};

// Everything `--batch` accepts, including --batch itself. --keep-going appears in no other set,
// and BatchHelp drops --batch when it lists these.
constexpr CliOptionSet kBatchHost =
    Bits({O::kBatch, O::kPort, O::kWaitPort, O::kFormat, O::kJson, O::kTrace, O::kYes, O::kDryRun,
          O::kNoBackup, O::kOtherDetector, O::kKeepGoing, O::kHelp});
// What `--list-ports` accepts: the flag itself, --json and --help.
constexpr CliOptionSet kListPorts = Bits({O::kListPorts, O::kJson, O::kHelp});
// Options valid with no command at all. ProgramHelp seeds its option list with them, so --version
// is listed even though no command takes it.
constexpr CliOptionSet kProgram = Bits({O::kHelp, O::kVersion, O::kJson});

// The column where every summary starts in the help rows. A left part that already reaches it
// pushes the summary onto its own line.
constexpr std::size_t kColumn = 26;

// Widens the text to kColumn, always keeping at least one space after it. Row only calls it when
// the text is shorter than kColumn, so the result there is exactly 26 characters wide.
std::string Padded(std::string left) {
    left.resize(std::max<std::size_t>(left.size() + 1, kColumn), ' ');
    return left;
}

// "  -p, --port NAME       the port: ..."; text of several lines is indented
// under the first, and starts on a line of its own when the left is too wide.
std::string Row(const std::string& left, std::string_view summary) {
    // Worked example: "-p, --port NAME" becomes "  -p, --port NAME" (18 characters) and is padded
    // to 26. "    --expect-serial SERIAL" plus the two leading spaces is 28 characters, so it gets
    // a newline and 26 spaces before its summary.
    std::string text = "  " + left;
    text = text.size() < kColumn ? Padded(text) : text + "\n" + std::string(kColumn, ' ');
    // After each newline in the summary, kColumn spaces are added so that continuation lines line
    // up under the first.
    for (const char c : summary) {
        text += c;
        if (c == '\n') {
            text += std::string(kColumn, ' ');
        }
    }
    return text + "\n";
}

// Walks kOptions rather than the set, so rows always appear in id order whatever order the ids
// were given to Bits. An option without a short name gets four spaces in place of "-x, ", which
// keeps the long names aligned.
std::string OptionRows(CliOptionSet set) {
    std::string text;
    for (const CliOptionSpec& option : kOptions) {
        if ((set & OptionBit(option.id)) == 0) {
            continue;
        }
        std::string left = option.shortName.empty() ? "    " : std::string(option.shortName) + ", ";
        left += option.name;
        if (!option.valueName.empty()) {
            left += " " + std::string(option.valueName);
        }
        text += Row(left, option.summary);
    }
    return text;
}

// Builds the synopsis words from a name and its operand, for example "diff" with kTwoFiles gives
// "diff A [B]". kNone breaks out of the switch to the bare name. BatchHelp reuses this for batch
// words.
std::string OperandText(std::string_view name, CliOperand operand) {
    switch (operand) {
        case CliOperand::kNone:
            break;
        case CliOperand::kOptionalFile:
            return std::string(name) + " [FILE]";
        case CliOperand::kFile:
            return std::string(name) + " FILE";
        case CliOperand::kOptionalCommand:
            return std::string(name) + " [COMMAND]";
        case CliOperand::kOptionalSerial:
            return std::string(name) + " [SERIAL]";
        case CliOperand::kSerial:
            return std::string(name) + " SERIAL";
        case CliOperand::kTwoFiles:
            return std::string(name) + " A [B]";
        case CliOperand::kShell:
            return std::string(name) + " SHELL";
    }
    return std::string(name);
}

// roff's minus sign for every dash, so that a name can be copied from the page.
std::string Roff(std::string_view text) {
    std::string roff;
    for (const char c : text) {
        roff += c == '-' ? std::string("\\-") : std::string(1, c);
    }
    return roff;
}

// Writes each option as an optional bracket: ".RB [ \-\-json ]" for a flag, or the bold name
// followed by an italic value for an option with a value. --help, --batch and --list-ports are
// skipped because ManSynopsis gives each its own line.
std::string RoffOptions(CliOptionSet set) {
    std::string text;
    for (const CliOptionSpec& option : kOptions) {
        if ((set & OptionBit(option.id)) == 0 || option.id == O::kHelp || option.id == O::kBatch ||
            option.id == O::kListPorts) {
            continue;
        }
        if (option.valueName.empty()) {
            text += ".RB [ " + Roff(option.name) + " ]\n";
        } else {
            text +=
                ".RB [ " + Roff(option.name) + "\n.IR " + std::string(option.valueName) + " ]\n";
        }
    }
    return text;
}

// Gives the roff form of an operand: italic FILE, SERIAL or A, square brackets when optional, and
// the three shell names spelled out for kShell. kNone yields an empty string.
std::string RoffOperand(CliOperand operand) {
    switch (operand) {
        case CliOperand::kNone:
            break;
        case CliOperand::kOptionalFile:
            return ".RI [ FILE ]\n";
        case CliOperand::kFile:
            return ".I FILE\n";
        case CliOperand::kOptionalCommand:
            return ".RI [ COMMAND ]\n";
        case CliOperand::kOptionalSerial:
            return ".RI [ SERIAL ]\n";
        case CliOperand::kSerial:
            return ".I SERIAL\n";
        case CliOperand::kTwoFiles:
            return ".I A\n.RI [ B ]\n";
        case CliOperand::kShell:
            return ".RB ( bash | zsh | fish )\n";
    }
    return "";
}

}  // namespace

// These accessors return spans over namespace-scope constexpr arrays, which have static storage,
// so the spans stay valid for the whole run.
std::span<const CliCommandSpec> CliCommands() {
    return kCommands;
}

std::span<const CliOptionSpec> CliOptions() {
    return kOptions;
}

std::span<const BatchCommandSpec> BatchCommands() {
    return kBatchCommands;
}

std::span<const RemovedOptionSpec> RemovedOptions() {
    return kRemovedOptions;
}

// Exact, case-sensitive linear search through kCommands. An unknown name gives nullptr, which the
// caller has to check.
const CliCommandSpec* FindCliCommand(std::string_view name) {
    const auto* found = std::find_if(kCommands.begin(), kCommands.end(),
                                     [&](const CliCommandSpec& c) { return c.name == name; });
    return found != kCommands.end() ? found : nullptr;
}

// Same search over the batch words. Because the two tables are searched separately, "write"
// resolves to a script command or a batch click depending on which lookup is used.
const BatchCommandSpec* FindBatchCommand(std::string_view name) {
    const auto* found = std::find_if(kBatchCommands.begin(), kBatchCommands.end(),
                                     [&](const BatchCommandSpec& c) { return c.name == name; });
    return found != kBatchCommands.end() ? found : nullptr;
}

// Indexes by the id's numeric value without a bounds check. This is correct only because of the
// id-order static_assert, and the id must be one of the 18 in the table.
const CliOptionSpec& OptionSpec(CliOptionId id) {
    return kOptions[static_cast<std::size_t>(id)];
}

std::span<const std::string_view> PanelFormats() {
    return kPanelFormats;
}

std::span<const std::string_view> CompletionShells() {
    return kCompletionShells;
}

CliOptionSet BatchHostOptions() {
    return kBatchHost;
}

CliOptionSet ListPortsOptions() {
    return kListPorts;
}

CliOptionSet ProgramOptions() {
    return kProgram;
}

// Starts with a fixed usage block, then one row per command in table order. The option section
// covers the union of kProgram and every command's set. Options that only the batch host or
// --list-ports take, such as --format and --keep-going, are not listed here; the usage lines point
// to them instead.
std::string ProgramHelp() {
    std::string text =
        "usage: kelm9dmaster                     open the window\n"
        "       kelm9dmaster COMMAND [OPTIONS]   run one command for a script\n"
        "       kelm9dmaster help [COMMAND]      describe the program or one command\n"
        "       kelm9dmaster --batch ...         click the window's buttons in order\n"
        "                                        (kelm9dmaster --batch --help)\n"
        "       kelm9dmaster --list-ports [--json]\n"
        "                                        list the serial ports present\n"
        "\n"
        "Each command opens the port, reads the detector as Start does, runs its one\n"
        "transaction and releases the port.\n"
        "history, report and diff of two backups read files only: the service log\n"
        "and the backups.\n"
        "\n"
        "commands:\n";
    // Starts from kProgram so the options that need no command are listed too. Each command's bits
    // are OR-ed in, so an option shared by many commands appears only once.
    CliOptionSet taken = kProgram;
    for (const CliCommandSpec& command : kCommands) {
        text += Row(CommandSynopsis(command), command.summary);
        taken |= command.options;
    }
    text += "\noptions (each command's help says which it takes):\n" + OptionRows(taken);
    // Ends with the exit status table from ExitStatusHelp, which is the same text every command's
    // help ends with.
    text += "\nexit status:\n" + ExitStatusHelp();
    text += "\n'kelm9dmaster help COMMAND' describes one command.\n";
    return text;
}

// For example, backup with kOptionalFile gives "backup [FILE]".
std::string CommandSynopsis(const CliCommandSpec& command) {
    return OperandText(command.name, command.operand);
}

// Lists only the command's own options. Help for "ports" shows just --json and --help, while help
// for "write-rom" adds --port, --wait-port, --trace, --yes, --dry-run, --no-backup and
// --expect-serial.
std::string CommandHelp(const CliCommandSpec& command) {
    return "usage: kelm9dmaster " + CommandSynopsis(command) + " [OPTIONS]\n\n" +
           std::string(command.description) + "\n\noptions:\n" + OptionRows(command.options) +
           "\nexit status:\n" + ExitStatusHelp();
}

// The option rows are kBatchHost with the --batch bit masked out, because the usage line already
// shows --batch. --keep-going and --format are listed here.
std::string BatchHelp() {
    std::string text =
        "usage: kelm9dmaster --batch [OPTIONS] COMMAND...\n"
        "\n"
        "Runs the window's set-up without a window, then each COMMAND as a click on its\n"
        "button, in order, and ends as Exit does. After each command it reports the\n"
        "status line, the value a query fetched and every message box; with --json,\n"
        "one JSON object per command.\n"
        "\n"
        "options:\n" +
        OptionRows(kBatchHost & ~OptionBit(O::kBatch)) + "\ncommands:\n";
    // One row per batch word with its operand words, for example "restore FILE" or "backup
    // [FILE]", each aligned by Row like the option rows.
    for (const BatchCommandSpec& command : kBatchCommands) {
        text += Row(OperandText(command.name, command.operand), command.summary);
    }
    text +=
        "\n"
        "Every write first reads the detector again: that set is backed up, compared with\n"
        "what is written (preview:), and must be the detector whose set was shown.\n"
        "write-rom and restore-rom ask before writing, on a terminal; every write is read\n"
        "back and compared (verified:), and succeeds only when it matches.\n"
        "\n"
        "Backup files are checked before anything runs: a restore's must be readable, a\n"
        "backup's must not exist yet (exit 1).\n"
        "\n"
        "The run stops at the first command that fails or whose button is disabled;\n"
        "--keep-going runs the rest. A failed command's status, messages and error go to\n"
        "standard error; what it showed and saved stays on standard output.\n"
        "\n"
        "Exit status: that of the first command that did not succeed, else 0:\n" +
        ExitStatusHelp();
    return text;
}

// The program name, one space, kProgramVersion and a newline, as printed by --version.
std::string VersionText() {
    return std::string("kelm9dmaster ") + kProgramVersion + "\n";
}

// A roff SYNOPSIS section. A bare program name stands for the window. Then come one .br-separated
// form per command and the --trace, --list-ports and --batch forms, and last a choice between
// --help and --version. Dashes in names go through Roff so the rendered page can be copied.
std::string ManSynopsis() {
    std::string text =
        ".SH SYNOPSIS\n"
        ".B kelm9dmaster\n";
    for (const CliCommandSpec& command : kCommands) {
        // For example, temperature renders as its name followed by "[--port NAME] [--wait-port
        // SECONDS] [--json] [--trace FILE]" in id order. --help is dropped by RoffOptions.
        text += ".br\n.B kelm9dmaster " + Roff(command.name) + "\n" + RoffOperand(command.operand) +
                RoffOptions(command.options);
    }
    text += ".br\n.B kelm9dmaster " + Roff("--trace") + "\n.I FILE\n";
    // Since RoffOptions skips --list-ports and --help, this line shows only the flag and an
    // optional --json.
    text += ".br\n.B kelm9dmaster " + Roff("--list-ports") + "\n" + RoffOptions(kListPorts);
    // The batch form lists every kBatchHost option except --batch, then the italic COMMAND...
    // operand.
    text += ".br\n.B kelm9dmaster " + Roff("--batch") + "\n" + RoffOptions(kBatchHost) +
            ".I COMMAND...\n";
    text += ".br\n.B kelm9dmaster\n.RB ( " + Roff("--help") + " | " + Roff("--version") + " )\n";
    return text;
}

}  // namespace kelm9d
