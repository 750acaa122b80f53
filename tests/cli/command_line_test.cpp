// Parsing kelm9dmaster COMMAND [OPTIONS], and the help generated from the
// table of commands and options.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/command_line.h"
#include "cli/command_table.h"

namespace kelm9d {
namespace {

using Action = CliParse::Action;

TEST(CliCommandLine, ParsesCommandsAndOptionsInAnyOrder) {
    CliParse parse = ParseCliCommandLine({"--json", "read", "--port", "/dev/ttyUSB0", "--format",
                                          "1417", "--trace", "-", "--wait-port", "15", "--force"});
    ASSERT_EQ(parse.action, Action::kRun) << parse.error;
    const CliRequest& r = parse.request;
    EXPECT_EQ(r.command->name, "read");
    EXPECT_EQ(r.port, "/dev/ttyUSB0");
    EXPECT_EQ(r.format, "1417");
    EXPECT_EQ(r.trace, "-");
    EXPECT_EQ(r.waitPort, std::chrono::seconds(15));
    EXPECT_TRUE(r.json);
    EXPECT_TRUE(r.force);

    parse = ParseCliCommandLine({"temperature"});
    ASSERT_EQ(parse.action, Action::kRun);
    EXPECT_FALSE(parse.request.port.has_value());  // set-up's choice stands
    EXPECT_FALSE(parse.request.json);
}

TEST(CliCommandLine, TakesTheFileOfTheCommandsThatHaveOne) {
    const struct {
        std::vector<std::string> args;
        const char* command;
        std::optional<std::string> file;
    } cases[] = {
        {{"restore", "set.k9backup"}, "restore", "set.k9backup"},
        {{"--port", "com2", "restore-rom", "--force", "set.k9backup"},
         "restore-rom",
         "set.k9backup"},
        {{"verify", "read"}, "verify", "read"},  // after the command, a file may bear any name
        {{"backup"}, "backup", std::nullopt},
        {{"backup", "/tmp/b", "--json"}, "backup", "/tmp/b"},
        {{"write-rom", "--json"}, "write-rom", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        const CliParse parse = ParseCliCommandLine(c.args);
        ASSERT_EQ(parse.action, Action::kRun) << parse.error;
        EXPECT_EQ(parse.request.command->name, c.command);
        EXPECT_EQ(parse.request.file, c.file);
    }
}

TEST(CliCommandLine, HelpAndVersionWinOverEverythingButAUsageError) {
    const struct {
        std::vector<std::string> args;
        Action action;
        const char* command;  // the command help is asked about
    } cases[] = {
        {{"--help"}, Action::kHelp, nullptr},
        {{"-h"}, Action::kHelp, nullptr},
        {{"read", "--help"}, Action::kHelp, "read"},
        {{"--help", "reset", "--port", "com2"}, Action::kHelp, "reset"},
        {{"--version"}, Action::kVersion, nullptr},
        {{"--version", "--help"}, Action::kHelp, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        const CliParse parse = ParseCliCommandLine(c.args);
        EXPECT_EQ(parse.action, c.action);
        if (c.command == nullptr) {
            EXPECT_EQ(parse.request.command, nullptr);
        } else {
            ASSERT_NE(parse.request.command, nullptr);
            EXPECT_EQ(parse.request.command->name, c.command);
        }
    }
}

TEST(CliCommandLine, UsageErrorsSayWhatWasWrong) {
    const struct {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{}, "no command given"},
        {{"--json"}, "no command given"},
        {{"jump"}, "unknown command: jump"},
        {{"read", "reset"}, "one command at a time: read and reset"},
        {{"read", "--bogus"}, "unknown option: --bogus"},
        {{"read", "-x"}, "unknown option: -x"},
        {{"read", "--port"}, "--port needs a value"},
        {{"read", "--format", "1818"}, "unknown panel format: 1818"},
        {{"read", "--wait-port", "-1"},
         "--wait-port needs a number of seconds from 0 to 86400: -1"},
        {{"read", "--wait-port", "5s"},
         "--wait-port needs a number of seconds from 0 to 86400: 5s"},
        {{"read", "--wait-port", "86401"},
         "--wait-port needs a number of seconds from 0 to 86400: 86401"},
        {{"read", "--wait-port", "99999999999999999999"},
         "--wait-port needs a number of seconds from 0 to 86400: 99999999999999999999"},
        {{"--help", "--port"}, "--port needs a value"},
        {{"restore"}, "restore needs a FILE: restore FILE"},
        {{"--force", "verify", "--port", "com1"}, "verify needs a FILE: verify FILE"},
        {{"restore", ""}, "restore: the file name is empty"},
        {{"verify", "a", "b"}, "verify takes one FILE: b"},
        {{"write", "set.k9backup"}, "write takes no FILE: set.k9backup"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        const CliParse parse = ParseCliCommandLine(c.args);
        EXPECT_EQ(parse.action, Action::kUsageError);
        EXPECT_EQ(parse.error, c.error);
    }
    EXPECT_TRUE(ParseCliCommandLine({"jump", "--json"}).json);  // the error is reported as JSON
}

TEST(CliHelp, ListsEveryCommandAndOptionAndEveryExitStatus) {
    const std::string help = ProgramHelp();
    for (const CliCommandSpec& command : CliCommands()) {
        EXPECT_NE(help.find("\n  " + CommandSynopsis(command) + " "), std::string::npos)
            << command.name;
        const std::string own = CommandHelp(command);
        EXPECT_EQ(own.rfind("usage: kelm9dmaster " + CommandSynopsis(command) + " [OPTIONS]", 0),
                  0U);
        EXPECT_NE(own.find("  --json"), std::string::npos) << command.name;
    }
    for (const CliOptionSpec& option : CliOptions()) {
        EXPECT_NE(help.find("\n  " + std::string(option.name)), std::string::npos) << option.name;
    }
    for (const char* status : {"\n  0  success", "\n  1  ", "\n  2  usage", "\n  3  the port",
                               "\n  4  the detector did not answer", "\n  5  ", "\n  6  refused"}) {
        EXPECT_NE(help.find(status), std::string::npos) << status;
    }
    // Only the commands that open a port take one.
    EXPECT_EQ(CommandHelp(*FindCliCommand("ports")).find("--port"), std::string::npos);
    EXPECT_NE(CommandHelp(*FindCliCommand("read")).find("--port NAME"), std::string::npos);
    // --force is offered where a rule it lifts applies.
    for (const auto& [name, force] :
         {std::pair{"read", false}, std::pair{"write", false}, std::pair{"write-rom", true},
          std::pair{"restore", true}, std::pair{"restore-rom", true}, std::pair{"verify", true}}) {
        EXPECT_EQ(CommandHelp(*FindCliCommand(name)).find("--force") != std::string::npos, force)
            << name;
    }
    EXPECT_NE(ProgramHelp().find("\n  backup [FILE]  "), std::string::npos);
    EXPECT_NE(ProgramHelp().find("\n  verify FILE  "), std::string::npos);
    EXPECT_EQ(VersionText().rfind("kelm9dmaster ", 0), 0U);
}

}  // namespace
}  // namespace kelm9d
