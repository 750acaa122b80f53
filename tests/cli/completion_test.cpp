// The completion scripts offer everything the table holds: a command or
// option added to the table must reach every shell. How the scripts behave
// in the shells themselves is completion_shells_test.py's.
#include "cli/completion.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "cli/command_table.h"

namespace kelm9d {
namespace {

// The script's words, split where a shell would split a list of words or a
// case pattern.
std::set<std::string> Words(const std::string& script) {
    std::set<std::string> words;
    std::string word;
    for (const char c : script) {
        if (std::string_view(" \t\n\"'|()").find(c) != std::string_view::npos) {
            words.insert(word);
            word.clear();
        } else {
            word += c;
        }
    }
    words.insert(word);
    return words;
}

TEST(Completion, EveryShellsScriptOffersEveryEntryOfTheTable) {
    for (const char* shell : {"bash", "zsh", "fish"}) {
        SCOPED_TRACE(shell);
        const std::optional<std::string> script = CompletionScript(shell);
        ASSERT_TRUE(script.has_value());
        const std::set<std::string> words = Words(*script);
        const bool fish = std::string(shell) == "fish";
        for (const CliCommandSpec& command : CliCommands()) {
            EXPECT_TRUE(words.contains(std::string(command.name))) << command.name;
        }
        for (const BatchCommandSpec& command : BatchCommands()) {
            EXPECT_TRUE(words.contains(std::string(command.name))) << command.name;
        }
        for (const CliOptionSpec& option : CliOptions()) {
            // fish names an option without its dashes: -l port, -s p.
            const std::string name(fish ? option.name.substr(2) : option.name);
            EXPECT_TRUE(words.contains(name)) << option.name;
            if (!option.shortName.empty()) {
                const std::string shortName(fish ? option.shortName.substr(1) : option.shortName);
                EXPECT_TRUE(words.contains(shortName)) << option.shortName;
            }
        }
        for (const std::string_view value : {"1717", "1417", "bash", "zsh", "fish"}) {
            EXPECT_TRUE(words.contains(std::string(value))) << value;
        }
        // The ports present are asked of the program as the user types.
        EXPECT_NE(script->find("--list-ports 2>/dev/null"), std::string::npos);
    }
    EXPECT_FALSE(CompletionScript("tcsh").has_value());
}

}  // namespace
}  // namespace kelm9d
