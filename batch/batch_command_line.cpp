#include "batch/batch_command_line.h"

#include <array>
#include <utility>

#include "ui/control_ids.h"
#include "ui/outcome_codes.h"

namespace kelm9d {
namespace {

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

constexpr const char* kShowCommand = "show";

}  // namespace

std::optional<int> ButtonForCommand(const std::string& command) {
    for (const auto& [name, id] : kCommands) {
        if (command == name) {
            return id;
        }
    }
    return std::nullopt;
}

bool IsKnownCommand(const std::string& command) {
    return command == kShowCommand || ButtonForCommand(command).has_value();
}

BatchParse ParseBatchCommandLine(const std::vector<std::string>& args) {
    BatchParse parse;
    BatchOptions options;
    bool sawBatch = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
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
        } else if (arg == "--port") {
            options.port = value("--port");
            if (!options.port)
                return parse;
        } else if (arg == "--trace") {
            options.trace = value("--trace");
            if (!options.trace)
                return parse;
        } else if (arg == "--format") {
            options.format = value("--format");
            if (!options.format)
                return parse;
            if (*options.format != "1717" && *options.format != "1417") {
                parse.error = "unknown panel format: " + *options.format;
                return parse;
            }
        } else if (arg.rfind("--", 0) == 0) {
            parse.error = "unknown option: " + arg;
            return parse;
        } else if (IsKnownCommand(arg)) {
            if (!options.commands.empty() && options.commands.back() == "exit") {
                // Exit ends the window: nothing after it could run.
                parse.error = "nothing can follow exit: " + arg;
                return parse;
            }
            options.commands.push_back(arg);
        } else {
            parse.error = "unknown command: " + arg;
            return parse;
        }
    }
    if (!sawBatch) {
        parse.error = "--batch is missing";
        return parse;
    }
    parse.options = std::move(options);
    return parse;
}

std::string BatchUsage() {
    return "usage: kelm9dmaster --batch [--port NAME] [--format 1717|1417] [--json] [--trace "
           "FILE]\n"
           "                          COMMAND...\n"
           "\n"
           "Runs the window's set-up without a window, then each COMMAND as a click on its\n"
           "button, in order, and ends as Exit does.\n"
           "\n"
           "  --port NAME     port name for the port selector (com1 ... or a device path);\n"
           "                  default: the first port found\n"
           "  --format F      panel format for the parameter file: 1717 (default) or 1417\n"
           "  --json          one JSON object per command, with every control's state\n"
           "  --trace FILE    write every byte on the line to FILE, with times ('-': standard\n"
           "                  error)\n"
           "\n"
           "commands: start stop read write write-rom reset temperature version read-file\n"
           "          show exit\n"
           "\n"
           "A command whose button is disabled ends the run. Nothing may follow exit.\n"
           "\n"
           "Exit status: that of the first command that did not succeed, else 0:\n" +
           ExitStatusHelp();
}

}  // namespace kelm9d
