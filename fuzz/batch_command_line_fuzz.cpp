// The batch command line and the scripts' command line from arbitrary
// arguments (the input cut at NUL bytes, as argv would be). A parse either
// gives options or says what was wrong, never both; accepted options hold
// only known commands and panel formats, keep the commands in order, give a
// file exactly to the commands that take one, and read back to themselves
// when written out again as a command line.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "batch/batch_command_line.h"
#include "cli/command_line.h"

namespace kelm9d {
namespace {

void Check(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "batch_command_line_fuzz: %s\n", what);
        std::abort();
    }
}

std::vector<std::string> Arguments(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args;
    std::string current;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    if (!current.empty() || args.empty()) {
        args.push_back(current);
    }
    return args;
}

std::vector<std::string> WrittenOut(const BatchOptions& options) {
    std::vector<std::string> args = {"--batch"};
    if (options.port) {
        args.insert(args.end(), {"--port", *options.port});
    }
    if (options.format) {
        args.insert(args.end(), {"--format", *options.format});
    }
    if (options.waitPortSeconds) {
        args.insert(args.end(), {"--wait-port", std::to_string(*options.waitPortSeconds)});
    }
    if (options.trace) {
        args.insert(args.end(), {"--trace", *options.trace});
    }
    if (options.json) {
        args.push_back("--json");
    }
    for (const auto& [option, set] :
         {std::pair{"--yes", options.confirm.yes}, std::pair{"--dry-run", options.dryRun},
          std::pair{"--no-backup", options.confirm.noBackup},
          std::pair{"--other-detector", options.confirm.otherDetector}}) {
        if (set) {
            args.push_back(option);
        }
    }
    for (std::size_t i = 0; i < options.commands.size(); ++i) {
        args.push_back(options.commands[i]);
        if (!options.operands[i].empty()) {
            args.push_back(options.operands[i]);
        }
    }
    return args;
}

std::vector<std::string> WrittenOut(const CliRequest& request) {
    std::vector<std::string> args = {std::string(request.command->name)};
    if (request.file) {
        args.push_back(*request.file);
    }
    for (const auto& [option, value] :
         {std::pair{"--port", request.port}, std::pair{"--format", request.format},
          std::pair{"--trace", request.trace}}) {
        if (value) {
            args.insert(args.end(), {option, *value});
        }
    }
    if (request.waitPort) {
        args.insert(args.end(), {"--wait-port", std::to_string(request.waitPort->count())});
    }
    if (request.json) {
        args.push_back("--json");
    }
    for (const auto& [option, set] :
         {std::pair{"--yes", request.yes}, std::pair{"--dry-run", request.dryRun},
          std::pair{"--no-backup", request.noBackup},
          std::pair{"--other-detector", request.otherDetector}}) {
        if (set) {
            args.push_back(option);
        }
    }
    return args;
}

bool Same(const CliRequest& a, const CliRequest& b) {
    return a.command == b.command && a.file == b.file && a.port == b.port && a.format == b.format &&
           a.trace == b.trace && a.json == b.json && a.yes == b.yes && a.dryRun == b.dryRun &&
           a.noBackup == b.noBackup && a.otherDetector == b.otherDetector &&
           a.waitPort == b.waitPort;
}

void CheckCliCommandLine(const std::vector<std::string>& args) {
    const CliParse parse = ParseCliCommandLine(args);
    Check((parse.action == CliParse::Action::kUsageError) != parse.error.empty(),
          "a usage error without a reason, or a reason without the error");
    if (parse.action != CliParse::Action::kRun) {
        return;
    }
    const CliRequest& request = parse.request;
    Check(request.command != nullptr, "a run without a command");
    const CliOperand operand = request.command->operand;
    Check(request.file.has_value() == (operand == CliOperand::kFile) ||
              (operand == CliOperand::kOptionalFile),
          "a file for a command without one, or none for a command that needs one");
    Check(!request.file || !request.file->empty(), "an empty file name accepted");
    if (request.format) {
        Check(*request.format == "1717" || *request.format == "1417", "an unknown format accepted");
    }
    const CliParse again = ParseCliCommandLine(WrittenOut(request));
    Check(again.action == CliParse::Action::kRun && Same(again.request, request),
          "a request does not read back to itself");
}

bool Same(const BatchOptions& a, const BatchOptions& b) {
    return a.port == b.port && a.format == b.format && a.trace == b.trace && a.json == b.json &&
           a.confirm.yes == b.confirm.yes && a.confirm.noBackup == b.confirm.noBackup &&
           a.confirm.otherDetector == b.confirm.otherDetector && a.dryRun == b.dryRun &&
           a.waitPortSeconds == b.waitPortSeconds && a.commands == b.commands &&
           a.operands == b.operands;
}

}  // namespace
}  // namespace kelm9d

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kelm9d;
    if (size > 4096) {
        return 0;  // a command line, not a file
    }
    const std::vector<std::string> args = Arguments(data, size);
    CheckCliCommandLine(args);
    const BatchParse parse = ParseBatchCommandLine(args);
    Check(parse.options.has_value() != !parse.error.empty(),
          "a parse with both options and an error, or neither");
    if (!parse.options) {
        return 0;
    }
    const BatchOptions& options = *parse.options;
    bool sawBatch = false;
    std::vector<std::string> commands;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--port" || args[i] == "--format" || args[i] == "--trace" ||
            args[i] == "--wait-port") {
            ++i;  // its value, whatever it looks like
        } else if (args[i] == "--batch") {
            sawBatch = true;
        } else if (args[i] == kRestoreCommand || args[i] == kRestoreRomCommand ||
                   args[i] == kBackupCommand) {
            commands.push_back(args[i]);
            // Its file, when it has one: restore always does.
            const bool next = i + 1 < args.size() && !args[i + 1].empty() &&
                              !IsKnownCommand(args[i + 1]) && args[i + 1].rfind("--", 0) != 0;
            i += next ? 1 : 0;
        } else if (args[i] != "--json" && args[i] != "--yes" && args[i] != "-y" &&
                   args[i] != "--dry-run" && args[i] != "-n" && args[i] != "--no-backup" &&
                   args[i] != "--other-detector") {
            commands.push_back(args[i]);
        }
    }
    Check(options.operands.size() == options.commands.size(), "an operand for each command");
    Check(sawBatch, "accepted without --batch");
    Check(commands == options.commands, "commands lost, invented or reordered");
    for (std::size_t i = 0; i + 1 < options.commands.size(); ++i) {
        Check(options.commands[i] != "exit", "a command accepted after exit");
    }
    for (const std::string& command : options.commands) {
        Check(IsKnownCommand(command), "an unknown command accepted");
        const bool noButton = command == "show" || command == kRestoreCommand ||
                              command == kRestoreRomCommand || command == kBackupCommand ||
                              command == kWaitPortCommand;
        Check(ButtonForCommand(command).has_value() == !noButton, "a command without its button");
    }
    if (options.format) {
        Check(*options.format == "1717" || *options.format == "1417", "an unknown format accepted");
    }
    const BatchParse again = ParseBatchCommandLine(WrittenOut(options));
    Check(again.options.has_value() && Same(*again.options, options),
          "options do not read back to themselves");
    return 0;
}
