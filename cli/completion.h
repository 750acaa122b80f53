// Shell completion scripts for bash, zsh and fish, written from the one table
// of commands and options (cli/command_table.h): a command or option added
// there is completed without another edit. --port is completed with the
// ports present, asked of the program itself as the user types.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelm9d {

// The script for `shell` ("bash", "zsh" or "fish"); nullopt for another.
[[nodiscard]] std::optional<std::string> CompletionScript(std::string_view shell);

}  // namespace kelm9d
