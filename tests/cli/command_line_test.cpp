// Parsing the program's command line, and the help generated from the table
// of commands and options.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/command_table.h"
#include "cli/completion.h"
#include "cli/nearest_name.h"
#include "ui/control_ids.h"

namespace kelm9d {
namespace {

using Mode = CommandLine::Mode;
using Args = std::vector<std::string>;

// Each table row gives the arguments and the port and file the request should end up with.
// std::nullopt means the option or operand was never set.
TEST(CommandLine, EveryFormOfAnOptionMeansTheSame) {
    const struct {
        Args args;
        std::optional<std::string> port;
        std::optional<std::string> file;
    } cases[] = {
        {{"read", "--port", "com2"}, "com2", std::nullopt},
        {{"read", "--port=com2"}, "com2", std::nullopt},
        {{"read", "-p", "com2"}, "com2", std::nullopt},
        {{"read", "-pcom2"}, "com2", std::nullopt},
        {{"--port", "com2", "read"}, "com2", std::nullopt},            // before the command
        {{"-p", "com1", "read", "-p", "com2"}, "com2", std::nullopt},  // the last one counts
        {{"restore", "--", "-odd.k9backup"}, std::nullopt, "-odd.k9backup"},
        {{"restore", "--port=com2", "--", "--port"}, "com2", "--port"},
        {{"verify", "read"}, std::nullopt, "read"},  // after the command, a file may bear any name
        {{"backup", "--port", "/dev/ttyUSB0", "/tmp/b"}, "/dev/ttyUSB0", "/tmp/b"},
    };
    for (const auto& c : cases) {
        // The last argument tells most rows apart, so it labels a failure.
        SCOPED_TRACE(c.args.back());
        const CommandLine line = ParseCommandLine(c.args);
        ASSERT_EQ(line.mode, Mode::kCommand) << line.text;
        // Only two rows start with the port option itself; in both, read comes later, so that is
        // the expected command. Every other row starts with its command.
        EXPECT_EQ(line.request.command->name,
                  c.args[0] == "-p" || c.args[0] == "--port" ? "read" : c.args[0]);
        EXPECT_EQ(line.request.port, c.port);
        EXPECT_EQ(line.request.file, c.file);
    }

    // Here the switches are set one by one, by long names, by short ones and by short ones
    // combined ("-yn"). The last row sets none, which must leave all five false.
    const struct {
        Args args;
        bool yes, dryRun, noBackup, otherDetector, json;
    } switches[] = {
        {{"restore-rom", "f", "-y", "-n"}, true, true, false, false, false},
        {{"restore-rom", "f", "--yes", "--dry-run"}, true, true, false, false, false},
        {{"restore-rom", "f", "-yn"}, true, true, false, false, false},
        {{"--no-backup", "--other-detector", "--json", "restore-rom", "f"},
         false,
         false,
         true,
         true,
         true},
        {{"restore-rom", "f"}, false, false, false, false, false},
    };
    for (const auto& s : switches) {
        SCOPED_TRACE(s.args.back());
        const CommandLine line = ParseCommandLine(s.args);
        ASSERT_EQ(line.mode, Mode::kCommand) << line.text;
        EXPECT_EQ(line.request.confirm.yes, s.yes);
        EXPECT_EQ(line.request.dryRun, s.dryRun);
        // noBackup and otherDetector live in request.confirm next to yes, but dry-run and json sit
        // on the request itself.
        EXPECT_EQ(line.request.confirm.noBackup, s.noBackup);
        EXPECT_EQ(line.request.confirm.otherDetector, s.otherDetector);
        EXPECT_EQ(line.request.json, s.json);
    }

    // The serial is kept verbatim, and an empty one is refused rather than read as "expect none".
    EXPECT_EQ(ParseCommandLine({"write-rom", "--expect-serial=KD17140400231"}).request.expectSerial,
              "KD17140400231");
    EXPECT_EQ(ParseCommandLine({"write"}).request.expectSerial, std::nullopt);
    EXPECT_EQ(ParseCommandLine({"write", "--expect-serial", ""}).mode, Mode::kUsageError);
    EXPECT_TRUE(ParseCommandLine({"read", "--status"}).request.status);
    EXPECT_FALSE(ParseCommandLine({"read"}).request.status);

    // One command takes every option it accepts at once. "-" is accepted as a trace value like any
    // other non-empty name.
    const CommandLine all = ParseCommandLine(
        {"doctor", "--port", "com3", "--trace", "-", "--wait-port", "00086400", "--json"});
    ASSERT_EQ(all.mode, Mode::kCommand) << all.text;
    EXPECT_EQ(all.request.trace, "-");
    // 00086400 becomes 86400 seconds, the largest wait accepted; 86401 is refused in the next
    // test.
    EXPECT_EQ(all.request.waitPort, std::chrono::seconds(86400));  // leading zeros are decimal
    // temperature is given no port here, so the request's port stays unset rather than getting a
    // default from the parser.
    EXPECT_FALSE(ParseCommandLine({"temperature"}).request.port);  // set-up's choice stands
}

// Whatever the form, each option is checked once, by the same rules, for the
// commands and the batch host alike.
TEST(CommandLine, UsageErrorsSayWhatWasWrong) {
    // Each row gives the arguments and the exact text that must be reported as a usage error. The
    // rows go through the same checks whether they come before or after the command, or under
    // --batch.
    const struct {
        Args args;
        const char* error;
    } cases[] = {
        {{"--json"}, "no command given"},
        {{"--port", "com1"}, "no command given"},
        {{"read", "reset"}, "one command at a time: read and reset"},
        {{"read", "--port"}, "--port: needs a value"},
        {{"read", "-p"}, "--port: needs a value"},
        {{"read", "-p", ""}, "--port: needs a value"},
        {{"read", "--port="}, "--port: needs a value"},
        {{"--batch", "--trace", "", "start"}, "--trace: needs a value"},
        {{"--help", "--port"}, "--port: needs a value"},
        {{"read", "--json=yes"}, "--json takes no value"},
        {{"read", "--port", "com1", "--wait-port", "-1"},
         "--wait-port: -1 is not a number of seconds from 0 to 86400"},
        {{"read", "--port", "com1", "--wait-port", "5s"},
         "--wait-port: 5s is not a number of seconds from 0 to 86400"},
        {{"read", "--port", "com1", "--wait-port=86401"},
         "--wait-port: 86401 is not a number of seconds from 0 to 86400"},
        {{"--batch", "--port", "com1", "--wait-port", "99999999999999999999"},
         "--wait-port: 99999999999999999999 is not a number of seconds from 0 to 86400"},
        {{"--batch", "--port", "com1", "--wait-port", "0x10"},
         "--wait-port: 0x10 is not a number of seconds from 0 to 86400"},
        {{"read", "--wait-port", "5"}, "--wait-port requires --port"},
        {{"--batch", "--wait-port", "5", "start"}, "--wait-port requires --port"},
        {{"--batch", "--format", "1818", "start"},
         "--format: 1818 is not a panel format: 1717 or 1417"},
        {{"restore"}, "restore needs a FILE: restore FILE"},
        {{"--other-detector", "verify", "--port", "com1"}, "verify needs a FILE: verify FILE"},
        {{"restore", ""}, "restore: the file name is empty"},
        {{"verify", "a", "b"}, "verify takes one FILE: b"},
        {{"write", "set.k9backup"}, "write takes no FILE: set.k9backup"},
        {{"help", "read", "write"}, "help takes one COMMAND: write"},
        {{"completion"}, "completion needs a SHELL: bash, zsh or fish"},
        {{"completion", "bash", "zsh"}, "completion takes one SHELL: zsh"},
        // The option that lifted two rules at once is gone; the error names both that remain.
        {{"restore-rom", "a.k9backup", "--force"},
         "--force is no longer accepted: --other-detector lets a restore use another detector's "
         "backup, --no-backup lets a ROM write go on without a backup"},
        {{"--batch", "--force", "start"},
         "--force is no longer accepted: --other-detector lets a restore use another detector's "
         "backup, --no-backup lets a ROM write go on without a backup"},
        {{"--batch", "start", "--port"}, "--port: needs a value"},
        {{"--batch", "restore"}, "restore needs a backup file"},
        {{"--batch", "exit", "start"}, "nothing can follow exit: start"},
        {{"--batch", "exit", "restore", "set.k9backup"}, "nothing can follow exit: restore"},
        {{"--list-ports", "read"}, "--list-ports takes no command: read"},
    };
    // The message text is checked as well as the mode, because the text is what the user sees.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        const CommandLine line = ParseCommandLine(c.args);
        EXPECT_EQ(line.mode, Mode::kUsageError);
        EXPECT_EQ(line.text, c.error);
    }
    // json is a field of the CommandLine itself, not of the request, so it is set even when
    // parsing ends in a usage error, as here with an unknown command.
    EXPECT_TRUE(ParseCommandLine({"jump", "--json"}).json);  // the error is reported as JSON
    EXPECT_FALSE(ParseCommandLine({"restore", "--", "--json"}).json);  // a file named so
    // Even when an option is refused, the command is still recorded, and the error points to that
    // command's own help. Under --batch, it points to the batch host's help.
    EXPECT_EQ(ParseCommandLine({"read", "--yes"}).request.command->name, "read");
    EXPECT_EQ(ParseCommandLine({"read", "--yes"}).helpCommand, "kelm9dmaster help read");
    EXPECT_EQ(ParseCommandLine({"--batch", "--bogus"}).helpCommand, "kelm9dmaster --batch --help");
}

// Each row pairs an option that a command does not accept with the message that names the command
// and the option's long name, even when a short form was typed.
TEST(CommandLine, ACommandRefusesTheOptionsItDoesNotTake) {
    const struct {
        Args args;
        const char* error;
    } cases[] = {
        {{"read", "--yes"}, "read does not take --yes"},
        {{"read", "-n"}, "read does not take --dry-run"},
        {{"write", "--no-backup"}, "write does not take --no-backup"},
        {{"write-rom", "--other-detector"}, "write-rom does not take --other-detector"},
        {{"verify", "f", "--dry-run"}, "verify does not take --dry-run"},
        {{"backup", "-y"}, "backup does not take --yes"},
        {{"ports", "--port", "com1"}, "ports does not take --port"},
        {{"ports", "--trace", "-"}, "ports does not take --trace"},
        // Only the batch host reads a parameter file.
        {{"read", "--format", "1417"}, "read does not take --format"},
        {{"--format", "1717", "write"}, "write does not take --format"},
        {{"read", "--list-ports"}, "--list-ports takes no command: read"},
        {{"read", "-V"}, "read does not take --version"},
        // Only read asks for the status values.
        {{"temperature", "--status"}, "temperature does not take --status"},
        {{"--batch", "--status", "start"}, "--batch does not take --status"},
        // Only the commands that read the detector and go on from that read are guarded.
        {{"reset", "--expect-serial", "KD1"}, "reset does not take --expect-serial"},
        {{"--batch", "--expect-serial", "KD1", "start"}, "--batch does not take --expect-serial"},
        {{"help", "--json"}, "help does not take --json"},
        {{"completion", "bash", "--port", "com1"}, "completion does not take --port"},
        {{"--batch", "--version", "start"}, "--batch does not take --version"},
        {{"write-rom", "--keep-going"}, "write-rom does not take --keep-going"},
        {{"--list-ports", "--port", "com1"}, "--list-ports does not take --port"},
        {{"--version", "--port", "com1"}, "--version does not take --port"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        const CommandLine line = ParseCommandLine(c.args);
        EXPECT_EQ(line.mode, Mode::kUsageError);
        EXPECT_EQ(line.text, c.error);
    }
    // Where they apply, they are taken.
    for (const Args& args :
         {Args{"write-rom", "-y", "-n", "--no-backup"}, Args{"restore", "f", "--other-detector"},
          Args{"ports", "--json"}, Args{"doctor", "--port", "com1", "--trace", "t"},
          Args{"--batch", "--format", "1417", "--yes", "--other-detector", "start"}}) {
        // Every combination below must parse. The second ParseCommandLine call only supplies the
        // text for the failure message.
        SCOPED_TRACE(args.front());
        EXPECT_NE(ParseCommandLine(args).mode, Mode::kUsageError) << ParseCommandLine(args).text;
    }
}

// Unknown options and commands are reported as they were typed. A suggestion is added only when a
// known name is close enough; "--bogus", "-x", "jump" and "tcsh" get none.
TEST(CommandLine, AMistypedNameGetsTheNearestOneSuggested) {
    const struct {
        Args args;
        const char* error;
    } cases[] = {
        {{"read", "--prot", "com1"}, "unknown option: --prot (did you mean --port?)"},
        {{"read", "--prot=com1"}, "unknown option: --prot (did you mean --port?)"},
        {{"write", "--dryrun"}, "unknown option: --dryrun (did you mean --dry-run?)"},
        {{"write-rom", "--no-bakup"}, "unknown option: --no-bakup (did you mean --no-backup?)"},
        {{"--waitport", "5"}, "unknown option: --waitport (did you mean --wait-port?)"},
        {{"read", "--bogus"}, "unknown option: --bogus"},
        {{"read", "-x"}, "unknown option: -x"},
        {{"raed"}, "unknown command: raed (did you mean read?)"},
        {{"wirte-rom"}, "unknown command: wirte-rom (did you mean write-rom?)"},
        {{"tempreature"}, "unknown command: tempreature (did you mean temperature?)"},
        {{"jump"}, "unknown command: jump"},
        {{"help", "dcotor"}, "unknown command: dcotor (did you mean doctor?)"},
        {{"--batch", "strat"}, "unknown command: strat (did you mean start?)"},
        {{"--batch", "start", "shwo"}, "unknown command: shwo (did you mean show?)"},
        {{"--batch", "--bogus", "start"}, "unknown option: --bogus"},
        {{"completion", "zhs"}, "no completion for zhs: bash, zsh or fish (did you mean zsh?)"},
        {{"completion", "tcsh"}, "no completion for tcsh: bash, zsh or fish"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        const CommandLine line = ParseCommandLine(c.args);
        EXPECT_EQ(line.mode, Mode::kUsageError);
        EXPECT_EQ(line.text, c.error);
    }
    // NearestName is tried on its own with a two-name list, to show how close is close enough.
    const std::vector<std::string_view> names = {"--port", "--format"};
    EXPECT_EQ(NearestName("--frmat", names), "--format");
    EXPECT_EQ(NearestName("--fromat", names), "--format");  // two letters swapped
    // "--frmt" needs two letters added to reach "--format". That is too far in a name this short,
    // yet "--othr-detectr" below, also two letters short, is matched in a longer name.
    EXPECT_EQ(NearestName("--frmt", names), std::nullopt);  // two edits in a short name: no slip
    const std::vector<std::string_view> longer = {"--other-detector"};
    EXPECT_EQ(NearestName("--othr-detectr", longer), "--other-detector");  // in a long one
}

// Each row gives the arguments, the mode they select and the text that mode prints. Help and
// version carry their text; the window, the port list and a command carry none.
TEST(CommandLine, HelpVersionAndTheWindow) {
    const struct {
        Args args;
        Mode mode;
        std::string text;  // what it prints, for help and version
    } cases[] = {
        {{"--help"}, Mode::kHelp, ProgramHelp()},
        {{"-h"}, Mode::kHelp, ProgramHelp()},
        {{"help"}, Mode::kHelp, ProgramHelp()},
        {{"help", "read"}, Mode::kHelp, CommandHelp(*FindCliCommand("read"))},
        {{"read", "--help"}, Mode::kHelp, CommandHelp(*FindCliCommand("read"))},
        {{"restore", "-h"}, Mode::kHelp, CommandHelp(*FindCliCommand("restore"))},
        {{"--help", "reset", "--port", "com2"}, Mode::kHelp, CommandHelp(*FindCliCommand("reset"))},
        {{"--batch", "--help"}, Mode::kHelp, BatchHelp()},
        {{"-h", "--batch", "start"}, Mode::kHelp, BatchHelp()},
        {{"--version"}, Mode::kVersion, VersionText()},
        {{"-V"}, Mode::kVersion, VersionText()},
        {{"--version", "--help"}, Mode::kHelp, ProgramHelp()},
        {{"completion", "fish"}, Mode::kHelp, *CompletionScript("fish")},
        {{"completion", "-h"}, Mode::kHelp, CommandHelp(*FindCliCommand("completion"))},
        {{}, Mode::kWindow, ""},
        {{"--trace", "wire.trace"}, Mode::kWindow, ""},
        {{"--trace=wire.trace"}, Mode::kWindow, ""},
        {{"-platform", "offscreen"}, Mode::kWindow, ""},
        {{"--trace", "-", "-style", "fusion"}, Mode::kWindow, ""},
        {{"--list-ports"}, Mode::kListPorts, ""},
        {{"--json", "--list-ports"}, Mode::kListPorts, ""},
        // A short option before a command is the command line's, not the toolkit's.
        {{"-pcom2", "read"}, Mode::kCommand, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.front());
        const CommandLine line = ParseCommandLine(c.args);
        EXPECT_EQ(line.mode, c.mode) << line.text;
        EXPECT_EQ(line.text, c.text);
    }
    // --trace and its value are taken out, and the rest goes to the toolkit in the order given.
    const CommandLine traced = ParseCommandLine({"--trace", "-", "-style", "fusion"});
    EXPECT_EQ(traced.window.trace, "-");
    EXPECT_EQ(traced.window.toolkitArgs, (Args{"-style", "fusion"}));
    EXPECT_EQ(ParseCommandLine({"-platform", "xcb"}).window.toolkitArgs,
              (Args{"-platform", "xcb"}));
    // --json is kept with --list-ports whether it comes before or after it.
    EXPECT_TRUE(ParseCommandLine({"--list-ports", "--json"}).json);
}

// A single batch command line: host options first, then a list of steps. The last argument is an
// option placed after exit.
TEST(CommandLine, TheBatchHostsCommandsAndTheirFiles) {
    const CommandLine line =
        ParseCommandLine({"--batch",       "--port",     "usb:0403:6001", "--wait-port", "30",
                          "--format=1417", "-y",         "--json",        "start",       "backup",
                          "read",          "backup",     "b.k9backup",    "restore",     "r1",
                          "restore-rom",   "r.k9backup", "wait-port",     "show",        "exit",
                          "--keep-going"});
    // The host options are gathered into one BatchOptions, whatever their form ("--format=1417",
    // "-y").
    ASSERT_EQ(line.mode, Mode::kBatch) << line.text;
    const BatchOptions& batch = line.batch;
    EXPECT_EQ(batch.port, "usb:0403:6001");
    EXPECT_EQ(batch.waitPort, std::chrono::seconds(30));
    EXPECT_EQ(batch.format, "1417");
    EXPECT_TRUE(batch.confirm.yes);
    EXPECT_TRUE(batch.json);
    EXPECT_TRUE(batch.keepGoing);
    EXPECT_FALSE(ParseCommandLine({"--batch", "start"}).batch.keepGoing);
    // Each step must keep its order on the command line. A step that presses a button carries the
    // button's id, and every other step carries 0. The file is empty when the step was given none.
    const struct {
        const char* command;
        BatchAction action;
        int button;
        const char* file;
    } expected[] = {
        {"start", BatchAction::kClick, idc::kStart, ""},
        {"backup", BatchAction::kBackup, 0, ""},  // a command follows: no file
        {"read", BatchAction::kClick, idc::kRead, ""},
        {"backup", BatchAction::kBackup, 0, "b.k9backup"},
        {"restore", BatchAction::kRestore, 0, "r1"},
        {"restore-rom", BatchAction::kRestoreRom, 0, "r.k9backup"},
        {"wait-port", BatchAction::kWaitPort, 0, ""},
        {"show", BatchAction::kShow, 0, ""},
        {"exit", BatchAction::kClick, idc::kExit, ""},
    };
    ASSERT_EQ(batch.steps.size(), std::size(expected));
    for (std::size_t i = 0; i < batch.steps.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(batch.steps[i].command, expected[i].command);
        EXPECT_EQ(batch.steps[i].action, expected[i].action);
        EXPECT_EQ(batch.steps[i].button, expected[i].button);
        EXPECT_EQ(batch.steps[i].file, expected[i].file);
    }
}

// The help text is checked against the tables of commands and options, so a new entry in a table
// must also appear in the help.
TEST(CliHelp, ListsEveryCommandAndOptionAndEveryExitStatus) {
    const std::string help = ProgramHelp();
    for (const CliCommandSpec& command : CliCommands()) {
        // A command's row starts a line with two spaces, then its synopsis, then a space before
        // its description.
        EXPECT_NE(help.find("\n  " + CommandSynopsis(command) + " "), std::string::npos)
            << command.name;
        const std::string own = CommandHelp(command);
        // rfind with position 0 only tests for a prefix: each command's help must begin with its
        // usage line.
        EXPECT_EQ(own.rfind("usage: kelm9dmaster " + CommandSynopsis(command) + " [OPTIONS]", 0),
                  0U);
        EXPECT_NE(own.find("--help"), std::string::npos) << command.name;
    }
    // Every option is in the program's help or the batch host's, each where it is taken.
    for (const CliOptionSpec& option : CliOptions()) {
        const std::string name(option.name);
        EXPECT_NE((help + BatchHelp()).find(" " + name), std::string::npos) << name;
        // Options with a short name appear as "-p, --port" indented by two spaces. Options without
        // one are indented by six spaces, so their long names line up.
        const std::string row = option.shortName.empty()
                                    ? "\n      " + name
                                    : "\n  " + std::string(option.shortName) + ", " + name;
        // A row appears in the batch help only for options that the batch host's bit mask accepts,
        // and --batch itself is left out. The first check above only needs the name somewhere in
        // either help.
        EXPECT_EQ(BatchHelp().find(row) != std::string::npos,
                  (BatchHostOptions() & OptionBit(option.id)) != 0 && name != "--batch")
            << name;
    }
    for (const BatchCommandSpec& command : BatchCommands()) {
        EXPECT_NE(BatchHelp().find("\n  " + std::string(command.name) + " "), std::string::npos)
            << command.name;
    }
    // Exit statuses 0 to 6 must each start a help line. For 1 and 5, only the number is checked.
    for (const char* status : {"\n  0  success", "\n  1  ", "\n  2  usage", "\n  3  the port",
                               "\n  4  the detector did not answer", "\n  5  ", "\n  6  refused"}) {
        EXPECT_NE(help.find(status), std::string::npos) << status;
    }
    // Each command's help offers exactly the options it takes.
    const struct {
        const char* command;
        bool port, yes, dryRun, noBackup, otherDetector, expectSerial;
    } offered[] = {
        {"read", true, false, false, false, false, true},
        {"write", true, false, true, false, false, true},
        {"write-rom", true, true, true, true, false, true},
        {"restore", true, false, true, false, true, true},
        {"restore-rom", true, true, true, true, true, true},
        {"verify", true, false, false, false, true, true},
        {"backup", true, false, false, false, false, true},
        {"ports", false, false, false, false, false, false},
        {"doctor", true, false, false, false, false, false},
        {"temperature", true, false, false, false, false, false},
        {"reset", true, false, false, false, false, false},
    };
    for (const auto& o : offered) {
        const std::string own = CommandHelp(*FindCliCommand(o.command));
        // Only counts the name when a space or line end follows it, so that a longer option
        // starting with the same letters is not counted.
        const auto has = [&](const char* option) {
            return own.find(std::string(option) + " ") != std::string::npos ||
                   own.find(std::string(option) + "\n") != std::string::npos;
        };
        EXPECT_EQ(has("--port"), o.port) << o.command;
        EXPECT_EQ(has("-y, --yes"), o.yes) << o.command;
        EXPECT_EQ(has("-n, --dry-run"), o.dryRun) << o.command;
        EXPECT_EQ(has("--no-backup"), o.noBackup) << o.command;
        EXPECT_EQ(has("--other-detector"), o.otherDetector) << o.command;
        EXPECT_EQ(has("--expect-serial"), o.expectSerial) << o.command;
        // --format belongs to the batch host alone, so no command's help may offer it.
        EXPECT_FALSE(has("--format")) << o.command;
        EXPECT_EQ(has("--status"), std::string_view(o.command) == "read") << o.command;
    }
    // An operand in brackets is optional, and a bare one is required; the two spaces after it
    // start the description.
    EXPECT_NE(help.find("\n  backup [FILE]  "), std::string::npos);
    EXPECT_NE(help.find("\n  verify FILE  "), std::string::npos);
    EXPECT_NE(help.find("\n  help [COMMAND]  "), std::string::npos);
    EXPECT_NE(help.find("or rfc2217://HOST:PORT (a device server)"), std::string::npos);
    EXPECT_NE(help.find("(default: the first port listed)"), std::string::npos);
    // The version text starts with the program's name and a space.
    EXPECT_EQ(VersionText().rfind("kelm9dmaster ", 0), 0U);
}

// history [SERIAL], diff A B or diff A --port NAME, report SERIAL: their
// operands land where the commands read them, and what cannot be meant is
// refused.
TEST(CommandLine, TheServiceHistorysCommandsAndTheirOperands) {
    // Each row gives the arguments and the six fields they should set. The last six arguments
    // leave check false, and the fields not given stay unset.
    const struct {
        Args args;
        std::optional<std::string> serial, file, second, port, html;
        bool check;
    } cases[] = {
        {{"history"}, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false},
        {{"history", "KX1", "--check"},
         "KX1",
         std::nullopt,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         true},
        {{"--check", "history"},
         std::nullopt,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         true},
        {{"diff", "a", "b"}, std::nullopt, "a", "b", std::nullopt, std::nullopt, false},
        {{"diff", "a", "-p", "com1"}, std::nullopt, "a", std::nullopt, "com1", std::nullopt, false},
        {{"diff", "--", "-a", "--port"},
         std::nullopt,
         "-a",
         "--port",
         std::nullopt,
         std::nullopt,
         false},
        {{"report", "KX1", "--html=r.html", "--json"},
         "KX1",
         std::nullopt,
         std::nullopt,
         std::nullopt,
         "r.html",
         false},
        {{"report", "KX1"}, "KX1", std::nullopt, std::nullopt, std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases) {
        // Several rows start with the same command, so the count of arguments is added to tell
        // them apart.
        SCOPED_TRACE(c.args.front() + " " + std::to_string(c.args.size()));
        const CommandLine line = ParseCommandLine(c.args);
        ASSERT_EQ(line.mode, Mode::kCommand) << line.text;
        EXPECT_EQ(line.request.serial, c.serial);
        EXPECT_EQ(line.request.file, c.file);
        EXPECT_EQ(line.request.second, c.second);
        EXPECT_EQ(line.request.port, c.port);
        EXPECT_EQ(line.request.html, c.html);
        EXPECT_EQ(line.request.check, c.check);
    }

    // Each row pairs operands or options that these commands cannot use with the message that says
    // why.
    const struct {
        Args args;
        const char* error;
    } errors[] = {
        {{"history", "a", "b"}, "history takes one SERIAL: b"},
        {{"history", ""}, "history: the serial number is empty"},
        {{"history", "--port", "com1"}, "history does not take --port"},
        {{"history", "--html", "r.html"}, "history does not take --html"},
        {{"report"}, "report needs a SERIAL: report SERIAL"},
        {{"report", "KX1", "--check"}, "report does not take --check"},
        // The page and the JSON report cannot share standard output.
        {{"report", "KX1", "--json"}, "report --json needs --html FILE"},
        {{"report", "KX1", "--html", ""}, "--html: needs a value"},
        {{"diff"}, "diff needs a FILE: diff A [B]"},
        {{"diff", "a"}, "diff needs a second FILE, or --port NAME to compare with the detector"},
        {{"diff", "a", "b", "--port", "com1"}, "diff compares two: B or --port, not both"},
        {{"diff", "a", "b", "c"}, "diff compares two: c"},
        {{"diff", "a", ""}, "diff: the file name is empty"},
        {{"diff", "a", "b", "--check"}, "diff does not take --check"},
        {{"diff", "a", "b", "--trace", "-"},
         "diff of two backups opens no port: --trace has nothing to write"},
        {{"verify", "a", "--html", "r"}, "verify does not take --html"},
    };
    for (const auto& e : errors) {
        SCOPED_TRACE(e.error);
        const CommandLine line = ParseCommandLine(e.args);
        EXPECT_EQ(line.mode, Mode::kUsageError);
        EXPECT_EQ(line.text, e.error);
    }
}

}  // namespace
}  // namespace kelm9d
