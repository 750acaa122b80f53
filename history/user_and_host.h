// Who runs the program and on which machine, for the service log.
#pragma once

#include <string>

namespace kelm9d {

// The login name of this process's user; "unknown" when it cannot be told.
[[nodiscard]] std::string CurrentUserName();
// This machine's name; "unknown" when it cannot be told.
[[nodiscard]] std::string CurrentHostName();

}  // namespace kelm9d
