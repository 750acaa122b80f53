// The program's command line (the script commands, the batch host, the
// listing, the window's arguments) from arbitrary arguments, the input cut at
// NUL bytes as argv would be. A parse is one thing or a usage error with its
// reason; accepted runs hold only known commands and panel formats, give a
// file exactly to the commands that take one, never empty, keep the batch
// commands in order with nothing after exit, and read back to themselves when
// written out again as a command line.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/command_line.h"

namespace kelm9d {
namespace {

// Aborting makes the fuzzer keep the input as a failure, with the reason on stderr.
void Check(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "batch_command_line_fuzz: %s\n", what);
        std::abort();
    }
}

// Splits at each NUL byte: "a\0\0b" gives {"a", "", "b"}, "x\0" gives {"x"}, and empty input gives
// {""}.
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
    // A trailing NUL has already closed the last argument, so no empty one is added; empty input
    // still yields one argument.
    if (!current.empty() || args.empty()) {
        args.push_back(current);
    }
    return args;
}

// The options both forms share, as `--name=value`, which no value can break.
void WriteOptions(std::vector<std::string>& args, const std::optional<std::string>& port,
                  const std::optional<std::string>& trace,
                  const std::optional<std::chrono::seconds>& waitPort, bool json,
                  const ConfirmationFlags& confirm, bool dryRun) {
    // The "=" form keeps a value that is empty or starts with "-" bound to its option.
    if (port) {
        args.push_back("--port=" + *port);
    }
    if (trace) {
        args.push_back("--trace=" + *trace);
    }
    if (waitPort) {
        args.push_back("--wait-port=" + std::to_string(waitPort->count()));
    }
    // The flags are written in a fixed order; the read-back compares values, not positions.
    for (const auto& [given, name] :
         {std::pair{json, "--json"}, std::pair{confirm.yes, "--yes"},
          std::pair{confirm.noBackup, "--no-backup"},
          std::pair{confirm.otherDetector, "--other-detector"}, std::pair{dryRun, "--dry-run"}}) {
        if (given) {
            args.push_back(name);
        }
    }
}

std::vector<std::string> WrittenOut(const CliRequest& request) {
    std::vector<std::string> args;
    WriteOptions(args, request.port, request.trace, request.waitPort, request.json, request.confirm,
                 request.dryRun);
    // Dereferences command unchecked; CheckCommand aborts on a null command before calling this.
    args.insert(args.end(), {"--", std::string(request.command->name)});
    if (request.file) {
        args.push_back(*request.file);
    }
    return args;
}

std::vector<std::string> WrittenOut(const BatchOptions& batch) {
    std::vector<std::string> args = {"--batch"};
    WriteOptions(args, batch.port, batch.trace, batch.waitPort, batch.json, batch.confirm,
                 batch.dryRun);
    // Written only when set, so an unset format reads back unset.
    if (batch.format) {
        args.push_back("--format=" + *batch.format);
    }
    if (batch.keepGoing) {
        args.push_back("--keep-going");
    }
    args.push_back("--");
    for (const BatchStep& step : batch.steps) {
        args.push_back(step.command);
        // An empty file stands for none, so no empty argument is written.
        if (!step.file.empty()) {
            args.push_back(step.file);
        }
    }
    return args;
}

// Generic so that one comparison serves both CliRequest and BatchOptions, which share these
// members.
bool SameOptions(const auto& a, const auto& b) {
    return a.port == b.port && a.trace == b.trace && a.waitPort == b.waitPort && a.json == b.json &&
           a.confirm.yes == b.confirm.yes && a.confirm.noBackup == b.confirm.noBackup &&
           a.confirm.otherDetector == b.confirm.otherDetector && a.dryRun == b.dryRun;
}

void CheckCommand(const CliRequest& request) {
    Check(request.command != nullptr, "a run without a command");
    const CliOperand operand = request.command->operand;
    // An optional file passes either way; a kFile command must have a file, and any other command
    // must have none.
    Check(request.file.has_value() == (operand == CliOperand::kFile) ||
              operand == CliOperand::kOptionalFile,
          "a file for a command without one, or none for a command that needs one");
    Check(!request.file || !request.file->empty(), "an empty file name accepted");
    // Round trip: writing the request out and parsing it again must give the same command, file
    // and options.
    const CommandLine again = ParseCommandLine(WrittenOut(request));
    Check(again.mode == CommandLine::Mode::kCommand && again.request.command == request.command &&
              again.request.file == request.file && SameOptions(again.request, request),
          "a request does not read back to itself");
}

void CheckBatch(const BatchOptions& batch) {
    for (std::size_t i = 0; i < batch.steps.size(); ++i) {
        const BatchStep& step = batch.steps[i];
        // A null entry aborts here, before the next check dereferences it.
        const BatchCommandSpec* entry = FindBatchCommand(step.command);
        Check(entry != nullptr, "an unknown command accepted");
        // A step's action and button must be the table entry's, not another command's.
        Check(entry->action == step.action && entry->button == step.button,
              "a command with another command's action");
        Check(step.file.empty() || entry->operand != CliOperand::kNone, "a file for a command");
        Check(!step.file.empty() || entry->operand != CliOperand::kFile, "restore without a file");
        // "exit" may appear only as the last step.
        Check(step.command != "exit" || i + 1 == batch.steps.size(), "a command after exit");
    }
    if (batch.format) {
        Check(*batch.format == "1717" || *batch.format == "1417", "an unknown format accepted");
    }
    const CommandLine again = ParseCommandLine(WrittenOut(batch));
    // Steps are compared by command and file only; their action and button were already checked
    // against the table.
    bool same = again.mode == CommandLine::Mode::kBatch && SameOptions(again.batch, batch) &&
                again.batch.format == batch.format && again.batch.keepGoing == batch.keepGoing &&
                again.batch.steps.size() == batch.steps.size();
    for (std::size_t i = 0; same && i < batch.steps.size(); ++i) {
        same = again.batch.steps[i].command == batch.steps[i].command &&
               again.batch.steps[i].file == batch.steps[i].file;
    }
    Check(same, "batch options do not read back to themselves");
}

}  // namespace
}  // namespace kelm9d

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kelm9d;
    // Inputs over 4096 bytes are skipped.
    if (size > 4096) {
        return 0;  // a command line, not a file
    }
    const CommandLine line = ParseCommandLine(Arguments(data, size));
    switch (line.mode) {
        case CommandLine::Mode::kUsageError:
            Check(!line.text.empty(), "a usage error without a reason");
            break;
        case CommandLine::Mode::kCommand:
            CheckCommand(line.request);
            break;
        case CommandLine::Mode::kBatch:
            CheckBatch(line.batch);
            break;
        case CommandLine::Mode::kHelp:
        case CommandLine::Mode::kVersion:
            Check(!line.text.empty(), "help or a version that prints nothing");
            break;
        // These modes carry nothing to check beyond the parse not crashing.
        case CommandLine::Mode::kWindow:
        case CommandLine::Mode::kListPorts:
            break;
    }
    return 0;
}
