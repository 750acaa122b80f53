// The manual pages against what the programs accept: kelm9dmaster's table of
// commands and options (its synopsis generated from the table), and every
// option kelm9d-sim --help lists.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "cli/command_table.h"

namespace kelm9d {
namespace {

std::string ReadManPage(const std::string& name) {
    std::ifstream file(std::string(KELM9D_MAN_FOLDER) + "/" + name);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// An option or command as a word of the page, every dash as roff's minus
// sign "\-" so that it can be copied from the rendered page.
bool ListsEntry(const std::string& page, const std::string& name) {
    std::string roff;
    for (const char c : name) {
        roff += c == '-' ? std::string("\\-") : std::string(1, c);
    }
    for (const char* after : {" ", "\n", "\""}) {
        for (const char* before : {" ", "\n"}) {
            if (page.find(before + roff + after) != std::string::npos) {
                return true;
            }
        }
    }
    return false;
}

TEST(ManPages, TheProgramsPageListsEveryCommandAndOption) {
    const std::string page = ReadManPage("kelm9dmaster.1");
    ASSERT_FALSE(page.empty());
    for (const CliCommandSpec& command : CliCommands()) {
        EXPECT_TRUE(ListsEntry(page, std::string(command.name))) << command.name;
    }
    for (const CliOptionSpec& option : CliOptions()) {
        EXPECT_TRUE(ListsEntry(page, std::string(option.name))) << option.name;
        if (!option.shortName.empty()) {
            EXPECT_TRUE(ListsEntry(page, std::string(option.shortName))) << option.shortName;
        }
    }
    for (const BatchCommandSpec& command : BatchCommands()) {
        EXPECT_TRUE(ListsEntry(page, std::string(command.name))) << command.name;
    }
    // The synopsis is the table's, word for word: the section as the page has it.
    const std::size_t start = page.find(".SH SYNOPSIS\n");
    const std::size_t end = page.find(".SH ", start + 1);
    ASSERT_NE(start, std::string::npos);
    EXPECT_EQ(page.substr(start, end - start), ManSynopsis()) << "put this in man/kelm9dmaster.1:\n"
                                                              << ManSynopsis();
    for (int status = 0; status <= 6; ++status) {
        EXPECT_NE(page.find(".TP\n.B " + std::to_string(status) + "\n"), std::string::npos)
            << "exit status " << status;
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
