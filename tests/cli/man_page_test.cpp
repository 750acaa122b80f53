// The manual pages against what the programs accept: kelm9dmaster's table of
// commands and options (its synopsis generated from the table), and every
// option kelm9d-sim --help lists.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "cli/command_table.h"

namespace kelm9d {
namespace {

std::string ReadManPage(const std::string& name) {
    std::ifstream file(std::string(KELM9D_MAN_FOLDER) + "/" + name);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Every dash as roff's minus sign "\-", so that a name can be copied from
// the rendered page.
std::string Roff(const std::string& name) {
    std::string roff;
    for (const char c : name) {
        roff += c == '-' ? std::string("\\-") : std::string(1, c);
    }
    return roff;
}

// An option or command as a word of the page.
bool ListsEntry(const std::string& page, const std::string& name) {
    const std::string roff = Roff(name);
    for (const char* after : {" ", "\n", "\""}) {
        for (const char* before : {" ", "\n"}) {
            if (page.find(before + roff + after) != std::string::npos) {
                return true;
            }
        }
    }
    return false;
}

// The text of section `name`, from its ".SH" line to the next.
std::string Section(const std::string& page, const std::string& name) {
    const std::size_t start = page.find(".SH " + name + "\n");
    if (start == std::string::npos) {
        return "";
    }
    const std::size_t end = page.find("\n.SH ", start + 1);
    return page.substr(start, end == std::string::npos ? std::string::npos : end - start + 1);
}

// Whether `section` has a paragraph of its own (".TP" and a head line) for
// `name`: the head line's first word after its macro.
bool HasEntry(const std::string& section, const std::string& name) {
    const std::string roff = Roff(name);
    std::size_t at = 0;
    while ((at = section.find(".TP\n", at)) != std::string::npos) {
        at += 4;
        const std::string head = section.substr(at, section.find('\n', at) - at);
        const std::size_t word = head.find(' ');
        if (word != std::string::npos && head.compare(word + 1, roff.size(), roff) == 0 &&
            (head.size() == word + 1 + roff.size() ||
             std::string_view(" \"").find(head[word + 1 + roff.size()]) != std::string::npos)) {
            return true;
        }
    }
    return false;
}

TEST(ManPages, TheProgramsPageDescribesEveryEntryOfTheTable) {
    const std::string page = ReadManPage("kelm9dmaster.1");
    ASSERT_FALSE(page.empty());
    // The synopsis is generated from the table, so each entry must also have
    // its own paragraph where a reader looks for it.
    const std::string commands = Section(page, "COMMANDS");
    for (const CliCommandSpec& command : CliCommands()) {
        EXPECT_TRUE(HasEntry(commands, std::string(command.name))) << command.name;
    }
    const std::string options = Section(page, "OPTIONS");
    for (const CliOptionSpec& option : CliOptions()) {
        EXPECT_TRUE(HasEntry(options, std::string(option.name))) << option.name;
        if (!option.shortName.empty()) {
            EXPECT_TRUE(ListsEntry(options, std::string(option.shortName))) << option.shortName;
        }
    }
    const std::string batch = Section(page, "BATCH HOST");
    for (const BatchCommandSpec& command : BatchCommands()) {
        EXPECT_TRUE(ListsEntry(batch, std::string(command.name))) << command.name;
    }
    // The synopsis is the table's, word for word: the section as the page has it.
    EXPECT_EQ(Section(page, "SYNOPSIS"), ManSynopsis()) << "put this in man/kelm9dmaster.1:\n"
                                                        << ManSynopsis();
    const std::string status = Section(page, "EXIT STATUS");
    for (const char* code : {"0", "1", "2", "3", "4", "5", "6", "128"}) {
        EXPECT_TRUE(HasEntry(status, code)) << "exit status " << code;
    }
}

TEST(ManPages, TheProgramsPageSaysWhereThingsAre) {
    const std::string page = ReadManPage("kelm9dmaster.1");
    const struct {
        const char* section;
        const char* text;  // as roff has it
    } cases[] = {
        {"PORT NAMES", "com1"},
        {"PORT NAMES", "a device path"},
        {"PORT NAMES", "/dev/serial/by\\-id/"},
        {"PORT NAMES", ".BI usb: VVVV : PPPP\\fR[\\fP: SERIAL\\fR]\\fP"},
        {"PORT NAMES", ".BI rfc2217:// HOST : PORT"},
        {"ENVIRONMENT", ".B KELM9D_PORT_DIR"},
        {"ENVIRONMENT", ".B XDG_STATE_HOME"},
        {"ENVIRONMENT", ".B XDG_CONFIG_HOME"},
        {"ENVIRONMENT", ".B HOME"},
        {"FILES", "$XDG_STATE_HOME/kelm9dmaster/backups/"},
        {"FILES", "res/orvane_1717.ini"},
        {"FILES", "$XDG_CONFIG_HOME/kelm9dmaster/"},
        {"FILES", "/etc/kelm9dmaster/"},
        {"FILES", "/usr/share/kelm9dmaster/kelm9dmaster\\-report.schema.json"},
        {"FILES", "/usr/share/bash\\-completion/completions/kelm9dmaster"},
        {"FILES", "/usr/share/zsh/vendor\\-completions/_kelm9dmaster"},
        {"FILES", "/usr/share/fish/vendor_completions.d/kelm9dmaster.fish"},
        {"EXAMPLES", "kelm9dmaster completion bash"},
        {"EXAMPLES", "\\-\\-port usb:0403:6001"},
    };
    for (const auto& c : cases) {
        EXPECT_NE(Section(page, c.section).find(c.text), std::string::npos)
            << c.section << ": " << c.text;
    }
}

TEST(ManPages, TheSimulatorsPageListsEveryOptionOfItsHelp) {
    const std::string page = ReadManPage("kelm9d-sim.1");
    ASSERT_FALSE(page.empty());
    const std::string command = std::string(KELM9D_SIM_EXECUTABLE) + " --help";
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> help(::popen(command.c_str(), "r"), ::pclose);
    ASSERT_TRUE(help);
    char line[512];
    int options = 0;
    while (std::fgets(line, sizeof line, help.get()) != nullptr) {
        const std::string text = line;
        if (text.rfind("  --", 0) != 0) {
            continue;
        }
        const std::string option = text.substr(2, text.find_first_of(" ,\n", 2) - 2);
        EXPECT_TRUE(ListsEntry(page, option)) << option;
        ++options;
    }
    EXPECT_GT(options, 10);
}

}  // namespace
}  // namespace kelm9d
