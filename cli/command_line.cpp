#include "cli/command_line.h"

#include <charconv>

#include "session/confirmation_policy.h"

namespace kelm9d {
namespace {

constexpr long long kWaitPortMaxSeconds = 24LL * 60 * 60;

std::optional<std::chrono::seconds> ParseSeconds(const std::string& text) {
    long long seconds = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, seconds);
    if (text.empty() || error != std::errc{} || stop != end || seconds < 0 ||
        seconds > kWaitPortMaxSeconds) {
        return std::nullopt;
    }
    return std::chrono::seconds(seconds);
}

}  // namespace

CliParse ParseCliCommandLine(const std::vector<std::string>& args) {
    CliParse parse;
    CliRequest& request = parse.request;
    bool help = false;
    bool version = false;
    const auto fail = [&](std::string error) {
        parse.action = CliParse::Action::kUsageError;
        parse.error = std::move(error);
        return parse;
    };
    for (const std::string& arg : args) {
        parse.json = parse.json || arg == "--json";
    }
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const CliOptionSpec* option = FindCliOption(arg);
        if (option == nullptr) {
            if (arg == "--force") {
                return fail(kForceIsGone);
            }
            if (arg.rfind("-", 0) == 0) {
                return fail("unknown option: " + arg);
            }
            if (request.command != nullptr && request.command->operand != CliOperand::kNone &&
                !request.file) {
                if (arg.empty()) {
                    return fail(std::string(request.command->name) + ": the file name is empty");
                }
                request.file = arg;
                continue;
            }
            const CliCommandSpec* command = FindCliCommand(arg);
            if (command == nullptr && request.command != nullptr) {
                return fail(std::string(request.command->name) +
                            (request.command->operand == CliOperand::kNone ? " takes no FILE: "
                                                                           : " takes one FILE: ") +
                            arg);
            }
            if (command == nullptr) {
                return fail("unknown command: " + arg);
            }
            if (request.command != nullptr) {
                return fail("one command at a time: " + std::string(request.command->name) +
                            " and " + arg);
            }
            request.command = command;
            continue;
        }
        std::optional<std::string> value;
        if (!option->valueName.empty()) {
            if (i + 1 >= args.size()) {
                return fail(arg + " needs a value");
            }
            value = args[++i];
        }
        if (arg == "--help" || arg == "-h") {
            help = true;
        } else if (arg == "--version") {
            version = true;
        } else if (arg == "--json") {
            request.json = true;
        } else if (arg == "--yes" || arg == "-y") {
            request.yes = true;
        } else if (arg == "--dry-run" || arg == "-n") {
            request.dryRun = true;
        } else if (arg == "--no-backup") {
            request.noBackup = true;
        } else if (arg == "--other-detector") {
            request.otherDetector = true;
        } else if (arg == "--port") {
            request.port = value;
        } else if (arg == "--trace") {
            request.trace = value;
        } else if (arg == "--format") {
            if (*value != "1717" && *value != "1417") {
                return fail("unknown panel format: " + *value);
            }
            request.format = value;
        } else if (arg == "--wait-port") {
            request.waitPort = ParseSeconds(*value);
            if (!request.waitPort) {
                return fail("--wait-port needs a number of seconds from 0 to 86400: " + *value);
            }
        }
    }
    if (help) {
        parse.action = CliParse::Action::kHelp;
    } else if (version) {
        parse.action = CliParse::Action::kVersion;
    } else if (request.command == nullptr) {
        return fail("no command given");
    } else if (request.command->operand == CliOperand::kFile && !request.file) {
        return fail(std::string(request.command->name) +
                    " needs a FILE: " + CommandSynopsis(*request.command));
    } else {
        parse.action = CliParse::Action::kRun;
    }
    return parse;
}

}  // namespace kelm9d
