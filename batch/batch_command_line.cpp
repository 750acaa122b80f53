/*
 * Turns the batch host's arguments into BatchOptions. Flags set fields, and value options take the
 * argument after them. Each command is appended to `commands` together with an entry in
 * `operands`, so the two vectors stay in step. The first error returns at once with `error` set
 * and `options` left empty. The file also maps command names to control ids and builds the usage
 * text.
 */
#include "batch/batch_command_line.h"

#include <array>
#include <utility>

#include "ui/control_ids.h"
#include "ui/outcome_codes.h"

namespace kelm9d {
namespace {

// Only commands that click a button are listed here. "show", "wait-port" and the file commands are
// absent, so ButtonForCommand gives nullopt for them.
constexpr std::array<std::pair<const char*, int>, 10> kCommands = {{
    {"start", idc::kStart},
    {"stop", idc::kStop},
    {"read", idc::kRead},
    {"write", idc::kWrite},
    {"write-rom", idc::kWriteRom},
    {"reset", idc::kReset},
    {"temperature", idc::kQueryTemperature},
    {"version", idc::kQueryReadBoardVersion},
    {"read-file", idc::kReadFile},
    {"exit", idc::kExit},
}};

// "show" clicks no button. It is known only through IsKnownCommand.
constexpr const char* kShowCommand = "show";

// A day is longer than anyone waits for a cable; the bound keeps the
// deadline arithmetic far from overflow.
constexpr int kMaxWaitPortSeconds = 86400;

// The limit of five digits keeps `seconds` at most 99999, well inside int, before the range check.
// Signs, spaces and an empty text are refused. For example, "00030" gives 30, "90000" is over
// 86400 and refused, and "100000" is refused on its length.
std::optional<int> WaitSeconds(const std::string& text) {
    if (text.empty() || text.size() > 5) {
        return std::nullopt;
    }
    int seconds = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        seconds = seconds * 10 + (c - '0');
    }
    if (seconds > kMaxWaitPortSeconds) {
        return std::nullopt;
    }
    return seconds;
}

}  // namespace

// An exact, case-sensitive match against the table, scanned in order.
std::optional<int> ButtonForCommand(const std::string& command) {
    for (const auto& [name, id] : kCommands) {
        if (command == name) {
            return id;
        }
    }
    return std::nullopt;
}

namespace {

// The three commands that take a backup file as their operand.
bool IsFileCommand(const std::string& command) {
    return command == kRestoreCommand || command == kRestoreRomCommand || command == kBackupCommand;
}

}  // namespace

// Besides validating commands, this also decides whether the argument after backup is its file or
// the next command.
bool IsKnownCommand(const std::string& command) {
    return command == kShowCommand || command == kWaitPortCommand || IsFileCommand(command) ||
           ButtonForCommand(command).has_value();
}

// Flags, "--batch" among them, may appear anywhere, even after the commands. A value option given
// twice keeps the later value. No commands at all is accepted.
BatchParse ParseBatchCommandLine(const std::vector<std::string>& args) {
    BatchParse parse;
    BatchOptions options;
    bool sawBatch = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Consumes the next argument whatever it is, so "--port --json" makes "--json" the port
        // name. Advancing `i` here makes the loop skip the value.
        const auto value = [&](const char* option) -> std::optional<std::string> {
            if (i + 1 >= args.size()) {
                parse.error = std::string(option) + " needs a value";
                return std::nullopt;
            }
            return args[++i];
        };
        if (arg == "--batch") {
            sawBatch = true;
        } else if (arg == "--json") {
            options.json = true;
        } else if (arg == "--yes" || arg == "-y") {
            options.confirm.yes = true;
        } else if (arg == "--dry-run" || arg == "-n") {
            options.dryRun = true;
        } else if (arg == "--no-backup") {
            options.confirm.noBackup = true;
        } else if (arg == "--other-detector") {
            options.confirm.otherDetector = true;
        } else if (arg == "--force") {
            // Refused outright with the kForceIsGone text rather than ignored.
            parse.error = kForceIsGone;
            return parse;
        } else if (arg == "--port") {
            options.port = value("--port");
            if (!options.port)
                return parse;
        } else if (arg == "--trace") {
            options.trace = value("--trace");
            if (!options.trace)
                return parse;
        } else if (arg == "--wait-port") {
            const std::optional<std::string> seconds = value("--wait-port");
            if (!seconds)
                return parse;
            options.waitPortSeconds = WaitSeconds(*seconds);
            if (!options.waitPortSeconds) {
                parse.error =
                    "--wait-port needs a number of seconds from 0 to 86400, not " + *seconds;
                return parse;
            }
        } else if (arg == "--format") {
            options.format = value("--format");
            if (!options.format)
                return parse;
            // Only these two exact texts are accepted, and they are later matched against the
            // panel-format list's items.
            if (*options.format != "1717" && *options.format != "1417") {
                parse.error = "unknown panel format: " + *options.format;
                return parse;
            }
        } else if (arg.rfind("--", 0) == 0) {
            parse.error = "unknown option: " + arg;
            return parse;
        } else if (IsKnownCommand(arg) && !options.commands.empty() &&
                   options.commands.back() == "exit") {
            // Exit ends the window: nothing after it could run.
            parse.error = "nothing can follow exit: " + arg;
            return parse;
        } else if (IsFileCommand(arg)) {
            // restore and restore-rom need a file; backup takes one when the
            // next argument is not a command.
            const bool needed = arg != kBackupCommand;
            // The next argument becomes the file only if it is non-empty, not a command and not an
            // option. So "backup read" leaves backup without a file, while "restore read" fails
            // here.
            const bool next = i + 1 < args.size() && !args[i + 1].empty() &&
                              !IsKnownCommand(args[i + 1]) && args[i + 1].rfind("--", 0) != 0;
            if (needed && !next) {
                parse.error = arg + " needs a backup file";
                return parse;
            }
            options.commands.push_back(arg);
            // A backup without a file gets an empty operand.
            options.operands.push_back(next ? args[++i] : "");
        } else if (IsKnownCommand(arg)) {
            options.commands.push_back(arg);
            // An empty operand keeps `operands` in step with `commands`.
            options.operands.emplace_back();
        } else {
            parse.error = "unknown command: " + arg;
            return parse;
        }
    }
    // These checks come after the loop, because "--batch" and "--port" may follow the options that
    // need them.
    if (!sawBatch) {
        parse.error = "--batch is missing";
        return parse;
    }
    if (options.waitPortSeconds && !options.port) {
        parse.error = "--wait-port needs --port: the port to wait for";
        return parse;
    }
    // `options` is set only here, on success. Every earlier return leaves it nullopt.
    parse.options = std::move(options);
    return parse;
}

// The exit-status table at the end comes from ExitStatusHelp, so it matches the codes that
// ExitCodeFor gives.
std::string BatchUsage() {
    return "usage: kelm9dmaster --batch [--port NAME] [--wait-port SECONDS] [--format 1717|1417]\n"
           "                    [--json] [--trace FILE] [--yes] [--dry-run] [--no-backup]\n"
           "                    [--other-detector] COMMAND...\n"
           "       kelm9dmaster --list-ports [--json]\n"
           "\n"
           "Runs the window's set-up without a window, then each COMMAND as a click on its\n"
           "button, in order, and ends as Exit does.\n"
           "\n"
           "  --port NAME     port name for the port selector: com1 ..., a device path such\n"
           "                  as /dev/serial/by-id/..., usb:VVVV:PPPP[:SERIAL] (hex USB\n"
           "                  vendor and product id, serial number), or rfc2217://HOST:PORT\n"
           "                  (a device server); default: the first port\n"
           "  --wait-port S   wait up to S seconds for that port to be plugged in first (a\n"
           "                  device server: to accept a connection)\n"
           "  --format F      panel format for the parameter file: 1717 (default) or 1417\n"
           "  --json          one JSON object per command, with every control's state\n"
           "  --trace FILE    write every byte on the line to FILE, with times ('-': standard\n"
           "                  error)\n"
           "  -y, --yes       answer the ROM preview Yes (without it, and without a terminal\n"
           "                  to ask on, write-rom and restore-rom write nothing: exit 6)\n"
           "  -n, --dry-run   writes read the detector and show what would change, and\n"
           "                  send nothing\n"
           "  --no-backup     let a ROM write go on when no backup can be saved\n"
           "  --other-detector\n"
           "                  let restore and restore-rom use another detector's backup (the\n"
           "                  connected detector keeps its own serial number)\n"
           "\n"
           "commands: start stop read write write-rom reset temperature version read-file\n"
           "          show exit, and restore FILE, restore-rom FILE, backup [FILE]\n"
           "          wait-port   wait up to 30 s for the port to be present (an adapter\n"
           "                      plugged in again), without opening it\n"
           "\n"
           "Every write first reads the detector again: that set is backed up, compared with\n"
           "what is written (preview:), and must be the detector whose set was shown.\n"
           "write-rom and restore-rom ask before writing, on a terminal; every write is read\n"
           "back and compared (verified:), and succeeds only when it matches.\n"
           "\n"
           "A command whose button is disabled ends the run. Nothing may follow exit.\n"
           "\n"
           "--list-ports prints every serial port present, one a line, with what is plugged\n"
           "into it; --json makes that one JSON array.\n"
           "\n"
           "Exit status: that of the first command that did not succeed, else 0:\n" +
           ExitStatusHelp();
}

}  // namespace kelm9d
